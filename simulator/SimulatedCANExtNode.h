#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "hardware/CANExtFrame.h"

// The device side of one dyno module on the simulated CAN-extension bus
// behind a SimulatedGateway: its device type and instance, its identity and
// information blocks (commands 24 to 31 and 8 to 15, 8 bytes each), and its
// announcement in answer to the discovery broadcast. Module simulators derive
// from it and answer their own commands in OnRequest.
//
// Calls come from the gateway on the host's writing thread; the fault
// switches and the recorded requests may be used from any thread.
class SimulatedCANExtNode {
public:
    static constexpr size_t kBlockSize = 64;
    static constexpr uint16_t kInfoBlockFirst = 8;
    static constexpr uint16_t kIdentityBlockFirst = 24;

    SimulatedCANExtNode(uint16_t deviceType, uint8_t instance);
    virtual ~SimulatedCANExtNode() = default;
    SimulatedCANExtNode(const SimulatedCANExtNode &) = delete;
    SimulatedCANExtNode &operator=(const SimulatedCANExtNode &) = delete;

    uint16_t DeviceType() const { return m_deviceType; }
    uint8_t Instance() const { return m_instance; }
    void SetIdentityBlock(const std::array<uint8_t, kBlockSize> &block);
    void SetInfoBlock(const std::array<uint8_t, kBlockSize> &block);
    std::array<uint8_t, kBlockSize> IdentityBlock() const;
    std::array<uint8_t, kBlockSize> InfoBlock() const;

    // A module's name plate in its identity block: up to six serial letters
    // at `lettersAt`, the two serial numbers after them (u16 each) and the
    // day it was made (f64 days since 30 December 1899, as the modules count
    // them) at `madeAt`.
    static void PutNamePlate(std::array<uint8_t, kBlockSize> &block, size_t lettersAt, const char *letters,
                             uint16_t part1, uint16_t part2, size_t madeAt, double madeOn);

    // The frame by which the node announces itself: an answer to command 0
    // matching its device type's announcement pattern, with its instance.
    CANExtFrame Announcement() const;

    // One frame the host sent through the gateway; the node's answers are
    // appended (none when the frame is not for it). The answers' delay (ms)
    // is raised to the node's answer delay.
    virtual void HandleFrame(const CANExtFrame &request, std::vector<CANExtFrame> &answers, uint32_t &delayMs);

    // Requests addressed to this node, oldest first.
    std::vector<CANExtFrame> ReceivedRequests() const;
    void ClearReceived();

    // Fault switches, each for the answers made after it is set.
    void DropAnswers(uint32_t count);         // the next count requests go unanswered
    void DropAnswersTo(uint16_t command, uint32_t count = 1); // the next count requests of one command
    void SetAnswerDelay(uint32_t ms);         // answers go out this much later
    void SetAnswerLengthError(int32_t delta); // answers carry delta more (or fewer) data bytes
    void SetNoAcknowledge(bool on);           // answers come without the Ack flag

    // Called after a change of what the node does between requests (a log
    // started or stopped, the lamps or the engine speed set), never under the
    // node's lock: a simulation that ticks only while something moves waits
    // for it. Empty (default): nobody is told.
    void SetChangeWatch(std::function<void()> watch);

protected:
    // A command of the module: fill `answer` (at most 8 bytes) and answer
    // true, or false for a command the module does not know (no answer).
    virtual bool OnRequest(uint16_t command, const uint8_t *data, uint8_t length, std::vector<uint8_t> &answer);
    // An answer frame of this node to `command`, with Reply and Ack set. An
    // answer without data carries the NoData flag as the device type's
    // announcement does: every type but the drum sets it, the drum never.
    CANExtFrame MakeAnswer(uint16_t command, const std::vector<uint8_t> &data) const;
    // Applies the fault switches to an answer; false when it is dropped.
    bool ApplyFaults(CANExtFrame &answer, uint32_t &delayMs);
    // Tells the change watch; call without m_mutex held.
    void NotifyChange();

    mutable std::mutex m_mutex;
    // Set under m_mutex by OnRequest when the request changed what the change
    // watch follows; HandleFrame tells the watch once OnRequest is done.
    bool m_changed = false;

private:
    const uint16_t m_deviceType;
    const uint8_t m_instance;
    const bool m_noDataWhenEmpty;
    std::array<uint8_t, kBlockSize> m_identityBlock{};
    std::array<uint8_t, kBlockSize> m_infoBlock{};
    std::vector<CANExtFrame> m_received;
    uint32_t m_dropAnswers = 0;
    std::map<uint16_t, uint32_t> m_dropCommand;
    uint32_t m_answerDelayMs = 0;
    int32_t m_lengthError = 0;
    bool m_noAck = false;
    // Its own lock: the watch is called under it, so that clearing it waits
    // for a call in progress.
    std::mutex m_watchMutex;
    std::function<void()> m_watch;
};
