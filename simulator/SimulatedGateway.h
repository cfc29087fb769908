#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "hardware/CANExtFrame.h"
#include "simulator/SimulatedHIDDevice.h"

class SimulatedCANExtNode;

// The USB gateway's device side on the simulated HID bus: it keeps the
// configuration byte (0x2000 read, 0x2100 write), answers the identity (7)
// and version (10) reads, records the load-control commands (34, 36) for
// tests and acknowledges them, and hands every frame of the host's 0x2102
// batches to its CAN-extension nodes, sending their answers back in batches
// (timestamped 0x2103 by default, else plain 0x2102) stamped with its 32-bit
// device clock.
class SimulatedGateway : public SimulatedHIDDevice {
public:
    static constexpr uint16_t kVendorID = 0x10B6;
    static constexpr uint16_t kProductID = 0x0600;

    struct LoadControlCommand {
        uint16_t Code = 0;
        std::vector<uint8_t> Payload;
    };

    explicit SimulatedGateway(uint16_t reportLength = 64);
    ~SimulatedGateway() override;

    // Nodes on the bus behind the gateway (not owned; remove before deleting).
    void AddNode(SimulatedCANExtNode *node);
    void RemoveNode(SimulatedCANExtNode *node);

    uint8_t ConfigByte() const;
    void SetConfigByte(uint8_t value);
    void SetIdentityBlock(const std::array<uint8_t, 64> &block);
    void SetVersionBlock(const std::array<uint8_t, 32> &block);
    std::array<uint8_t, 64> IdentityBlock() const;
    std::array<uint8_t, 32> VersionBlock() const;
    // The status byte answered to load-control commands (0: taken).
    void SetLoadControlAnswer(uint8_t status);
    std::vector<LoadControlCommand> LoadControlCommands() const;
    // Every frame the host's batches carried, oldest first.
    std::vector<CANExtFrame> FramesFromHost() const;
    // The payloads of the host's 0x2102 batches, oldest first.
    std::vector<std::vector<uint8_t>> BatchesFromHost() const;
    void ClearRecorded();

    // The device clock (ms, wraps at 32 bits): set to a value from now on.
    void SetDeviceClock(uint32_t ms);
    uint32_t DeviceClock() const;
    // Node answers go back timestamped (0x2103) or plain (0x2102).
    void SetTimedBatches(bool timed);

    // Sends frames to the host as one batch, as node answers go.
    void SendFrames(const std::vector<CANExtFrame> &frames, uint32_t delayMs = 0);
    // Raw batches for tests: records of offset (timed only), LengthPriority,
    // Identifier and the frame's data bytes.
    void SendPlainBatch(const std::vector<CANExtFrame> &frames);
    void SendTimedBatch(uint32_t baseTime, const std::vector<std::pair<uint8_t, CANExtFrame>> &records);

    // Fault switches for the gateway's own answers (configuration byte,
    // identity, version, load control) and its batches.
    void DropAnswers(uint32_t count);         // the next count requests go unanswered
    void SetAnswerDelay(uint32_t ms);         // answers go out this much later
    void SetAnswerLengthError(int32_t delta); // answers carry delta more (or fewer) payload bytes
    void SetNoAcknowledge(bool on);           // node answers lose their Ack flag
    void CutNextBatch();                      // the next batch ends in the middle of its last record
    void SetBatchPause(uint32_t ms);          // each further batch of one answer goes out this much later
    void SetStuckConfigBits(uint8_t mask);    // these configuration bits keep their value when written

protected:
    void OnHostMessage(const Message &message) override;

private:
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        uint16_t code;
        uint32_t tag;
        std::vector<uint8_t> payload;
    };

    void Answer(uint16_t code, uint32_t tag, std::vector<uint8_t> payload);
    void Deliver(uint16_t code, uint32_t tag, std::vector<uint8_t> payload, uint32_t delayMs);
    std::vector<uint8_t> BuildBatch(const std::vector<CANExtFrame> &frames, bool timed, uint32_t base);
    void HandleBatch(const Message &message);
    void DelayWorker();

    mutable std::mutex m_stateMutex;
    std::vector<SimulatedCANExtNode *> m_nodes;
    uint8_t m_config = 0;
    uint8_t m_stuckBits = 0;
    std::array<uint8_t, 64> m_identity{};
    std::array<uint8_t, 32> m_version{};
    uint8_t m_loadControlAnswer = 0;
    std::vector<LoadControlCommand> m_loadControl;
    std::vector<CANExtFrame> m_framesFromHost;
    std::vector<std::vector<uint8_t>> m_batchesFromHost;
    std::chrono::steady_clock::time_point m_clockStart;
    uint32_t m_clockOffset = 0;
    bool m_timed = true;
    uint32_t m_dropAnswers = 0;
    uint32_t m_answerDelayMs = 0;
    int32_t m_lengthError = 0;
    bool m_noAck = false;
    bool m_cutNext = false;
    uint32_t m_batchPauseMs = 0;

    std::mutex m_delayMutex;
    std::condition_variable m_delayWake;
    std::deque<Delayed> m_delayed;
    bool m_stop = false;
    std::thread m_delayThread;
};
