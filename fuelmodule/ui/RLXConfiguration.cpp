/*
 * Reads a controller's settings into a KR5Map, lets the user edit a working copy, merges that copy
 * back and writes the result. The order is ReadFirmwareNumber and ReadControllerMap, then Prepare,
 * FormShow, the change handlers and ButtonOKClick, then ApplyConfiguration and WriteConfiguration.
 * C holds what the window shows, while the configuration arrays and Channels hold values in the
 * controller's own form; some edits reach those arrays at once, others not until ButtonOKClick.
 * Changed tells the caller whether there is anything to apply. Nothing is written to the device
 * before WriteConfiguration.
 */
#include "fuelmodule/ui/RLXConfiguration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "fuelmodule/DeviceBaseKR5.h"
#include "fuelmodule/KR5Map.h"
#include "platform/bytes/Bytes.h"

namespace rlxconfig {

namespace {

// For the Looptrim and transform blocks, ReadControllerMap takes this status as "the controller
// has no such block" and not as a failure.
constexpr uint16_t kNotInLayout = 47;

constexpr uint32_t kCodeMafIn = 5;
constexpr uint32_t kCodeMapIn = 7;
constexpr uint32_t kCodeEngineSpeed = 11;
constexpr uint32_t kCodeFuelScalar = 14;
constexpr uint32_t kCodeThrottleVolts = 20;
constexpr uint32_t kCodeMafFrequencyIn = 29;
constexpr uint32_t kCodeMafFrequencyOut = 30;
constexpr uint8_t kIdMafFrequencyIn = 82;
constexpr uint8_t kIdMafFrequencyOut = 83;
constexpr uint8_t kIdCrank = 156;
constexpr uint8_t kIdInjector = 157;
// Device channel ids of analog inputs 2, 3, 4 and the outputs paired with 2 and 4.
constexpr uint8_t kAnalogIds[kAnalogBoxes] = {8, 9, 10};
// The kNoId entry marks input 3 as having no paired output; ButtonOKClick skips it.
constexpr uint8_t kAnalogOutputIds[kAnalogBoxes] = {54, ChannelList::kNoId, 55};

// Looptrim record offsets.
constexpr size_t kFlags = 4;
// Numbers wider than a byte are little-endian: the run time takes 4 bytes, the two rates and the
// filter time 2 each. The largest sample is one byte in hundredths.
constexpr size_t kMinRunTime = 10;
constexpr size_t kMaxEnrich = 16;
constexpr size_t kMaxEnlean = 17;
constexpr size_t kMaxSample = 20;
constexpr size_t kMaxTPAccel = 22;
constexpr size_t kMaxTPDecel = 24;
constexpr size_t kTPFilterTime = 26;
constexpr uint8_t kFlagRunTime = 0x01;
constexpr uint8_t kFlagTPSFilter = 0x08;
// Inverted sense: the bit set means Looptrim is off, while the check box ticked means on.
constexpr uint8_t kFlagLooptrimOff = 0x40;

// The "Analog In" code of analog input 2, 3 or 4 (box 0, 1, 2).
uint32_t OwnAnalogCode(int box) { return static_cast<uint32_t>(box + 2) << 24 | 0x12u; }

// Item 0 depends on the box: box 1 gives 0x03000012. Items 1 to 3 give the same code in whichever
// box they are chosen, which is why ComboBoxAnaChange lets one box at a time hold such an item.
uint32_t CodeOfItem(int box, int item)
{
    switch (item) {
    case 0: return OwnAnalogCode(box);
    case 1: return kCodeMafIn;
    case 2: return kCodeThrottleVolts;
    case 3: return kCodeMapIn;
    default: return ChannelList::kNoCode;
    }
}

// Inverse of CodeOfItem. The flag bit is masked off first, so a flagged code still finds its item.
// A result of -1 means the input carries a code this dialog does not offer.
int ItemOfCode(int box, uint32_t code)
{
    code &= ~ChannelList::kCodeFlag;
    if (code == OwnAnalogCode(box))
        return 0;
    if (code == kCodeMafIn)
        return 1;
    if (code == kCodeThrottleVolts)
        return 2;
    if (code == kCodeMapIn)
        return 3;
    return -1;
}

// The texts an edit ignores until more is typed.
bool Unfinished(const std::string &text) { return text.empty() || text == "-" || text == "."; }

// A whole decimal number, optionally negative; nothing else.
bool ParseInteger(const std::string &text, int64_t &value)
{
    if (text.empty() || text[0] == '+')
        return false;
    // from_chars skips no leading blanks, and the test ptr == end turns down trailing characters,
    // so " 12", "12 " and "1.5" all fail. A number too large for 64 bits comes back as an error
    // code.
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool ParseNumber(const std::string &text, double &value)
{
    if (text.empty() || text[0] == '+' || (text[0] == '-' && text.size() > 1 && text[1] == '+'))
        return false;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also accepts "inf" and "nan"; the finite test keeps them out of the range checks
    // and conversions that follow.
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

// Cuts towards zero; a value a hair below a whole number from binary
// rounding (0.29 x 100) counts as that number.
int64_t TruncateTolerant(double value)
{
    // 28.999999999999996 lies within the tolerance and gives 29; 84.7 does not and is cut to 84.
    const double nearest = std::round(value);
    if (std::fabs(value - nearest) < 1e-6)
        return static_cast<int64_t>(nearest);
    return static_cast<int64_t>(value);
}

// The shortest decimal form of hundredths ("1", "0.85", "0.9").
std::string HundredthsText(int hundredths)
{
    char text[32];
    // Two decimals guarantee a point in the text, so stripping zeros stops there at the latest: 0
    // goes from "0.00" over "0." to "0", and 100 gives "1".
    std::snprintf(text, sizeof text, "%.2f", hundredths * 0.01);
    std::string s = text;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

void RemoveCode(ChannelList &list, uint32_t code)
{
    // Looks the code up again after each removal, so duplicates go too and no index is used after
    // the list has shifted.
    for (int32_t at = list.IndexOfCode(code); at >= 0; at = list.IndexOfCode(code))
        list.RemoveAt(at);
}

// Gives the entry of the device channel id another code, keeping the order.
void SetCodeOfId(ChannelList &list, uint8_t id, uint32_t code)
{
    // An id that is not in the list is not added, so a controller without that channel keeps its
    // list unchanged.
    if (list.IndexOfId(id) < 0)
        return;
    ChannelList rebuilt;
    for (const ChannelListEntry &entry : list.Entries())
        rebuilt.Add(entry.id == id ? code : entry.code, entry.id);
    list = rebuilt;
}

// The table kinds that count as Looptrim tables when ApplyConfiguration checks whether a set is
// already there.
bool IsRLXLooptrimKind(uint8_t kind)
{
    return kind == KR5Map::kKindRLXLooptrimWork || kind == KR5Map::kKindRLXTargetLambda ||
           kind == KR5Map::kKindRLXTrim;
}

} // namespace

uint16_t ReadFirmwareNumber(DeviceBaseKR5 &device, uint32_t &version)
{
    uint8_t bytes[4] = {};
    const uint16_t result = device.ReadFirmwareVersion(bytes);
    // The first two bytes are the high half in big-endian order, the last two the low half in
    // little-endian order: 01 02 03 04 becomes 0x01020403. The version thresholds are compared
    // with this number. After a failed read version keeps the caller's value.
    if (result == 0)
        version = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | (uint32_t(bytes[2]) | uint32_t(bytes[3]) << 8);
    return result;
}

// Fills the map block by block and returns the first failing status. The map is then only partly
// filled and must not be used. A missing Looptrim or transform block and an unreadable information
// block do not end the read.
uint16_t ReadControllerMap(DeviceBaseKR5 &device, const ChannelList *hostChannels, KR5Map &map)
{
    map.deviceType = KR5Map::kDeviceRLX;
    map.channelList = std::make_shared<ChannelList>();
    uint16_t result = device.ReadChannelList(*map.channelList);
    if (result != 0)
        return result;
    if (hostChannels) {
        // Looked up in the host's list, not in the one just read. The live value is in tenths and
        // is cut towards zero: 57 becomes 5 and -57 becomes -5. Without a host list, or without
        // this channel in it, fuelScalar keeps its initial value.
        const uint8_t id = hostChannels->IdOfCode(kCodeFuelScalar);
        if (id != ChannelList::kNoId)
            map.fuelScalar = static_cast<int32_t>(std::trunc(device.ReadChannelValue(id) * 0.1));
    }
    if ((result = device.ReadFuelConfig(map.fuelConfig.data())) != 0)
        return result;
    if ((result = device.ReadBoostConfig(map.boostConfig.data())) != 0)
        return result;
    if ((result = device.ReadCrankConfig(map.crankConfig.data())) != 0)
        return result;
    if ((result = device.ReadClampConfig(map.clampConfig.data())) != 0)
        return result;
    // Allocated first because the read needs a buffer, and released again if the controller lacks
    // the block. A null pointer is how Prepare and ApplyConfiguration recognise that case.
    map.looptrimConfig = std::make_unique<std::array<uint8_t, 46>>();
    result = device.ReadLooptrimConfig(map.looptrimConfig->data());
    if (result == kNotInLayout) {
        map.looptrimConfig.reset();
        result = 0;
    }
    if (result != 0)
        return result;
    // Five slots, each holding the sub-kind number of an active transform table, or 0 when free.
    // As above, null stands for a controller without the block.
    map.xformConfig = std::make_unique<std::array<uint8_t, 5>>();
    result = device.ReadXformConfig(map.xformConfig->data());
    if (result == kNotInLayout) {
        map.xformConfig.reset();
        result = 0;
    }
    if (result != 0)
        return result;
    uint8_t identity[DeviceBaseKR5::kDeviceBlockBytes] = {};
    if ((result = device.ReadIdentityBlock(identity)) != 0)
        return result;
    // Little-endian. Prepare uses bit 0 of this mode to enable the engine-side controls.
    map.controllerMode = static_cast<uint16_t>(identity[24] | identity[25] << 8);
    uint8_t info[DeviceBaseKR5::kInfoBlockBytes] = {};
    if (device.ReadInfoBlock(info) == 0) // its status does not end the read
        map.deviceInfoCode = static_cast<uint16_t>(info[20] | info[21] << 8);
    // The status of this last read becomes the status of the whole.
    return device.ReadMap(map);
}

// ---------------------------------------------------------------- the dialog

uint32_t RLXConfiguration::CrankTeeth() const { return GetU32LE(CrankConfig, 0); }
uint32_t RLXConfiguration::InjectorClamp() const { return GetU32LE(FuelConfig, 0); }
int32_t RLXConfiguration::GlobalFuelScalar() const { return static_cast<int32_t>(GetU32LE(FuelConfig, 8)); }
int32_t RLXConfiguration::OffsetModifier() const { return static_cast<int32_t>(GetU32LE(BoostStyleConfigs[0], 12)); }

// The modifier lives in the stored configuration of boost style 1, whichever style is in force.
// ApplyConfiguration carries it into the map when style 1 is kept or newly chosen.
void RLXConfiguration::SetOffsetModifier(int32_t value)
{
    PutU32LE(BoostStyleConfigs[0], 12, static_cast<uint32_t>(value));
}

// Formats a field from the working copy, not from the edit, so Refuse can use it to restore an
// edit. The casts bring back the sign of the small fields: byte 0xF6 shows as "-10".
std::string RLXConfiguration::StoredText(Field field) const
{
    switch (field) {
    case Field::MinRunTime: return std::to_string(GetU32LE(LooptrimConfig, kMinRunTime));
    case Field::MaxEnrich: return std::to_string(static_cast<int8_t>(LooptrimConfig[kMaxEnrich]));
    case Field::MaxEnlean: return std::to_string(static_cast<int8_t>(LooptrimConfig[kMaxEnlean]));
    case Field::MaxSample: return HundredthsText(LooptrimConfig[kMaxSample]);
    case Field::TPFilterTime: return std::to_string(GetU16LE(LooptrimConfig, kTPFilterTime));
    case Field::MaxTPAccel: return std::to_string(static_cast<int16_t>(GetU16LE(LooptrimConfig, kMaxTPAccel)));
    case Field::MaxTPDecel: return std::to_string(static_cast<int16_t>(GetU16LE(LooptrimConfig, kMaxTPDecel)));
    case Field::CrankTeeth: return std::to_string(CrankTeeth());
    case Field::InjectorClamp: return std::to_string(InjectorClamp());
    case Field::Fuel: return std::to_string(GlobalFuelScalar() / 10);
    case Field::OffsetMod: return std::to_string(OffsetModifier());
    case Field::Count: break;
    }
    return {};
}

// Copies the map's values, so editing leaves the map itself alone until ApplyConfiguration. It
// also records the starting state (MafTypeAtPreparation, LooptrimWasOff, BoostStyleInForce and the
// two HadTable flags), against which ApplyConfiguration later decides what has changed. It must
// run before FormShow, which builds on the enable flags set here.
void RLXConfiguration::Prepare(const KR5Map &map, uint32_t version,
                               const std::array<std::array<uint8_t, 20>, 3> &boostSlots)
{
    Version = version;
    ControllerMode = map.controllerMode;
    const ChannelList empty;
    const ChannelList &list = map.channelList ? *map.channelList : empty;

    C.ana2TransformCaption = "Enable " + list.LongNameOfId(kAnalogIds[0]) + " Transform Table";
    C.ana4TransformCaption = "Enable " + list.LongNameOfId(kAnalogIds[2]) + " Transform Table";

    // Two conditions combine below: bit 0 of the mode opens the engine-side controls, and the
    // firmware version opens those that older controllers do not support. The MAF type and speed
    // source need both.
    const bool engineSide = (ControllerMode & 1) != 0;
    C.generalEnabled = engineSide;
    C.boostStyleEnabled = true;
    C.analogEnabled = {engineSide, engineSide, engineSide};
    C.offsetModEnabled = engineSide;
    C.mafTypeEnabled = engineSide && version >= kVersionMafRpm;
    C.rpmSourceEnabled = engineSide && version >= kVersionMafRpm;
    C.looptrimInputsEnabled = version >= kVersionLooptrim;
    C.transformsEnabled = version >= kVersionTransform;

    RpmSourceId = list.IdOfCode(kCodeEngineSpeed);
    // A speed source on another channel id gives no selection, and ApplyConfiguration then leaves
    // the speed channel alone.
    C.rpmSourceItem = RpmSourceId == kIdCrank ? 0 : RpmSourceId == kIdInjector ? 1 : -1;

    // Type 2 means the list holds neither MAF input code, type 1 that the frequency input sits on
    // its own channel id 82. Everything else is type 0, including a frequency code found on
    // another id.
    if (list.IndexOfCode(kCodeMafFrequencyIn) < 0 && list.IndexOfCode(kCodeMafIn) < 0)
        MafType = 2;
    else if (list.IdOfCode(kCodeMafFrequencyIn) == kIdMafFrequencyIn)
        MafType = 1;
    else
        MafType = 0;
    MafTypeAtPreparation = MafType;

    CrankConfig = map.crankConfig;
    FuelConfig = map.fuelConfig;
    HasLooptrimConfig = map.looptrimConfig != nullptr;
    // Cleared first, so a controller without the block shows zeros and not what an earlier
    // preparation left.
    LooptrimConfig.fill(0);
    if (HasLooptrimConfig)
        std::copy_n(map.looptrimConfig->begin(), LooptrimConfig.size(), LooptrimConfig.begin());
    LooptrimWasOff = (LooptrimConfig[kFlags] & kFlagLooptrimOff) != 0;
    // The style is the low four bits of the first byte; the upper bits are ignored, so 0x12 means
    // style 2.
    BoostStyle = map.boostConfig[0] & 0x0F;
    BoostStyleInForce = BoostStyle;
    BoostStyleConfigs = boostSlots;
    Channels = list;

    Analog2TransformEnabled = Analog4TransformEnabled = false;
    Analog2HadTable = Analog4HadTable = false;
    if (map.xformConfig) {
        // A table counts as active only if a slot names its sub-kind; its x-axis channel then
        // tells which input it serves. A table that is present but not listed in a slot leaves
        // both flags false.
        for (uint8_t entry : *map.xformConfig) {
            if (entry == 0)
                continue;
            for (const auto &table : map.tables) {
                if (table->header.kind != KR5Map::kKindRLXTransform || table->header.subKind != entry ||
                    !table->xAxis)
                    continue;
                if (table->xAxis->channelId == kAnalogIds[0])
                    Analog2TransformEnabled = Analog2HadTable = true;
                else if (table->xAxis->channelId == kAnalogIds[2])
                    Analog4TransformEnabled = Analog4HadTable = true;
            }
        }
    }
}

// Fills the window from the working copy and withdraws requests and refusals left from an earlier
// showing. Changed is cleared at the very end, so that filling the controls does not count as an
// edit.
void RLXConfiguration::FormShow()
{
    // Values are shown as the controller holds them, without a check: a
    // controller may hold what the edits would not take from the user (0 teeth).
    C.text[int(Field::CrankTeeth)] = StoredText(Field::CrankTeeth);
    C.text[int(Field::InjectorClamp)] = StoredText(Field::InjectorClamp);
    // Kept so that ButtonOKClick can recognise an untouched edit. A stored -57 shows as -5; if -5
    // is still there at OK, -57 stays, while typing 7 stores 70.
    FuelShown = GlobalFuelScalar() / 10;
    C.text[int(Field::Fuel)] = std::to_string(FuelShown);

    // Styles 1 and 2 are items 0 and 1; another stored style shows no selection.
    C.boostStyleItem = (BoostStyle == 1 || BoostStyle == 2) ? int(BoostStyle) - 1 : -1;
    if (BoostStyle == 1) {
        C.text[int(Field::OffsetMod)] = StoredText(Field::OffsetMod);
        C.offsetModEnabled = C.generalEnabled;
    } else {
        C.offsetModEnabled = false;
        // For display only: the modifier stored with style 1 keeps its value and reappears when
        // that style is chosen.
        C.text[int(Field::OffsetMod)] = "0";
    }

    for (int box = 0; box < kAnalogBoxes; ++box) {
        const int item = ItemOfCode(box, Channels.CodeOfId(kAnalogIds[box]));
        C.analogItem[size_t(box)] = item;
        // The input carries a code outside the four choices. The box is disabled, and as long as
        // its item stays -1 ButtonOKClick leaves the channel as it is.
        if (item < 0)
            C.analogEnabled[size_t(box)] = false;
    }
    C.mafTypeItem = MafType;

    const uint8_t flags = LooptrimConfig[kFlags];
    C.enableLooptrim = (flags & kFlagLooptrimOff) == 0;
    ShowLooptrimButtons();
    C.requireRunTime = (flags & kFlagRunTime) != 0;
    C.tpsFilter = (flags & kFlagTPSFilter) != 0;
    for (Field field : {Field::MinRunTime, Field::MaxEnrich, Field::MaxEnlean, Field::MaxSample, Field::TPFilterTime,
                        Field::MaxTPAccel, Field::MaxTPDecel})
        C.text[int(field)] = StoredText(field);

    C.ana2Transform = Analog2TransformEnabled;
    DeleteAnalog2TransformRequested = false;
    C.deleteAna2Enabled = C.transformsEnabled && !C.ana2Transform;
    C.ana4Transform = Analog4TransformEnabled;
    DeleteAnalog4TransformRequested = false;
    C.deleteAna4Enabled = C.transformsEnabled && !C.ana4Transform;

    DeleteLooptrimTablesRequested = ClearTrimsRequested = AcceptTrimsRequested = false;
    m_refused.fill(false);
    Changed = false;
}

// Follows the flag in the working copy, so the buttons switch as soon as the check box does:
// deleting tables is offered while Looptrim is off, clearing and accepting trims while it is on.
void RLXConfiguration::ShowLooptrimButtons()
{
    // Nothing is done with the Looptrim tables of a controller too old for them.
    const bool off = (LooptrimConfig[kFlags] & kFlagLooptrimOff) != 0;
    C.deleteLooptrimEnabled = C.looptrimInputsEnabled && off;
    C.clearTrimsEnabled = C.looptrimInputsEnabled && !off;
    C.acceptTrimsEnabled = C.looptrimInputsEnabled && !off;
}

void RLXConfiguration::ComboBoxBoostStyleChange(int item)
{
    Changed = true;
    C.boostStyleItem = item;
    // Items count from 0 and styles from 1, so item 0 is style 1, the one style whose offset
    // modifier can be edited.
    BoostStyle = static_cast<uint32_t>(item + 1);
    if (item == 0) {
        C.offsetModEnabled = C.generalEnabled;
        C.text[int(Field::OffsetMod)] = StoredText(Field::OffsetMod);
    } else {
        // Disabled before the text is set: EditChange ignores this field while it is disabled, so
        // the "0" cannot overwrite the stored modifier.
        C.offsetModEnabled = false;
        C.text[int(Field::OffsetMod)] = "0";
    }
}

// Refusals come in two kinds. The four general edits keep the typed text and are marked in
// m_refused, which ButtonOKClick checks before taking a number. The Looptrim edits get a valid
// text back at once and need no mark. The caller shows the message from the result.
EditResult RLXConfiguration::Refuse(Field field, const char *message, uint32_t messageId)
{
    EditResult result;
    result.refused = true;
    result.message = message;
    result.messageId = messageId;
    const bool general = field == Field::CrankTeeth || field == Field::InjectorClamp || field == Field::Fuel ||
                         field == Field::OffsetMod;
    result.caption = general ? kErrorCaption : kPlainCaption;
    result.captionId = general ? 5 : 0;
    if (general) {
        m_refused[size_t(field)] = true;
        return result;
    }
    // The Looptrim page's edits show their stored value again; the
    // throttle-position rates fall back to 0.
    if (field == Field::MaxTPAccel || field == Field::MaxTPDecel) {
        // Must come before StoredText below, which then yields "0" for the edit.
        PutU16LE(LooptrimConfig, field == Field::MaxTPAccel ? kMaxTPAccel : kMaxTPDecel, 0);
        Changed = true;
    }
    C.text[int(field)] = StoredText(field);
    return result;
}

// Takes the text after each change. Crank teeth, injector clamp and fuel are merely checked here
// and stored by ButtonOKClick; the offset modifier and the Looptrim fields go into the working
// copy as soon as they pass. An empty result means there is nothing to tell the user.
EditResult RLXConfiguration::EditChange(Field field, const std::string &text)
{
    // While disabled the edit shows a "0" set by code, which must not replace the stored modifier.
    if (field == Field::OffsetMod && !C.offsetModEnabled)
        return {};
    C.text[int(field)] = text;
    const bool general = field == Field::CrankTeeth || field == Field::InjectorClamp || field == Field::Fuel ||
                         field == Field::OffsetMod;
    if (general) {
        Changed = true;
        // A new text is judged afresh: the mark is lifted here and set again by Refuse if this
        // text fails too.
        m_refused[size_t(field)] = false;
    }
    // Neither stored nor refused, so that "-" can stand on the way to "-5" without a message.
    if (Unfinished(text))
        return {};

    int64_t value = 0;
    double number = 0.0;
    switch (field) {
    case Field::CrankTeeth:
        if (!ParseInteger(text, value) || value < 0 || value > 99)
            return Refuse(field, kCrankTeethText, 251);
        return {};
    case Field::InjectorClamp:
        if (!ParseInteger(text, value) || value < 0 || value > 359999)
            return Refuse(field, kInjectorClampText, 252);
        return {};
    case Field::Fuel:
        if (!ParseInteger(text, value) || value < -100 || value > 100)
            return Refuse(field, kPercentText, 253);
        return {};
    case Field::OffsetMod:
        if (!ParseInteger(text, value) || value < std::numeric_limits<int32_t>::min() ||
            value > std::numeric_limits<int32_t>::max())
            return Refuse(field, kPercentText, 253);
        // Stored at once, unlike the three general fields above, so ButtonOKClick has no step for
        // it.
        SetOffsetModifier(static_cast<int32_t>(value));
        return {};
    case Field::MinRunTime:
        if (!ParseInteger(text, value) || value < 0 || value > 4294967295LL)
            return Refuse(field, kRunTimeText);
        PutU32LE(LooptrimConfig, kMinRunTime, static_cast<uint32_t>(value));
        break;
    case Field::MaxEnrich:
    case Field::MaxEnlean:
        if (!ParseInteger(text, value) || value < -128 || value > 127)
            return Refuse(field, kTrimText);
        // Stored as a two's complement byte: -10 becomes 0xF6, which StoredText turns back into
        // -10.
        LooptrimConfig[field == Field::MaxEnrich ? kMaxEnrich : kMaxEnlean] =
            static_cast<uint8_t>(static_cast<int8_t>(value));
        break;
    case Field::MaxSample:
        // Checked on every key, so 0 must pass on the way to 0.85.
        if (!ParseNumber(text, number) || number < 0.0 || number > 1.22 + 1e-9)
            return Refuse(field, kSampleText);
        // Kept as hundredths in one byte: "0.85" gives 85 and the upper limit 1.22 gives 122.
        LooptrimConfig[kMaxSample] = static_cast<uint8_t>(TruncateTolerant(number * 100.0));
        break;
    case Field::TPFilterTime:
        if (!ParseInteger(text, value) || value < 0 || value > 65535)
            return Refuse(field, kFilterTimeText);
        PutU16LE(LooptrimConfig, kTPFilterTime, static_cast<uint16_t>(value));
        break;
    case Field::MaxTPAccel:
    case Field::MaxTPDecel:
        if (!ParseInteger(text, value) || value < -32768 || value > 32767)
            return Refuse(field, kAccelText);
        // Signed 16-bit value kept as its bit pattern: -5 is stored as 0xFFFB.
        PutU16LE(LooptrimConfig, field == Field::MaxTPAccel ? kMaxTPAccel : kMaxTPDecel,
                 static_cast<uint16_t>(static_cast<int16_t>(value)));
        break;
    case Field::Count: return {};
    }
    // Reached by accepted Looptrim fields only; the general fields set Changed before their check
    // and have returned by now.
    Changed = true;
    return {};
}

void RLXConfiguration::ComboBoxAnaChange(int box, int item)
{
    if (box < 0 || box >= kAnalogBoxes)
        return;
    Changed = true;
    C.analogItem[size_t(box)] = item;
    // Items 1 to 3 are signals that one input at a time may carry. If box 0 holds item 3 and box 2
    // now picks it, box 0 falls back to item 0, its own analog code. Item 0 may stand in several
    // boxes, because its code differs from box to box.
    if (item >= 1 && item <= 3) {
        for (int other = 0; other < kAnalogBoxes; ++other)
            if (other != box && C.analogItem[size_t(other)] == item)
                C.analogItem[size_t(other)] = 0; // an index set from code fires nothing
    }
    if (box == 0)
        KeepMafTypeConsistent();
}

// Brings the MAF type in line with the analog boxes: a box on item 1 forces type 0, and type 0
// without such a box becomes 2. Types 1 and 2 stay when no box is on item 1. As MafType changes
// here, choosing an analog item can lead to the MAF question in ApplyConfiguration.
void RLXConfiguration::KeepMafTypeConsistent()
{
    const bool anyMaf = std::find(C.analogItem.begin(), C.analogItem.end(), 1) != C.analogItem.end();
    if (MafType != 0 && anyMaf)
        MafType = 0;
    else if (MafType == 0 && !anyMaf)
        MafType = 2;
    C.mafTypeItem = MafType;
}

// Just records the choice; ApplyConfiguration compares it with RpmSourceId and switches the
// channel.
void RLXConfiguration::ComboBoxRPMSourceChange(int item)
{
    Changed = true;
    C.rpmSourceItem = item;
}

// Switches the MAF type and keeps the analog boxes and the channel list in step with it. The
// result is true only for a change to type 0, which also sets analog box 0 to the MAF item,
// something the user should notice.
bool RLXConfiguration::ComboBoxMAFTypeChange(int item)
{
    if (item < 0 || item > 2)
        return false;
    C.mafTypeItem = item;
    // Choosing the current type again must leave boxes, list and Changed alone.
    if (item == MafType)
        return false;
    bool attention = false;
    if (item == 1 || item == 2) {
        // Types 1 and 2 do not use an analog MAF input, so a box on that item returns to its own
        // analog code.
        for (int &analog : C.analogItem)
            if (analog == 1)
                analog = 0;
        if (item == 2) {
            // These list edits happen at once, whereas the codes of the analog boxes enter the
            // list in ButtonOKClick.
            RemoveCode(Channels, kCodeMafFrequencyIn);
            RemoveCode(Channels, kCodeMafFrequencyOut);
        } else if (Channels.IndexOfCode(kCodeMafFrequencyIn) < 0) {
            Channels.Add(kCodeMafFrequencyIn, kIdMafFrequencyIn);
            Channels.Add(kCodeMafFrequencyOut, kIdMafFrequencyOut);
        }
    } else {
        attention = true;
        C.analogItem[0] = 1;
        RemoveCode(Channels, kCodeMafFrequencyIn);
        RemoveCode(Channels, kCodeMafFrequencyOut);
    }
    MafType = static_cast<uint8_t>(item);
    Changed = true;
    return attention;
}

void RLXConfiguration::CheckBoxEnableLooptrimClick(bool ticked)
{
    C.enableLooptrim = ticked;
    const bool off = (LooptrimConfig[kFlags] & kFlagLooptrimOff) != 0;
    // Because the flag means "off", equality here means that tick and flag disagree. A click that
    // merely repeats the stored state changes nothing and does not set Changed.
    if (ticked == off) {
        LooptrimConfig[kFlags] = static_cast<uint8_t>(ticked ? LooptrimConfig[kFlags] & ~kFlagLooptrimOff
                                                             : LooptrimConfig[kFlags] | kFlagLooptrimOff);
        Changed = true;
    }
    ShowLooptrimButtons();
}

void RLXConfiguration::CheckBoxRequireRunTimeClick(bool ticked)
{
    C.requireRunTime = ticked;
    if (ticked == ((LooptrimConfig[kFlags] & kFlagRunTime) != 0))
        return;
    // Toggling gives the wanted state because the test above has shown that the bit differs from
    // the tick.
    LooptrimConfig[kFlags] ^= kFlagRunTime;
    Changed = true;
}

void RLXConfiguration::CheckBoxTPSFilterClick(bool ticked)
{
    C.tpsFilter = ticked;
    if (ticked == ((LooptrimConfig[kFlags] & kFlagTPSFilter) != 0))
        return;
    LooptrimConfig[kFlags] ^= kFlagTPSFilter;
    Changed = true;
}

// Records a request that ApplyConfiguration may carry out later. The three table requests exclude
// one another, so the latest wins, and the buttons are disabled together until ShowLooptrimButtons
// runs again.
void RLXConfiguration::ButtonDeleteLooptrimTablesClick()
{
    Changed = true;
    DeleteLooptrimTablesRequested = true;
    ClearTrimsRequested = AcceptTrimsRequested = false;
    C.deleteLooptrimEnabled = C.clearTrimsEnabled = C.acceptTrimsEnabled = false;
}

void RLXConfiguration::ButtonClearTrimsClick()
{
    Changed = true;
    ClearTrimsRequested = true;
    DeleteLooptrimTablesRequested = AcceptTrimsRequested = false;
    C.deleteLooptrimEnabled = C.clearTrimsEnabled = C.acceptTrimsEnabled = false;
}

void RLXConfiguration::ButtonAcceptTrimsClick()
{
    Changed = true;
    AcceptTrimsRequested = true;
    DeleteLooptrimTablesRequested = ClearTrimsRequested = false;
    C.deleteLooptrimEnabled = C.clearTrimsEnabled = C.acceptTrimsEnabled = false;
}

// An enabled table must not be deleted, so ticking withdraws a pending request and disables the
// delete button. Unticking offers deletion again if the firmware supports transforms.
void RLXConfiguration::CheckBoxEnableAna2xformClick(bool ticked)
{
    Changed = true;
    C.ana2Transform = Analog2TransformEnabled = ticked;
    if (ticked)
        DeleteAnalog2TransformRequested = false;
    C.deleteAna2Enabled = C.transformsEnabled && !ticked;
}

void RLXConfiguration::CheckBoxEnableAna4xformClick(bool ticked)
{
    Changed = true;
    C.ana4Transform = Analog4TransformEnabled = ticked;
    if (ticked)
        DeleteAnalog4TransformRequested = false;
    C.deleteAna4Enabled = C.transformsEnabled && !ticked;
}

// Moves the general edits and the analog choices into the working copy, where ApplyConfiguration
// picks them up; it must therefore run first. The Looptrim fields and the offset modifier are
// already there.
void RLXConfiguration::ButtonOKClick()
{
    if (!Changed)
        return;
    // An edit left empty (or holding only "-" or ".") keeps the controller's value.
    // A refused text stays in its edit but is never taken.
    int64_t value = 0;
    // value is shared and holds the parsed number just after a call that returned true, so it must
    // be used before the next call.
    auto taken = [this, &value](Field field) {
        return !m_refused[size_t(field)] && ParseInteger(C.text[int(field)], value);
    };
    if (taken(Field::CrankTeeth))
        PutU32LE(CrankConfig, 0, static_cast<uint32_t>(value));
    if (taken(Field::InjectorClamp))
        PutU32LE(FuelConfig, 0, static_cast<uint32_t>(value));
    // The edit shows whole percent of a scalar kept in tenths: an untouched
    // edit keeps the tenths the controller holds.
    if (taken(Field::Fuel) && value != FuelShown)
        PutU32LE(FuelConfig, 8, static_cast<uint32_t>(static_cast<int32_t>(value * 10)));

    for (int box = 0; box < kAnalogBoxes; ++box) {
        const int item = C.analogItem[size_t(box)];
        // No selection means an unknown code, which stays in the list untouched.
        if (item < 0)
            continue;
        const uint32_t code = CodeOfItem(box, item);
        SetCodeOfId(Channels, kAnalogIds[box], code);
        // A paired output carries the code following its input's: the MAF item puts 5 on the input
        // and 6 on the output, and item 0 of box 0 gives 0x02000012 and 0x02000013.
        if (kAnalogOutputIds[box] != ChannelList::kNoId)
            SetCodeOfId(Channels, kAnalogOutputIds[box], code + 1);
    }
}

// ---------------------------------------------------------------- applying

namespace {

// Position in the clamp configuration of the byte that names the source channel: 16 for input 8,
// 17 for input 10.
uint8_t ClampInputOffset(uint8_t input) { return input == kAnalogIds[0] ? 16 : 17; }

// The transform step of one input (8 or 10).
void ApplyTransform(KR5Map &map, uint8_t input, bool enabled, bool hadTable, bool deleteRequested)
{
    // Searched afresh on each call, because AddTransformTable changes the set of tables in
    // between.
    auto tableOf = [&map, input]() -> KR5Table * {
        for (auto &table : map.tables)
            if (table->header.kind == KR5Map::kKindRLXTransform && table->xAxis && table->xAxis->channelId == input)
                return table.get();
        return nullptr;
    };
    // Enters a table number in the first free slot. A number already listed is not entered twice,
    // and with no free slot the configuration stays as it is.
    auto list = [&map](uint8_t number) {
        if (!map.xformConfig || number == 0)
            return;
        auto &boostSlots = *map.xformConfig;
        if (std::find(boostSlots.begin(), boostSlots.end(), number) != boostSlots.end())
            return;
        auto freeSlot = std::find(boostSlots.begin(), boostSlots.end(), uint8_t(0));
        if (freeSlot != boostSlots.end())
            *freeSlot = number;
    };
    // hadTable means the table was listed in a slot at preparation. A table can exist without
    // being listed, for example when it was disabled but not deleted; it is then listed again and
    // no second one is added.
    if (enabled && !hadTable) {
        if (KR5Table *table = tableOf()) {
            list(table->header.subKind);
        } else {
            map.AddTransformTable(input);
            if (KR5Table *added = tableOf())
                list(added->header.subKind);
        }
        // With the transform on, the clamp byte holds input + 16, so 24 for input 8 and 26 for
        // input 10. Switching it off below puts the plain input number back.
        map.clampConfig[ClampInputOffset(input)] = static_cast<uint8_t>(input + 16);
    }
    if (!enabled && hadTable) {
        if (KR5Table *table = tableOf(); table && map.xformConfig)
            for (uint8_t &slot : *map.xformConfig)
                if (slot == table->header.subKind)
                    slot = 0;
        map.clampConfig[ClampInputOffset(input)] = input;
    }
    // Comes last, because clearing the slot above needs the table to learn its number.
    if (!enabled && deleteRequested)
        map.RemoveTransformTable(input);
}

} // namespace

// Merges the dialog's working copy into the map and reports what changed. The device is merely
// asked whether the engine runs. Declining a question does not undo earlier steps, so after
// declined the caller must drop the map and not write it.
Applied ApplyConfiguration(RLXConfiguration &dialog, KR5Map &map, DeviceBaseKR5 &device, const Ask &ask)
{
    Applied applied;
    // One unit both ways: the map keeps whole percent, as read from the live channel.
    map.fuelScalar = dialog.GlobalFuelScalar() / 10;
    map.crankConfig = dialog.CrankConfig;
    map.fuelConfig = dialog.FuelConfig;
    // A controller without the Looptrim block must not gain one here.
    if (map.looptrimConfig)
        std::copy(dialog.LooptrimConfig.begin(), dialog.LooptrimConfig.end(), map.looptrimConfig->begin());
    if (!map.channelList)
        map.channelList = std::make_shared<ChannelList>();
    *map.channelList = dialog.Channels;

    if (dialog.Version >= kVersionLooptrim) {
        const bool wasOff = dialog.LooptrimWasOff;
        const bool isOff = (dialog.LooptrimFlags() & kFlagLooptrimOff) != 0;
        if (wasOff && !isOff) {
            // Switching Looptrim off without a delete request keeps its tables, so they may still
            // be there when it is switched on again; adding a second set is avoided.
            const bool hasTables = std::any_of(map.tables.begin(), map.tables.end(),
                                               [](const auto &t) { return IsRLXLooptrimKind(t->header.kind); });
            if (!hasTables) {
                map.AddRLXLooptrimTables();
                applied.action = kTablesAdded;
            }
        } else if (!wasOff && isOff) {
            if (dialog.DeleteLooptrimTablesRequested) {
                map.RemoveRLXLooptrimTables();
                applied.action = kTablesRemoved;
            }
        } else if (dialog.AcceptTrimsRequested) {
            // Trims are accepted or cleared only when Looptrim ends in the state in which it
            // began; a switch on or off takes precedence over these requests.
            map.ApplyTrims();
            applied.action = kTrimsApplied;
        } else if (dialog.ClearTrimsRequested) {
            map.ClearTrims();
            applied.action = kTrimsCleared;
        }
        // Switching Looptrim without adding or removing tables has no action and is not reported
        // as a Looptrim change.
        if (applied.action != kNoAction)
            applied.changes |= kLooptrimChanged;
    }

    if (dialog.Version >= kVersionTransform) {
        ApplyTransform(map, kAnalogIds[0], dialog.Analog2TransformEnabled, dialog.Analog2HadTable,
                       dialog.DeleteAnalog2TransformRequested);
        ApplyTransform(map, kAnalogIds[2], dialog.Analog4TransformEnabled, dialog.Analog4HadTable,
                       dialog.DeleteAnalog4TransformRequested);
    }

    if (dialog.MafType != dialog.MafTypeAtPreparation) {
        if (!ask(kMafTypeWarning, kWarningCaption)) {
            // The function runs on, but declined keeps the boost and engine questions from being
            // asked.
            applied.declined = true;
        } else {
            map.SetMafMode(dialog.MafType);
            applied.changes |= kMafTypeChanged;
        }
    }

    // The item is compared with the source found at preparation: crank id 156 with another item
    // than 0 changes to injector id 157, and the reverse for item 1. With another source neither
    // branch applies.
    if (dialog.RpmSourceId == kIdCrank && dialog.C.rpmSourceItem != 0) {
        map.SetEngineSpeedChannel(kIdInjector);
        applied.changes |= kRpmSourceChanged;
    } else if (dialog.RpmSourceId == kIdInjector && dialog.C.rpmSourceItem != 1) {
        map.SetEngineSpeedChannel(kIdCrank);
        applied.changes |= kRpmSourceChanged;
    }

    if (applied.declined || dialog.BoostStyle == dialog.BoostStyleInForce) {
        // The style is unchanged, but its stored configuration is still copied, so that an edited
        // offset modifier reaches the map.
        if (dialog.BoostStyleInForce == 1 || dialog.BoostStyleInForce == 2)
            map.boostConfig = dialog.BoostStyleConfigs[dialog.BoostStyleInForce - 1];
    } else if (!ask(kBoostWarning, kWarningCaption)) {
        applied.declined = true;
    } else if (dialog.BoostStyle == 1 || dialog.BoostStyle == 2) {
        const auto &slot = dialog.BoostStyleConfigs[dialog.BoostStyle - 1];
        // The 20-byte slot is five little-endian 32-bit words; the fourth, at offset 12, is the
        // offset modifier in the slot of style 1.
        map.SetBoostConfig(GetU32LE(slot, 0), GetU32LE(slot, 4), GetU32LE(slot, 8), GetU32LE(slot, 12),
                           GetU32LE(slot, 16));
        applied.changes |= kBoostChanged;
    }

    const uint8_t engineId = map.channelList->IdOfCode(kCodeEngineSpeed);
    // The device is asked again after each OK, so the loop ends when the engine has stopped or the
    // user cancels.
    while (!applied.declined && device.IsEngineRunning(engineId)) {
        if (!ask(kEngineText, kWarningCaption))
            applied.declined = true;
    }
    return applied;
}

// Writes the channel list first and the map second. If the list fails, the map is not attempted.
// The two flags in the result let WriteFailedText say how far the write got.
Written WriteConfiguration(DeviceBaseKR5 &device, KR5Map &map, const StatusLine &status,
                           const std::function<void()> &channelListWritten)
{
    Written written;
    written.status = device.WriteChannelList(*map.channelList);
    if (written.status != 0)
        return written;
    written.channelListWritten = true;
    // Called before the map is written, so the host can take over the new list even if the map
    // write then fails.
    if (channelListWritten)
        channelListWritten();
    KR5StatusCallback callback;
    // The lambda refers to the caller's status object and is valid for the duration of this call.
    // Without a status function the callback stays empty.
    if (status)
        callback = [&status](void *, const std::string &text, const std::string &detail) { status(text, detail); };
    written.status = device.WriteMap(map, callback, nullptr, {}, nullptr);
    written.mapWritten = written.status == 0;
    return written;
}

std::string WriteFailedText(const Written &written)
{
    std::string text = kWriteFailedText;
    // The two failures need different advice: once the list has gone out, the controller holds new
    // channels without the complete map belonging to them, and the user has to send the
    // configuration again.
    if (written.channelListWritten)
        text += "\r\n\r\nThe channel list was written, the map was not: the controller may not work as set up "
                "until the configuration is sent again.";
    else
        text += "\r\n\r\nNothing was written to the controller.";
    text += "\r\n(status " + std::to_string(written.status) + ")";
    return text;
}

} // namespace rlxconfig
