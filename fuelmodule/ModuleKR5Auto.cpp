/*
 * Brings an RLX controller to a known state at connect, then turns the frames it streams into
 * channel samples. ReadConfiguration completes and loads the channel list, offers a layout update
 * and stops the streams; after that the host's task calls PollDevice through TaskPass. A pass
 * first drains frames under the records written last and only then, when a rebuild is due, lets
 * UpdateThread collect the codes and WriteStreamRecords send them. Both halves share
 * m_activeCodes, m_activeCount and m_streamRecords: a value is known by its position alone, so
 * codes and records must change together.
 */
#include "fuelmodule/ModuleKR5Auto.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/ICore.h"
#include "core/MessageHandler.h"
#include "fuelmodule/ChannelCatalogue.h"
#include "fuelmodule/IFuelModuleUI.h"
#include "fuelmodule/ValueCoding.h"
#include "hardware/IUserNotifier.h"
#include "hardware/ModuleIds.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"

namespace {

constexpr uint16_t kDeviceTypeRLX = 1;

} // namespace

SmartPointer<IUSBModuleFactory> NewKR5AutoFactory()
{
    return SmartPointer<IUSBModuleFactory>(
        new KR5AutoFactory(kMakerVendorID, kKR5AutoProductIDs, std::size(kKR5AutoProductIDs)));
}

ModuleKR5Auto::ModuleKR5Auto()
    : KR5ModuleHost(*this, {kModuleKind, "RLX", kRegistryKey, "ModuleKR5Auto", kMaxChannels, kSlotCapacity, true,
                            false, false})
{
}

// Disconnect has to run here, not in a base destructor: the task calls TaskPass, whose override in
// this class is gone once this destructor has finished.
ModuleKR5Auto::~ModuleKR5Auto() { Disconnect(); }

// ---------------------------------------------------------------- connecting

uint16_t ModuleKR5Auto::ReadFirmwareNumber(uint32_t &version)
{
    uint8_t bytes[4] = {};
    const uint16_t result = ReadFirmwareVersion(bytes);
    if (result == 0)
        version = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | (uint32_t(bytes[2]) | uint32_t(bytes[3]) << 8);
    // The last two bytes come low byte first: 1, 4, 2, 0 gives 0x01040002, which is kVersion142. A
    // failed read leaves version as it was.
    return result;
}

uint16_t ModuleKR5Auto::CompleteChannelList()
{
    if (!DeviceBaseKR5::IsConnected())
        return 0;
    uint32_t version = 0;
    if (const uint16_t result = ReadFirmwareNumber(version))
        return result;
    // Older firmware keeps its list as it is, and 0 lets the connect go on.
    if (version < kVersion130)
        return 0;
    ChannelList list;
    if (const uint16_t result = ReadChannelList(list))
        return result;
    struct Pair {
        uint32_t code;
        uint16_t id;
    };
    static constexpr Pair kAdded[] = {{25, 67}, {26, 68}, {27, 69}, {33, 164}, {34, 168}};
    static constexpr Pair kAdded142[] = {{31, 190}, {32, 96}};
    // Testing for the code first keeps a later connect from adding a second entry for it.
    for (const Pair &pair : kAdded)
        if (list.IndexOfCode(pair.code) < 0)
            list.Add(pair.code, pair.id);
    if (version >= kVersion142)
        for (const Pair &pair : kAdded142)
            if (list.IndexOfCode(pair.code) < 0)
                list.Add(pair.code, pair.id);
    return WriteChannelList(list);
}

// The configuration check of Connect and, when the layout is older than the
// firmware needs and the user agrees, the layout upgrade.
uint16_t ModuleKR5Auto::CheckConfiguration()
{
    uint32_t version = 0;
    if (const uint16_t result = ReadFirmwareNumber(version))
        return result;
    uint8_t info[kDeviceInfoBytes] = {};
    if (const uint16_t result = ReadDeviceInfo(info))
        return result;
    ByteReader infoIn(info, sizeof info);
    // The address of the configuration directory stands at byte 20 of the info block; the layout
    // number is the first word of that directory.
    infoIn.Skip(20);
    const uint32_t directoryAddress = infoIn.U32();
    uint8_t directory[kDirectoryBytes] = {};
    if (const uint16_t result = ReadConfigDirectory(directoryAddress, directory))
        return result;
    ByteReader directoryIn(directory, sizeof directory);
    const uint32_t layout = directoryIn.U32();

    // The layout needed depends on the firmware: from kVersion150 on it is kLayoutCurrent, from
    // kVersion140 up to that kLayoutLooptrim, and below kVersion140 no layout counts as old.
    const bool outOfDate = (version >= kVersion150 && layout < kLayoutCurrent) ||
                           (version >= kVersion140 && version < kVersion150 && layout < kLayoutLooptrim);
    if (!outOfDate)
        return 0;

    IFuelModuleUI &ui = GetFuelModuleUI();
    bool declined = !ui.AskOkCancel(kOutOfDateText, kWarningCaption);
    const uint8_t engineId = m_channelList ? m_channelList->IdOfCode(kCodeEngineSpeed) : ChannelList::kNoId;
    // OK does not skip the engine check: the state is read again after each answer, so the update
    // starts only once the engine is reported stopped. Cancel ends the loop.
    while (!declined && IsEngineRunning(engineId)) {
        if (IsEngineRunning(engineId) && !ui.AskOkCancel(kEngineText, kWarningCaption))
            declined = true;
    }
    // Declining is not an error; the connect continues with the layout the controller has.
    if (declined)
        return 0;

    ui.ShowPleaseWait();
    const uint16_t result = UpdateDeviceConfigs(
        [&ui](void *, const std::string &status, const std::string &detail) { ui.SetPleaseWaitStatus(status, detail); },
        nullptr, {}, nullptr);
    if (result != 0)
        GetUserNotifier().ShowMessage(kUpdateFailedText, kErrorCaption);
    ui.ClosePleaseWait();
    return result;
}

