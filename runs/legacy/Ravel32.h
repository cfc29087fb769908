#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/CCrc32Dynamic.h"
#include "core/TGenericIDList.h"
#include "runs/legacy/TRunData.h"

class ICore;
class LegacyStream;

// The component that reads run files of the maker's older dyno software
// ("M301" text sections with binary samples, "MH100" and "MH70x" binary
// channel blocks) into a TRunData and computes resampled dyno channels from
// it. The core object creates one while it initialises and deletes it while
// it shuts down. Files are only read.
//
// Load statuses are bit sets: 1 the file cannot be opened, 2 an unrecognised
// first line, 4 a missing section or parameter, a short read or the end of the
// file inside a block, 0x10 an engine block without a crank angle or an
// unknown MH70x block, 0x800 an MH70x checksum mismatch (loading goes on).
// Every non-zero status but 0x800 alone means the file was not loaded.
//
// Threads: reading and computing need no outside lock, so a run may be read
// on a worker while the user-interface thread reads another. The options are
// set once when it is made (the one a load reads again is atomic), the float
// channels' identifier list takes its own lock, and the units a computation
// converts with are read under the core's lock. The core's lock is never held
// for a whole read or computation: a long run would hold up the window.
class Ravel32 {
public:
    static constexpr uint16_t kStatusOpen = 1;
    static constexpr uint16_t kStatusFormat = 2;
    static constexpr uint16_t kStatusData = 4;
    static constexpr uint16_t kStatusBlock = 0x10;
    static constexpr uint16_t kStatusCrc = 0x800;
    // Computations: a run of samples too long to smooth; a numerical failure
    // (the clutch channels then hold the uncorrected sums).
    static constexpr uint16_t kStatusTooLongToSmooth = 0x1000;
    static constexpr uint16_t kStatusNumerical = 0x2000;

    // Files larger than this are refused as unreadable.
    static constexpr size_t kMaxFileSize = 256u * 1024 * 1024;
    // The bytes ReadRunTexts reads first of an M301 run: all but the longest
    // headers (a longer one is read from a longer prefix).
    static constexpr size_t kHeadBytes = 16 * 1024;
    // Samples taken of each M301 signal: the floats run to the end of the
    // file, and no run of the older software holds more (the later formats
    // count a float channel's samples in 16 bits). Beyond them the file is
    // not read.
    static constexpr uint32_t kMaxSignalSamples = 65535;

    // Takes the program-wide core (or the one given) and reads the options.
    Ravel32();
    explicit Ravel32(ICore *core);
    ~Ravel32();
    Ravel32(const Ravel32 &) = delete;
    Ravel32 &operator=(const Ravel32 &) = delete;

    // Not locked: for a caller that reads no run meanwhile.
    TGenericIDList &IdList() { return *m_idList; }

    // Builds the checksum table and reads the options from the registry,
    // writing the defaults that are missing.
    void LoadOptions();

    // Reads the file into the caller's fresh run; correctionStandard is the
    // number of a power-correction standard (CorrectionStandard).
    uint16_t LoadRunFile(const std::string &path, TRunData *run, int32_t correctionStandard);
    // The identify phase alone: file times, texts, header values.
    uint16_t IdentifyRunFile(const std::string &path, TRunData *run);
    // The file times and the header's texts and values, from the head of the
    // file alone: no channel block, no checksum. Statuses of the identify phase.
    static uint16_t ReadRunTexts(const std::string &path, TRunData *run);

    // Reads the samples of a float record that a load left in the file
    // (TRunData::floatSamplesInFile) into its values and times, as the load
    // would have read them; 0 also when they are read already, kStatusData
    // (the record left without samples) when the file no longer holds them.
    uint16_t ReadFloatSamples(TRunData *run, TFloatData &channel);

    // Computations on a loaded run. values and times must hold count floats
    // each; the channel code's low 16 bits select the quantity, the high 16
    // bits an index; a code with bit 15 set is a float channel's id.
    uint16_t GetChannel(const TRunData *run, uint32_t code, float *values, float *times, uint32_t count);
    uint16_t GetGearRatioChannel(const TRunData *run, uint32_t code, float *values, float *times, uint32_t count);
    // Smooths each stretch of finite samples with the FFT smoothing. Reads
    // no state of the reader: any thread may smooth its own values.
    static uint16_t SmoothChannel(float *values, uint32_t count, int32_t level);
    bool HasCoastDown(const TRunData *run) const;

    // Helpers shared by the formats.
    static double FahrenheitToCelsius(double t) { return (t - 32.0) * 0.5555555555555556; }
    static double SaturationVapourPressure(double tC); // inHg
    static void TrimRight(std::string &text);
    static void NormalizeLineBreaks(std::string &text);
    static uint32_t CountRPMMarks(const TDrumData &drum);
    static uint32_t CountWeatherMarks(const TDrumData &drum);
    static double AverageFinite(const double *values, uint32_t count);
    // Speeds, speed times and accelerations of a drum from its tick times,
    // over n ticks per speed value; strictPositive also refuses a
    // non-positive tick span (M301).
    static void SpeedFromTicks(TDrumData &drum, uint32_t n, bool strictPositive);

