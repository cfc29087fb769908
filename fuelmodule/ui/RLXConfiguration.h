#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fuelmodule/ChannelList.h"

class DeviceBaseKR5;
class KR5Map;

// The configuration of the fuel-injection controller without its window:
// reading the controller into a working map, the dialog's state and every
// handler it offers (RLXConfiguration), and applying and writing what OK
// keeps. The form (TFormConfigRLX) only shows an RLXConfiguration and passes
// the user's input on, so the whole procedure runs headless against a
// device. User-interface thread only.
namespace rlxconfig {

inline constexpr uint32_t kVersionMafRpm = 0x01030000;
inline constexpr uint32_t kVersionLooptrim = 0x01040000;
inline constexpr uint32_t kVersionTransform = 0x01050000;

// wParam bits of WM_DEVICE_CONFIG_WRITTEN, and its lParam (the Looptrim action).
inline constexpr uint32_t kBoostChanged = 0x1;
inline constexpr uint32_t kRpmSourceChanged = 0x10;
inline constexpr uint32_t kMafTypeChanged = 0x100;
inline constexpr uint32_t kLooptrimChanged = 0x1000;
enum LooptrimAction : uint32_t { kNoAction = 0, kTablesAdded = 1, kTablesRemoved = 2, kTrimsApplied = 3, kTrimsCleared = 4 };

// Texts of the procedure and the dialog (code page 1252).
inline constexpr const char *kNotConnectedText = "No RLX connected.";
inline constexpr const char *kNotConnectedCaption = "Error";
inline constexpr const char *kReadFailedText = "Failed Getting Map.";
inline constexpr const char *kErrorCaption = "Error!";
inline constexpr const char *kWarningCaption = "Warning!";
inline constexpr const char *kAttentionCaption = "Attention!";
inline constexpr const char *kMafForcedText = "The Analog 2 Channel has been changed to MAF.";
inline constexpr const char *kMafTypeWarning = "MAF type has been changed. Any tables using this channel will be zeroed.";
inline constexpr const char *kBoostWarning = "Boost method has been changed. Boost table will be zeroed.";
inline constexpr const char *kEngineText = "You must turn off vehicle before continuing.";
inline constexpr const char *kWriteFailedText = "Failed sending configuration.";
inline constexpr const char *kCrankTeethText = "Value should be an integer greater than 0 and less than 100.";
inline constexpr const char *kInjectorClampText = "Value should be an integer greater than 0 and less than 360000.";
inline constexpr const char *kPercentText = "Value should be an integer between -100 and 100.";
inline constexpr const char *kRunTimeText = "Value should be an int between 0 and 4294967295.";
inline constexpr const char *kTrimText = "Value should be an int between -128 and 127.";
inline constexpr const char *kSampleText = "Value should be between 0.67 and 1.22.";
inline constexpr const char *kFilterTimeText = "Value should be an int between 0 and 65,535.";
inline constexpr const char *kAccelText = "Value should be an int between -32768 and 32767.";
// The caption of the Looptrim page's plain boxes: the program's title.
inline constexpr const char *kPlainCaption = "HXR";

// The controller's firmware version as one number (bytes 0 and 1 in bits
// 24-31 and 16-23, the 16-bit value of bytes 2-3 in bits 0-15).
uint16_t ReadFirmwareNumber(DeviceBaseKR5 &device, uint32_t &version);

// Reads the controller into `map` (device type 1, its own new channel list):
// channel list, fuel scalar value (through the host's list, may be null),
// fuel, boost, crank and clamp configurations, Looptrim and transform
// configurations (absent on controllers that keep none), identity block
// (controller mode word), information block and the whole map. 0, or the
// first failing read.
uint16_t ReadControllerMap(DeviceBaseKR5 &device, const ChannelList *hostChannels, KR5Map &map);

// The dialog's edits.
enum class Field : int {
    CrankTeeth,
    InjectorClamp,
    Fuel,
    OffsetMod,
    MinRunTime,
    MaxEnrich,
    MaxEnlean,
    MaxSample,
    TPFilterTime,
    MaxTPAccel,
    MaxTPDecel,
    Count
};
inline constexpr int kFieldCount = static_cast<int>(Field::Count);
// The three analog boxes of the channel page: inputs 2, 3 and 4.
inline constexpr int kAnalogBoxes = 3;

// What an edit's change did with a text: nothing to show, or a refusal with
// the box to show (general page: caption "Error!", no icon, the text
// selected; Looptrim page: a plain box, the edit showing its stored value).
struct EditResult {
    bool refused = false;
    std::string message;
    std::string caption;
    // The language component's ids of message and caption (0: none).
    uint32_t messageId = 0;
    uint32_t captionId = 0;
};

class RLXConfiguration {
public:
    // ---- what the procedure fills before the dialog and reads afterwards
    bool Changed = false;
    std::array<uint8_t, 24> CrankConfig{};
    std::array<uint8_t, 28> FuelConfig{};
    uint32_t BoostStyle = 1;
    std::array<std::array<uint8_t, 20>, 3> BoostStyleConfigs{};
    ChannelList Channels;
    uint8_t MafType = 0;
    std::array<uint8_t, 45> LooptrimConfig{};
    bool DeleteLooptrimTablesRequested = false;
    bool ClearTrimsRequested = false;
    bool AcceptTrimsRequested = false;
    bool Analog2TransformEnabled = false;
    bool Analog4TransformEnabled = false;
    bool DeleteAnalog2TransformRequested = false;
    bool DeleteAnalog4TransformRequested = false;