uint16_t ModuleKR5Auto::ReadConfiguration()
{
    // Cleared first, so that a failure in the next steps leaves no list and PollDevice does
    // nothing.
    m_channelList.reset();
    uint16_t result = CompleteChannelList();
    if (result != 0)
        return result;
    // Read back from the controller, since CompleteChannelList may just have written a longer
    // list.
    auto list = std::make_unique<ChannelList>();
    if ((result = ReadChannelList(*list)) != 0)
        return result;
    m_channelList = std::move(list);

    // Needs m_channelList in place, because the engine speed id is looked up in it.
    if ((result = CheckConfiguration()) != 0)
        return result;

    if ((result = ReadStreams()) != 0)
        return result;
    for (int i = 0; i < StreamCount(); ++i)
        if ((result = StopStream(StreamCode(i))) != 0)
            return result;
    return 0;
}

bool ModuleKR5Auto::EnabledAtConnect(uint32_t code) { return !m_hasBeenConnected && !IsChannelCodeNoLog(code); }

void ModuleKR5Auto::StopListedStreams()
{
    for (int i = 0; i < StreamCount(); ++i)
        StopStream(StreamCode(i));
}

void ModuleKR5Auto::AnnounceChannels()
{
    if (m_core)
        if (MessageHandler *messages = m_core->GetMessageHandler())
            messages->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
}

bool ModuleKR5Auto::HasCalibration()
{
    if (!GetFuelModuleUI().HasWindow(IFuelModuleUI::Window::ControllerCalibration))
        return false;
    if (!DeviceBaseKR5::IsConnected() || !IsVerified())
        return false;
    uint8_t block[kDeviceBlockBytes] = {};
    ReadIdentityBlock(block); // its status is not consulted
    // The mode word is low byte first; bit 0 set means locked, so mode 1 gives false and mode 2
    // gives true.
    const uint16_t mode = static_cast<uint16_t>(block[24] | block[25] << 8);
    return (mode & 1) == 0;
}

bool ModuleKR5Auto::HasConfig() { return GetFuelModuleUI().HasWindow(IFuelModuleUI::Window::ControllerConfig); }

// ---------------------------------------------------------------- the task

bool ModuleKR5Auto::PollDevice()
{
    if (!m_connectedHost || !DeviceBaseKR5::IsConnected() || !IsVerified() || !m_channelList)
        return true;
    // One slot per list entry, reset to NaN on each pass so that no number from an earlier pass
    // remains.
    m_values.assign(size_t(m_channelList->Count()), std::nan(""));
    const bool rebuild = TakeRebuild();
    // The streams are listed again and stopped before new records are made; frames still pending
    // are decoded below with the old codes.
    const bool listed = rebuild && ReadStreams() == 0;
    if (listed)
        for (int i = 0; i < StreamCount(); ++i)
            StopStream(StreamCode(i));

    // Only streams that have a record: a longer list read since is not looked at.
    const int recorded = static_cast<int>(m_streamRecords.size() / kStreamRecordBytes);
    for (int i = 0; i < std::min(StreamCount(), recorded); ++i) {
        const uint8_t *record = &m_streamRecords[size_t(i) * kStreamRecordBytes];
        if (record[0] != 0)
            continue;
        uint8_t frame[kFrameRecordBytes] = {};
        // Rebuilds the request header from the stored record: the low six bits are the value count
        // and bit 7 tells whether frames are stamped. A record byte of 0x90 gives 16 values and a
        // stamp.
        frame[0] = record[3] & 0x3F;
        const uint16_t code = StreamCode(i);
        frame[1] = static_cast<uint8_t>(code);
        frame[2] = static_cast<uint8_t>(code >> 8);
        frame[3] = record[3] & 0x80;
        DecodeLiveFrame(frame);
    }

    if (rebuild && !listed) {
        StreamSetUpEnded(false);
    } else if (rebuild && StreamCount() > 0) {
        // UpdateThread fails before it touches the codes, so the old records still match them and
        // the next pass can try again.
        if (UpdateThread())
            StreamSetUpEnded(WriteStreamRecords());
        else
            m_rebuild = true;
    }
    return true;
}

