/*
 * Answers the drum module's commands from state that setters fill and the host's requests change,
 * all under the base class's m_mutex. A log is started by command 71, stopped and held by 72 and
 * discarded by 69; only a held log can be fetched. OnRequest gives each command its single answer,
 * and HandleFrame adds the log's data frames after an acknowledged transfer. AddSimulatedDrumNodes
 * sets up a ready drum: it puts the constants file in place, fills a node and adds it to the
 * gateway.
 */
#include "simulator/SimulatedDrumNode.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hardware/DrumConstants.h"
#include "hardware/DynoConfigFile.h"
#include "platform/bytes/Bytes.h"
#include "simulator/SimulatedGateway.h"

namespace {

constexpr uint16_t kDeviceTypeDrum = 243;
// These are the commands of channel 0, with the channel added to reach the others. The log
// configuration takes two commands a channel, so channel 4 has 82 and 83.
constexpr uint16_t kTransferFirst = 112;
constexpr uint16_t kTransferEndFirst = 131;
constexpr uint16_t kLogConfigFirst = 74;
constexpr uint16_t kRateFirst = 49;

// Low byte first: 0x1234 goes out as 34 12.
void PutU16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

SimulatedDrumNode::SimulatedDrumNode(uint8_t instance) : SimulatedCANExtNode(kDeviceTypeDrum, instance) {}

std::array<uint8_t, SimulatedCANExtNode::kBlockSize> SimulatedDrumNode::MakeInfoBlock(uint32_t fullScale,
                                                                                      uint32_t upperRef,
                                                                                      uint32_t lowerRef,
                                                                                      uint32_t timerTick)
{
    // The order of the writes fixes the layout: full scale at byte 4, the references at 8 and 12,
    // the timer tick at 20. Zeros fill the rest up to exactly the block's size, which the copy
    // below relies on.
    ByteWriter w;
    w.U32(0);
    w.U32(fullScale);
    w.U32(upperRef);
    w.U32(lowerRef);
    w.U32(0);
    w.U32(timerTick);
    w.Zeros(kBlockSize - w.Size());
    std::array<uint8_t, kBlockSize> block{};
    std::copy(w.Data().begin(), w.Data().end(), block.begin());
    return block;
}

void SimulatedDrumNode::SetTiming(int drum, uint16_t tabCounter, uint32_t latestPeriod, uint32_t previousPeriod)
{
    if (drum < 0 || drum > 1)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_drums[drum].tabCounter = tabCounter;
    m_drums[drum].latest = latestPeriod;
    m_drums[drum].previous = previousPeriod;
    // Sets the latched value as well, so that command 36 or 38 gives this period even before the
    // first read by 35 or 37.
    m_drums[drum].previousRead = previousPeriod;
}

// Leaves the latched previous period alone: a host between its two reads still gets the one
// belonging to the first read. The new pair shows from the next read by 35 or 37.
void SimulatedDrumNode::SetPeriods(int drum, uint32_t latestPeriod, uint32_t previousPeriod)
{
    if (drum < 0 || drum > 1)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_drums[drum].latest = latestPeriod;
    m_drums[drum].previous = previousPeriod;
}

void SimulatedDrumNode::SetTurning(int drum, bool turning)
{
    if (drum < 0 || drum > 1)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_drums[drum].turning = turning;
}

void SimulatedDrumNode::SetDrumSilent(int drum, bool silent)
{
    if (drum < 0 || drum > 1)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_drums[drum].silent = silent;
}

void SimulatedDrumNode::SetTemperatures(const std::array<uint16_t, 4> &readings)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_temperatures = readings;
}

void SimulatedDrumNode::SetRetarderWords(const std::array<uint16_t, 4> &words)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_retarders = words;
}

void SimulatedDrumNode::SetCellReading(int cell, uint16_t reading)
{
    if (cell < 1 || cell > 2)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_cells[cell - 1] = reading;
}

void SimulatedDrumNode::SetStatus(const std::array<uint8_t, 7> &status)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_status = status;
}

void SimulatedDrumNode::SetOptions(uint8_t options)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // The options are the first status byte, so a later SetStatus overwrites them.
    m_status[0] = options;
}