    // Options (registry; they serve the callers, none changes the reading
    // except the MH70x drum grouping).
    double psychrometerCoefficient = static_cast<double>(0.00066f); // per degree Celsius
    double psychrometerTemperatureTerm = 0.0;
    uint32_t medianWindow = 9;
    float maxDriftRate = 0.01f;
    float minGearTime = 0.5f;
    float maxRPMFillTime = 0.25f;
    uint8_t clutchPower = 0;
    uint8_t showInternalChannels = 0;
    // Read again at every load, on whichever thread loads.
    std::atomic<uint8_t> showCompleteList{0};
    // "Drum Tab Window": ticks summed per sample of MH70x drum blocks (0: none).
    int32_t drumTabWindow = 0;

private:
    enum class Format { Unknown, M301, MH100, MH703 };
    static Format FormatOf(const std::string &firstLine);
    // Opens the file for a phase's reading as it goes (kStatusOpen when it
    // cannot be opened, is no regular file or is larger than kMaxFileSize);
    // the run notes what the stream held when the guard goes.
    static uint16_t OpenRunStream(const std::string &path, LegacyStream &in);
    struct HeldNote {
        const LegacyStream &in;
        TRunData *run;
        ~HeldNote();
    };
    // Its first `most` bytes (fewer when it is shorter); files larger than
    // kMaxFileSize are refused. fileSize, when given, receives the size of
    // the whole file.
    static uint16_t ReadFileStart(const std::string &path, size_t most, std::vector<uint8_t> &bytes,
                                  uint64_t *fileSize = nullptr);
    // The file's created, accessed and modified times and the date text; 0
    // when the file has none.
    static void ReadFileTimes(const std::string &path, TRunData *run);
    // Reads the first line into the run with the path and name; kStatusFormat
    // when it is cut off by the end of the data, empty or of no known format.
    static uint16_t ReadFirstLine(LegacyStream &in, const std::string &path, TRunData *run);
    // Both of the above, the first line from the file's first bytes alone.
    static uint16_t ReadFileTimesAndKind(const std::string &path, TRunData *run);

    static uint16_t ReadM301Header(LegacyStream &in, TRunData *run);
    // The M301 header from the first kHeadBytes of the file, or from a longer
    // prefix while the header reaches the prefix's end.
    static uint16_t ReadM301Texts(const std::string &path, TRunData *run);
    uint16_t ReadM301Data(TRunData *run);
    uint16_t ReadSignalSection(LegacyStream &in, TRunData *run);
    static void RemoveEmptyDrums(TRunData *run);
    static void ChooseResampleStep(TRunData *run);

    uint16_t ReadMH100Header(LegacyStream &in, TRunData *run);
    // Title, header code, notes and header number from the first bytes of an
    // MH100 file; kStatusData when they hold less than the fixed header.
    static uint16_t TakeMH100Texts(std::span<const uint8_t> head, TRunData *run);
    // Where the title and notes of an MH70x file end (its 50-byte header, then
    // the two texts of the lengths it gives); 0 when head is shorter than the
    // header.
    static uint64_t MH703TextsEnd(std::span<const uint8_t> head);
    // Header code, header number, title and notes from the first bytes of an
    // MH70x file; kStatusData when the texts end beyond them.
    static uint16_t TakeMH703Texts(std::span<const uint8_t> head, TRunData *run);
    // The same from the file, reading the fixed header alone (MH100), or the
    // header and then its texts once their lengths fit the file (MH70x).
    static uint16_t ReadMH100Texts(const std::string &path, TRunData *run);
    static uint16_t ReadMH703Texts(const std::string &path, TRunData *run);
    uint16_t ReadMH703Header(LegacyStream &in, TRunData *run);
    uint16_t ReadMH100Data(TRunData *run);
    uint16_t ReadMH703Data(TRunData *run);
    uint16_t ReadMH703Prefix(LegacyStream &in, TRunData *run, bool identify);
    uint16_t WalkChannelBlocks(LegacyStream &in, TRunData *run, bool mh703);
    uint16_t ReadChannelBlocks(LegacyStream &in, TRunData *run, bool mh703);
    bool CheckFileCRC(LegacyStream &in);

    uint16_t ReadIntChannel(LegacyStream &in, TRunData *run);
    uint16_t ReadRPMChannel(LegacyStream &in, TRunData *run);
    uint16_t ReadDrumChannelMH100(LegacyStream &in, TRunData *run);
    uint16_t ReadDrumChannelMH703(LegacyStream &in, TRunData *run);
    uint16_t ReadFloatChannel(LegacyStream &in, TRunData *run);
    // The record's sampleCount floats from the cursor on; false when the data
    // ended first (the rest stay 0).
    static bool TakeFloatSamples(LegacyStream &in, TFloatData &channel, double rate);
    // Gives the run the file its float samples were left in, when any were.
    static void KeepFloatSource(TRunData *run, std::unique_ptr<LegacyStream> in);
    uint16_t SkipIntChannelHeader(LegacyStream &in);
    uint16_t ReadRPMChannelHeader(LegacyStream &in);
    uint16_t ReadDrumChannelHeaderMH100(LegacyStream &in);
    uint16_t ReadDrumChannelHeaderMH703(LegacyStream &in);
    uint16_t SkipFloatChannelHeader(LegacyStream &in);
    void DespikeEngineSpeed(TRPMData &record, TRunData *run) const;
    // Adds the coast-down losses to a summed clutch channel; kStatusNumerical,
    // with the sums left as they were, when no fit can be made.
    uint16_t CoastDownCorrection(const TRunData *run, float *y, uint32_t count);

    ICore *Core() const;
    // The identifier of a float channel's name, shared by every run read.
    uint16_t FloatChannelID(std::string_view name);

    std::unique_ptr<TGenericIDList> m_idList;
    std::mutex m_idLock;
    ICore *m_core = nullptr;
    CCrc32Dynamic m_crc;
};
