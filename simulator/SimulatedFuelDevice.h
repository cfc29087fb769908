#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid/SimulatedHidBus.h"
#include "simulator/SimulatedHIDDevice.h"

// The device side of a fuel device on the simulated HID bus, in either model:
// the fuel-injection controller (product 0x0500, its boot loader 0x0501) or
// the fuel-tuning module (0x0502, boot loader 0x0503). It keeps a 512 KB
// flash with the real sector table and erase-before-write rule, a RAM, the
// records the commands read, and the running streams. The boot loader is a
// second USB product: when the application accepts the request to enter it,
// the application leaves the bus and the boot loader arrives; leaving the
// boot loader brings the application back.
//
// Every command it receives is journalled so that tests can check the exact
// sequence. Per-command fault switches break single commands the ways real
// hardware does; the transport-level switches of SimulatedHIDDevice are
// reachable through Application() and Bootloader().
class SimulatedFuelDevice {
public:
    enum class Model { InjectionController, TuningModule };

    static constexpr uint32_t kFlashBytes = 0x80000;
    static constexpr uint32_t kSectorsEnd = 0x7D000;
    static constexpr uint32_t kRamBytes = 0x10000;
    static constexpr uint16_t kReportBytes = 64;

    struct JournalEntry {
        bool InBootloader = false;
        uint16_t Command = 0;
        std::vector<uint8_t> Payload;
    };

    explicit SimulatedFuelDevice(Model model, SimulatedHidBus &bus = SimulatedHidBus::Global());
    ~SimulatedFuelDevice();
    SimulatedFuelDevice(const SimulatedFuelDevice &) = delete;
    SimulatedFuelDevice &operator=(const SimulatedFuelDevice &) = delete;

    // Plugs the application in (the boot loader leaves); false when it is already in.
    bool PlugIn();
    // Pulls both products off the bus.
    void Unplug();
    // The boot loader on or off the bus by hand (the application leaves when
    // it arrives).
    bool PlugInBootloader();
    void UnplugBootloader();

    // When set (the default) an accepted request to enter the boot loader
    // makes the boot loader arrive at once; when cleared the application only
    // leaves and the test brings the boot loader with PlugInBootloader.
    void SetAutoBootloaderArrival(bool automatic);
    // Fault switch: the restart that follows a reply starts this much later
    // (the device's own thread is slow to get going).
    void SetTransitionStartDelay(uint32_t ms);
    // Waits until a switch between application and boot loader has finished,
    // also one whose reply has gone out and that has not started yet.
    void WaitForTransitions();

    std::string ApplicationPath() const;
    std::string BootloaderPath() const;
    bool IsApplicationPresent() const;
    bool IsBootloaderPresent() const;
    uint16_t ApplicationProductID() const;
    uint16_t BootloaderProductID() const;

    SimulatedHIDDevice &Application();
    SimulatedHIDDevice &Bootloader();

    // ---- contents
    std::vector<uint8_t> Flash(uint32_t address, uint32_t length) const;
    // Puts bytes into flash as if programmed (they are no longer erased).
    void SetFlash(uint32_t address, const std::vector<uint8_t> &bytes);
    std::vector<uint8_t> Ram(uint32_t address, uint32_t length) const;
    void SetRam(uint32_t address, const std::vector<uint8_t> &bytes);
    // The 16-byte identifier checked by the boot-loader requests; also kept
    // where the model stores its GUID block (tuning module: flash 0x6100,
    // controller: device block 3).
    void SetGUID(const std::array<uint8_t, 16> &guid);
    // The 32-byte device information record (command 234).
    void SetDeviceInfo(const std::vector<uint8_t> &record);
    // Its firmware build number (bytes 8 to 11).
    void SetFirmwareBuild(uint32_t build);
    void SetDeviceBlock(uint8_t block, const std::vector<uint8_t> &bytes);
    std::vector<uint8_t> DeviceBlock(uint8_t block) const;
    // Fixed replies of the record commands (48, 232, 235, 240). A commit
    // (0x5000) right after a prepare (0x5001), with no write between, clears
    // the entries of the error record (232) and the error count channel (195).
    void SetRecord(uint16_t command, const std::vector<uint8_t> &bytes);
    // Raw bytes of a device channel for commands 5 and 7. While the auto
    // stream runs, a throttle channel of the device's channel list that was
    // not given bytes here reads the simulated engine's throttle now, coded
    // as the streams code it, so a read and a streamed frame agree.
    void SetChannelValue(uint8_t id, const std::vector<uint8_t> &raw);

