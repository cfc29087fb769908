/*
 * Plays a fuel device in memory: host messages arrive from a simulated HID bus, act on flash, RAM,
 * blocks and records, and are answered. Application and boot loader are two endpoints over one
 * shared state, and both hand their messages to HostMessage, which journals them, applies an
 * injected fault or runs Execute, then replies and may restart the device as the other endpoint. A
 * second thread streams engine values for the running streams. m_mutex guards the storage and host
 * state; the public accessors lock it themselves, so code already holding it must work on the
 * members directly.
 */
#include "simulator/SimulatedFuelDevice.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>

#include "fuelmodule/ChannelCatalogue.h"
#include "fuelmodule/ChannelList.h"
#include "fuelmodule/KR5Map.h"
#include "fuelmodule/ValueCoding.h"
#include "platform/bytes/Bytes.h"
#include "platform/trace/ThreadName.h"
#include "simulator/SimulatedEngine.h"

namespace {

constexpr uint16_t kVendor = 0x10B6;
// Where the two models keep their channel lists (a count and 6 bytes an
// entry), and as much as is read of one.
constexpr uint32_t kControllerChannelList = 0x5400;
// An address in flash, whereas the controller's list above lies in RAM, so whoever reads a list
// has to pick the store as well as the address.
constexpr uint32_t kTuningChannelList = 0x20100;
// The 32-bit count and up to 64 entries, 388 bytes in all. The same span is read however many
// entries the list has.
constexpr uint32_t kChannelListBytes = 4 + 6 * 64;

// What a read answers from the simulated engine: the throttle sensor's
// channels (counts, percent, volts of both models) and the tuning module's
// road speed, speed sensor ticks and gear ratio, which its calibration window
// reads. The engine cannot be switched off, so its speed is left to the
// streams: a read of it finds nothing and the device counts as stopped where
// a write wants the engine off.
bool AnswersReadFromEngine(uint32_t code)
{
    switch (GetChannelKind(code)) {
    case 9: case 10: case 20: case 0xF00028: case 0xF00029: return true;
    case 0xF00008: case 0xF00009: case 0xF0002B: return true;
    default: return false;
    }
}

// The flash sector table of both models: 0-7 and 22-26 are 4 KB, 8-21 32 KB.
bool SectorRange(uint32_t sector, uint32_t &start, uint32_t &size)
{
    // The three ranges join without a gap: sector 7 ends at 0x8000, sector 21 runs from 0x70000 to
    // 0x78000, and sector 26 ends at 0x7D000. Sector 9, for example, starts at 0x8000 + 1 * 0x8000
    // = 0x10000.
    if (sector < 8) {
        start = sector * 0x1000;
        size = 0x1000;
    } else if (sector < 22) {
        start = 0x8000 + (sector - 8) * 0x8000;
        size = 0x8000;
    } else if (sector < 27) {
        start = 0x78000 + (sector - 22) * 0x1000;
        size = 0x1000;
    } else {
        return false;
    }
    return true;
}

// Pads to five digits, so 0x400 reads "0x00400"; a larger value takes up to eight digits, which
// still fits the buffer.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%05X", value);
    return text;
}

} // namespace

// One USB identity of the device. It holds no device state of its own: both identities pass their
// messages to the same owner, so flash, GUID and journal survive a change from one to the other.
class SimulatedFuelDevice::Endpoint : public SimulatedHIDDevice {
public:
    Endpoint(SimulatedFuelDevice &owner, uint16_t productId, bool bootloader)
        : SimulatedHIDDevice(kVendor, productId, HidCapabilities{kReportBytes, kReportBytes, 0}), m_owner(owner),
          m_isBootloader(bootloader)
    {
    }
    // Unplugs here, while the OnHostMessage override still exists; by the time the base destructor
    // runs, this part of the object is gone.
    ~Endpoint() override { Unplug(); }
    bool IsBootloader() const { return m_isBootloader; }

protected:
    // Passes itself along so that the owner knows which identity was addressed and can send the
    // reply through the same one.
    void OnHostMessage(const Message &message) override { m_owner.HostMessage(*this, message); }

private:
    SimulatedFuelDevice &m_owner;
    const bool m_isBootloader;
};

// Flash starts as after a full erase, 0xFF with each byte marked erased, so a first Program raises
// no violation. Both endpoints are created here but stay off the bus until PlugIn or
// PlugInBootloader.
SimulatedFuelDevice::SimulatedFuelDevice(Model model, SimulatedHidBus &bus)
    : m_model(model), m_bus(bus), m_flash(kFlashBytes, 0xFF), m_erased(kFlashBytes, true), m_ram(kRamBytes, 0),
      m_deviceInfo(32, 0)
{
    m_application = std::make_unique<Endpoint>(*this, ApplicationProductID(), false);
    m_bootloader = std::make_unique<Endpoint>(*this, BootloaderProductID(), true);
}

// The order matters: the stream thread and the restart threads use the endpoints, and a restart
// may still plug one in. Both kinds of thread must have ended before the endpoints are unplugged
// and destroyed.
SimulatedFuelDevice::~SimulatedFuelDevice()
{
    StopAutoStream();
    WaitForTransitions();
    m_application->Unplug();
    m_bootloader->Unplug();
}

uint16_t SimulatedFuelDevice::ApplicationProductID() const
{
    return m_model == Model::InjectionController ? 0x0500 : 0x0502;
}

