// A container of any of the five kinds opened as the program opens it
// (map, firmware, configuration dump, settings, binary run file), every
// accessor of its kind read, then saved and loaded again. A binary run is
// also opened in one pass into channels, as the main window opens it, on one
// thread and on several: the same answer as Load, channels that read back. A
// settings file is also salvaged as a damaged one is.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ChannelID.h"
#include "core/GenericChannel.h"
#include "core/GraphSettings.h"
#include "core/KVUser.h"
#include "documents/KVFileHXRSettings.h"
#include "documents/KVFileKR5Firmware.h"
#include "documents/KVFileKR5Map.h"
#include "documents/KVFileRLXConfigDump.h"
#include "documents/KVFileRunFile8.h"
#include "fuzz/ChannelUse.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Volatile, so each store has to be made and the compiler can't drop the result it carries as
// unused. The value itself is never checked.
volatile uint64_t g_sink;
volatile double g_value;

// Reads a map through its accessors and ignores their return codes: a missing or malformed section
// is an ordinary outcome here, and only a crash, a hang or a sanitizer report counts. It runs on
// the file first loaded and again on the saved copy.
void UseMap(KVFileKR5Map &f)
{
    uint32_t u = 0;
    uint16_t s = 0;
    uint8_t b = 0;
    f.GetFormatCode(u);
    f.GetDeviceInfoCode(s);
    f.GetMapKind(b);
    // The counts start at zero, so a getter that fails without writing leaves its loop below with
    // nothing to do.
    uint32_t tables = 0, axes = 0, data = 0;
    f.GetTableCount(tables);
    f.GetAxisCount(axes);
    f.GetDataCount(data);
    g_sink = f.IsMapFile();
    std::array<uint8_t, KVFileKR5Map::kTableHeaderSize> header{};
    // The count comes from the input and may be far larger than the tables present. The cap bounds
    // the work and keeps the index within 16 bits: a count of 70000 gives 300 calls, for 0 to 299.
    // Indexes with no table behind them are asked for on purpose.
    for (uint32_t i = 0; i < std::min<uint32_t>(tables, 300); ++i)
        f.GetTableHeader(header, static_cast<uint16_t>(i));
    // Held on the heap to keep the fuzz target's stack small; make_unique also zeroes the array.
    auto axis = std::make_unique<std::array<uint8_t, KVFileKR5Map::kAxisSize>>();
    for (uint32_t i = 0; i < std::min<uint32_t>(axes, 300); ++i)
        f.GetAxis(*axis, static_cast<uint16_t>(i));
    auto block = std::make_unique<std::array<uint8_t, KVFileKR5Map::kTableDataSize>>();
    for (uint32_t i = 0; i < std::min<uint32_t>(data, 64); ++i)
        f.GetTableData(*block, static_cast<uint16_t>(i));
    std::string text;
    f.GetMapText(text);
    std::vector<uint8_t> entries;
    f.GetChannelList(entries);
    KVFileKR5Map::TuneBlock13 t13;
    KVFileKR5Map::TuneBlock14 t14;
    KVFileKR5Map::TuneBlock15 t15;
    KVFileKR5Map::TuneBlock16 t16;
    KVFileKR5Map::TuneBlock17 t17;
    KVFileKR5Map::TuneBlock18 t18;
    KVFileKR5Map::TuneBlock19 t19;
    KVFileKR5Map::TuneBlock72 t72;
    KVFileKR5Map::TuneBlock73 t73;
    f.GetTuneBlock13(t13);
    f.GetTuneBlock14(t14);
    f.GetTuneBlock15(t15);
    f.GetTuneBlock16(t16);
    f.GetTuneBlock17(t17);
    f.GetTuneBlock18(t18);
    f.GetTuneBlock19(t19);
    f.GetTuneBlock72(t72);
    f.GetTuneBlock73(t73);
    // Asked for index 0 whether or not the data count above was zero.
    f.GetStoredLength(KVFileKR5Map::kSecTableData, 0, u);
}

