#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "simulator/SimulatedCANExtNode.h"

class SimulatedGateway;

// The drum controller (device type 243) on the simulated CAN-extension bus:
// two drums' timing records (a turning drum advances its tab counter at every
// read), four temperature probes, the retarder and proportional-air readings,
// two torque cells, the status bytes with the options and brake readings, the
// set-up commands it takes (recorded for tests) and its on-device log of 19
// channels: reset, start, stop, state, rates, configurations and transfers of
// the log data.
//
// The log holds the data set by SetLogData from the first stop after a start
// until the next reset.
//
// A drum's timing record is the host's two reads (command 35, then 36) of one
// pair of periods: the read of 35 takes the pair as it stands and 36 answers
// that pair's previous period, however the periods moved in between.
class SimulatedDrumNode : public SimulatedCANExtNode {
public:
    static constexpr size_t kLogChannels = 19;

    explicit SimulatedDrumNode(uint8_t instance = 0);

    // Drum 0 or 1: tab counter, latest and previous period counts.
    void SetTiming(int drum, uint16_t tabCounter, uint32_t latestPeriod, uint32_t previousPeriod);
    // The period counts alone; the tab counter goes on as it is.
    void SetPeriods(int drum, uint32_t latestPeriod, uint32_t previousPeriod);
    void SetTurning(int drum, bool turning);
    // The drum's timing commands go unanswered (a drum input that fails).
    void SetDrumSilent(int drum, bool silent);
    // Counts of the temperature probes (command 39).
    void SetTemperatures(const std::array<uint16_t, 4> &readings);
    // Words of command 40 in the order sent: retarder 2, retarder 1,
    // proportional air 2, proportional air 1.
    void SetRetarderWords(const std::array<uint16_t, 4> &words);
    void SetCellReading(int cell, uint16_t reading); // cell 1 or 2
    void SetStatus(const std::array<uint8_t, 7> &status);
    void SetOptions(uint8_t options);
    void SetBrake(int brake, uint8_t reading); // brake 1 or 2
    uint8_t Brake(int brake) const;
    // Torque-cell zeroing: a control write (command 44) with bit 1 (cell 1)
    // or bit 0 (cell 2) of its control byte set stores the byte as status
    // byte 2 and clears those bits in status byte 3; they are set again, the
    // zeroing done, after `reads` status reads (0: it never finishes).
    void SetZeroReads(uint32_t reads);

    void SetLogData(uint8_t channel, std::vector<uint8_t> data);
    // A channel recorded as the drum turns (the simulated dyno's pulse
    // stamps): its log starts empty at every log start and reset, and
    // AppendLogData adds to it while the log runs (up to kMaxLiveLogBytes).
    void SetLiveLogChannel(uint8_t channel, bool live);
    void AppendLogData(uint8_t channel, const std::vector<uint8_t> &data);
    static constexpr size_t kMaxLiveLogBytes = 256 * 1024;
    // A log length to report for a channel whatever its data (0: its data's).
    void SetReportedLogLength(uint8_t channel, uint32_t length);
    // Fault switch: the next log transfer leaves out its data frame `index`
    // (counted from 0), as when the host's report queue overflowed; the
    // transfers after it are whole.
    void LoseLogFrame(uint32_t index);
    bool IsLogging() const;
    uint16_t Rate(uint8_t channel) const;
    // The set-up values taken: tabs by commands 45 and 46, circumference
    // words by 47 and 48 (0 when not sent).
    uint8_t Tabs(int drum) const;
    uint32_t CircumferenceWord(int drum) const;

    void HandleFrame(const CANExtFrame &request, std::vector<CANExtFrame> &answers, uint32_t &delayMs) override;

    // An information block with the given full-scale count, references
    // (tenths of a volt) and timer tick (microseconds per period count).
    static std::array<uint8_t, kBlockSize> MakeInfoBlock(uint32_t fullScale, uint32_t upperRef, uint32_t lowerRef,
                                                         uint32_t timerTick);

protected:
    bool OnRequest(uint16_t command, const uint8_t *data, uint8_t length, std::vector<uint8_t> &answer) override;

private:
    uint32_t LogLength(uint8_t channel) const;

    struct Drum {
        uint16_t tabCounter = 0;
        uint32_t latest = 0;
        uint32_t previous = 0;
        uint32_t previousRead = 0; // the previous period of the last read of 35
        bool turning = false;
        bool silent = false;
    };
    std::array<Drum, 2> m_drums{};
    std::array<uint16_t, 4> m_temperatures{};
    std::array<uint16_t, 4> m_retarders{};
    std::array<uint16_t, 2> m_cells{};
    std::array<uint8_t, 7> m_status{};
    std::array<uint8_t, 2> m_tabs{};
    std::array<uint32_t, 2> m_circumference{};
    std::array<uint16_t, kLogChannels> m_rates{1, 1, 0, 0};
    std::array<std::vector<uint8_t>, kLogChannels> m_logData;
    std::array<uint32_t, kLogChannels> m_reportedLength{};
    bool m_logging = false;
    bool m_logHeld = false;
    int64_t m_lostFrame = -1;
    std::array<bool, kLogChannels> m_liveChannels{};
    void ClearLiveChannels();
    uint32_t m_zeroReads = 2;
    uint32_t m_zeroLeft = 0;
    bool m_zeroing = false;
};

// The drum of the simulated dyno's constants file: a 27-inch drum whose
// inertia equals 30 slugs at its surface (the drum mass of the constants is
// that equivalent mass: times an acceleration in ft/s^2 it gives pound-force),
// read by 24 tabs a revolution.
inline constexpr float kSimulatedDrumCircumferenceFt = 7.0686f;
inline constexpr float kSimulatedDrumMassSlugs = 30.0f;
inline constexpr int kSimulatedDrumTabs = 24;
// The simulated dyno's torque cell: its reading with no torque on it, and
// lb-ft per count. The cell coefficients a drum starts with read that zero
// as no torque.
inline constexpr uint16_t kSimulatedCellZero = 4710;
inline constexpr double kSimulatedCellLbFtPerCount = 0.2123;
// The cell's reading with this torque on it (a calibration arm and mass
// give the number stamped on the arm).
uint16_t SimulatedCellReading(double lbFt);

struct DrumConstants;
// The constants the simulated dyno's "data7.cfg" holds.
DrumConstants SimulatedDrumConstants();

// Adds one drum controller behind the gateway (instance 0, one drum with
// options for retarder 1, a turning drum) and writes a valid "data7.cfg" into
// the program folder when it has none; an existing one is never overwritten,
// except one an earlier simulator wrote with a drum mass in pounds. The caller owns the node: it stays on the gateway until
// gateway.RemoveNode, which must come before the node is deleted unless the
// gateway is gone first.
std::unique_ptr<SimulatedDrumNode> AddSimulatedDrumNodes(SimulatedGateway &gateway,
                                                         const std::filesystem::path &programFolder);