uint16_t SimulatedFuelDevice::BootloaderProductID() const
{
    return m_model == Model::InjectionController ? 0x0501 : 0x0503;
}

// Takes the boot loader off the bus first, so the host does not find the device under both product
// ids at once.
bool SimulatedFuelDevice::PlugIn()
{
    m_bootloader->Unplug();
    return m_application->PlugIn(m_bus);
}

// Waits first, because a restart still under way could plug an endpoint in again after it was
// unplugged here.
void SimulatedFuelDevice::Unplug()
{
    WaitForTransitions();
    m_application->Unplug();
    m_bootloader->Unplug();
}

bool SimulatedFuelDevice::PlugInBootloader()
{
    m_application->Unplug();
    return m_bootloader->PlugIn(m_bus);
}

void SimulatedFuelDevice::UnplugBootloader() { m_bootloader->Unplug(); }

// With false, a device told to enter the boot loader drops off the bus and stays away until
// PlugInBootloader is called. StartTransition copies the flag, so a change does not affect a
// restart already started.
void SimulatedFuelDevice::SetAutoBootloaderArrival(bool automatic)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_autoBootloader = automatic;
}

// Stretches the gap between the reply to the host and the start of the restart thread, the gap
// that m_transitionsPending covers for WaitForTransitions.
void SimulatedFuelDevice::SetTransitionStartDelay(uint32_t ms) { m_transitionStartDelayMs = ms; }

void SimulatedFuelDevice::WaitForTransitions()
{
    std::vector<std::thread> threads;
    {
        // A restart whose reply the host has already seen may still be starting.
        std::unique_lock<std::mutex> guard(m_transitionMutex);
        // An empty m_transitions alone would not prove that nothing is coming: HostMessage counts
        // a restart before it replies, and StartTransition stores the thread later. Waiting for
        // zero makes sure that thread is in the list before the swap.
        m_transitionAnnounced.wait(guard, [this] { return m_transitionsPending == 0; });
        threads.swap(m_transitions);
    }
    for (std::thread &thread : threads)
        thread.join();
}

std::string SimulatedFuelDevice::ApplicationPath() const { return m_application->Path(); }
std::string SimulatedFuelDevice::BootloaderPath() const { return m_bootloader->Path(); }
bool SimulatedFuelDevice::IsApplicationPresent() const { return m_application->IsPluggedIn(); }
bool SimulatedFuelDevice::IsBootloaderPresent() const { return m_bootloader->IsPluggedIn(); }
SimulatedHIDDevice &SimulatedFuelDevice::Application() { return *m_application; }
SimulatedHIDDevice &SimulatedFuelDevice::Bootloader() { return *m_bootloader; }

// A read that starts past the end gives an empty vector and one that runs over the end is cut
// short, so the result may be shorter than asked. The start is tested first, which keeps the
// subtraction from wrapping.
std::vector<uint8_t> SimulatedFuelDevice::Flash(uint32_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (address >= kFlashBytes)
        return {};
    length = std::min(length, kFlashBytes - address);
    return {m_flash.begin() + address, m_flash.begin() + address + length};
}

// Writes directly, without the erase check Program makes, and drops what would fall past the end.
// The bytes count as programmed afterwards, even those set to 0xFF, so a host must erase the
// sector before programming them or a violation is logged.
void SimulatedFuelDevice::SetFlash(uint32_t address, const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (size_t i = 0; i < bytes.size() && address + i < kFlashBytes; ++i) {
        m_flash[address + i] = bytes[i];
        m_erased[address + i] = false;
    }
}

std::vector<uint8_t> SimulatedFuelDevice::Ram(uint32_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (address >= kRamBytes)
        return {};
    length = std::min(length, kRamBytes - address);
    return {m_ram.begin() + address, m_ram.begin() + address + length};
}

void SimulatedFuelDevice::SetRam(uint32_t address, const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (size_t i = 0; i < bytes.size() && address + i < kRamBytes; ++i)
        m_ram[address + i] = bytes[i];
}

// m_guid is what commands 33 and 39 compare; the second copy is the one a host can read, in device
// block 3 of the controller or in flash at 0x6100 of the tuning module. The inner scope ends
// before SetFlash, which locks the same mutex.
void SimulatedFuelDevice::SetGUID(const std::array<uint8_t, 16> &guid)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_guid = guid;
        if (m_model == Model::InjectionController) {
            std::vector<uint8_t> block(256, 0);
            std::copy(guid.begin(), guid.end(), block.begin());
            m_blocks[3] = block;
            return;
        }
    }
    SetFlash(0x6100, std::vector<uint8_t>(guid.begin(), guid.end()));
}

// Replaces the whole 32-byte record, padding with zeros or cutting. That wipes the build at offset
// 8 and the directory address at offset 20, so call it before SetFirmwareBuild and
// InstallStorageImage.
void SimulatedFuelDevice::SetDeviceInfo(const std::vector<uint8_t> &record)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_deviceInfo.assign(32, 0);
    std::copy_n(record.begin(), std::min<size_t>(record.size(), 32), m_deviceInfo.begin());
}

// On the tuning module InstallStorageImage writes its own build, 23, into the same field, so a
// different build has to be set after the image.
void SimulatedFuelDevice::SetFirmwareBuild(uint32_t build)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    PutU32LE(m_deviceInfo, 8, build);
}