void SimulatedDrumNode::SetBrake(int brake, uint8_t reading)
{
    if (brake < 1 || brake > 2)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    // Brakes count from 1: brake 1 is status byte 4 and brake 2 byte 5.
    m_status[3 + brake] = reading;
}

uint8_t SimulatedDrumNode::Brake(int brake) const
{
    if (brake < 1 || brake > 2)
        return 0;
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_status[3 + brake];
}

// How many status reads a zeroing takes, counting the one that reports it done. With 0 it never
// finishes. The count is loaded when command 44 starts a zeroing.
void SimulatedDrumNode::SetZeroReads(uint32_t reads)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_zeroReads = reads;
}

void SimulatedDrumNode::SetLogData(uint8_t channel, std::vector<uint8_t> data)
{
    if (channel >= kLogChannels)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_logData[channel] = std::move(data);
}

void SimulatedDrumNode::SetLiveLogChannel(uint8_t channel, bool live)
{
    if (channel >= kLogChannels)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_liveChannels[channel] = live;
}

// The index counts the 8-byte frames of the next transfer from 0; that transfer uses it up.
void SimulatedDrumNode::LoseLogFrame(uint32_t index)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_lostFrame = index;
}

void SimulatedDrumNode::AppendLogData(uint8_t channel, const std::vector<uint8_t> &data)
{
    if (channel >= kLogChannels)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<uint8_t> &log = m_logData[channel];
    // Data is taken only while logging and only on a live channel. A piece that would pass the
    // size limit is refused whole, never cut.
    if (!m_logging || !m_liveChannels[channel] || log.size() + data.size() > kMaxLiveLogBytes)
        return;
    log.insert(log.end(), data.begin(), data.end());
}

// Under m_mutex.
void SimulatedDrumNode::ClearLiveChannels()
{
    // Channels that are not live keep their data, so what SetLogData gave them survives starting
    // and discarding logs.
    for (size_t i = 0; i < kLogChannels; ++i)
        if (m_liveChannels[i])
            m_logData[i].clear();
}

void SimulatedDrumNode::SetReportedLogLength(uint8_t channel, uint32_t length)
{
    if (channel >= kLogChannels)
        return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_reportedLength[channel] = length;
}

bool SimulatedDrumNode::IsLogging() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_logging;
}

uint16_t SimulatedDrumNode::Rate(uint8_t channel) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return channel < kLogChannels ? m_rates[channel] : 0;
}

uint8_t SimulatedDrumNode::Tabs(int drum) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return drum == 0 || drum == 1 ? m_tabs[drum] : 0;
}

uint32_t SimulatedDrumNode::CircumferenceWord(int drum) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return drum == 0 || drum == 1 ? m_circumference[drum] : 0;
}

// Under m_mutex.
uint32_t SimulatedDrumNode::LogLength(uint8_t channel) const
{
    // A set length wins even when no log is held, and it can differ from the bytes a transfer
    // really sends. Zero means the true length.
    if (m_reportedLength[channel] != 0)
        return m_reportedLength[channel];
    return m_logHeld ? static_cast<uint32_t>(m_logData[channel].size()) : 0;
}

