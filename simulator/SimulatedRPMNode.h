#pragma once

#include <cstdint>
#include <vector>

#include "simulator/SimulatedCANExtNode.h"

// The engine RPM module on the simulated CAN-extension bus (device type 242)
// with a small engine model: an engine speed that tests and the simulated dyno
// set, and a stall switch. The pulse timer is 24 bits wide (modulus 2^24) at
// 1 microsecond per count, one pulse per two crank revolutions. Every timing
// read (command 35) while the engine runs sees one new pulse, spaced by the
// interval of the set speed; a stalled engine (or speed 0) sends no pulses, so
// its pulse counter and timer counts stay as they were.
//
// While logging, each timing read appends its counter and latest count to the
// on-device log (8 bytes, up to kMaxLogBytes); command 43 answers with an
// acknowledgement and then the log in frames of 8 bytes.
class SimulatedRPMNode : public SimulatedCANExtNode {
public:
    static constexpr uint32_t kTimerModulus = 0x01000000;
    static constexpr uint32_t kTimerTickUs = 1;
    // 1.0.3.0: the information window shows the version's four bytes from
    // the most significant, as the other simulated modules' read 2.1.5.0 or
    // 1.2.3.0.
    static constexpr uint32_t kFirmwareVersion = 0x01000300;
    static constexpr size_t kMaxLogBytes = 4096;
    static constexpr uint8_t kLogReady = 0x04;
    // Stops the log; DropAnswersTo(kCommandStopLog) loses its answer while
    // the log still stops, as one lost CAN answer does.
    static constexpr uint16_t kCommandStopLog = 41;

    explicit SimulatedRPMNode(uint8_t instance = 0, float engineSpeedRpm = 900.0f);

    void SetEngineSpeed(float rpm);
    float EngineSpeed() const;
    void SetStalled(bool stalled);
    bool Stalled() const;
    // Places the latest pulse's timer count (tests of the wrap).
    void SetTimerCount(uint32_t count);

    // The on-device log and its state byte (bit 2: ready to log).
    void SetLogData(std::vector<uint8_t> data);
    std::vector<uint8_t> LogData() const;
    void SetLogState(uint8_t state);
    bool Logging() const;
    // The simulated dyno's log: the timer stamp of every pulse in real time
    // (4 bytes each, the first one the log's start) given by AppendLogStamp
    // while the log runs, in place of a record per timing read. The log
    // starts empty at every log start.
    void SetTimedLog(bool on);
    void AppendLogStamp(uint32_t stamp);
    static constexpr size_t kMaxTimedLogBytes = 64 * 1024;
    // Reports this log length to command 42 in place of the log's own.
    void SetReportedLogLength(uint32_t length);
    // The first word of the log configuration (the firmware's own).
    void SetLogConfigWord(uint32_t word);

    void HandleFrame(const CANExtFrame &request, std::vector<CANExtFrame> &answers, uint32_t &delayMs) override;

protected:
    bool OnRequest(uint16_t command, const uint8_t *data, uint8_t length, std::vector<uint8_t> &answer) override;

private:
    // The pulse interval in timer counts at the set speed; 0 when no pulses come.
    uint32_t PulseInterval() const;

    float m_speedRpm;
    bool m_stalled = false;
    uint16_t m_pulseCounter = 0;
    uint32_t m_latest = 0;
    uint32_t m_previous = 0;
    std::vector<uint8_t> m_log;
    uint8_t m_logState = kLogReady;
    bool m_logging = false;
    bool m_timedLog = false;
    bool m_lengthOverridden = false;
    uint32_t m_reportedLength = 0;
    uint32_t m_configWord = 0;
};