void ModuleKR5Auto::DecodeLiveFrame(uint8_t *frame)
{
    // Count, code and stamp flag are taken before the loop because received frames are put into
    // this same buffer.
    const uint32_t n = frame[0] & 0x3F;
    const uint16_t code = static_cast<uint16_t>(frame[1] | frame[2] << 8);
    const bool stamped = frame[3] != 0;
    uint32_t valueBytes = 0;
    while (ReceiveStreamFrame(frame, &valueBytes) == 0) {
        // A stream this host did not set up addresses no active code.
        if (code < kKR5FirstStreamCode)
            continue;
        // Each stream owns m_slotCapacity consecutive codes. With 20 active codes, the second
        // stream starts at base 16 and its count is cut to 4, whatever the header says.
        const int32_t base = (code - kKR5FirstStreamCode) * m_slotCapacity;
        if (base >= m_activeCount)
            continue;
        const int32_t count = std::min<int32_t>(int32_t(n), m_activeCount - base);
        std::vector<uint16_t> types(size_t(count), 0);
        for (int32_t k = 0; k < count; ++k)
            types[size_t(k)] = GetChannelValueType(m_channelList->IdOfCode(m_activeCodes[size_t(base + k)]),
                                                   kDeviceTypeRLX);
        std::vector<double> decoded(size_t(count), 0.0);
        DecodeKR5FrameValues(frame + kKR5RecordHeaderBytes, valueBytes, types.data(), count, decoded.data());
        TakeFrameValues(frame, stamped, base, decoded, true);
    }
}

// The code a boost duty-cycle output channel is streamed as: 22 with offset
// boost control, else 16 (255 when the style can't be read). The controller's
// list follows the choice.
uint32_t ModuleKR5Auto::BoostCode()
{
    uint8_t boost[20] = {};
    // The value 255 takes the place of the code in m_activeCodes, and the list stays unchanged.
    if (ReadBoostConfig(boost) != 0)
        return 255;
    const bool offset = (boost[0] & 0x0F) == 1;
    const uint32_t from = offset ? 16 : 22;
    const uint32_t to = offset ? 22 : 16;
    const uint16_t toId = offset ? 199 : 192;
    // The list is rewritten only while it still holds the code of the other style. When the low
    // four bits of the first byte are 1, an entry with code 16 becomes code 22 with id 199;
    // otherwise 22 becomes 16 with id 192.
    if (m_channelList && m_channelList->IndexOfCode(from) >= 0) {
        ChannelList changed;
        for (const ChannelListEntry &entry : m_channelList->Entries()) {
            if (entry.code == from)
                changed.Add(to, toId);
            else
                changed.Add(entry.code, entry.id);
        }
        *m_channelList = changed;
        WriteChannelList(*m_channelList);
    }
    return to;
}

bool ModuleKR5Auto::UpdateThread()
{
    if (!FindOwnChannels("ModuleKR5Auto::UpdateThread"))
        return false;
    m_activeCount = 0;
    for (GenericChannel *channel = m_ownChannels.First(); channel; channel = m_ownChannels.Next()) {
        if (m_activeCount >= GetMaxChannels())
            break;
        bool streamed = false;
        uint32_t code = 0;
        {
            // The channel lock ends with this block, so it is not held while BoostCode exchanges
            // data with the device.
            std::lock_guard<GenericChannel> guard(*channel);
            streamed = channel->IsActive() || channel->IsInUse();
            code = channel->ChanID.ParamID;
        }
        if (!streamed)
            continue;
        // Any of the three boost codes is replaced by the one that fits the current style.
        m_activeCodes[size_t(m_activeCount++)] = (code == 13 || code == 16 || code == 22) ? BoostCode() : code;
    }
    return true;
}

bool ModuleKR5Auto::WriteStreamRecords()
{
    bool written = true;
    const int streams = StreamCount();
    m_streamRecords.assign(size_t(streams) * kStreamRecordBytes, 0xFF);
    int32_t next = 0;
    for (int j = 0; j < streams; ++j) {
        uint8_t *record = &m_streamRecords[size_t(j) * kStreamRecordBytes];
        // Codes are dealt out in order: 20 active codes over three streams of 16 give counts 16, 4
        // and 0, and the empty stream gets 1 instead of 0 as its second argument.
        const int32_t n = std::max<int32_t>(0, std::min<int32_t>(m_slotCapacity, m_activeCount - next));
        InitKR5StreamRecord(record, n > 0 ? 0 : 1, static_cast<uint8_t>(kPeriodMs), static_cast<uint8_t>(n));
        // The ids follow the order of m_activeCodes, which is what lets DecodeLiveFrame find the
        // code of value k at base + k.
        for (int32_t k = 0; k < n; ++k)
            record[kKR5RecordHeaderBytes + k] = m_channelList->IdOfCode(m_activeCodes[size_t(next + k)]);
        next += n;
        Sleep(kStreamRecordPauseMs);
        // A refused record does not end the loop; the remaining streams are still written, and the
        // result is true only if all were taken.
        written &= WriteStreamRecord(StreamCode(j), record, m_slotCapacity) == 0;
    }
    return written;
}