    // ---- storage images
    //
    // Lays out the storage a device of the model keeps, every record filled
    // with PatternByte of its addresses:
    // - controller: the configuration directory at flash 0x1000 (the device
    //   information record points to it) with the given layout number; from
    //   layout 40 on the records at the layout-40 offsets (map directory +40,
    //   fuel +48, boost slots +76/+96/+116, stream table +136, crank +144,
    //   clamp +168, closed-loop trim +188, auxiliary +234, transform +276,
    //   stream records +281); before it one boost configuration (+76), the
    //   stream table at +96, crank +104, clamp +128, closed-loop trim +148
    //   (from layout 32 on; word 0 before), stream records +194; the stream
    //   table counts 3; map directory: 2 tables, headers at flash 0x2000;
    //   notes at RAM 0x5100, channel list at RAM 0x5400 (3 entries),
    //   information block at flash 0x7000, device blocks 2 (identity) and 3
    //   (GUID block), firmware version 2.10.261 (command 48).
    // - tuning module: the 24-byte directory at RAM 0x100 (device address
    //   0x80000100): map directory at flash 0x4000 (2 tables, headers at
    //   0x4100), configuration table at RAM 0x200, position table B at flash
    //   0x5000 (records 0x5400, 0x5500, 0x5600) and A at 0x5010 (records
    //   0x5100, 0x5200, 0x5300); configuration record n at RAM 0x1000 +
    //   0x400 n; option record (record 1) with enable byte 0x71 and option
    //   record n at RAM 0x6000 + 0x80 n; information block at flash 0x20000,
    //   channel list at flash 0x20100 (3 entries), identity block at flash
    //   0x6000, GUID block at 0x6100, notes at RAM 0x7800, the cleared block
    //   at RAM 0x7700 (not zero), version record 1A 02 00 0F 01 02 03 04,
    //   device record with kinds 1 and 2, firmware build 23.
    // Table and record addresses of memory carry bit 31, as the devices
    // store them. Call SetGUID first: the GUID block starts with it.
    void InstallStorageImage(uint32_t controllerLayout = 40);
    // The fill byte of the images at a device address.
    static uint8_t PatternByte(uint32_t deviceAddress);
    // Bytes at a device address: bit 31 set reads the RAM, clear the flash.
    std::vector<uint8_t> AtAddress(uint32_t deviceAddress, uint32_t length) const;

    // ---- streams
    // The device lists its configured streams (command 15) whether or not
    // they run: a stream is listed once it is started or given a record, and
    // stopping it leaves it listed. The controller runs a stream as soon as
    // it has a record; the tuning module only once it is started.
    void SetListedStreams(const std::vector<uint16_t> &codes);
    std::vector<uint16_t> RunningStreams() const;
    std::vector<uint8_t> StreamRecord(uint16_t streamCode) const;
    // Sends one frame (time stamp, then values) under a running stream's code;
    // false when the stream is not running.
    bool SendStreamFrame(uint16_t streamCode, uint32_t deviceTimeMs, const std::vector<uint8_t> &values);
    // Sends a frame of changing values for every running stream each period,
    // timed by the device's own millisecond counter, until stopped (for
    // running the program without hardware; tests send frames themselves).
    void StartAutoStream(uint32_t periodMs);
    void StopAutoStream();

    // ---- what happened
    std::vector<JournalEntry> Journal() const;
    // The command codes of the journal, in order.
    std::vector<uint16_t> JournalCommands() const;
    void ClearJournal();
    // Each programmed byte that was not erased, as "address" texts in hexadecimal.
    std::vector<std::string> EraseViolations() const;