// Reads the firmware's fields, then its image twice: into a buffer of the size the file gives, and
// into one of a fixed size.
void UseFirmware(KVFileKR5Firmware &f)
{
    uint32_t level = 0, size = 0;
    bool flag = false;
    f.GetCompatLevel(level);
    f.GetUpdateFlag(flag);
    g_sink = static_cast<int>(f.DecideLevel(1));
    // The size is the file's own claim, so it is limited to 64 MiB (64 << 20 = 67108864 bytes)
    // before anything is allocated. Without the limit a few input bytes could ask for up to 4 GiB
    // and end the run out of memory.
    if (f.GetImageSize(size) == 0 && size <= (64u << 20)) {
        std::vector<uint8_t> image(size);
        f.GetImage(image);
    }
    // Sixteen bytes whatever size the file gives, so GetImage also meets a buffer that doesn't
    // match the image. This runs even when the size could not be read or was over the limit.
    std::vector<uint8_t> small(16);
    f.GetImage(small);
}

void UseConfigDump(KVFileRLXConfigDump &f)
{
    auto page = std::make_unique<std::array<uint8_t, KVFileRLXConfigDump::kPageImageSize>>();
    auto memory = std::make_unique<std::array<uint8_t, KVFileRLXConfigDump::kMemoryImageSize>>();
    auto config = std::make_unique<std::array<uint8_t, KVFileRLXConfigDump::kConfigImageSize>>();
    f.GetPageImage(*page);
    f.GetMemoryImage(*memory);
    f.GetConfigImage(*config);
}

// Serves loaded, reloaded and salvaged settings alike, so it can't assume that any section is
// present; return codes are ignored for that reason.
void UseSettings(KVFileHXRSettings &f)
{
    uint32_t u = 0, graphs = 0, channels = 0;
    uint8_t b = 0;
    uint16_t s = 0;
    f.GetFormatCode(u);
    f.GetGraphCount(graphs);
    f.GetSavedChannelCount(channels);
    f.GetUnitGroupCount(b);
    g_sink = f.IsSettingsFile();
    KVUser user;
    f.ReadUser(user);
    // One object takes every graph in turn and then the defaults, so each read lands on what the
    // previous one left, not on a fresh object.
    GraphSettings graph;
    for (uint32_t i = 0; i < std::min<uint32_t>(graphs, 64); ++i)
        f.GetGraphSettings(static_cast<uint16_t>(i), graph);
    f.GetDefaultGraphSettings(graph);
    ChannelID id;
    for (uint32_t i = 0; i < std::min<uint32_t>(channels, 512); ++i)
        f.GetSavedChannel(static_cast<uint16_t>(i), id);
    std::string text;
    f.GetRunPath1(text);
    f.GetRunPath2(text);
    f.GetRunPath3(text);
    f.GetRunPath4(text);
    f.GetLastRunFolder(text);
    f.GetRunWorkspace(text);
    f.GetRunBaseFolder(text);
    f.GetLoadWorkspace(b);
    f.GetShowGraph(b);
    f.GetShowLogInfo(b);
    f.GetLanguageId(s);
    // Always 32 groups, not the count read above, so groups past the file's own number are asked
    // for as well.
    for (uint16_t g = 0; g < 32; ++g)
        f.GetUnitChoice(g, u);
    std::array<uint32_t, 4> values{};
    f.GetCoreValues(values);
    f.GetPlugFires(s);
    float tire = 0;
    f.GetTireSpeed(tire);
    f.GetLogResolution(b);
    f.GetMaxPreviewRuns(b);
    f.GetCorrectionStandard(s);
}