    // ---- what the procedure remembers from the controller
    uint32_t Version = 0;
    uint16_t ControllerMode = 0;
    bool HasLooptrimConfig = false;
    bool LooptrimWasOff = false;
    uint8_t MafTypeAtPreparation = 0;
    uint32_t BoostStyleInForce = 0;
    uint8_t RpmSourceId = ChannelList::kNoId;
    bool Analog2HadTable = false;
    bool Analog4HadTable = false;
    // The fuel scalar the edit showed when the dialog opened (whole percent).
    int32_t FuelShown = 0;

    // ---- the controls as the user sees them
    struct Controls {
        std::array<std::string, kFieldCount> text{};
        int boostStyleItem = -1;
        int mafTypeItem = -1;
        int rpmSourceItem = -1;
        std::array<int, kAnalogBoxes> analogItem{-1, -1, -1};
        bool enableLooptrim = false;
        bool requireRunTime = false;
        bool tpsFilter = false;
        bool ana2Transform = false;
        bool ana4Transform = false;
        std::string ana2TransformCaption = "Enable MAF Transform Table";
        std::string ana4TransformCaption = "Enable MAP Transform Table";

        // Enabled states.
        bool generalEnabled = false; // crank teeth, injector clamp
        bool boostStyleEnabled = false;
        bool offsetModEnabled = false;
        bool mafTypeEnabled = false;
        bool rpmSourceEnabled = false;
        std::array<bool, kAnalogBoxes> analogEnabled{};
        bool looptrimInputsEnabled = false;
        bool deleteLooptrimEnabled = false;
        bool clearTrimsEnabled = false;
        bool acceptTrimsEnabled = false;
        bool transformsEnabled = false;
        bool deleteAna2Enabled = false;
        bool deleteAna4Enabled = false;
    } C;

    // The dialog made ready from the working map and the controller's
    // version and stored boost configurations.
    void Prepare(const KR5Map &map, uint32_t version, const std::array<std::array<uint8_t, 20>, 3> &boostSlots);

    // The dialog's show: every control from the members, then Changed cleared.
    void FormShow();

    // ---- handlers, in the dialog's names. Each sets Changed unless said.
    void ComboBoxBoostStyleChange(int item);
    // Any edit's text changed; see the validation of each field.
    EditResult EditChange(Field field, const std::string &text);
    // box 0, 1, 2: analog 2, 3, 4.
    void ComboBoxAnaChange(int box, int item);
    void ComboBox1Change() { Changed = true; }
    void ComboBoxRPMSourceChange(int item);
    // True when the "Attention!" box is to be shown (switched to voltage).
    bool ComboBoxMAFTypeChange(int item);
    void CheckBoxEnableLooptrimClick(bool ticked);
    void CheckBoxRequireRunTimeClick(bool ticked);
    void CheckBoxTPSFilterClick(bool ticked);
    void ButtonDeleteLooptrimTablesClick();
    void ButtonClearTrimsClick();
    void ButtonAcceptTrimsClick();
    void CheckBoxEnableAna2xformClick(bool ticked);
    void ButtonDeleteAna2xformTableClick() { DeleteAnalog2TransformRequested = true; }
    void CheckBoxEnableAna4xformClick(bool ticked);
    void ButtonDeleteAna4xformTableClick() { DeleteAnalog4TransformRequested = true; }
    void ButtonOKClick();

    // Values of the records as the fields use them.
    uint32_t CrankTeeth() const;
    uint32_t InjectorClamp() const;
    int32_t GlobalFuelScalar() const;
    int32_t OffsetModifier() const;
    uint8_t LooptrimFlags() const { return LooptrimConfig[4]; }
    // The text an edit shows for its stored value (Looptrim page fields).
    std::string StoredText(Field field) const;

private:
    EditResult Refuse(Field field, const char *message, uint32_t messageId = 0);
    // General-page edits whose text was refused: OK keeps the controller's value.
    std::array<bool, kFieldCount> m_refused{};
    void KeepMafTypeConsistent();
    void ShowLooptrimButtons();
    void SetOffsetModifier(int32_t value);
};

// Applying what OK kept to the working map, asking where tables are zeroed
// and for the engine to be off. Ask answers OK (true) or Cancel.
using Ask = std::function<bool(const std::string &text, const std::string &caption)>;
struct Applied {
    bool declined = false;
    uint32_t changes = 0; // kBoostChanged | kRpmSourceChanged | ...
    LooptrimAction action = kNoAction;
};
Applied ApplyConfiguration(RLXConfiguration &dialog, KR5Map &map, DeviceBaseKR5 &device, const Ask &ask);

// Writes the channel list and then the whole map (channelListWritten runs
// between the two). What went through is told apart so that a failure can
// say what the controller now holds.
struct Written {
    uint16_t status = 0;
    bool channelListWritten = false;
    bool mapWritten = false;
};
using StatusLine = std::function<void(const std::string &status, const std::string &detail)>;
Written WriteConfiguration(DeviceBaseKR5 &device, KR5Map &map, const StatusLine &status,
                           const std::function<void()> &channelListWritten);
// The box after a failed write: what the controller holds now.
std::string WriteFailedText(const Written &written);

} // namespace rlxconfig
