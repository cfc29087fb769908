/*
 * Drives a drum module on the bus behind the gateway: it sets the module up, polls its sensors,
 * turns raw readings into speed, force, power and torque, and downloads the log kept on the
 * device. Opening runs Configure, which reads the module's blocks, loads drum constants from disk
 * and sends tab counts, circumferences and log rates; its outcome decides the ready flag. Live
 * values go through a cache of groups: ReadValue fills a group with at most a few exchanges,
 * GetValue and GetValueTime only look at it, and ClearFresh starts the next round. A log is
 * fetched by starting a transfer, collecting its frames with DownloadLog and ending the transfer.
 * The request lock guards the state these paths share.
 */
#include "hardware/DeviceDrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>
#include <set>
#include <system_error>
#include <utility>

#include "hardware/DevicePass.h"
#include "hardware/DynoConfigFile.h"
#include "hardware/IUserNotifier.h"
#include "platform/bytes/Bytes.h"
#include "platform/clock/Clock.h"
#include "platform/paths/AppPaths.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"

namespace {

constexpr uint16_t kCmdInfoFirst = 8;
constexpr uint16_t kCmdIdentityFirst = 24;
// Each drum's timing record takes two commands, this one and the next: 35 and 36 for drum 1, 37
// and 38 for drum 2.
constexpr uint16_t kCmdTiming1 = 35;
constexpr uint16_t kCmdTiming2 = 37;
constexpr uint16_t kCmdTemperatures = 39;
constexpr uint16_t kCmdRetarders = 40;
constexpr uint16_t kCmdCell1 = 41;
constexpr uint16_t kCmdCell2 = 42;
constexpr uint16_t kCmdStatus = 43;
constexpr uint16_t kCmdControl = 44;
constexpr uint16_t kCmdTabs1 = 45;
constexpr uint16_t kCmdTabs2 = 46;
constexpr uint16_t kCmdCircumference1 = 47;
constexpr uint16_t kCmdCircumference2 = 48;
// The channel number is added to this base. SetLogResolution sends channels 4 to 18, which makes
// commands 53 to 67.
constexpr uint16_t kCmdRateFirst = 49;
constexpr uint16_t kCmdResetLog = 69;
constexpr uint16_t kCmdLogState = 70;
constexpr uint16_t kCmdStartLog = 71;
constexpr uint16_t kCmdStopLog = 72;
constexpr uint16_t kCmdApplyRates = 73;
// Two commands per channel, at base + 2 x channel: 74 and 75 for channel 0, up to 110 and 111 for
// channel 18, directly below the transfer commands.
constexpr uint16_t kCmdLogConfigFirst = 74;
// One command per channel: 112 to 130 start a transfer and 131 to 149 end one. The ranges touch,
// so a channel number of 19 would turn a start into the end command of channel 0.
constexpr uint16_t kCmdTransferFirst = 112;
constexpr uint16_t kCmdTransferEndFirst = 131;

// Offsets into a channel's log record, which ReadChannelConfigs joins from an 8-byte and a 6-byte
// answer. The length is the 32-bit word in bytes 4 to 7, the rate the 16-bit word in bytes 12 and
// 13, the last two of the second answer.
constexpr size_t kLogLengthOffset = 4;
constexpr size_t kLogRateOffset = 12;

// Rates of log channels 0..18 per resolution mode.
constexpr uint16_t kRates[3][DeviceDrum::kLogChannels] = {
    {1, 1, 0, 0, 1000, 1000, 1000, 1000, 1000, 1000, 0, 0, 10, 10, 1000, 1000, 1000, 1000, 1000},
    {1, 1, 0, 0, 1000, 1000, 1000, 1000, 1000, 1000, 0, 0, 100, 100, 1000, 1000, 1000, 1000, 1000},
    {1, 1, 0, 0, 10, 10, 10, 10, 10, 10, 0, 0, 10, 10, 10, 10, 10, 10, 10},
};

// Low byte first: 0x34, 0x12 gives 0x1234. The caller makes sure that two bytes are there.
uint16_t ReadU16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadU32(const uint8_t *p)
{
    // Each byte is widened before its shift; shifted as a plain int, a top byte of 0x80 or more
    // would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The integer the drum takes for its circumference: 1 / (29 / circumference).
uint32_t CircumferenceWord(float circumference)
{
    const double value = 1.0 / (29.0 / static_cast<double>(circumference));
    // Written as a negated comparison so that NaN ends here too. Converting NaN, a negative or a
    // too large double to an unsigned integer is undefined, hence this test and the upper limit
    // below.
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

// Both values end up as divisors or factors in the force and speed formulas, so zero, infinity and
// NaN are all turned down. LoadDrumConstants applies this to files, ComputeForces to whatever it
// is handed.
bool Usable(const DrumConstants &c)
{
    return std::isfinite(c.drumMass) && std::isfinite(c.circumferenceFt) && c.drumMass != 0.0f &&
           c.circumferenceFt != 0.0f;
}

// The constants files the user was told are damaged: each rescan of the
// gateway makes and configures a new drum device, and reads the file again,
// but the user hears of it once while the program runs.
std::mutex g_toldLock;
std::set<std::filesystem::path> g_told;

// Tells the user once the scan that configures the drum is over. The file is
// never written.
void Refuse(int drum, const std::filesystem::path &path, const std::string &why)
{
    {
        // The lock covers only the set, not the message. The path is normalised first, so two
        // spellings such as a/./b and a/b count as one file, and a path already in the set ends
        // the call.
        std::lock_guard<std::mutex> guard(g_toldLock);
        if (!g_told.insert(path.lexically_normal()).second)
            return;
    }
    // Drums are counted from 0 in the code and from 1 for the user. The third drum has no live
    // channels, so its message speaks of saved runs only.
    const std::string number = std::to_string(drum + 1);
    const std::string without = drum < 2 ? "drum " + number +
                                               " works without its constants, and its speed, force, power and torque "
                                               "channels are missing"
                                         : "runs are saved without the constants of drum " + number;
    ShowMessageWhenIdle("The dyno configuration file \"" + Utf8ToCp1252(path.string()) + "\" is damaged (" + why +
                            ") and was not used: " + without +
                            ". The file was left as it is; put a good copy in its place and start the program again.",
                        "Warning!");
}

} // namespace

DeviceDrum::DeviceDrum()
{
    // The torque cells' calibration comes from the registry, not from the device, so it is loaded
    // once here and outlives every Open and Close.
    m_deviceType = kDeviceType;
    m_noDataWhenEmpty = false;
    LoadTorqueCalibration();
}

DeviceDrum::~DeviceDrum()
{
    // Close may still send the stop and end-transfer requests, so it runs before the log buffers
    // are released.
    Close();
    FreeLogBuffers();
}

bool DeviceDrum::GatewayReady() const
{
    // The pointer is loaded once, so the null test and the IsReady call see the same transport
    // even if another thread stores a new one in between.
    DevicePass *transport = m_transport.load();
    return transport && transport->IsReady();
}

uint16_t DeviceDrum::Request(uint16_t command, const uint8_t *data, uint8_t length, uint8_t answerLength,
                             CANExtFrame *answer)
{
    // Leaves the waiting to Exchange's default. StartLogTransfer calls Exchange itself because it
    // has to pass a different wait.
    return Exchange(command, data, length, answerLength, answer);
}

// ---- open, configure, close ----

uint16_t DeviceDrum::Open(const CANExtFrame *announcement)
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    // An open device is closed while its earlier announcement is still set. This happens before
    // the null check, so a call without an announcement still closes the device and then returns
    // 64.
    if (m_open.load())
        Close();
    if (!announcement)
        return 64;
    SetAnnouncement(announcement);
    return OpenCurrent();
}

uint16_t DeviceDrum::Reopen()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    if (m_open.load())
        Close();
    if (!m_announcement)
        return 64;
    // A copy is handed over, because SetAnnouncement would otherwise get a pointer into the very
    // member it is about to set.
    const CANExtFrame kept = *m_announcement;
    SetAnnouncement(&kept);
    return OpenCurrent();
}