void UseRunFile(KVFileRunFile8 &f)
{
    uint32_t version = 0, channels = 0;
    uint16_t modules = 0;
    f.GetVersion(version);
    g_sink = f.IsValidVersion();
    double start = 0, stop = 0;
    f.GetLogTimes(start, stop);
    f.GetChannelCount(channels);
    f.GetModuleCount(modules);
    std::string text;
    f.GetTitle(text);
    f.GetNotes(text);
    // A fresh channel for each index, and it is used only when ReadChannel answers 0, the code for
    // success.
    for (uint32_t i = 0; i < std::min<uint32_t>(channels, 256); ++i) {
        GenericChannel channel;
        if (f.ReadChannel(static_cast<uint16_t>(i), channel) == 0)
            g_value = fuzz::UseChannel(channel);
    }
    // One scratch buffer for every record kind below. The fixed-size spans are built from its bare
    // pointer, which carries no length, so each record size constant must stay within these 1024
    // bytes; enlarge the buffer if a record outgrows it.
    std::array<uint8_t, 1024> record{};
    std::vector<uint8_t> raw(4096);
    // Each module index is asked for every kind of record, whatever kind the module is, so the
    // mismatched requests are exercised too.
    for (uint16_t m = 0; m < std::min<uint16_t>(modules, 32); ++m) {
        f.GetModuleInfo(m, std::span<uint8_t, KVFileRunFile8::kDeviceFileHeaderSize>(record.data(), KVFileRunFile8::kDeviceFileHeaderSize));
        f.GetKind11Record(m, std::span<uint8_t, KVFileRunFile8::kKind11RecordSize>(record.data(), KVFileRunFile8::kKind11RecordSize));
        f.GetAirfuelRecord(m, std::span<uint8_t, KVFileRunFile8::kAirfuelRecordSize>(record.data(), KVFileRunFile8::kAirfuelRecordSize));
        f.GetAtmoRecord(m, std::span<uint8_t, KVFileRunFile8::kAtmoRecordSize>(record.data(), KVFileRunFile8::kAtmoRecordSize));
        f.GetComRecord(m, std::span<uint8_t, KVFileRunFile8::kComRecordSize>(record.data(), KVFileRunFile8::kComRecordSize));
        f.GetKind7Record(m, std::span<uint8_t, KVFileRunFile8::kKind7RecordSize>(record.data(), KVFileRunFile8::kKind7RecordSize));
        f.GetDrumRecord(m, std::span<uint8_t, KVFileRunFile8::kDrumRecordSize>(record.data(), KVFileRunFile8::kDrumRecordSize));
        f.GetPendantRecord(m, std::span<uint8_t, KVFileRunFile8::kPendantRecordSize>(record.data(), KVFileRunFile8::kPendantRecordSize));
        f.GetRPMRecord(m, std::span<uint8_t, KVFileRunFile8::kRPMRecordSize>(record.data(), KVFileRunFile8::kRPMRecordSize));
        // Shared by the three raw loops below, each of which runs only if its own count was read.
        // Being 8 bits wide, it limits each loop to 255 blocks.
        uint8_t count = 0;
        if (f.GetAirfuelRawCount(m, count) == 0)
            for (uint8_t i = 0; i < count; ++i) {
                f.GetAirfuelRawInfo(m, i, std::span<uint8_t, KVFileRunFile8::kAirfuelRawInfoSize>(record.data(), KVFileRunFile8::kAirfuelRawInfoSize));
                f.GetAirfuelRawData(m, i, raw);
            }
        if (f.GetDrumRawCount(m, count) == 0)
            for (uint8_t i = 0; i < count; ++i) {
                f.GetDrumRawInfo(m, i, std::span<uint8_t, KVFileRunFile8::kDrumRawInfoSize>(record.data(), KVFileRunFile8::kDrumRawInfoSize));
                f.GetDrumRawData(m, i, raw);
            }
        if (f.GetRPMRawCount(m, count) == 0)
            for (uint8_t i = 0; i < count; ++i) {
                f.GetRPMRawInfo(m, i, std::span<uint8_t, KVFileRunFile8::kRPMRawInfoSize>(record.data(), KVFileRunFile8::kRPMRawInfoSize));
                f.GetRPMRawData(m, i, raw);
            }
    }
}

// Load, use, save, load again, use again. A file that doesn't load, or a save that is refused,
// ends the check quietly; once a save answers 0, the copy must load and have as many sections as
// the first. Contents are not compared, only the section count.
template <typename File, typename Use>
void OpenUseSaveReload(const std::vector<uint8_t> &bytes, Use use)
{
    const auto path = fuzz::ScratchFile("container");
    fuzz::WriteFile(path, bytes);
    File file;
    file.FileName = path;
    if (file.Load() != 0)
        return;
    g_sink = file.GetKind() + file.GetFormatVersion() + file.GetChecksum() + file.SectionCount();
    std::array<uint8_t, KVFileBase::kWriteTimeSize> stamp{};
    file.ReadWriteTime(stamp);
    // Used before the save, so what is written is a file whose accessors have already run.
    use(file);

    const auto saved = fuzz::ScratchFile("container-saved");
    if (file.Save(saved) != 0)
        return;
    File again;
    again.FileName = saved;
    fuzz::Require(again.Load() == 0, "a saved container does not load");
    fuzz::Require(again.SectionCount() == file.SectionCount(), "a saved container lost sections");
    use(again);
}

