#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class DeviceBaseKR5;
class IMapPositionPrompt;

// The tuning module's configuration without its window: the seven records
// the module keeps for its features, the values the dialog's pages show for
// them, the page handlers with their prompts, the gathering at OK and the
// writes with the map adaptation that follows them. The dialog
// (TFormConfigKR5) only shows these values and passes the user's input on.
// User-interface thread only; texts are code page 1252.
namespace kr5config {

inline constexpr size_t kOptionBytes = 48;
inline constexpr size_t kSensorBytes = 50;
inline constexpr size_t kQuickShiftBytes = 35;
inline constexpr size_t kStartupFuelBytes = 41;
inline constexpr size_t kAccelPumpBytes = 10;
inline constexpr size_t kLooptrimBytes = 46;
inline constexpr int kMinPoints = 2;
inline constexpr int kMaxPoints = 10;
inline constexpr int kShifts = 5;

// Option record bits (byte 4).
inline constexpr uint8_t kMapSwitchBit = 0x01;
inline constexpr uint8_t kAccelPumpBit = 0x10;
inline constexpr uint8_t kStartupFuelBit = 0x20;
inline constexpr uint8_t kLooptrimBit = 0x40;

// The records as read; a record that is absent leaves its page as designed
// and is not gathered.
struct Records {
    std::optional<std::array<uint8_t, kSensorBytes>> pressure;
    std::optional<std::array<uint8_t, kSensorBytes>> engineTemp;
    std::optional<std::array<uint8_t, kOptionBytes>> option;
    std::optional<std::array<uint8_t, kQuickShiftBytes>> quickShift;
    std::optional<std::array<uint8_t, kLooptrimBytes>> looptrim;
    std::optional<std::array<uint8_t, kStartupFuelBytes>> startupFuel;
    std::optional<std::array<uint8_t, kAccelPumpBytes>> accelPump;
};

// One of the three point grids: per point (column) the texts of its two
// rows. It always has 2 to 10 points; designed: two empty ones.
struct PointGrid {
    std::vector<std::array<std::string, 2>> points = std::vector<std::array<std::string, 2>>(2);
    int Points() const { return static_cast<int>(points.size()); }
    // The "Num Columns" box: item = points - 2. Cells of removed points go.
    int ItemIndex() const { return Points() - kMinPoints; }
    void SetPoints(int count);
};

enum class Page { Pressure, EngineTemp, Looptrim, MapSwitch, QuickShift, StartupFuel, AccelPump };

// What the pages show: check boxes, list items (-1: none) and edit texts.
struct Values {
    bool enablePressure = false;
    PointGrid pressure;

    bool enableEngineTemp = false;
    int engineTempMode = 0; // 0 "J1850", 1 "ADC"
    PointGrid engineTemp;

    bool enableLooptrim = false;
    bool requireSwitch = false;
    bool engineRunTime = false;
    bool engineTempStart = false;
    std::string editEngineRunTime;
    std::string editEngineTemp;
    std::string trimMax;
    std::string trimMin;
    bool deleteTablesEnabled = true;

    bool mapSwitch = false;

    int quickShiftMode = 0; // 0 "Single Time", 1 "Gear Dependant"
    std::string shiftInterval;
    std::array<std::string, kShifts> killTimes;
    std::string minimumRPM;

    bool startFuelEnable = false;
    int startupFuelMode = 0; // 0 "Time", 1 "Temp"
    std::string startupTime;
    std::string startFuelTimeAdjust;
    PointGrid startFuelTemp;

    bool accelPumpEnable = false;
    std::string accelRevolutions;
    std::string accelFuelChange;
    std::string accelSensitivity;
};

// The questions the handlers ask, and the page they turn to.
class IConfigurationPrompts {
public:
    virtual ~IConfigurationPrompts() = default;
    // Yes and No with the exclamation icon; true for Yes.
    virtual bool AskYesNo(const std::string &text, const std::string &caption) = 0;
    // OK and Cancel with the exclamation icon; true for OK.
    virtual bool AskOkCancel(const std::string &text, const std::string &caption) = 0;
    // The choice window when Looptrim and Map Switch are both on at opening:
    // true when the user gives up Looptrim.
    virtual bool ChooseDisableLooptrim() = 0;
    virtual void SelectPage(Page page) = 0;
};

// An entry OK cannot write: the page and the message that says why.
struct Refusal {
    Page page = Page::QuickShift;
    int field = 0; // which of the page's entries (the form's own numbering)
    std::string text;
};

// Entries OK refuses, by page.
enum Field {
    kFieldShiftInterval,
    kFieldMinimumRPM,
    kFieldKillTime1, // .. kFieldKillTime1 + 4
    kFieldStartupTime = kFieldKillTime1 + kShifts,
    kFieldStartFuelAdjust,
    kFieldAccelRevolutions,
    kFieldAccelFuelChange,
    kFieldAccelSensitivity,
};

class Configuration {
public:
    Records records;
    Values values;
    // Set once the pages are filled: the conflict prompts run only then.
    bool Loaded = false;
    // The Looptrim tables are to be removed from the module's map.
    bool DeleteLooptrimTablesRequested = false;