// Returns 0 even if Configure fails: the device then counts as open but not ready, and the failure
// shows in m_ready and the trace. Callers that need a configured drum must look at the ready flag.
uint16_t DeviceDrum::OpenCurrent()
{
    m_open.store(true);
    const uint16_t configured = Configure();
    m_ready.store(configured == 0);
    if (configured != 0)
        Trace("DeviceDrum::Configure failed: " + std::to_string(configured));
    return 0;
}

uint16_t DeviceDrum::Close()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    // A device that is not open has no log or transfer to end.
    if (m_open.load() && Request(kCmdStopLog, nullptr, 0, 0) == 0) {
        // The transfers are ended only after the drum has acknowledged the stop. The first failure
        // ends the loop, so a drum that went silent is not waited for once per channel. No failure
        // here reaches the caller, and the flags below are cleared in any case.
        for (uint8_t i = 0; i < kLogChannels; ++i) {
            if (EndLogTransfer(i) != 0)
                break;
        }
    }
    m_open.store(false);
    m_ready.store(false);
    ClearFresh();
    return 0;
}

// Runs each step in order and returns the first failing request's status, leaving the later steps
// undone; OpenCurrent then keeps the device not ready. A missing or refused constants file is no
// failure: that drum is set up with 0 tabs and without a circumference.
uint16_t DeviceDrum::Configure()
{
    if (!GatewayReady())
        return 18;
    if (const uint16_t r = ReadIdentityBlock())
        return r;
    if (const uint16_t r = ReadInfoBlock())
        return r;
    uint8_t status[kStatusSize] = {};
    if (const uint16_t r = ReadStatus(status))
        return r;
    m_options.store(status[0]);

    const std::filesystem::path folder = AppPath();
    m_smallestCalibValue = 0.0f;
    // Each drum is reset before its file is read, so constants from an earlier configuration do
    // not survive a file that has since gone or been damaged.
    for (int drum = 0; drum < 3; ++drum) {
        m_drumLoaded[drum] = false;
        m_drums[drum] = DrumConstants();
        m_drumRecords[drum].fill(0);
        // The third drum is loaded for its record only and takes no part in the speed limit. With
        // calibration values 150 and 120 the limit becomes 120; with 0 and 120 it is also 120, as
        // zero means no value.
        if (!LoadDrumConstants(drum, folder / DynoConfigFile::FileName(drum + 1)) || drum == 2)
            continue;
        const float value = m_drums[drum].calibValue;
        // Only non-zero values compete for the smallest.
        if (value != 0.0f && (m_smallestCalibValue == 0.0f || m_smallestCalibValue > value))
            m_smallestCalibValue = value;
    }
    // The drums' maximum speed is that smallest value (0 without a
    // constants file: nothing is limited).
    MaxSpeed = m_smallestCalibValue;

    // The tab counts go out for both drums even without constants, so a drum whose file is gone
    // gets 0 instead of keeping its earlier count.
    const uint8_t tabs1 = m_drumLoaded[0] ? static_cast<uint8_t>(m_drums[0].tabCount & 0xFF) : 0;
    const uint8_t tabs2 = m_drumLoaded[1] ? static_cast<uint8_t>(m_drums[1].tabCount & 0xFF) : 0;
    if (const uint16_t r = Request(kCmdTabs1, &tabs1, 1, 0))
        return r;
    if (const uint16_t r = Request(kCmdTabs2, &tabs2, 1, 0))
        return r;
    for (int drum = 0; drum < 2; ++drum) {
        if (!m_drumLoaded[drum])
            continue;
        ByteWriter w;
        w.U32(CircumferenceWord(m_drums[drum].circumferenceFt));
        const uint16_t command = drum == 0 ? kCmdCircumference1 : kCmdCircumference2;
        if (const uint16_t r = Request(command, w.Data().data(), 4, 0))
            return r;
    }
    // The order matters: SetLogResolution writes the rates into the local records and sends them,
    // the apply command follows, and ReadChannelConfigs then uses the local rates to choose the
    // channels it asks for. Passing the stored mode keeps the chosen resolution across a reopen.
    if (const uint16_t r = SetLogResolution(m_logResolution))
        return r;
    if (const uint16_t r = ApplyLogRates())
        return r;
    if (const uint16_t r = ReadChannelConfigs())
        return r;
    return ResetLog();
}