// What a damaged settings file still gives, as the core takes it when the
// file does not load whole: a settings file that saves and loads again.
void SalvageSettings(const uint8_t *data, size_t size)
{
    // The bytes are written as the fuzzer gave them, without the trailer that the ordinary load
    // receives.
    const auto path = fuzz::ScratchFile("container-damaged");
    fuzz::WriteFile(path, std::vector<uint8_t>(data, data + size));
    KVFileHXRSettings salvaged;
    salvaged.FileName = path;
    // The answer is only kept, not judged: whatever was recovered, even nothing, the result must
    // still count as a settings file.
    g_sink = salvaged.Salvage();
    fuzz::Require(salvaged.IsSettingsFile(), "a salvage is no settings file");
    UseSettings(salvaged);
    const auto saved = fuzz::ScratchFile("container-salvaged");
    if (salvaged.Save(saved) != 0)
        return;
    KVFileHXRSettings again;
    again.FileName = saved;
    fuzz::Require(again.Load() == 0 && again.IsSettingsFile(), "a saved salvage does not load");
    fuzz::Require(again.SectionCount() == salvaged.SectionCount(), "a saved salvage lost sections");
}

// Load's answer is the reference, whether success or an error code: both forms of LoadChannels
// must return the same one with 1 worker thread and with 3.
void LoadChannelsAsTheMainWindow(const std::vector<uint8_t> &bytes)
{
    const auto path = fuzz::ScratchFile("container-channels");
    fuzz::WriteFile(path, bytes);
    KVFileRunFile8 reference;
    reference.FileName = path;
    const uint16_t expected = reference.Load();
    for (unsigned threads : {1u, 3u}) {
        KVFileBase::SetWorkerThreads(threads);
        KVFileRunFile8 file;
        file.FileName = path;
        std::vector<std::unique_ptr<GenericChannel>> channels;
        fuzz::Require(file.LoadChannels(channels) == expected, "a one-pass open answers otherwise than Load");
        // Walked even when the open answered an error. Entries may be null and are skipped.
        for (const auto &channel : channels)
            if (channel)
                g_value = fuzz::UseChannel(*channel);
        // As the main window opens a run: the samples in rows of their own.
        KVFileRunFile8 rowsToo;
        rowsToo.FileName = path;
        std::vector<std::unique_ptr<GenericChannel>> fields;
        std::vector<std::vector<GenericSample>> rows;
        fuzz::Require(rowsToo.LoadChannels(fields, rows) == expected, "an open into rows answers otherwise than Load");
        // Rows and channels are paired by index, so the two lists must be equally long, after a
        // failed open too.
        fuzz::Require(rows.size() == fields.size(), "an open into rows gives rows and channels apart");
        // Summing touches every sample, so a row that refers to bad memory shows up here.
        double sum = 0.0;
        for (const std::vector<GenericSample> &row : rows)
            for (const GenericSample &s : row)
                sum += s.value;
        g_value = sum;
    }
    // The thread count belongs to the class, not to one file, and the fuzzer runs many inputs in
    // one process. Without this the next input would start with the 3 left by the loop.
    KVFileBase::SetWorkerThreads(0);
}

} // namespace

// Called by the fuzzer once per input; it picks one reader and runs that kind's checks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input must hold at least the four bytes of the kind word; this also makes reading
    // data[0] below valid.
    if (size < 4)
        return 0;
    const std::vector<uint8_t> bytes = fuzz::WithContainerTrailer(data, size);
    // The kind word picks the reader, as the file's extension does for a user.
    switch (data[0] % 5) {
    // Only the first byte counts, modulo 5: 1 and 6 both open as a map, 0 and 5 as a run file. A
    // reader therefore also meets files whose kind word is not its own.
    case 1: OpenUseSaveReload<KVFileKR5Map>(bytes, UseMap); break;
    case 2: OpenUseSaveReload<KVFileKR5Firmware>(bytes, UseFirmware); break;
    case 3: OpenUseSaveReload<KVFileRLXConfigDump>(bytes, UseConfigDump); break;
    case 4:
        OpenUseSaveReload<KVFileHXRSettings>(bytes, UseSettings);
        // Runs whether or not the ordinary load succeeded, since a salvage must cope with either.
        SalvageSettings(data, size);
        break;
    default:
        OpenUseSaveReload<KVFileRunFile8>(bytes, UseRunFile);
        LoadChannelsAsTheMainWindow(bytes);
        break;
    }
    return 0;
}