void SimulatedFuelDevice::SetDeviceBlock(uint8_t block, const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_blocks[block] = bytes;
}

std::vector<uint8_t> SimulatedFuelDevice::DeviceBlock(uint8_t block) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_blocks.find(block);
    return it == m_blocks.end() ? std::vector<uint8_t>{} : it->second;
}

// Bytes sent as the whole reply to a command. Execute looks here for 48, 232, 235 and 240 and
// answers with zeros of a fixed size when nothing is stored.
void SimulatedFuelDevice::SetRecord(uint16_t command, const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_records[command] = bytes;
}

// A value set here wins over the simulated engine when the host reads the channel with command 5
// or 7. The automatic stream does not look here and keeps sending engine values.
void SimulatedFuelDevice::SetChannelValue(uint8_t id, const std::vector<uint8_t> &raw)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_channels[id] = raw;
}

// The caller holds m_mutex. Codes keep the order of their first appearance, and a stopped stream
// stays listed.
void SimulatedFuelDevice::ListStream(uint16_t code)
{
    if (std::find(m_listed.begin(), m_listed.end(), code) == m_listed.end())
        m_listed.push_back(code);
}

void SimulatedFuelDevice::SetListedStreams(const std::vector<uint16_t> &codes)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_listed = codes;
}

// Sets the start time before the thread exists, since the loop copies it once and both run time
// and frame times count from it. Streams the host started earlier are served too, because
// StreamsChanged keeps m_autoStreams current even with no thread running.
void SimulatedFuelDevice::StartAutoStream(uint32_t periodMs)
{
    // Assigning a new thread over one still joinable would end the program, so the previous one is
    // stopped and joined first.
    StopAutoStream();
    {
        std::lock_guard<std::mutex> guard(m_autoMutex);
        m_autoStop = false;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_followsEngine = true;
        m_autoStart = std::chrono::steady_clock::now();
    }
    m_autoStream = std::thread([this, periodMs] { AutoStreamLoop(periodMs == 0 ? 1 : periodMs); });
}

// Called from Execute with m_mutex held, as m_running requires, and takes m_autoMutex inside it.
// Never lock m_mutex while holding m_autoMutex, or the two orders can deadlock.
void SimulatedFuelDevice::StreamsChanged()
{
    {
        std::lock_guard<std::mutex> guard(m_autoMutex);
        m_autoStreams = !m_running.empty();
    }
    m_autoWake.notify_all();
}

// Call it without m_mutex: the loop takes that mutex on each pass, so joining while holding it
// could wait forever. Harmless when no thread runs. Afterwards channel reads no longer fall back
// on the engine.
void SimulatedFuelDevice::StopAutoStream()
{
    {
        std::lock_guard<std::mutex> guard(m_autoMutex);
        m_autoStop = true;
    }
    m_autoWake.notify_all();
    if (m_autoStream.joinable())
        m_autoStream.join();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_followsEngine = false;
}

// Takes the value type from the channel id and the shown value from the code. It touches nothing
// m_mutex guards, so ChannelBytes can call it with the mutex held and the stream loop without.
std::vector<uint8_t> SimulatedFuelDevice::EngineChannelBytes(uint8_t id, uint32_t code, double runTimeS) const
{
    const bool controller = m_model == Model::InjectionController;
    const uint16_t type = GetChannelValueType(id, controller ? KR5Map::kDeviceRLX : KR5Map::kDeviceKR5);
    return EncodeSimulatedValue(type, SimulatedChannelValue(code, GetSimulatedEngineState(), runTimeS),
                                controller ? GetChannelValueFactor(code) : 1.0);
}

// Looks for a value set by SetChannelValue first, then for an engine channel, the latter just
// while the automatic stream is on. The caller holds m_mutex, which is why the list is read
// straight from m_ram or m_flash: Ram() and Flash() would lock it again.
bool SimulatedFuelDevice::ChannelBytes(uint8_t id, std::vector<uint8_t> &raw) const
{
    if (auto it = m_channels.find(id); it != m_channels.end()) {
        raw = it->second;
        return true;
    }
    if (!m_followsEngine)
        return false;
    const bool controller = m_model == Model::InjectionController;
    const uint32_t at = controller ? kControllerChannelList : kTuningChannelList;
    const std::vector<uint8_t> &store = controller ? m_ram : m_flash;
    ChannelList list;
    if (!list.Read(std::span<const uint8_t>(store.data() + at, kChannelListBytes)))
        return false;
    const uint32_t code = list.CodeOfId(id);
    if (!AnswersReadFromEngine(code))
        return false;
    const double runTimeS =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_autoStart).count();
    raw = EngineChannelBytes(id, code, runTimeS);
    // A value type without a live size encodes to nothing and counts as not found, so command 7
    // reports failure instead of an empty success.
    return !raw.empty();
}

