#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "simulator/SimulatedCANExtNode.h"

// The device side of an air/fuel module (device type 244) on the simulated
// CAN-extension bus: the two sensor readings (commands 35 and 36, four raw
// words each), the control byte (37), three status bytes (38), the log state
// (39 reset, 40 start, 41 stop), six log channels with rates written (43+i)
// and applied (42), their configurations (49+i: the device's word, the log
// length and the applied rate) and their logs, sent after the acknowledge of
// 55+i as frames of eight bytes (the last one shorter), ended by 61+i.
//
// The gateway's batches hold a few thousand frames at most: keep each log
// below 30000 bytes (a recording node stops adding at kMaxRecordedLogBytes).
// Any thread.
//
// A recording node (SetRecording) logs as a real module does: while its log
// runs, AdvanceLog takes a reading of every log channel whose applied rate
// (milliseconds between readings) has come round, and each start and reset
// of the log empties the logs. Channel 0 records sensor 1's lambda word, 1
// its temperature word, 2 sensor 2's lambda word, 3 its temperature word;
// 4 and 5 record nothing here.
class SimulatedAirfuelNode : public SimulatedCANExtNode {
public:
    static constexpr uint16_t kDeviceType = 244;
    static constexpr uint8_t kLogChannels = 6;

    explicit SimulatedAirfuelNode(uint8_t instance = 0);

    // Sensor 1 (command 36): w2 lambda, w3 temperature; sensor 2 (command
    // 35): w2 temperature, w3 lambda.
    void SetSensorWords(uint8_t sensor, const std::array<uint16_t, 4> &words);
    void SetStatusBytes(const std::array<uint8_t, 3> &status);
    // The log of a channel; its configuration reports the size as log length.
    void SetLogData(uint8_t channel, std::vector<uint8_t> data);
    void SetConfigWord(uint8_t channel, uint32_t word);
    static constexpr size_t kMaxRecordedLogBytes = 28000;
    void SetRecording(bool on);
    // The log's clock moves on by this many milliseconds.
    void AdvanceLog(double ms);

    // Fault switches of the log transfer: only the first `frames` data frames
    // are sent (negative: all), and each data frame carries `delta` more (or
    // fewer) bytes.
    void SetLogFrameLimit(int32_t frames);
    void SetLogFrameLengthError(int32_t delta);
    // The node leaves this command unanswered (on) or answers it again.
    void SetSilentCommand(uint16_t command, bool on);
    // The configuration of the channel reports this rate whatever was
    // applied (negative: the applied rate).
    void SetReportedRate(uint8_t channel, int32_t rate);

    // What the host did.
    std::array<uint16_t, kLogChannels> WrittenRates() const;
    std::array<uint16_t, kLogChannels> AppliedRates() const;
    int32_t ControlByte() const; // -1 before command 37
    bool IsLogging() const;
    uint32_t LogResets() const;

    void HandleFrame(const CANExtFrame &request, std::vector<CANExtFrame> &answers, uint32_t &delayMs) override;

protected:
    bool OnRequest(uint16_t command, const uint8_t *data, uint8_t length, std::vector<uint8_t> &answer) override;

private:
    std::array<uint16_t, 4> m_sensor1{};
    std::array<uint16_t, 4> m_sensor2{};
    std::array<uint8_t, 3> m_status{};
    std::array<std::vector<uint8_t>, kLogChannels> m_logs;
    std::array<uint32_t, kLogChannels> m_configWords{};
    std::array<uint16_t, kLogChannels> m_written{};
    std::array<uint16_t, kLogChannels> m_applied{};
    int32_t m_control = -1;
    bool m_logging = false;
    uint32_t m_resets = 0;
    std::set<uint16_t> m_silent;
    std::array<int32_t, kLogChannels> m_reportedRates{-1, -1, -1, -1, -1, -1};
    int32_t m_frameLimit = -1;
    int32_t m_frameLengthError = 0;
    bool m_recording = false;
    // Milliseconds since each channel's last reading.
    std::array<double, kLogChannels> m_sinceReading{};
    void ClearRecordedLogs();
};