// False means the drum has no constants. A file that does not exist is an ordinary case and passes
// silently; one that exists but can't be used is reported through Refuse. The members are touched
// only on success.
bool DeviceDrum::LoadDrumConstants(int drum, const std::filesystem::path &path)
{
    if (drum < 0 || drum >= static_cast<int>(kDrums))
        return false;
    DynoConfigFile file;
    const uint8_t status = file.Read(path);
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as present
    // and does not pass as an absent drum.
    if (status == DynoConfigFile::kMissing && !std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return false; // no such drum
    // The chain below stops at the first reason that applies, and its order carries the work: the
    // record is parsed only after the checksum held, and FromBytes fills the constants that Usable
    // then examines.
    DrumConstants constants;
    // The force divides by the drum mass and the speed by nothing but the
    // circumference: a record without them would give infinite samples.
    const char *why = status == DynoConfigFile::kMissing    ? "it is no regular file"
                      : status == DynoConfigFile::kShort    ? "it is shorter than a drum's constants"
                      : status != DynoConfigFile::kOk       ? "its checksum does not match"
                      : !constants.FromBytes(file.Record()) ? "its record does not read"
                      : !Usable(constants)                  ? "it has no drum mass or circumference"
                                                            : nullptr;
    if (why) {
        Refuse(drum, path, why);
        return false;
    }
    // Constants, raw record and flag are stored together under the lock and after all checks, so a
    // refused file leaves nothing half loaded.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    m_drums[drum] = constants;
    m_drumRecords[drum] = file.Record();
    m_drumLoaded[drum] = true;
    return true;
}

void DeviceDrum::LoadTorqueCalibration()
{
    // A registry exception ends the loading where it stands: fields not yet reached keep the
    // values they had, and the constructor goes on.
    try {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(kTorqueCalibKey, true))
            return;
        for (int cell = 0; cell < 2; ++cell) {
            // The value names start with 11 for the first cell and 12 for the second, as in 11Mass
            // or 12Coefs1.
            const std::string number = std::to_string(11 + cell);
            TorqueCellRecord &record = m_cells[cell];
            if (const auto calib = registry.TryReadInteger(number + "Calib"))
                record.Calib = static_cast<uint16_t>(*calib);
            // A missing value is written with its default; one of another
            // type is left as it is and reads as the default.
            const std::pair<const char *, double> floats[] = {{"Mass", 467.0}, {"Coefs0", -1000.0}, {"Coefs1", 0.2123}};
            // Paired by index with the names above: Coefs0 is the offset and Coefs1 the gain. A
            // change in the order of one array needs the same change in the other.
            float *fields[] = {&record.Mass, &record.Offset, &record.Gain};
            for (size_t i = 0; i < std::size(floats); ++i) {
                const std::string name = number + floats[i].first;
                if (!registry.ValueExists(name))
                    registry.WriteFloat(name, floats[i].second);
                *fields[i] = static_cast<float>(registry.TryReadFloat(name).value_or(floats[i].second));
            }
        }
    } catch (const ERegistryException &error) {
        // The key could not be written.
        Trace(std::string("DeviceDrum::LoadTorqueCalibration: ") + error.what());
    }
}

// ---- single commands ----

uint16_t DeviceDrum::ReadInfoBlock() { return ReadBlock(kCmdInfoFirst, m_infoBlock.data(), nullptr); }

uint16_t DeviceDrum::ReadIdentityBlock() { return ReadBlock(kCmdIdentityFirst, m_identityBlock.data(), nullptr); }

// The answer is received into a local frame, so the caller's buffers stay untouched on failure.
// The optional frame is for callers that need the answer's device time, such as ReadBrakeGroup.
uint16_t DeviceDrum::ReadStatus(uint8_t *status, CANExtFrame *answer)
{
    if (!status)
        return 64;
    CANExtFrame reply;
    if (const uint16_t r = Request(kCmdStatus, nullptr, 0, kStatusSize, &reply))
        return r;
    std::copy_n(reply.Data.begin(), kStatusSize, status);
    if (answer)
        *answer = reply;
    return 0;
}

uint16_t DeviceDrum::WriteControl(uint8_t control, uint8_t statusByte6)
{
    const uint8_t data[2] = {control, statusByte6};
    return Request(kCmdControl, data, 2, 0);
}

// Cells are numbered 1 and 2 here, not from 0; another number gives 26. The result is the raw
// reading, to which ReadCellGroup applies gain and offset.
uint16_t DeviceDrum::ReadCellTorque(int cell, uint16_t *reading, CANExtFrame *answer)
{
    if (!reading)
        return 64;
    if (cell != 1 && cell != 2)
        return 26;
    CANExtFrame reply;
    if (const uint16_t r = Request(cell == 1 ? kCmdCell1 : kCmdCell2, nullptr, 0, 2, &reply))
        return r;
    *reading = ReadU16(reply.Data.data());
    if (answer)
        *answer = reply;
    return 0;
}