    // Fills the values from the records that are present, then sets Loaded.
    void Fill();
    // Opening with Looptrim and Map Switch both on: the user gives one up.
    void ResolveConflict(IConfigurationPrompts &prompts);

    // The handlers, run after the box changed (values hold its new state).
    // LooptrimClicked is also the click handler of "Require Switch".
    void LooptrimClicked(IConfigurationPrompts &prompts);
    void MapSwitchClicked(IConfigurationPrompts &prompts);
    void DeleteTablesClicked(IConfigurationPrompts &prompts);

    // The first entry OK cannot write, if any (numbers the device's fields
    // cannot hold); the grids' and Looptrim's entries count as 0 instead.
    std::optional<Refusal> Check() const;
    // OK: the values into the records that are present; with Map Switch
    // ticked the Looptrim tables are to go.
    void Gather();

    bool LooptrimOn() const;

    // The prompt texts, by text id 311 to 319 (index id - 311); the dialog
    // replaces them by the selected language's.
    std::array<std::string, 9> Prompts = DefaultPrompts();
    static std::array<std::string, 9> DefaultPrompts();

private:
    const std::string &Prompt(int id) const { return Prompts[size_t(id - 311)]; }
};

// ---- the procedure around the dialog

struct ReadResult {
    uint16_t status = 0;
    const char *message = nullptr; // the failing read's message
};
// Reads the seven records in the module's order; the first failure ends the reading.
ReadResult ReadRecords(DeviceBaseKR5 &device, Records &records);

// What OK's writes did.
struct Outcome {
    bool looptrimNow = false;  // the module's Looptrim as it now stands
    bool mapRewritten = false; // the module's map was adapted and written
    uint16_t recordStatus = 0; // the first failing record write (0: all written)
    uint16_t mapStatus = 0;    // the map write's failure
    uint16_t commitStatus = 0;
};

// Writes the gathered records, adapts the module's map when Looptrim came
// on (looptrimBefore: the option record's Looptrim bit as read) or the
// Looptrim tables are to go, and commits. A failed record write stops the
// writes there: the map is not adapted and nothing committed. `prompt`
// answers the map-position, save and conversion questions.
Outcome WriteConfiguration(DeviceBaseKR5 &device, const Configuration &configuration, bool looptrimBefore,
                           IMapPositionPrompt &prompt);

// Texts (code page 1252).
inline constexpr const char *kErrorCaption = "Error";
inline constexpr const char *kNotFound = "KR5 not found.";
inline constexpr const char *kConflictCaption = "Warning - Looptrim, Map Switch Conflict";
inline constexpr const char *kDeleteCaption = "Warning - Delete Looptrim Tables?";
inline constexpr const char *kTablesGoCaption = "Warning - Looptrim Tables Will Be Deleted";
inline constexpr const char *kNotSupportedCaption = "Warning - Looptrim not Supported";
inline constexpr const char *kNotSupportedText = "Current map does not support Looptrim and Looptrim is enabled.\n"
                                                 "Map will be converted to a base configuration supporting Looptrim.\n"
                                                 "Save current map before proceeding?";
inline constexpr const char *kRecordWriteFailed =
    "Failed writing the configuration to the device.\r\n\r\nThe device may hold part of the new configuration; "
    "its map was not changed.";
inline constexpr const char *kMapWriteFailed =
    "The configuration was written, but writing the adapted map to the device failed.\r\n\r\nGet the map in the "
    "map editor and send it again.";
inline constexpr const char *kCommitFailed =
    "Failed storing the configuration in the device.\r\n\r\nThe device may lose the new configuration when it "
    "restarts.";

} // namespace kr5config