    // ---- per-command fault switches, each for the next `count` commands of that code
    // Answers with the status byte (a one-byte reply) and does nothing.
    void FailCommand(uint16_t command, uint8_t status, uint32_t count = 1);
    // Gives no reply at all.
    void DropCommand(uint16_t command, uint32_t count = 1);
    // Answers with exactly these bytes and does nothing else.
    void ReplyWith(uint16_t command, const std::vector<uint8_t> &payload, uint32_t count = 1);
    // Programming (34 or 257) writes the first half of the chunk, then fails with status 1.
    void FailProgramHalfway(uint32_t count = 1);

private:
    class Endpoint;
    struct Fault {
        enum class Kind { Status, Drop, Reply } kind = Kind::Status;
        uint8_t status = 0;
        std::vector<uint8_t> payload;
        uint32_t count = 0;
    };

    void HostMessage(Endpoint &endpoint, const SimulatedHIDDevice::Message &message);
    // Runs the command on the device state (m_mutex held); answers the reply,
    // or false for none.
    bool Execute(bool inBootloader, const SimulatedHIDDevice::Message &message, std::vector<uint8_t> &reply,
                 int &transition);
    uint8_t Program(uint32_t address, const uint8_t *data, uint32_t length);
    void StartTransition(Endpoint &from, bool toBootloader);
    // Image helpers (m_mutex not held).
    void FillPattern(uint32_t deviceAddress, uint32_t length);
    void PutWords(uint32_t deviceAddress, const std::vector<uint32_t> &words);
    void InstallControllerImage(uint32_t layout);
    void InstallTuningModuleImage();

    const Model m_model;
    SimulatedHidBus &m_bus;
    std::unique_ptr<Endpoint> m_application;
    std::unique_ptr<Endpoint> m_bootloader;

    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_flash;
    std::vector<bool> m_erased;
    std::vector<uint8_t> m_ram;
    std::array<uint8_t, 16> m_guid{};
    std::vector<uint8_t> m_deviceInfo;
    std::map<uint8_t, std::vector<uint8_t>> m_blocks;
    std::map<uint16_t, std::vector<uint8_t>> m_records;
    std::map<uint8_t, std::vector<uint8_t>> m_channels;
    std::map<uint16_t, std::vector<uint8_t>> m_streamRecords;
    std::set<uint16_t> m_running;
    std::vector<uint16_t> m_listed;
    std::vector<JournalEntry> m_journal;
    std::vector<std::string> m_violations;
    std::map<uint16_t, Fault> m_faults;
    uint32_t m_failProgramHalfway = 0;
    bool m_autoBootloader = true;
    // A prepare (0x5001) with no write after it: the next commit clears the
    // error record (232) and the active error count (channel 195).
    bool m_preparedWithoutWrites = false;
    static constexpr uint8_t kErrorCountChannel = 195;

    void AutoStreamLoop(uint32_t periodMs);
    // Tells the auto stream whether a stream runs; m_mutex held.
    void StreamsChanged();
    void ListStream(uint16_t code); // m_mutex held
    // The raw bytes of a channel read (commands 5 and 7): the bytes given
    // with SetChannelValue, else, while the auto stream runs, the engine's
    // value of a throttle channel; false when the channel has neither.
    // m_mutex held.
    bool ChannelBytes(uint8_t id, std::vector<uint8_t> &raw) const;
    // The engine's value of a channel code as the device codes it.
    std::vector<uint8_t> EngineChannelBytes(uint8_t id, uint32_t code, double runTimeS) const;
    std::thread m_autoStream;
    std::mutex m_autoMutex;
    std::condition_variable m_autoWake;
    bool m_autoStop = false;
    // A stream runs (m_autoMutex; follows m_running).
    bool m_autoStreams = false;
    // Set while the auto stream runs (m_mutex).
    bool m_followsEngine = false;
    std::chrono::steady_clock::time_point m_autoStart{};

    std::mutex m_transitionMutex;
    std::condition_variable m_transitionAnnounced;
    std::vector<std::thread> m_transitions;
    // Restarts decided but not yet started: counted before the reply goes
    // out, so that a host woken by the reply waits for them too.
    int m_transitionsPending = 0;
    std::atomic<uint32_t> m_transitionStartDelayMs{0};
};