uint16_t DeviceDrum::ResetLog() { return Request(kCmdResetLog, nullptr, 0, 0); }

uint16_t DeviceDrum::ReadLogState(uint8_t *state)
{
    if (!state)
        return 64;
    CANExtFrame reply;
    if (const uint16_t r = Request(kCmdLogState, nullptr, 0, 1, &reply))
        return r;
    *state = reply.Data[0];
    return 0;
}

uint16_t DeviceDrum::StartLog() { return Request(kCmdStartLog, nullptr, 0, 0); }
uint16_t DeviceDrum::StopLog() { return Request(kCmdStopLog, nullptr, 0, 0); }

uint16_t DeviceDrum::StartLogTransfer(uint8_t channel)
{
    if (channel >= kLogChannels)
        return 26;
    // Acknowledged in one batch with the log's first frames: as late as they.
    return Exchange(static_cast<uint16_t>(kCmdTransferFirst + channel), nullptr, 0, 0, nullptr, kLogFrameWaits);
}

uint16_t DeviceDrum::EndLogTransfer(uint8_t channel)
{
    if (channel >= kLogChannels)
        return 26;
    return Request(static_cast<uint16_t>(kCmdTransferEndFirst + channel), nullptr, 0, 0);
}

// ---- the on-device log ----

void DeviceDrum::FreeLogBuffers()
{
    // Clearing the length as well makes DownloadLog return at once for the channel until
    // ReadChannelConfigs has fetched a new length. The rate bytes stay, since they decide which
    // channels are asked for.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    for (size_t i = 0; i < kLogChannels; ++i) {
        std::fill_n(m_logConfigs[i].begin() + kLogLengthOffset, 4, 0);
        m_logBuffers[i].reset();
    }
}

uint16_t DeviceDrum::ReadChannelConfigs()
{
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    for (uint8_t i = 0; i < kLogChannels; ++i) {
        // A rate of 0 marks a channel that is not logged, such as 2, 3, 10 and 11 in each mode, so
        // it costs no requests.
        if (LogRate(i) == 0)
            continue;
        const uint16_t command = static_cast<uint16_t>(kCmdLogConfigFirst + 2 * i);
        CANExtFrame first, second;
        if (const uint16_t r = Request(command, nullptr, 0, 8, &first))
            return r;
        if (const uint16_t r = Request(static_cast<uint16_t>(command + 1), nullptr, 0, 6, &second))
            return r;
        // Copied only once both answers are in, so a failed second request can't leave a record
        // made of a new and an old half.
        std::copy_n(first.Data.begin(), 8, m_logConfigs[i].begin());
        std::copy_n(second.Data.begin(), 6, m_logConfigs[i].begin() + 8);
        if (LogLength(i) > kMaxLogBytes) {
            // Nothing is downloaded for a length no drum can hold.
            Trace("DeviceDrum: log channel " + std::to_string(i) + " reports " + std::to_string(LogLength(i)) +
                  " bytes; refused");
            // Zeroing the length keeps DownloadLog from allocating for it later. The error also
            // ends the pass, so the channels after this one are not read, and Configure fails with
            // 20.
            std::fill_n(m_logConfigs[i].begin() + kLogLengthOffset, 4, 0);
            return 20;
        }
    }
    return 0;
}

// Records the mode's rates for all channels, but sends only those of channels 4 to 18. In mode 1
// channel 12 has rate 100 and gets command 61 with bytes 0x64, 0x00; a rate of 1000 goes out as
// 0xE8, 0x03. If a request fails, the local records and the mode already hold the new setting.
// ApplyLogRates is a separate step.
uint16_t DeviceDrum::SetLogResolution(uint8_t mode)
{
    if (mode > 2)
        return 26;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    for (size_t i = 0; i < kLogChannels; ++i) {
        m_logConfigs[i][kLogRateOffset] = static_cast<uint8_t>(kRates[mode][i] & 0xFF);
        m_logConfigs[i][kLogRateOffset + 1] = static_cast<uint8_t>(kRates[mode][i] >> 8);
    }
    m_logResolution = mode;
    for (uint8_t i = 4; i < kLogChannels; ++i) {
        const uint16_t rate = kRates[mode][i];
        const uint8_t data[2] = {static_cast<uint8_t>(rate & 0xFF), static_cast<uint8_t>(rate >> 8)};
        if (const uint16_t r = Request(static_cast<uint16_t>(kCmdRateFirst + i), data, 2, 0))
            return r;
    }
    return 0;
}

uint16_t DeviceDrum::ApplyLogRates() { return Request(kCmdApplyRates, nullptr, 0, 0); }