void SimulatedFuelDevice::AutoStreamLoop(uint32_t periodMs)
{
    NameThisThread("SimLiveStream");
    std::chrono::steady_clock::time_point start;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        start = m_autoStart;
    }
    uint32_t step = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_autoMutex);
            // No stream running: no period to keep until the host starts one.
            m_autoWake.wait(lock, [this] { return m_autoStop || m_autoStreams; });
            // Wakes early for a stop but not for a newly started stream, whose first frame
            // therefore comes about one period later. The period is a pause between passes, so the
            // work of a pass adds to the spacing of frames.
            if (m_autoWake.wait_for(lock, std::chrono::milliseconds(periodMs), [this] { return m_autoStop; }))
                return;
        }
        // While the device is in its boot loader or unplugged, the loop skips the pass and tries
        // again after the next period.
        if (!m_application->IsPluggedIn())
            continue;
        // The device channel ids each running stream carries: from byte 8 of
        // its record, as many as bits 0-5 of byte 3 count.
        std::vector<std::pair<uint16_t, std::vector<uint8_t>>> streams;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // Copies what is needed under the lock and sends later without it, because
            // SendStreamFrame locks m_mutex itself. A stream with no record, or one of three bytes
            // or fewer, gets no ids and its frames carry the time alone.
            for (uint16_t code : m_running) {
                auto it = m_streamRecords.find(code);
                std::vector<uint8_t> ids;
                if (it != m_streamRecords.end() && it->second.size() > 3) {
                    // With byte 3 at 0x43 the count is 3 and the ids are bytes 8, 9 and 10; if the
                    // record ends after byte 9, two are taken.
                    const size_t channels = it->second[3] & 0x3F;
                    for (size_t i = 0; i < channels && 8 + i < it->second.size(); ++i)
                        ids.push_back(it->second[8 + i]);
                }
                streams.emplace_back(code, std::move(ids));
            }
        }
        const auto nowMs = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        ++step;
        if (streams.empty())
            continue;
        // What the engine does now, coded as the device codes each channel.
        const bool controller = m_model == Model::InjectionController;
        ChannelList list;
        // Read anew on each pass, so a list the host rewrites takes effect with the next frame. No
        // lock is held here, so the locking accessors are the right ones.
        list.Read(controller ? Ram(kControllerChannelList, kChannelListBytes) : Flash(kTuningChannelList, kChannelListBytes));
        for (const auto &[code, ids] : streams) {
            std::vector<uint8_t> values;
            for (uint8_t id : ids) {
                // Values follow one another in id order without separators. An id whose type has
                // no live size adds no bytes, and the values after it move up.
                const std::vector<uint8_t> raw = EngineChannelBytes(id, list.CodeOfId(id), nowMs / 1000.0);
                values.insert(values.end(), raw.begin(), raw.end());
            }
            // The host may have stopped the stream since the copy was made; SendStreamFrame checks
            // again and then sends nothing.
            SendStreamFrame(code, nowMs, values);
        }
    }
}

std::vector<uint16_t> SimulatedFuelDevice::RunningStreams() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return {m_running.begin(), m_running.end()};
}

std::vector<uint8_t> SimulatedFuelDevice::StreamRecord(uint16_t streamCode) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_streamRecords.find(streamCode);
    return it == m_streamRecords.end() ? std::vector<uint8_t>{} : it->second;
}

// A frame is a message whose command is the stream code and whose payload is the device time in
// four bytes, then the values. False means the stream is not running; true says nothing about
// whether an endpoint was plugged in to carry the frame.
bool SimulatedFuelDevice::SendStreamFrame(uint16_t streamCode, uint32_t deviceTimeMs,
                                          const std::vector<uint8_t> &values)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_running.count(streamCode))
            return false;
    }
    ByteWriter w;
    w.U32(deviceTimeMs);
    w.Bytes(values);
    Endpoint &endpoint = m_bootloader->IsPluggedIn() ? *m_bootloader : *m_application;
    endpoint.SendMessage(streamCode, 0, w.Data());
    return true;
}

std::vector<SimulatedFuelDevice::JournalEntry> SimulatedFuelDevice::Journal() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_journal;
}

std::vector<uint16_t> SimulatedFuelDevice::JournalCommands() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<uint16_t> codes;
    for (const JournalEntry &entry : m_journal)
        codes.push_back(entry.Command);
    return codes;
}

void SimulatedFuelDevice::ClearJournal()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_journal.clear();
}

std::vector<std::string> SimulatedFuelDevice::EraseViolations() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_violations;
}

// Each command holds one fault, shared with DropCommand and ReplyWith, so a later call replaces
// the earlier one and a count of 0 clears it. While the fault lasts the command is journaled but
// not executed, so nothing is written and no restart follows.
void SimulatedFuelDevice::FailCommand(uint16_t command, uint8_t status, uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_faults[command] = Fault{Fault::Kind::Status, status, {}, count};
}

void SimulatedFuelDevice::DropCommand(uint16_t command, uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_faults[command] = Fault{Fault::Kind::Drop, 0, {}, count};
}

// The payload is the whole reply; where a command answers with a status byte first, the caller has
// to include it.
void SimulatedFuelDevice::ReplyWith(uint16_t command, const std::vector<uint8_t> &payload, uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_faults[command] = Fault{Fault::Kind::Reply, 0, payload, count};
}

// Unlike FailCommand this leaves flash changed: a 512-byte write stores its first 256 bytes and
// then reports status 1. Writes refused for their range do not use up the count.
void SimulatedFuelDevice::FailProgramHalfway(uint32_t count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_failProgramHalfway = count;
}