// Holds m_mutex throughout, so it may call only helpers that do not lock. A change is noted in
// m_changed and told by the base class after the lock is gone. Returning false means no answer;
// true with `answer` empty is a bare acknowledgement.
bool SimulatedDrumNode::OnRequest(uint16_t command, const uint8_t *data, uint8_t length, std::vector<uint8_t> &answer)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    answer.clear();
    switch (command) {
    case 35:
    case 37: {
        Drum &drum = m_drums[command == 35 ? 0 : 1];
        if (drum.silent)
            return false;
        // Counted up before it is sent, so a turning drum shows a new tab at each read: from 0,
        // the first answer says 1.
        if (drum.turning)
            ++drum.tabCounter;
        PutU16(answer, drum.tabCounter);
        PutU32(answer, drum.latest);
        // Latches the previous period for command 36 or 38, as the timing needs two frames.
        // Without it, a SetPeriods between the two reads would mix periods of different moments.
        drum.previousRead = drum.previous;
        return true;
    }
    case 36:
    case 38: {
        const Drum &drum = m_drums[command == 36 ? 0 : 1];
        if (drum.silent)
            return false;
        PutU32(answer, drum.previousRead);
        PutU32(answer, 0);
        return true;
    }
    case 39:
        for (uint16_t v : m_temperatures)
            PutU16(answer, v);
        return true;
    case 40:
        for (uint16_t v : m_retarders)
            PutU16(answer, v);
        return true;
    case 41:
    case 42:
        PutU16(answer, m_cells[command - 41]);
        return true;
    case 43:
        // The count goes down only while a zeroing runs. With 3 reads, the first two answers lack
        // the done bits; the third sets those asked for in status byte 2 and already shows them,
        // as the status is copied afterwards.
        if (m_zeroing && m_zeroReads != 0 && --m_zeroLeft == 0) {
            m_status[3] = static_cast<uint8_t>(m_status[3] | (m_status[2] & 0x03));
            m_zeroing = false;
        }
        answer.assign(m_status.begin(), m_status.end());
        return true;
    case 44:
        // The two bytes are kept in status bytes 2 and 6. Either of the low two bits of the first
        // starts a zeroing: the matching done bits in byte 3 are cleared and the read count begins
        // anew. A shorter request is acknowledged but changes nothing.
        if (length >= 2) {
            m_status[2] = data[0];
            m_status[6] = data[1];
            if (data[0] & 0x03) {
                m_status[3] = static_cast<uint8_t>(m_status[3] & ~(data[0] & 0x03));
                m_zeroing = true;
                m_zeroLeft = m_zeroReads;
            }
        }
        return true;
    case 45:
    case 46:
        if (length >= 1)
            m_tabs[command - 45] = data[0];
        return true;
    case 47:
    case 48:
        // The four bytes are joined low byte first and kept as a raw word; shorter data is
        // acknowledged and the old word stays.
        if (length >= 4)
            m_circumference[command - 47] = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
                                            (static_cast<uint32_t>(data[2]) << 16) |
                                            (static_cast<uint32_t>(data[3]) << 24);
        return true;
    case 69:
        // Must come before m_logging is cleared, as only ending a running log is a change. The OR
        // keeps a change already noted.
        m_changed = m_changed || m_logging;
        m_logHeld = false;
        m_logging = false;
        ClearLiveChannels();
        return true;
    case 70:
        answer.push_back(static_cast<uint8_t>(0x04 | (m_logging ? 0x01 : 0x00)));
        return true;
    case 71:
        // Starting again while logging is no change for the watch, but it still drops the held
        // state and empties the live channels.
        m_changed = m_changed || !m_logging;
        m_logging = true;
        m_logHeld = false;
        ClearLiveChannels();
        return true;
    case 72:
        // Only a running log becomes held. A second stop leaves an already held log available, and
        // a stop without a start holds nothing new.
        if (m_logging)
            m_logHeld = true;
        m_changed = m_changed || m_logging;
        m_logging = false;
        return true;
    case 73:
        return true;
    default:
        break;
    }
    // Rates are taken from channel 2 on: command 51 sets channel 2, while 49 and 50 match nothing
    // and go unanswered.
    if (command >= kRateFirst + 2 && command < kRateFirst + kLogChannels) {
        if (length >= 2)
            m_rates[command - kRateFirst] = static_cast<uint16_t>(data[0] | (data[1] << 8));
        return true;
    }
    if (command >= kLogConfigFirst && command < kLogConfigFirst + 2 * kLogChannels) {
        // Two commands a channel: 82 and 83 both give channel 4. The even offset answers the
        // channel and its length in bytes, the odd one half that length and the rate, so a held
        // log of 64 bytes shows 64 and then 32.
        const uint8_t channel = static_cast<uint8_t>((command - kLogConfigFirst) / 2);
        if ((command - kLogConfigFirst) % 2 == 0) {
            PutU32(answer, channel);
            PutU32(answer, LogLength(channel));
        } else {
            PutU32(answer, LogLength(channel) / 2);
            PutU16(answer, m_rates[channel]);
        }
        return true;
    }
    // Only the acknowledgement is made here; HandleFrame appends the data once this answer is
    // known to go out.
    if (command >= kTransferFirst && command < kTransferFirst + kLogChannels)
        return true;
    if (command >= kTransferEndFirst && command < kTransferEndFirst + kLogChannels)
        return true;
    return false;
}