uint16_t DeviceDrum::DownloadLog(uint8_t channel)
{
    if (channel >= kLogChannels)
        return 26;
    // Cleared on entry: only a cancel that arrives while this download runs has an effect.
    m_cancel.store(0);
    const uint32_t length = LogLength(channel);
    if (length == 0)
        return 0;
    if (length > kMaxLogBytes)
        return 20;
    // Loaded once and used for the whole download, which runs without the request lock.
    DevicePass *transport = m_transport.load();
    if (!transport || !transport->IsReady())
        return 18;

    {
        // The previous log goes first, so after a failed download the channel has no buffer,
        // rather than an old one that looks current.
        std::lock_guard<std::recursive_mutex> guard(m_requestLock);
        m_logBuffers[channel].reset();
    }
    std::unique_ptr<std::vector<uint8_t>> buffer;
    try {
        buffer = std::make_unique<std::vector<uint8_t>>(length, 0);
    } catch (const std::bad_alloc &) {
        return 64;
    }
    // The data frames answer the start command: matched by its identity with
    // Reply set, without the request lock, oldest first.
    CANExtFrame pattern = BuildRequest(static_cast<uint16_t>(kCmdTransferFirst + channel), nullptr, 0);
    pattern.Identifier |= CANExtFrame::kReplyBit;
    uint32_t filled = 0;
    uint16_t result = 0;
    while (filled < length) {
        // Looked at once per frame, so a cancel takes effect when the current wait for a frame
        // ends.
        if (m_cancel.load()) {
            result = 68;
            break;
        }
        // A fresh copy of the pattern each time, because the frame passed in is both the search
        // pattern and the place for the result.
        CANExtFrame found = pattern;
        if ((result = ReceiveLogFrame(*transport, &found)) != 0)
            break;
        if (!found.IsAck()) {
            result = 19;
            break;
        }
        // Each frame carries 8 bytes except perhaps the last: a log of 20 bytes comes as 8, 8 and
        // 4. Any other length would shift the bytes after it, so the download stops with 20.
        const uint32_t expected = std::min<uint32_t>(8, length - filled);
        if (found.DataLength() != expected) {
            result = 20;
            break;
        }
        std::copy_n(found.Data.begin(), expected, buffer->begin() + filled);
        filled += expected;
    }
    // Only the whole log is kept: a failed, short or cancelled download would
    // go into the run file zero-padded as if the drum had sent it.
    if (result != 0)
        return result;
    // The lock is taken only to hand over the finished buffer; LogBuffer and HasLogBuffer thus see
    // either no log or a complete one.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    m_logBuffers[channel] = std::move(buffer);
    return 0;
}

// Removes frames that DownloadLog would match for this channel, using the same pattern, so
// leftovers of an abandoned transfer aren't taken for the start of the next one. The limit is one
// more than the number of full 8-byte frames in the longest log accepted.
void DeviceDrum::DiscardLogFrames(uint8_t channel)
{
    DevicePass *transport = m_transport.load();
    if (channel >= kLogChannels || !transport || !transport->IsReady())
        return;
    CANExtFrame pattern = BuildRequest(static_cast<uint16_t>(kCmdTransferFirst + channel), nullptr, 0);
    pattern.Identifier |= CANExtFrame::kReplyBit;
    DeviceCANExt::DiscardLogFrames(*transport, pattern, kMaxLogBytes / 8 + 1);
}

// ---- values ----

void DeviceDrum::SetRpmAndCorrectionCallback(RpmAndCorrectionCallback callback, void *context)
{
    // Callback and context change together under the lock, so ReadValue can't pair one with the
    // other's predecessor. ReadValue calls the callback with this lock held.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    m_callback = callback;
    m_callbackContext = context;
}

void DeviceDrum::ClearFresh()
{
    // The numbers stay in the cache but no longer count: GetValue answers 66 until ReadValue has
    // fetched the group again.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    for (CachedGroup &group : m_cache)
        group.fresh = false;
}

uint32_t DeviceDrum::InfoU32(size_t offset) const { return ReadU32(m_infoBlock.data() + offset); }

uint16_t DeviceDrum::ReadTimingRecord(int drum, TimingRecord *record, CANExtFrame *answer)
{
    // Held over both requests, so the two parts of the record are fetched back to back with no
    // other locked operation of this device between them.
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    const uint16_t first = drum == 0 ? kCmdTiming1 : kCmdTiming2;
    CANExtFrame a, b;
    if (const uint16_t r = Request(first, nullptr, 0, 6, &a))
        return r;
    if (const uint16_t r = Request(static_cast<uint16_t>(first + 1), nullptr, 0, 8, &b))
        return r;
    uint8_t bytes[kTimingRecordSize];
    // The first answer holds the 16-bit tab counter and the latest period, the second begins with
    // the previous period. The frame handed back is the second, so the group's time is that of the
    // later answer.
    std::copy_n(a.Data.begin(), 6, bytes);
    std::copy_n(b.Data.begin(), 8, bytes + 6);
    record->TabCounter = ReadU16(bytes);
    record->LatestPeriod = ReadU32(bytes + 2);
    record->PreviousPeriod = ReadU32(bytes + 6);
    if (answer)
        *answer = b;
    return 0;
}

// Turns the latest period into a speed, or 0 once the drum has stood still. Each call counts as
// one poll for the standstill test, so it must be called once per record read; a second call with
// the same record would count as a repeat.
float DeviceDrum::DrumSpeed(int drum, const TimingRecord &record)
{
    if (drum < 0 || drum > 1)
        return 0.0f;
    StallState &stall = m_stall[drum];
    const uint32_t now = GetTickCount();
    // Unsigned subtraction gives the right distance across the tick count's wrap. The first call
    // has no earlier tick and uses 0, so it can't report a standstill.
    const uint32_t elapsed = stall.started ? now - stall.lastTick : 0;
    stall.lastTick = now;
    stall.started = true;
    if (record.TabCounter == stall.lastCounter)
        ++stall.repeats;
    else
        stall.repeats = 0;
    stall.lastCounter = record.TabCounter;
    // Repeats times the latest poll interval estimates how long the tab counter has not moved.
    // Polled every 100 ms, 10 repeats make 1000 and still pass; the 11th makes 1100 and the speed
    // becomes 0. The product is taken in 64 bits so it can't overflow.
    if (static_cast<uint64_t>(stall.repeats) * elapsed > 1000) {
        if (stall.repeats > 5000)
            stall.repeats = 100;
        return 0.0f;
    }
    // The period is counted in timer ticks, and the info block's word at offset 20 gives
    // microseconds per tick. A period of 50000 at 2 per tick is 0.1 s; with a circumference of 7
    // ft that is 70 ft/s.
    const uint32_t ticks = record.LatestPeriod * InfoU32(20);
    const double period = static_cast<double>(ticks) * 1e-6;
    if (!(period > 0.0) || !m_drumLoaded[drum])
        return 0.0f;
    return static_cast<float>(static_cast<double>(m_drums[drum].circumferenceFt) / period);
}