void SimulatedFuelDevice::HostMessage(Endpoint &endpoint, const SimulatedHIDDevice::Message &message)
{
    std::vector<uint8_t> reply;
    bool answer = false;
    int transition = 0; // +1 into the boot loader, -1 back to the application
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Journaled before the fault is looked up, so dropped and failed commands appear as well.
        m_journal.push_back(JournalEntry{endpoint.IsBootloader(), message.Command, message.Payload});
        auto fault = m_faults.find(message.Command);
        if (fault != m_faults.end() && fault->second.count > 0) {
            Fault &f = fault->second;
            --f.count;
            if (f.kind == Fault::Kind::Drop)
                return;
            reply = f.kind == Fault::Kind::Status ? std::vector<uint8_t>{f.status} : f.payload;
            answer = true;
        } else {
            answer = Execute(endpoint.IsBootloader(), message, reply, transition);
        }
    }
    // Counted before the reply goes out. A host that has seen the reply may call
    // WaitForTransitions at once and must find the restart pending.
    if (transition != 0) {
        std::lock_guard<std::mutex> guard(m_transitionMutex);
        ++m_transitionsPending;
    }
    // Sent after m_mutex is released, with the request's own command, tag and report id.
    if (answer)
        endpoint.SendMessage(message.Command, message.Tag, reply, message.ReportID);
    if (transition != 0) {
        if (const uint32_t delay = m_transitionStartDelayMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        StartTransition(endpoint, transition > 0);
    }
}

void SimulatedFuelDevice::StartTransition(Endpoint &from, bool toBootloader)
{
    bool automatic;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        automatic = m_autoBootloader;
    }
    std::lock_guard<std::mutex> guard(m_transitionMutex);
    // Lowering the count and storing the thread happen under one lock, so a waiter woken by the
    // notification cannot see zero before the thread is in m_transitions.
    --m_transitionsPending;
    m_transitionAnnounced.notify_all();
    m_transitions.emplace_back([this, &from, toBootloader, automatic] {
        // The reply goes out before the device restarts under its other product.
        from.WaitUntilSent();
        // The old identity leaves the bus before the new one arrives, so the host sees a removal
        // followed by an arrival.
        from.Unplug();
        if (!toBootloader)
            m_application->PlugIn(m_bus);
        else if (automatic)
            m_bootloader->PlugIn(m_bus);
    });
}

// The caller holds m_mutex. Returns the status byte of the reply: 1 for an empty or out-of-range
// write or an injected failure, otherwise 0. Comparing the length with the room left, after the
// address check, avoids an overflowing sum.
uint8_t SimulatedFuelDevice::Program(uint32_t address, const uint8_t *data, uint32_t length)
{
    if (length == 0 || address >= kSectorsEnd || length > kSectorsEnd - address)
        return 1;
    uint32_t n = length;
    bool fail = false;
    if (m_failProgramHalfway > 0) {
        --m_failProgramHalfway;
        n = length / 2;
        fail = true;
    }
    uint32_t notErased = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Bytes not erased are overwritten all the same and the write still succeeds; the count
        // goes into the violation list, for example "program 0x08000: 12 bytes not erased", for
        // EraseViolations to return.
        if (!m_erased[address + i])
            ++notErased;
        m_flash[address + i] = data[i];
        m_erased[address + i] = false;
    }
    if (notErased > 0)
        m_violations.push_back("program " + Hex(address) + ": " + std::to_string(notErased) + " bytes not erased");
    return fail ? 1 : 0;
}