void SimulatedDrumNode::HandleFrame(const CANExtFrame &request, std::vector<CANExtFrame> &answers, uint32_t &delayMs)
{
    // The base class runs first so that the acknowledgement precedes the data. If the count has
    // not grown, the request was unknown or its answer dropped, and no data may follow. The
    // address is tested again because a discovery answer makes the list grow too.
    const size_t before = answers.size();
    SimulatedCANExtNode::HandleFrame(request, answers, delayMs);
    const uint16_t command = request.Command();
    if (answers.size() == before || request.IsReply() || request.DeviceType() != DeviceType() ||
        request.Instance() != Instance() || command < kTransferFirst || command >= kTransferFirst + kLogChannels)
        return;
    // The acknowledged transfer is followed by the log data, 8 bytes a frame.
    std::vector<uint8_t> data;
    // -1 stands for no lost frame. The swap below fetches the index and disarms it in one step,
    // even when no log is held and nothing is sent.
    int64_t lost = -1;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const uint8_t channel = static_cast<uint8_t>(command - kTransferFirst);
        if (m_logHeld)
            data = m_logData[channel];
        std::swap(lost, m_lostFrame);
    }
    // Works on a copy, so the lock is not held while frames are built. These frames do not pass
    // ApplyFaults: drop counts, length error and missing Ack touch the acknowledgement alone.
    for (size_t at = 0; at < data.size(); at += 8) {
        // Skips the frame but not its place: with index 3, bytes 24 to 31 are missing and the next
        // frame starts at 32.
        if (static_cast<int64_t>(at / 8) == lost)
            continue;
        // The last frame may be short: 20 bytes go out as 8, 8 and 4.
        const size_t n = std::min<size_t>(8, data.size() - at);
        answers.push_back(MakeAnswer(command, std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                                   data.begin() + static_cast<std::ptrdiff_t>(at + n))));
    }
}

namespace {

// Writes the file only where no file of that name exists, never over one (a
// real drum's constants stay as they are): the bytes go into a temporary file
// in the same folder, which is then linked under the name, so the name never
// shows a half-written file. False when a file was there or the write failed.
bool WriteFileIfAbsent(const std::filesystem::path &target, std::span<const uint8_t> bytes)
{
    // The same folder means the same file system, which both link and rename need. mkstemp
    // replaces the six X's with a unique ending.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    size_t written = 0;
    while (written < bytes.size()) {
        // A write may take only part of the bytes, hence the loop. An interrupted call is
        // repeated; any other error, or no progress, ends it and leaves the file incomplete.
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    // Flushed to disk before it gets its final name, so that the name does not stand for data not
    // yet stored.
    const bool complete = written == bytes.size() && fsync(fd) == 0;
    close(fd);
    // link() refuses an existing name, whatever it is, without following it.
    bool placed = complete && link(temporary.c_str(), target.c_str()) == 0;
    // EEXIST is left out because a taken name is the case where nothing may be written.
    if (complete && !placed && errno != EEXIST) {
        // A file system without hard links: look, then rename into place.
        struct stat existing {};
        // lstat looks at the name itself, so a symbolic link pointing nowhere also counts as
        // existing. Any error but ENOENT leaves the target alone.
        placed = lstat(target.c_str(), &existing) != 0 && errno == ENOENT &&
                 rename(temporary.c_str(), target.c_str()) == 0;
    }
    // Needed on every path: after a link the data lives on under the target's name, after a
    // failure the leftover goes, and after a rename there is nothing left to remove.
    unlink(temporary.c_str());
    return placed;
}

// The constants file the simulator wrote before it gave the drum mass as the
// equivalent mass the force equation takes (it gave the drum's weight in
// pounds, 45 times too much): removed, so that a fresh one takes its place.
// Any other file, a tuner's own included, stays.
void ReplaceEarlierSimulatorFile(const std::filesystem::path &target)
{
    // Rebuilds the old file from today's constants with two values put back. Changing any other
    // value in SimulatedDrumConstants alters these bytes too, and the old file would no longer be
    // recognised.
    DrumConstants earlier = SimulatedDrumConstants();
    earlier.drumMass = 1350.0f;
    earlier.tabCount = 72;
    const auto old = DynoConfigFile::MakeFileBytes(earlier);
    std::error_code error;
    // symlink_status does not follow links, so a symbolic link is not a regular file and stays.
    // The size test also keeps out a longer file that merely begins with the same bytes.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(target, error)) ||
        std::filesystem::file_size(target, error) != old.size())
        return;
    std::ifstream in(target, std::ios::binary);
    std::vector<char> stored(old.size());
    if (in.read(stored.data(), static_cast<std::streamsize>(stored.size())) &&
        std::equal(stored.begin(), stored.end(), old.begin(), [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; })) {
        in.close();
        std::filesystem::remove(target, error);
    }
}

} // namespace