// Derives the force from the change of speed between two periods, adds the losses and the cell's
// share, and gets power and torque from it. With circumference 10, periods of 0.125 s then 0.1 s,
// mass 10, no losses, no cell torque and correction 1: speeds are 80 and 100, the mean 90, the
// force 10 x 20 / 0.1 = 2000 and the power 2000 x 90 / 550, about 327.
DeviceDrum::DrumForces DeviceDrum::ComputeForces(const DrumConstants &c, const TimingRecord &record,
                                                 uint32_t timerTick, float cellTorque, float correction, float rpm)
{
    DrumForces out;
    if (!Usable(c))
        return out;
    const double circ = c.circumferenceFt;
    const double t1 = static_cast<double>(static_cast<uint32_t>(record.LatestPeriod * timerTick)) * 1e-6;
    const double t0 = static_cast<double>(static_cast<uint32_t>(record.PreviousPeriod * timerTick)) * 1e-6;
    const double s1 = t1 > 0.0 ? circ / t1 : 0.0;
    const double s0 = t0 > 0.0 ? circ / t0 : 0.0;
    const double v = (s1 + s0) / 2.0;
    // Without a latest period there is no acceleration to divide by, so the result stays as
    // constructed.
    if (!(t1 > 0.0))
        return out;
    const double m = c.drumMass;
    const double mass = m + c.secondMass;
    const double radius = circ / (2.0 * std::numbers::pi);
    // The sum of inertia, losses that are quadratic, linear and constant in the mean speed, and
    // the cell torque turned into a force at the drum's surface and scaled by total mass over drum
    // mass. The correction applies to all of it.
    const double force = correction * (mass * (s1 - s0) / t1 + c.lossA * v * v + c.lossB * v + c.lossC +
                                       cellTorque * (mass / m) / radius);
    out.Force = static_cast<float>(force);
    out.Power = static_cast<float>(force * v / 550.0);
    // Torque is power over engine speed in radians per second, so it needs a running engine. For
    // the example above at 3000 rpm it is 180000 / 314.16, about 573.
    if (rpm > 0.0f)
        out.Torque = static_cast<float>(force * v / (static_cast<double>(rpm) * 2.0 * std::numbers::pi / 60.0));
    return out;
}

uint16_t DeviceDrum::ReadCellGroup(int cell)
{
    CachedGroup &group = m_cache[cell == 1 ? kGroupCell1 : kGroupCell2];
    // Cleared before the request and set only at the end, as in the other group readers, so a
    // failed exchange leaves the group invalid instead of showing the last value.
    group.fresh = false;
    uint16_t reading = 0;
    CANExtFrame answer;
    if (const uint16_t r = ReadCellTorque(cell, &reading, &answer))
        return r;
    const TorqueCellRecord &record = m_cells[cell - 1];
    // With the registry defaults, gain 0.2123 and offset -1000, a reading of 10000 becomes 2123 -
    // 1000 = 1123.
    group.values[0] = static_cast<float>(reading) * record.Gain + record.Offset;
    group.time = answer.DeviceTime;
    group.fresh = true;
    return 0;
}

// Needs the torque cell of the same number besides the timing record, since the force includes the
// cell's share. A failure of either request leaves the drum group invalid.
uint16_t DeviceDrum::ReadDrumGroup(int drum)
{
    CachedGroup &group = m_cache[drum == 0 ? kGroupDrum1 : kGroupDrum2];
    group.fresh = false;
    TimingRecord record;
    CANExtFrame answer;
    if (const uint16_t r = ReadTimingRecord(drum, &record, &answer))
        return r;
    uint32_t time = answer.DeviceTime;
    const int cell = drum + 1;
    CachedGroup &cellGroup = m_cache[cell == 1 ? kGroupCell1 : kGroupCell2];
    // A cell already read in this round is reused. If it has to be read now, the group takes the
    // cell's time, the later of the two answers; otherwise it keeps the timing answer's time.
    if (!cellGroup.fresh) {
        if (const uint16_t r = ReadCellGroup(cell))
            return r;
        time = cellGroup.time;
    }
    const DrumForces forces = ComputeForces(m_drums[drum], record, InfoU32(20), cellGroup.values[0], m_correction,
                                            m_engineRpm);
    // Slots 0 to 3 are speed, force, power and torque; SlotOf relies on this order.
    group.values[0] = DrumSpeed(drum, record);
    group.values[1] = m_drumLoaded[drum] ? forces.Force : 0.0f;
    group.values[2] = m_drumLoaded[drum] ? forces.Power : 0.0f;
    group.values[3] = m_drumLoaded[drum] ? forces.Torque : 0.0f;
    group.time = time;
    group.fresh = true;
    return 0;
}

uint16_t DeviceDrum::ReadTemperatureGroup()
{
    CachedGroup &group = m_cache[kGroupTemp];
    group.fresh = false;
    CANExtFrame answer;
    if (const uint16_t r = Request(kCmdTemperatures, nullptr, 0, 8, &answer))
        return r;
    const uint32_t fullScale = InfoU32(4);
    for (size_t i = 0; i < 4; ++i) {
        // The reading is a share of the full scale in the info block: 250 of 1000 gives 0.25 x 5 x
        // 100 = 125. A full scale of 0 gives 0 instead of a division by zero.
        const double reading = ReadU16(answer.Data.data() + 2 * i);
        group.values[i] = fullScale == 0 ? 0.0f : static_cast<float>(reading / fullScale * 5.0 * 100.0);
    }
    group.time = answer.DeviceTime;
    group.fresh = true;
    return 0;
}