// Runs under m_mutex and returns whether a reply is due; an unknown command gets none. It changes
// transition just for commands 33 and 39 and leaves the restart itself to HostMessage, after the
// reply is sent.
bool SimulatedFuelDevice::Execute(bool inBootloader, const SimulatedHIDDevice::Message &message,
                                  std::vector<uint8_t> &reply, int &transition)
{
    ByteReader in(message.Payload.data(), message.Payload.size());
    // Decided from the command code alone, before any checks, so even a write refused below keeps
    // the next 0x5000 from clearing the errors.
    switch (message.Command) {
    case 4: case 11: case 34: case 35: case 41: case 257:
        m_preparedWithoutWrites = false; // a write between prepare and commit
        break;
    default:
        break;
    }
    switch (message.Command) {
    case 3: { // read memory; bit 31 of a stored device address is ignored
        const uint32_t address = in.U32() & 0x7FFFFFFFu;
        const uint16_t length = in.U16();
        if (!in.Ok() || length == 0 || length > 256 || address >= kRamBytes || length > kRamBytes - address) {
            reply = {1};
            return true;
        }
        reply = {0};
        reply.insert(reply.end(), m_ram.begin() + address, m_ram.begin() + address + length);
        return true;
    }
    case 4: { // write memory
        const uint32_t address = in.U32() & 0x7FFFFFFFu;
        const uint16_t length = in.U16();
        // Unlike the read, a length of 0 is accepted here and writes nothing.
        if (!in.Ok() || length > 256 || !in.Has(length) || address >= kRamBytes || length > kRamBytes - address) {
            reply = {1};
            return true;
        }
        in.Bytes(m_ram.data() + address, length);
        reply = {0};
        return true;
    }
    case 5: // read channels: each id's raw bytes in order
        // The reply has neither status nor markers: an id without a value leaves no bytes, so the
        // host must know each value's size to split it. With no values at all an empty reply is
        // still sent.
        for (uint8_t id : message.Payload) {
            std::vector<uint8_t> raw;
            if (ChannelBytes(id, raw))
                reply.insert(reply.end(), raw.begin(), raw.end());
        }
        return true;
    case 6: { // read flash
        const uint32_t address = in.U32();
        const uint16_t length = in.U16();
        if (!in.Ok() || length == 0 || length > 256 || address >= kFlashBytes || length > kFlashBytes - address) {
            // A refused read keeps the length of a good one: asking for 16 bytes gives status 1
            // and 16 zeros. If the request itself is too short, the status stands alone.
            reply.assign(in.Ok() ? length + 1u : 1u, 0);
            reply[0] = 1;
            return true;
        }
        reply = {0};
        reply.insert(reply.end(), m_flash.begin() + address, m_flash.begin() + address + length);
        return true;
    }
    case 7: { // read one channel behind a status byte
        const uint8_t id = in.U8();
        std::vector<uint8_t> raw;
        if (!in.Ok() || !ChannelBytes(id, raw)) {
            reply = {1};
            return true;
        }
        reply = {0};
        reply.insert(reply.end(), raw.begin(), raw.end());
        return true;
    }
    case 9: // value command: no reply
        return false;
    case 11: { // stream record
        const uint16_t code = in.U16();
        if (!in.Ok()) {
            reply = {1};
            return true;
        }
        // Stored without the leading stream code, so the offsets AutoStreamLoop uses count from
        // the byte after it.
        m_streamRecords[code] = in.Vector(in.Remaining());
        ListStream(code);
        // The controller starts streaming as soon as it has the record; the tuning module waits
        // for command 12.
        if (m_model == Model::InjectionController)
            m_running.insert(code);
        StreamsChanged();
        reply = {0};
        return true;
    }
    case 12:
    case 13: {
        const uint16_t code = in.U16();
        if (!in.Ok()) {
            reply = {1};
            return true;
        }
        // Starting needs no record, and stopping a stream that is not running succeeds too.
        if (message.Command == 12) {
            ListStream(code);
            m_running.insert(code);
        } else {
            m_running.erase(code);
        }
        StreamsChanged();
        reply = {0};
        return true;
    }
    case 15: { // stream list
        ByteWriter w;
        // At most four codes are reported, so the reply is a count byte and up to eight more;
        // later entries of m_listed stay out of it.
        const size_t count = std::min<size_t>(m_listed.size(), 4);
        w.U8(static_cast<uint8_t>(count));
        for (size_t i = 0; i < count; ++i)
            w.U16(m_listed[i]);
        reply = w.Take();
        return true;
    }
    case 33: { // leave the boot loader
        const bool match = message.Payload.size() == 16 && std::equal(m_guid.begin(), m_guid.end(), message.Payload.begin());
        // Needs the matching 16-byte GUID and the boot loader endpoint; the application answers 1
        // even to the right GUID.
        reply = {static_cast<uint8_t>(inBootloader && match ? 0 : 1)};
        if (reply[0] == 0)
            transition = -1;
        return true;
    }
    case 34:
    case 257: { // program flash, firmware page
        const uint32_t address = in.U32();
        const uint16_t length = in.U16();
        // Command 34 takes any length up to 512, command 257 whole pages of 256 or 512. A length
        // of 0 passes here for 34, but Program refuses it.
        const bool sizeOk = message.Command == 34 ? length <= 512 : (length == 256 || length == 512);
        if (!in.Ok() || !sizeOk || !in.Has(length)) {
            reply = {1};
            return true;
        }
        // The data begin after six header bytes, four of address and two of length.
        reply = {Program(address, message.Payload.data() + 6, length)};
        return true;
    }
    case 35: { // erase sector
        const uint8_t sector = in.U8();
        uint32_t start = 0, size = 0;
        if (!in.Ok() || !SectorRange(sector, start, size)) {
            reply = {1};
            return true;
        }
        std::fill_n(m_flash.begin() + start, size, 0xFF);
        std::fill_n(m_erased.begin() + start, size, true);
        reply = {0};
        return true;
    }
    case 39: { // enter the boot loader
        const bool match = message.Payload.size() == 16 && std::equal(m_guid.begin(), m_guid.end(), message.Payload.begin());
        reply = {static_cast<uint8_t>(match ? 0 : 1)};
        // A boot loader given the right GUID answers success but does not restart, as the device
        // is already there.
        if (match && !inBootloader)
            transition = +1;
        return true;
    }
    case 40: { // read device block
        const uint8_t block = in.U8();
        auto it = m_blocks.find(block);
        if (!in.Ok() || it == m_blocks.end()) {
            reply = {1};
            return true;
        }
        // A good reply is 256 bytes with no status in front, whatever length was stored; a failure
        // is a single byte, so the length tells them apart.
        reply = it->second;
        reply.resize(256, 0);
        return true;
    }
    case 41: { // write device block
        const uint8_t block = in.U8();
        if (!in.Ok() || !in.Has(256)) {
            reply = {1};
            return true;
        }
        // Writing block 3 does not change m_guid, which commands 33 and 39 go on comparing.
        m_blocks[block] = in.Vector(256);
        reply = {0};
        return true;
    }
    case 48:
    case 232:
    case 235:
    case 240: {
        auto it = m_records.find(message.Command);
        if (it != m_records.end()) {
            reply = it->second;
        } else {
            // Zeros in the size each command's reply has, 4, 44, 8 or 11 bytes, with no status
            // byte in front.
            const size_t size = message.Command == 48 ? 4 : message.Command == 232 ? 44 : message.Command == 235 ? 8 : 11;
            reply.assign(size, 0);
        }
        return true;
    }
    case 234:
        reply = {0};
        reply.insert(reply.end(), m_deviceInfo.begin(), m_deviceInfo.end());
        return true;
    case 256:
    case 0x5002:
    case 0x5003:
        reply = {0};
        return true;
    case 0x5001:
        m_preparedWithoutWrites = true;
        reply.assign(4, 0);
        return true;
    case 0x5000:
        // A commit with nothing written since the prepare is how the hosts
        // clear the module's errors: the error entries and the count go.
        if (m_preparedWithoutWrites) {
            // The first four bytes of record 232 are kept and the rest zeroed; the minimum keeps
            // the start within a shorter record. The count channel keeps its size and becomes
            // zero.
            auto errors = m_records.find(232);
            if (errors != m_records.end())
                std::fill(errors->second.begin() + std::min<size_t>(4, errors->second.size()), errors->second.end(),
                          uint8_t{0});
            auto count = m_channels.find(kErrorCountChannel);
            if (count != m_channels.end())
                std::fill(count->second.begin(), count->second.end(), uint8_t{0});
        }
        // One prepare serves one commit; a second commit without a new prepare clears nothing.
        m_preparedWithoutWrites = false;
        reply.assign(4, 0);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- storage images

uint8_t SimulatedFuelDevice::PatternByte(uint32_t deviceAddress)
{
    // Bit 31 shifts the pattern, so the same offset differs between the two stores: 0x2000 in
    // flash gives 0x1C and 0x80002000 in RAM gives 0x71. A read from the wrong store or address
    // therefore tends to show up.
    const uint32_t a = deviceAddress & 0x7FFFFFFFu;
    return static_cast<uint8_t>(a * 29 + (a >> 8) * 7 + (deviceAddress >> 31) * 0x55 + 0x3C);
}

std::vector<uint8_t> SimulatedFuelDevice::AtAddress(uint32_t deviceAddress, uint32_t length) const
{
    const uint32_t address = deviceAddress & 0x7FFFFFFFu;
    // Bit 31 of a device address selects RAM: 0x80005100 is RAM offset 0x5100, while 0x5100 is in
    // flash.
    return (deviceAddress & 0x80000000u) ? Ram(address, length) : Flash(address, length);
}

// Overwrites whatever is there, so the installers fill a record first and then set its meaningful
// bytes on top.
void SimulatedFuelDevice::FillPattern(uint32_t deviceAddress, uint32_t length)
{
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i)
        bytes[i] = PatternByte(deviceAddress + i);
    if (deviceAddress & 0x80000000u)
        SetRam(deviceAddress & 0x7FFFFFFFu, bytes);
    else
        SetFlash(deviceAddress, bytes);
}

void SimulatedFuelDevice::PutWords(uint32_t deviceAddress, const std::vector<uint32_t> &words)
{
    ByteWriter w;
    for (uint32_t word : words)
        w.U32(word);
    if (deviceAddress & 0x80000000u)
        SetRam(deviceAddress & 0x7FFFFFFFu, w.Data());
    else
        SetFlash(deviceAddress, w.Data());
}

void SimulatedFuelDevice::InstallStorageImage(uint32_t controllerLayout)
{
    if (m_model == Model::InjectionController)
        InstallControllerImage(controllerLayout);
    else
        InstallTuningModuleImage();
}

void SimulatedFuelDevice::InstallControllerImage(uint32_t layout)
{
    constexpr uint32_t d = 0x1000;
    std::vector<uint32_t> directory(10, 0);
    directory[0] = layout;
    uint32_t streams = 0;
    if (layout >= 40) {
        // The ten words end at d + 40, and each record begins where the one before ends: 28 bytes
        // at d + 48 lead to d + 76, three slots of 20 to d + 136, and so on to the streams at d +
        // 281. A changed record size moves every address after it.
        directory = {layout, d + 40, d + 48, d + 76, d + 136, d + 144, d + 168, d + 188, d + 234, d + 276};
        streams = d + 281;
    } else {
        // Earlier layouts have one 20-byte slot, which moves the later records down. Below layout
        // 32 the 46-byte record is absent and its address is 0, but the streams stay at d + 194.
        directory = {layout, d + 40, d + 48, d + 76, d + 96, d + 104, d + 128, layout >= 32 ? d + 148 : 0, 0, 0};
        streams = d + 194;
    }
    PutWords(d, directory);
    PutWords(directory[1], {2, 0x2000});
    FillPattern(0x2000, 2 * 16);
    FillPattern(directory[2], 28);
    if (layout >= 40) {
        for (uint32_t slot = 0; slot < 3; ++slot) {
            const uint32_t at = directory[2] + 28 + 20 * slot;
            FillPattern(at, 20);
            // Numbers the slots 1 to 3 in the low four bits and keeps the pattern in the high
            // four: the first slot, at 0x104C, has pattern 0x48 and ends up as 0x41.
            SetFlash(at, {static_cast<uint8_t>((PatternByte(at) & 0xF0) | (slot + 1))});
        }
    } else {
        FillPattern(directory[3], 20);
    }
    PutWords(directory[4], {3, streams});
    FillPattern(streams, 4 * 263);
    FillPattern(directory[5], 24);
    FillPattern(directory[6], 20);
    if (layout >= 32) {
        FillPattern(directory[7], 46);
        // Puts the record's own size in its first word, so it has to come after the pattern.
        PutWords(directory[7], {46});
    }
    if (layout >= 40) {
        FillPattern(directory[8], 42);
        FillPattern(directory[9], 5);
    }
    FillPattern(0x80005100, 768);
    ByteWriter list;
    list.U32(3);
    for (auto [id, code] : {std::pair<uint16_t, uint32_t>{58, 1}, {62, 2}, {52, 0x80000009}}) {
        list.U16(id);
        list.U32(code);
    }
    SetRam(0x5400, list.Data());
    FillPattern(0x7000, 32);

    std::vector<uint8_t> identity(256);
    for (uint32_t i = 0; i < 256; ++i)
        identity[i] = PatternByte(0x40000000u + i);
    std::vector<uint8_t> guidBlock(256, 0);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The GUID takes the first 16 bytes, pattern the next 37, and the rest of the block stays
        // zero.
        std::copy(m_guid.begin(), m_guid.end(), guidBlock.begin());
        for (uint32_t i = 16; i < 53; ++i)
            guidBlock[i] = PatternByte(0x40000100u + i);
        m_blocks[2] = identity;
        m_blocks[3] = guidBlock;
        m_records[48] = {2, 10, 0x05, 0x01};
        // Offset 20 of the device info carries the directory's address, and command 234 hands it
        // to the host.
        PutU32LE(m_deviceInfo, 20, d);
    }
}