// Turns a torque into the cell's counts: no torque gives the zero reading, and others are rounded
// to the nearest count. The limits keep the result within 0 to 65534, so 65535 is never returned.
uint16_t SimulatedCellReading(double lbFt)
{
    const double counts = std::round(kSimulatedCellZero + lbFt / kSimulatedCellLbFtPerCount);
    return static_cast<uint16_t>(std::clamp(counts, 0.0, 65534.0));
}

DrumConstants SimulatedDrumConstants()
{
    DrumConstants constants;
    // The same serial number goes into the node's name plate in AddSimulatedDrumNodes; change both
    // together.
    constants.serialNumber = 7001;
    constants.drumMass = kSimulatedDrumMassSlugs;
    constants.circumferenceFt = kSimulatedDrumCircumferenceFt;
    constants.secondMass = 0.0f;
    constants.calibValue = 293.0f;
    constants.tabCount = kSimulatedDrumTabs;
    constants.lossA = 0.0012;
    constants.lossB = 0.05;
    constants.lossC = 2.0;
    constants.model = "Simulated Inertia Drum";
    return constants;
}

std::unique_ptr<SimulatedDrumNode> AddSimulatedDrumNodes(SimulatedGateway &gateway,
                                                         const std::filesystem::path &programFolder)
{
    const auto bytes = DynoConfigFile::MakeFileBytes(SimulatedDrumConstants());
    std::error_code error;
    // Errors in preparing the file are not reported: without a folder the write fails too, and the
    // node is still set up and returned.
    std::filesystem::create_directories(programFolder, error);
    const std::filesystem::path target = programFolder / DynoConfigFile::FileName(1);
    // Has to come before the write, which refuses an existing name and would leave the old file in
    // use.
    ReplaceEarlierSimulatorFile(target);
    WriteFileIfAbsent(target, bytes);

    auto node = std::make_unique<SimulatedDrumNode>(0);
    // Name plate: serial DRSIMU 17001, made 15 September 2025, firmware
    // 2.1.5.0.
    std::array<uint8_t, SimulatedCANExtNode::kBlockSize> identity{};
    // The letters fill bytes 6 to 11, the numbers follow at 12 and 14, and the day takes 22 to 29.
    SimulatedCANExtNode::PutNamePlate(identity, 6, "DRSIMU", 1, 7001, 22, 45915.0);
    node->SetIdentityBlock(identity);
    auto info = SimulatedDrumNode::MakeInfoBlock(4095, 50, 0, 1);
    // Byte 52 lies in the part MakeInfoBlock leaves zero, so this overwrites none of its values.
    PutU32LE(info, 52, 0x02010500);
    node->SetInfoBlock(info);
    node->SetOptions(0x80); // retarder 1
    // A steady 50 ft/s: a period of 0.1414 s at 1 microsecond per count.
    node->SetTiming(0, 0, 141372, 141372);
    node->SetTurning(0, true);
    node->SetTemperatures({1200, 800, 0, 0});
    node->SetRetarderWords({0, 1000, 0, 0});
    // No torque on the cell: the retarder is off.
    node->SetCellReading(1, kSimulatedCellZero);
    // Bytes 0 to 63 in order, eight full frames, so a missing or misplaced frame is easy to spot.
    // They can be fetched once a log has been started and stopped.
    std::vector<uint8_t> log(64);
    for (size_t i = 0; i < log.size(); ++i)
        log[i] = static_cast<uint8_t>(i);
    node->SetLogData(4, log);
    // The gateway gets a plain pointer while the caller receives the ownership, so the node must
    // be kept for as long as the gateway may use it.
    gateway.AddNode(node.get());
    return node;
}