uint16_t DeviceDrum::ReadRetarderGroup()
{
    CachedGroup &group = m_cache[kGroupRetarder];
    group.fresh = false;
    CANExtFrame answer;
    if (const uint16_t r = Request(kCmdRetarders, nullptr, 0, 8, &answer))
        return r;
    const double fullScale = InfoU32(4);
    const double upper = InfoU32(8) / 10.0;
    // Drum 1's circumference chooses the scale for both retarders.
    const bool smallDrum = m_drums[0].circumferenceFt < 5.0f;
    auto current = [&](uint16_t reading) {
        if (fullScale == 0.0)
            return 0.0f;
        // The reading is first scaled to the range up to the upper value, then put through a line.
        // With full scale 1000 and upper 5.0, a reading of 500 gives 2.5, which becomes about
        // 12.03 on the small drum and 16.04 on the other.
        const double u = reading / fullScale * upper;
        return static_cast<float>(smallDrum ? u * 5.940594 - 2.821782 : u * 7.920792 - 3.762376);
    };
    auto percent = [&](uint16_t reading) {
        return fullScale == 0.0 ? 0.0f : static_cast<float>(reading / fullScale * 100.0);
    };
    const uint8_t *d = answer.Data.data();
    group.values[0] = current(ReadU16(d + 2)); // retarder 1
    group.values[1] = current(ReadU16(d));     // retarder 2
    group.values[2] = percent(ReadU16(d + 6)); // proportional air 1
    group.values[3] = percent(ReadU16(d + 4)); // proportional air 2
    group.time = answer.DeviceTime;
    group.fresh = true;
    return 0;
}

uint16_t DeviceDrum::ReadBrakeGroup()
{
    CachedGroup &group = m_cache[kGroupBrake];
    group.fresh = false;
    uint8_t status[kStatusSize] = {};
    CANExtFrame answer;
    if (const uint16_t r = ReadStatus(status, &answer))
        return r;
    // The curve's value at 100 percent; dividing by it fixes the ends, so that status byte 0 gives
    // 0 and 255 gives 100.
    const double full = std::cos(0.625 * std::numbers::pi) - 1.0;
    for (int i = 0; i < 2; ++i) {
        const double p = status[4 + i] / 255.0 * 100.0;
        // Between the ends the result lies below the plain percentage: a status byte of 51 is 20
        // percent and comes out at about 5.5.
        group.values[i] = static_cast<float>(100.0 * (std::cos(0.625 * std::numbers::pi * p / 100.0) - 1.0) / full);
    }
    group.time = answer.DeviceTime;
    group.fresh = true;
    return 0;
}

namespace {

// The cache group of an item (for the sums: drum 2's) and its slot.
struct ItemSlot {
    int group;
    int slot;
};

// The group numbers index m_cache and must agree with the kGroup constants that ReadValue switches
// on; the slots must match what the group readers store. Callers have to reject 0 and items above
// kItemCount first, because the last return takes whatever is left.
ItemSlot SlotOf(uint16_t item)
{
    switch (item) {
    case 1: return {0, 0};
    case 2: return {1, 0};
    case 13: return {0, 1};
    case 14: return {1, 1};
    case 15: return {0, 2};
    case 16: return {1, 2};
    case 17: return {0, 3};
    case 18: return {1, 3};
    case 21: return {1, 1};
    case 22: return {1, 2};
    case 23: return {1, 3};
    case 11: return {4, 0};
    case 12: return {5, 0};
    case 19: return {6, 0};
    case 20: return {6, 1};
    default: break;
    }
    if (item >= 3 && item <= 6)
        return {2, item - 3};
    return {3, item - 7}; // 7..10
}

} // namespace

// Makes sure the item's group is in the cache, asking the drum only if it isn't fresh; GetValue
// then delivers the number. Items of one group share an exchange: after item 3, items 4 to 6 cost
// nothing until ClearFresh.
uint16_t DeviceDrum::ReadValue(uint32_t item)
{
    if (!GatewayReady())
        return 18;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    if (m_callback) {
        // Engine speed 0 and correction 1 stand if the callback leaves them alone. The callback
        // runs on each call, even for a cached item, but its numbers only affect drum groups read
        // from then on.
        float pair[2] = {0.0f, 1.0f};
        m_callback(m_callbackContext, pair);
        m_engineRpm = pair[0];
        m_correction = pair[1];
    }
    if (item == 0 || item > kItemCount)
        return 22;
    const ItemSlot slot = SlotOf(static_cast<uint16_t>(item));
    // The sums need both drums. A failure on drum 1 returns before drum 2 is asked.
    if (item >= kItemForce) {
        if (!m_cache[kGroupDrum1].fresh)
            if (const uint16_t r = ReadDrumGroup(0))
                return r;
        if (!m_cache[kGroupDrum2].fresh)
            return ReadDrumGroup(1);
        return 0;
    }
    if (m_cache[slot.group].fresh)
        return 0;
    switch (slot.group) {
    case kGroupDrum1: return ReadDrumGroup(0);
    case kGroupDrum2: return ReadDrumGroup(1);
    case kGroupTemp: return ReadTemperatureGroup();
    case kGroupRetarder: return ReadRetarderGroup();
    case kGroupCell1: return ReadCellGroup(1);
    case kGroupCell2: return ReadCellGroup(2);
    default: return ReadBrakeGroup();
    }
}

// Never talks to the drum: it returns 66 when the group isn't fresh and leaves the caller's value
// untouched on any error.
uint16_t DeviceDrum::GetValue(uint32_t item, float *value)
{
    if (item == 0 || item > kItemCount)
        return 22;
    if (!value)
        return 64;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    const ItemSlot slot = SlotOf(static_cast<uint16_t>(item));
    // SlotOf names drum 2's group for a sum, but the slot is the same in both drum groups, so one
    // index serves both terms.
    if (item >= kItemForce) {
        if (!m_cache[kGroupDrum1].fresh || !m_cache[kGroupDrum2].fresh)
            return 66;
        *value = m_cache[kGroupDrum1].values[slot.slot] + m_cache[kGroupDrum2].values[slot.slot];
        return 0;
    }
    if (!m_cache[slot.group].fresh)
        return 66;
    *value = m_cache[slot.group].values[slot.slot];
    return 0;
}