void SimulatedFuelDevice::InstallTuningModuleImage()
{
    constexpr uint32_t kMem = 0x80000000u;
    // The root table in RAM: word 1 points at the map directory, word 3 at the configuration
    // table, words 4 and 5 at the two position tables filled below.
    PutWords(kMem | 0x100, {0, 0x4000, 0, kMem | 0x200, 0x5000, 0x5010});
    PutWords(0x4000, {2, 0x4100});
    FillPattern(0x4100, 2 * 16);

    std::vector<uint32_t> config(17, 0);
    static constexpr uint32_t kSizes[17] = {0, 48, 52, 95, 14, 50, 50, 9, 15, 71, 41, 70, 23, 745, 42, 16, 25};
    for (uint32_t n = 1; n < 17; ++n) {
        // Record 8, for example, lies at RAM 0x3000. The spacing of 0x400 holds the largest
        // record, 745 bytes, so none overlaps the next; entry 0 of the table stays 0.
        config[n] = kMem | (0x1000 + 0x400 * n);
        FillPattern(config[n], kSizes[n]);
    }
    PutWords(kMem | 0x200, config);

    static constexpr uint32_t kOptionSizes[9] = {0, 0, 9, 35, 18, 45, 41, 10, 46};
    std::vector<uint32_t> options;
    for (uint32_t n = 2; n <= 8; ++n) {
        // Option 2 lands at RAM 0x6100 and option 8 at 0x6400. These do not collide with the flash
        // writes to 0x6000 and 0x6100 below, which go to the other store.
        options.push_back(kMem | (0x6000 + 0x80 * n));
        FillPattern(options.back(), kOptionSizes[n]);
    }
    // Seven addresses fill bytes 8 to 35 of configuration record 1. This and the byte at offset 4
    // must follow the pattern fill above, which would overwrite them.
    PutWords(config[1] + 8, options);
    SetRam((config[1] & 0x7FFFFFFFu) + 4, {0x71});

    PutWords(0x5000, {0, 0x5400, 0x5500, 0x5600});
    PutWords(0x5010, {0, 0x5100, 0x5200, 0x5300});
    const std::pair<uint32_t, uint32_t> positions[] = {{0x5100, 23}, {0x5200, 64}, {0x5300, 37},
                                                       {0x5400, 24}, {0x5500, 104}, {0x5600, 91}};
    for (auto [address, size] : positions)
        FillPattern(address, size);

    FillPattern(0x20000, 32);
    ByteWriter list;
    list.U32(3);
    for (auto [id, code] : {std::pair<uint16_t, uint32_t>{1, 0xF00001}, {2, 0xF00002}, {3, 0x80F00003}}) {
        list.U16(id);
        list.U32(code);
    }
    SetFlash(0x20100, list.Data());
    FillPattern(0x6000, 256);
    FillPattern(0x6100, 53);
    std::array<uint8_t, 16> guid;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        guid = m_guid;
    }
    // Written over the first 16 of the 53 pattern bytes, so it must come after them. The GUID was
    // copied out first because SetFlash takes the same mutex.
    SetFlash(0x6100, std::vector<uint8_t>(guid.begin(), guid.end()));
    FillPattern(kMem | 0x7800, 768);
    FillPattern(kMem | 0x7700, 256);

    // Locked only now, after the last helper that locks m_mutex itself.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_records[235] = {0x1A, 0x02, 0x00, 0x0F, 0x01, 0x02, 0x03, 0x04};
    m_records[240] = {2, 4, 6, 0x01, 0x02, 0, 0, 1, 2, 0, 0};
    PutU32LE(m_deviceInfo, 20, kMem | 0x100);
    PutU32LE(m_deviceInfo, 8, 23);
}