// Works like GetValue. For a sum, both drum groups must be fresh, and the time returned is drum
// 2's.
uint16_t DeviceDrum::GetValueTime(uint32_t item, uint32_t *time)
{
    if (item == 0 || item > kItemCount)
        return 22;
    if (!time)
        return 64;
    std::lock_guard<std::recursive_mutex> guard(m_requestLock);
    const ItemSlot slot = SlotOf(static_cast<uint16_t>(item));
    if (item >= kItemForce && !m_cache[kGroupDrum1].fresh)
        return 66;
    if (!m_cache[slot.group].fresh)
        return 66;
    *time = m_cache[slot.group].time;
    return 0;
}

// ---- records ----

std::array<uint8_t, DeviceDrum::kBlockSize> DeviceDrum::InfoBlock() const
{
    // The cast is needed to take a non-mutable lock in a const method. The block is returned as a
    // copy, so the caller never reads it while Configure refills it.
    std::lock_guard<std::recursive_mutex> guard(const_cast<DeviceDrum *>(this)->m_requestLock);
    return m_infoBlock;
}

std::array<uint8_t, DeviceDrum::kBlockSize> DeviceDrum::IdentityBlock() const
{
    std::lock_guard<std::recursive_mutex> guard(const_cast<DeviceDrum *>(this)->m_requestLock);
    return m_identityBlock;
}

// Drums are numbered from 0 here and in Drum and DrumRecord; an index out of range counts as not
// loaded.
bool DeviceDrum::DrumLoaded(int drum) const
{
    return drum >= 0 && drum < static_cast<int>(kDrums) && m_drumLoaded[drum];
}

DrumConstants DeviceDrum::Drum(int drum) const
{
    return drum >= 0 && drum < static_cast<int>(kDrums) ? m_drums[drum] : DrumConstants();
}

std::array<uint8_t, DrumConstants::kSize> DeviceDrum::DrumRecord(int drum) const
{
    if (!DrumLoaded(drum))
        return {};
    return m_drumRecords[drum];
}

// Packs Calib, Mass, Gain and Offset in that order without padding, 2 + 3 x 4 = 14 bytes. Gain
// comes before Offset here, the reverse of the registry's order.
std::array<uint8_t, DeviceDrum::kTorqueCellRecordSize> DeviceDrum::WriteCellRecord(const TorqueCellRecord &record)
{
    ByteWriter w;
    w.U16(record.Calib);
    w.F32(record.Mass);
    w.F32(record.Gain);
    w.F32(record.Offset);
    std::array<uint8_t, kTorqueCellRecordSize> out{};
    std::copy(w.Data().begin(), w.Data().end(), out.begin());
    return out;
}

std::array<uint8_t, DeviceDrum::kCalibBlockSize> DeviceDrum::CalibBlock() const
{
    ByteWriter w;
    w.F32(kCalibConstant);
    w.Bytes(WriteCellRecord(m_cells[0]));
    w.Bytes(WriteCellRecord(m_cells[1]));
    w.F32(m_smallestCalibValue);
    w.U8(m_logResolution);
    // Fills up to the fixed block size. The fields before it must not outgrow that size, or this
    // unsigned difference would wrap.
    w.Zeros(kCalibBlockSize - w.Size());
    std::array<uint8_t, kCalibBlockSize> out{};
    std::copy(w.Data().begin(), w.Data().end(), out.begin());
    return out;
}

// Cells are numbered 1 and 2, unlike drums; another number yields a default record.
DeviceDrum::TorqueCellRecord DeviceDrum::Cell(int cell) const
{
    return cell == 1 || cell == 2 ? m_cells[cell - 1] : TorqueCellRecord();
}

uint8_t DeviceDrum::LogResolution() const { return m_logResolution; }

std::array<uint8_t, DeviceDrum::kLogConfigSize> DeviceDrum::LogConfig(uint8_t channel) const
{
    if (channel >= kLogChannels)
        return {};
    std::lock_guard<std::recursive_mutex> guard(const_cast<DeviceDrum *>(this)->m_requestLock);
    return m_logConfigs[channel];
}

uint32_t DeviceDrum::LogLength(uint8_t channel) const
{
    // An unknown channel reads as length 0, which DownloadLog treats as nothing to fetch.
    return channel < kLogChannels ? ReadU32(m_logConfigs[channel].data() + kLogLengthOffset) : 0;
}

uint16_t DeviceDrum::LogRate(uint8_t channel) const
{
    return channel < kLogChannels ? ReadU16(m_logConfigs[channel].data() + kLogRateOffset) : 0;
}

// Returns a copy, so the caller may keep it after the buffers are freed. It is empty for a channel
// with no complete download.
std::vector<uint8_t> DeviceDrum::LogBuffer(uint8_t channel) const
{
    std::lock_guard<std::recursive_mutex> guard(const_cast<DeviceDrum *>(this)->m_requestLock);
    if (channel >= kLogChannels || !m_logBuffers[channel])
        return {};
    return *m_logBuffers[channel];
}

// Answers without copying the log, which LogBuffer would do.
bool DeviceDrum::HasLogBuffer(uint8_t channel) const
{
    std::lock_guard<std::recursive_mutex> guard(const_cast<DeviceDrum *>(this)->m_requestLock);
    return channel < kLogChannels && m_logBuffers[channel] != nullptr;
}
