/*
 * Loads a run file in phases and prepares the result for resampling. The identify phase records
 * the file times, tells the format from the first line and reads the header; the data phase then
 * opens the file again through run->path, which the first-line reader stored, so it cannot come
 * first. Afterwards LoadRunFile screens the weather, derives the correction factor, drops empty
 * drums and picks a time step. Callers that need only titles and notes take a shorter way that
 * reads just the head of the file. Drum speeds, engine times and weather all hang on mark bits and
 * timer values packed into the same raw tick words.
 */
#include "runs/legacy/Ravel32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <QDateTime>
#include <QFileInfo>

#include "core/ICore.h"
#include "hardware/CorrectionStandard.h"
#include "platform/registry/Registry.h"
#include "platform/trace/Trace.h"
#include "platform/vcl/DateTime.h"
#include "runs/legacy/LegacyStream.h"

namespace {

constexpr const char *kTreskoKey = "\\Software\\Velmora Research Inc.\\Tresko7\\Ravel32";
constexpr const char *kRavelKey = "\\Software\\Velmora Research Inc.\\Ravel32";

// Serves twice: as the limit of a first or title line, and as the number of bytes read to tell a
// file's kind.
constexpr size_t kFirstLineChars = 127;
constexpr size_t kSectionLineChars = 77;
// Seconds per timer count; tick times and engine windows are both scaled by it.
constexpr double kM301TickPeriod = 1e-6;
// The 24-bit M301 timer is unwrapped by 2^24 - 1, as the recording software did.
constexpr double kM301TimerWrap = 16777215.0;

// Reads a double option, writing the default first when it is missing. A
// value of another type keeps the default.
double ReadDoubleOption(TRegistry &registry, const char *name, double fallback)
{
    // The write of the default is inside the try as well, so a registry exception there also ends
    // in the fallback.
    try {
        if (!registry.ValueExists(name))
            registry.WriteFloat(name, fallback);
        return registry.ReadFloat(name);
    } catch (const ERegistryException &) {
        return fallback;
    }
}

// Run times are kept as local wall-clock time, to the millisecond. An invalid time becomes the
// default TDateTime instead of being encoded.
TDateTime ToDateTime(const QDateTime &utc)
{
    if (!utc.isValid())
        return {};
    const QDateTime local = utc.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

// Truncates towards zero into 64 bits; values beyond the range give the bound.
int64_t Truncate(double v)
{
    // Written as a negated comparison so that NaN enters this branch too and comes out as 0. Both
    // limits lie inside the 64-bit range of about 9.22e18, so the cast at the end is always
    // defined.
    if (!(v > -9.0e18))
        return v != v ? 0 : INT64_MIN;
    if (v > 9.0e18)
        return INT64_MAX;
    return static_cast<int64_t>(v);
}

} // namespace

Ravel32::Ravel32() : Ravel32(GetCore()) {}

// The identifier list exists before LoadOptions runs. A null core is accepted here, since Core()
// falls back to the program-wide one at each call.
Ravel32::Ravel32(ICore *core) : m_idList(std::make_unique<TGenericIDList>()), m_core(core) { LoadOptions(); }

// Counterpart of the BuildTable call in LoadOptions.
Ravel32::~Ravel32() { m_crc.FreeTable(); }

ICore *Ravel32::Core() const { return m_core ? m_core : GetCore(); }

uint16_t Ravel32::FloatChannelID(std::string_view name)
{
    // Loads on different threads share this list, so the lookup holds the lock for its whole
    // length.
    std::lock_guard lock(m_idLock);
    return m_idList->GetID(name);
}

void Ravel32::LoadOptions()
{
    m_crc.BuildTable();
    // When a key cannot be opened, its options keep the defaults given to the members in the
    // class, which differ from the registry defaults: the drift rate is then 0.01, not 0.0075.
    TRegistry registry(HKEY_CURRENT_USER);
    if (registry.OpenKey(kTreskoKey, true)) {
        // The registry holds a percentage and the member a fraction: the default 0.75 becomes
        // 0.0075.
        maxDriftRate = static_cast<float>(ReadDoubleOption(registry, "Max Drift Rate", 0.75) * 0.01);
        minGearTime = static_cast<float>(ReadDoubleOption(registry, "Min Gear Time", 0.75));
        maxRPMFillTime = static_cast<float>(ReadDoubleOption(registry, "Max RPM Fill Time", 0.125));
        try {
            if (registry.ValueExists("Show Complete List"))
                showCompleteList = registry.ReadBool("Show Complete List") ? 1 : 0;
            if (!registry.ValueExists("Drum Tab Window"))
                registry.WriteInteger("Drum Tab Window", 0);
            // A negative window is taken as 0, which means no summing of ticks.
            drumTabWindow = std::max<int32_t>(0, registry.ReadInteger("Drum Tab Window"));
        } catch (const ERegistryException &) {
        }
        registry.CloseKey();
    }
    if (registry.OpenKey(kRavelKey, true)) {
        try {
            // Only the value 1 switches this on; every other number reads as 0.
            if (registry.ValueExists("Clutch Power"))
                clutchPower = registry.ReadInteger("Clutch Power") == 1 ? 1 : 0;
            if (registry.ValueExists("Show Internal Channels"))
                showInternalChannels = registry.ReadBool("Show Internal Channels") ? 1 : 0;
        } catch (const ERegistryException &) {
        }
        registry.CloseKey();
    }
}

double Ravel32::SaturationVapourPressure(double tC) { return VaporPressure(tC); }

void Ravel32::TrimRight(std::string &text)
{
    // Tabs and other control characters are kept; only carriage returns, line feeds and spaces go.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
}

void Ravel32::NormalizeLineBreaks(std::string &text)
{
    std::string out;
    out.reserve(text.size());
    // Looks back in the input, not in the output, so an existing pair is not given a second
    // carriage return: "a\nb\r\nc" becomes "a\r\nb\r\nc". A carriage return standing alone is left
    // as it is.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out.push_back('\r');
        out.push_back(text[i]);
    }
    text = std::move(out);
}

uint32_t Ravel32::CountRPMMarks(const TDrumData &drum)
{
    uint32_t n = 0;
    // Bit 30 of a raw tick marks a drum tick that has an engine value. ReadM301Data relies on this
    // count to know how many engine words follow the ticks.
    for (uint32_t v : drum.rawTicks)
        n += (v >> 30) & 1;
    return n;
}

uint32_t Ravel32::CountWeatherMarks(const TDrumData &drum)
{
    uint32_t n = 0;
    // Bit 31 is the top bit, so the shift alone leaves 0 or 1. The sum is the number of weather
    // bytes stored in an M301 file.
    for (uint32_t v : drum.rawTicks)
        n += v >> 31;
    return n;
}

double Ravel32::AverageFinite(const double *values, uint32_t count)
{
    float mean = 0.0f;
    uint32_t taken = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const double x = values[i];
        if (!std::isfinite(x) || !IsValidSample(x))
            continue;
        const float k = static_cast<float>(taken);
        // Running mean in single precision, weighting the old mean by k/(k+1). For 2, 4, 6 it goes
        // 2, then 2 + 1 = 3, then 2 + 2 = 4. Skipped samples do not count in k, and with no usable
        // sample the result is 0.
        mean = static_cast<float>(x / (k + 1.0f)) + k / (k + 1.0f) * mean;
        ++taken;
    }
    return mean;
}

void Ravel32::SpeedFromTicks(TDrumData &drum, uint32_t n, bool strictPositive)
{
    const uint32_t count = drum.sampleCount;
    const auto &t = drum.tickTime;
    for (uint32_t i = 0; i < count; ++i) {
        drum.speed[i] = kInvalidSample;
        drum.speedTime[i] = kInvalidSample;
        // The first n + 1 entries stay invalid, so the interval that starts at tick 0 is never
        // used: with n = 1 the first speed is at index 2, from t[2] - t[1]. The sum is made in 64
        // bits so that a large n cannot wrap to a small one.
        if (i < static_cast<uint64_t>(n) + 1)
            continue;
        const double span = t[i] - t[i - n];
        if (span == 0.0)
            continue;
        // A speed belongs to the middle of its interval. The time is stored even when the speed is
        // then refused, so an entry can have a valid time and an invalid speed.
        drum.speedTime[i] = t[i - n] + span * 0.5;
        if (drum.tickPeriod != 0.0 && !(strictPositive && span <= 0.0))
            drum.speed[i] = drum.distancePerSpeedInterval / span;
    }
    // Entry i - 1 gets the slope from speed i - 1 to speed i: 10 and 12 at 1.0 s and 1.5 s give 4.
    // Only entries 1 to count - 2 are written; the caller must look after the first.
    for (uint32_t i = 2; i < count; ++i) {
        const double v1 = drum.speed[i], v0 = drum.speed[i - 1];
        const double s1 = drum.speedTime[i], s0 = drum.speedTime[i - 1];
        drum.acceleration[i - 1] = (v1 > 0 && v0 > 0 && s1 > 0 && s0 > 0) ? (v1 - v0) / (s1 - s0) : kInvalidSample;
    }
}

Ravel32::Format Ravel32::FormatOf(const std::string &firstLine)
{
    // The whole line with its CR LF must match for these two formats, so a file with bare line
    // feeds is not recognised. The MH70 family is told by its first four characters, whatever
    // follows.
    if (firstLine == "M301\r\n")
        return Format::M301;
    if (firstLine == "MH100\r\n")
        return Format::MH100;
    if (firstLine.compare(0, 4, "MH70") == 0)
        return Format::MH703;
    return Format::Unknown;
}

uint16_t Ravel32::OpenRunStream(const std::string &path, LegacyStream &in)
{
    bool tooLarge = false;
    if (in.Open(path, kMaxFileSize, &tooLarge))
        return 0;
    if (tooLarge)
        Trace("Ravel32: " + path + " is not a run file of a readable size");
    return kStatusOpen;
}

// Keeps the largest amount held by any phase, on every way out of the reading function. The guard
// must be declared after the stream it refers to, so that it is destroyed while the stream still
// exists.
Ravel32::HeldNote::~HeldNote() { run->fileBytesHeld = std::max<uint64_t>(run->fileBytesHeld, in.MostHeld()); }

uint16_t Ravel32::ReadFileStart(const std::string &path, size_t most, std::vector<uint8_t> &bytes,
                               uint64_t *fileSize)
{
    // Opened without waiting and read only when it is a regular file: a pipe
    // or a device named like a run would hold the reading thread in its open
    // or its read for ever. The name's bytes are the path, whole.
    if (path.empty() || path.find('\0') != std::string::npos)
        return kStatusOpen;
    // Closes the descriptor on each of the returns below.
    struct File {
        int fd;
        ~File()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0)
        return kStatusOpen;
    struct stat st {};
    // Asks the open descriptor, not the path, so the checks hold for the very file that is read
    // even if the name is replaced meanwhile.
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        Trace("Ravel32: " + path + " is not a regular file");
        return kStatusOpen;
    }
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
        Trace("Ravel32: " + path + " is not a run file of a readable size");
        return kStatusOpen;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    // Set before the read, so the caller learns the full size even when only a prefix is taken.
    if (fileSize)
        *fileSize = size;
    const size_t n = std::min(static_cast<size_t>(size), most);
    bytes.assign(n, 0);
    // read may deliver fewer bytes than asked, so the loop goes on from where it stopped, and an
    // interrupted call is repeated. Only a complete prefix counts as success.
    for (size_t got = 0; got < n;) {
        const ssize_t r = ::read(file.fd, bytes.data() + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return kStatusOpen; // an error, or the file cut short meanwhile
        got += static_cast<size_t>(r);
    }
    return 0;
}

void Ravel32::ReadFileTimes(const std::string &path, TRunData *run)
{
    // Zeroed first, so a file that does not exist leaves no times of an earlier read behind.
    run->createdTime = run->accessedTime = run->modifiedTime = 0.0;
    const QFileInfo info(QString::fromStdString(path));
    if (info.exists()) {
        const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
        QDateTime created = info.fileTime(QFileDevice::FileBirthTime);
        // Not every file system records a birth time; the modification time stands in for it.
        if (!created.isValid())
            created = modified;
        run->createdTime = ToDateTime(created).Val;
        run->accessedTime = ToDateTime(info.fileTime(QFileDevice::FileAccessTime)).Val;
        run->modifiedTime = ToDateTime(modified).Val;
    }
    run->dateText = DateTimeToStr(TDateTime{run->modifiedTime}).substr(0, 127);
}

uint16_t Ravel32::ReadFirstLine(LegacyStream &in, const std::string &path, TRunData *run)
{
    bool ended = false;
    in.ReadLine(run->firstLine, kFirstLineChars, &ended);
    // Path and name are stored before the format is judged, so a refused file still has them, and
    // the data phase finds the file through this path.
    run->path = path;
    run->fileName = std::filesystem::path(path).filename().string();
    if (ended || run->firstLine.empty() || FormatOf(run->firstLine) == Format::Unknown)
        return kStatusFormat;
    return 0;
}

uint16_t Ravel32::ReadFileTimesAndKind(const std::string &path, TRunData *run)
{
    ReadFileTimes(path, run);
    // The first line tells the kind: a file of another kind (a long binary
    // run the file windows ask about) is refused without reading it whole.
    std::vector<uint8_t> head;
    if (const uint16_t status = ReadFileStart(path, kFirstLineChars, head))
        return status;
    LegacyStream start(head);
    return ReadFirstLine(start, path, run);
}

namespace {

// Weather no dyno room has: a run keeps none of it (conditions 0 read as
// "no conditions", a correction factor of 1), rather than a factor of -0.18
// from a pressure of 1e999 or labels showing infinities.
void ClearImpossibleConditions(TRunData &run)
{
    constexpr double kMaxPressureInHg = 40.0; // the highest sea-level pressure is about 32
    constexpr double kMinAirC = -60.0, kMaxAirC = 80.0;
    const double p = run.barometricPressure, vapour = run.vapourPressure, t = run.airTemperature,
                 humidity = run.relativeHumidity;
    // A NaN fails the finite tests and so counts as impossible. A pressure of 0 means none was
    // recorded, and the vapour pressure is then not compared with it.
    const bool possible = std::isfinite(p) && std::isfinite(vapour) && std::isfinite(t) && std::isfinite(humidity) &&
                          p >= 0.0 && p <= kMaxPressureInHg && vapour >= 0.0 && (p == 0.0 || vapour <= p) &&
                          t >= kMinAirC && t <= kMaxAirC && humidity >= 0.0 && humidity <= 100.0;
    if (possible)
        return;
    // One bad value discards all four, since the correction factor combines them.
    run.barometricPressure = run.vapourPressure = run.airTemperature = run.relativeHumidity = 0.0;
}

} // namespace

uint16_t Ravel32::LoadRunFile(const std::string &path, TRunData *run, int32_t correctionStandard)
{
    if (!run)
        return kStatusOpen;
    {
        // Read at every load, so a change of this setting takes effect without making a new
        // reader.
        TRegistry registry(HKEY_CURRENT_USER);
        if (registry.OpenKey(kTreskoKey, true)) {
            try {
                if (registry.ValueExists("Show Complete List"))
                    showCompleteList = registry.ReadBool("Show Complete List") ? 1 : 0;
            } catch (const ERegistryException &) {
            }
        }
    }
    uint16_t status = IdentifyRunFile(path, run);
    // Only bits of the low byte stop the load here. A checksum mismatch, 0x800, has none of them,
    // so the data phase still runs.
    if (status & 0xFF)
        return status;
    switch (FormatOf(run->firstLine)) {
    case Format::M301:
        status = ReadM301Data(run);
        break;
    case Format::MH100:
        status = ReadMH100Data(run);
        break;
    case Format::MH703:
        status = ReadMH703Data(run);
        break;
    default:
        status = kStatusFormat;
        break;
    }
    if (status != 0)
        return status;
    // Must come before the correction factor, which is computed from these values.
    ClearImpossibleConditions(*run);
    run->correctionFactor = CorrectionFactor(CorrectionStandard(correctionStandard), run->barometricPressure,
                                             run->vapourPressure, run->airTemperature);
    // Keeps the factor usable as a multiplier: infinite, NaN, zero or negative results become 1,
    // meaning no correction.
    if (!std::isfinite(run->correctionFactor) || run->correctionFactor <= 0.0)
        run->correctionFactor = 1.0;
    // Also removes null drum entries, which ChooseResampleStep would dereference, so the order of
    // these two calls matters.
    RemoveEmptyDrums(run);
    ChooseResampleStep(run);
    return 0;
}

uint16_t Ravel32::IdentifyRunFile(const std::string &path, TRunData *run)
{
    if (!run)
        return kStatusOpen;
    // Turns away a file of another kind after its first 127 bytes, before the stream for the whole
    // header is opened.
    if (const uint16_t status = ReadFileTimesAndKind(path, run))
        return status;
    LegacyStream in;
    if (const uint16_t status = OpenRunStream(path, in))
        return status;
    const HeldNote note{in, run};
    // The first line was already judged from the prefix; reading it again here also moves this
    // stream's cursor to where the header readers expect it.
    if (const uint16_t status = ReadFirstLine(in, path, run))
        return status;
    switch (FormatOf(run->firstLine)) {
    case Format::M301:
        return ReadM301Header(in, run);
    case Format::MH100:
        return ReadMH100Header(in, run);
    case Format::MH703:
        return ReadMH703Header(in, run);
    default:
        return kStatusFormat;
    }
}

uint16_t Ravel32::ReadRunTexts(const std::string &path, TRunData *run)
{
    if (!run)
        return kStatusOpen;
    if (const uint16_t status = ReadFileTimesAndKind(path, run))
        return status;
    switch (FormatOf(run->firstLine)) {
    case Format::M301:
        return ReadM301Texts(path, run);
    case Format::MH100:
        return ReadMH100Texts(path, run);
    case Format::MH703:
        return ReadMH703Texts(path, run);
    default:
        return kStatusFormat;
    }
}

namespace {

// The array is indexed from 1 like the parameters in the file. Entries 0, 3 and 9 stay 0, because
// the third and ninth values go to the integer fields. ticksPerInterval keeps its 1 unless the
// data phase finds a usable eleventh value.
struct M301Parameters {
    double p[11] = {};
    int16_t headerNumber = 0;
    int16_t p9 = 0;
    int16_t ticksPerInterval = 1;
};

// p1 to p10 in order (p3 and p9 are 16-bit integers); false when one is missing.
bool ReadM301Parameters(LegacyStream &in, M301Parameters &params)
{
    for (int i = 1; i <= 10; ++i) {
        if (i == 3 || i == 9) {
            int16_t v = 0;
            if (!in.ReadInt16(v))
                return false;
            (i == 3 ? params.headerNumber : params.p9) = v;
        } else if (!in.ReadNumber(params.p[i])) {
            return false;
        }
    }
    return true;
}

uint32_t PulseDivisorOf(double p8)
{
    // The range is tested before the cast, because converting a negative, too large or NaN float
    // to an unsigned integer is undefined; all of these give 0. Fractions are dropped: 3.7 becomes
    // 3.
    const float v = static_cast<float>(p8);
    return (v >= 0.0f && v < 4.0e9f) ? static_cast<uint32_t>(v) : 0;
}

} // namespace

uint16_t Ravel32::ReadM301Header(LegacyStream &in, TRunData *run)
{
    std::string line;
    in.ReadLine(line, kFirstLineChars);
    // The title takes characters 1 to 38 of the line and the code characters 39 and 40, counted
    // from 0; character 0 is skipped. A shorter line gives shorter or empty texts.
    run->title = line.size() > 1 ? line.substr(1, 38) : std::string();
    run->headerCode = line.size() > 39 ? line.substr(39, 2) : std::string();
    if (!in.FindLine("<PARAMETERS>\r\n", kSectionLineChars))
        return 0; // the data phase reports the missing section
    M301Parameters params;
    if (!ReadM301Parameters(in, params))
        return kStatusData;
    run->headerNumber = static_cast<uint16_t>(params.headerNumber);
    run->barometricPressure = static_cast<float>(params.p[5]);
    if (!in.FindLine("<NOTES>\r\n", kSectionLineChars))
        return kStatusData;
    run->notes.clear();
    // At most five lines are taken, and fewer are accepted. The line "Hello" in quotes with CR LF
    // is 9 characters long, so 5 are taken from the second one on; a line under 4 characters
    // counts as empty.
    for (int i = 0; i < 5 && in.ReadLine(line, kSectionLineChars); ++i) {
        // Each note line is quoted: its text runs from the second character to
        // before the closing quote and the line break.
        const std::string part = line.size() >= 4 ? line.substr(1, line.size() - 4) : std::string();
        if (i > 0 && !run->notes.empty())
            run->notes += "\r\n";
        run->notes += part;
        // Trimming after each line also takes back the line break just added for an empty one, so
        // blank note lines vanish and the notes never end in a break.
        TrimRight(run->notes);
    }
    return 0;
}

uint16_t Ravel32::ReadM301Texts(const std::string &path, TRunData *run)
{
    // A read that stops this close to the end of a prefix may have been cut
    // by it: a line, a section search, a number or its exponent read
    // differently from the whole file.
    constexpr size_t kCutMargin = kFirstLineChars + 1;
    size_t most = kHeadBytes;
    std::vector<uint8_t> head;
    uint64_t fileSize = 0;
    if (const uint16_t status = ReadFileStart(path, most, head, &fileSize))
        return status;
    // Each round parses the header afresh from a longer prefix, so nothing of a cut-off parse
    // remains. The prefix grows from 16384 to 262144 bytes and so on; a file of 20000 bytes is
    // read whole in the second round.
    for (;;) {
        LegacyStream in(head);
        if (const uint16_t status = ReadFirstLine(in, path, run))
            return status;
        const uint16_t status = ReadM301Header(in, run);
        // A result, good or bad, is accepted only if the prefix was the whole file or the cursor
        // stopped at least 128 bytes before its end.
        if (head.size() >= fileSize || in.Pos() + kCutMargin <= head.size())
            return status;
        // A header longer than the prefix (or a file without its sections):
        // sixteen times the prefix, at most the file.
        most = most < fileSize / 16 ? most * 16 : static_cast<size_t>(fileSize);
        if (const uint16_t read = ReadFileStart(path, most, head, &fileSize))
            return read;
    }
}

uint16_t Ravel32::ReadM301Data(TRunData *run)
{
    LegacyStream in;
    if (OpenRunStream(run->path, in))
        return kStatusOpen;
    const HeldNote note{in, run};
    if (!in.FindLine("<PARAMETERS>\r\n", kSectionLineChars))
        return kStatusData;
    M301Parameters params;
    if (!ReadM301Parameters(in, params))
        return kStatusData;
    int16_t p11 = 0;
    // The eleventh parameter is optional: when absent or outside 1 to 5, one tick per speed
    // interval is used.
    if (in.ReadInt16(p11) && p11 >= 1 && p11 <= 5)
        params.ticksPerInterval = p11;
    const double dryC = FahrenheitToCelsius(params.p[6]);
    const double wetC = FahrenheitToCelsius(params.p[7]);
    run->barometricPressure = static_cast<float>(params.p[5]);
    run->headerNumber = static_cast<uint16_t>(params.headerNumber);

    if (!in.FindLine("<RUN_DATA>\r\n", kSectionLineChars))
        return kStatusData;
    uint8_t head[2];
    if (!in.Bytes(head, 2))
        return kStatusData;
    // The count has 12 bits, so a drum holds at most 4095 ticks. Head bytes 0x41 0x02 give 256 + 2
    // = 258 ticks, and the 0x40 bit announces four extra bytes after the engine words.
    const uint32_t count = (head[0] & 0x0F) * 256u + head[1];
    const bool extraBytes = (head[0] & 0x40) != 0;

    uint16_t status = 0;
    TDrumData &drum = *run->drums[run->AddDrum(count)];
    // Also selects the loss coefficients further down: 20 falls in the 18.5 to 23 band and shares
    // the first set with drums under 15, while 30 lies in no band and gets zeros.
    const float inertia = static_cast<float>(params.p[1]);
    drum.inertia = inertia;
    drum.distancePerSpeedInterval = static_cast<float>(params.p[2]);
    drum.addedInertia = static_cast<float>(params.p[4]);
    drum.ticksPerSpeedInterval = static_cast<uint32_t>(params.ticksPerInterval);
    drum.tickPeriod = kM301TickPeriod;
    drum.serialText = "N/A";
    uint32_t wraps = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b[4];
        if (!in.Bytes(b, 4)) {
            status |= kStatusData;
            break;
        }
        // The bytes are stored in the order second, fourth, lowest... counted from the value's low
        // end they are b[2], b[0], b[3], b[1]: the file bytes 12 34 56 78 (hex) give 0x34781256.
        // The low 24 bits are the timer, bits 30 and 31 the marks.
        const uint32_t value = b[2] + 256u * b[0] + 65536u * b[3] + 16777216u * b[1];
        drum.rawTicks[i] = value;
        // A timer lower than its predecessor has run over once. After 16777200 a reading of 10
        // becomes 10 + 16777215 = 16777225 ticks, or 16.777225 s, which keeps the times rising.
        if (i > 0 && (value & 0xFFFFFF) < (drum.rawTicks[i - 1] & 0xFFFFFF))
            ++wraps;
        drum.tickTime[i] = ((value & 0xFFFFFF) + wraps * kM301TimerWrap) * drum.tickPeriod;
    }
    SpeedFromTicks(drum, drum.ticksPerSpeedInterval, true);
    // SpeedFromTicks writes accelerations from index 1 on only.
    if (count > 0)
        drum.acceleration[0] = kInvalidSample;

    // Drum losses by the size of drum the inertia stands for.
    if (inertia < 15.0f || (inertia >= 18.5f && inertia < 23.0f))
        drum.lossCoefficients = {6.9669e-05, 0.003580803, 1.312142606};
    else if (inertia < 18.5f)
        drum.lossCoefficients = {2.2646e-05, 0.042055143, 1.54575811};
    else if (inertia >= 50.0f && inertia < 90.0f)
        drum.lossCoefficients = {0.000343035, 0.022526031, 2.743781049};
    else
        drum.lossCoefficients = {0.0, 0.0, 0.0};

    const uint32_t engineCount = CountRPMMarks(drum);
    // With six marks or fewer no engine record is made, but the words are still in the file and
    // must be passed over, as the other branch does.
    if (engineCount > 6 && status == 0) {
        TRPMData &engine = *run->rpm[run->AddRPM(engineCount)];
        engine.tickPeriod = kM301TickPeriod;
        engine.pulseDivisor = PulseDivisorOf(params.p[8]);
        int64_t previous = -1;
        for (uint32_t k = 0; k < engineCount; ++k) {
            uint32_t value = 0;
            if (!in.U32(value)) {
                status |= kStatusData;
                break;
            }
            // Finds the next drum tick with the engine mark; the k-th engine word belongs to the
            // k-th marked tick. The clamp below keeps the index inside the ticks.
            int64_t d = previous + 1;
            while (d < count && !((drum.rawTicks[d] >> 30) & 1))
                ++d;
            if (d >= count)
                d = static_cast<int64_t>(count) - 1;
            engine.rawValues[k] = value;
            // The value covers the stretch between two marked ticks, so it is placed midway
            // between them. The first has no earlier mark and gets no time; a mark at tick 0 does
            // not count as an earlier one either.
            engine.time[k] =
                (d > previous && previous > 0) ? (drum.tickTime[d] + drum.tickTime[previous]) * 0.5 : kInvalidSample;
            const double window = (value & 0xFFFFFF) * engine.tickPeriod * (engine.pulseDivisor + 1.0);
            // The top byte counts pulses, and n pulses enclose n - 1 intervals, each counted
            // twice. With 11 pulses, 200000 timer counts and a divisor of 0 the window is 0.2 s:
            // 10 * 2 / 0.2 * 60 = 6000.
            engine.engineSpeed[k] =
                window != 0.0 ? (static_cast<double>(value >> 24) - 1.0) * 2.0 / window * 60.0 : kInvalidSample;
            previous = d;
        }
        if (extraBytes && status == 0)
            in.Skip(4);
    } else if (status == 0) {
        // If the file is too short for the skip, the cursor goes to the end, so no signal section
        // is looked for in leftover bytes.
        if (!in.Skip(engineCount * 4u + (extraBytes ? 4u : 0u)))
            in.Seek(in.Size());
    }

    const uint32_t weatherCount = CountWeatherMarks(drum);
    run->airTemperature = run->relativeHumidity = run->vapourPressure = 0.0;
    if (weatherCount > 0 && status == 0) {
        // Assumed valid at first, then withdrawn by a short read or by a single byte of 0 or 255.
        // The weather values stay 0 in that case.
        run->statusFlags |= TRunData::kStatusWeatherValid;
        std::vector<uint8_t> weather(weatherCount);
        if (!in.Bytes(weather.data(), weather.size())) {
            status |= kStatusData;
            run->statusFlags &= ~TRunData::kStatusWeatherValid;
        }
        uint32_t sum = 0;
        for (uint8_t b : weather) {
            if (b == 0 || b == 255)
                run->statusFlags &= ~TRunData::kStatusWeatherValid;
            else
                sum += b;
        }
        if (run->statusFlags & TRunData::kStatusWeatherValid) {
            // Mean of the bytes times a fixed scale: 70 and 74 average 72, which gives 22.572.
            run->airTemperature = (static_cast<float>(sum) / static_cast<float>(weatherCount)) * 0.3135;
            // Psychrometer formula: saturation pressure at the wet-bulb temperature, less a term
            // that grows with the air pressure and with the dry-wet difference.
            run->vapourPressure = SaturationVapourPressure(wetC) -
                                  (1.0 + psychrometerTemperatureTerm * wetC) *
                                      (run->barometricPressure * psychrometerCoefficient) * (dryC - wetC);
            // Uses the air temperature from the weather bytes, not the dry-bulb parameter, so it
            // has to follow the assignment above.
            run->relativeHumidity = run->vapourPressure / SaturationVapourPressure(run->airTemperature) * 100.0;
        }
    }

    if (status == 0 && !in.AtEnd())
        status |= ReadSignalSection(in, run);
    return status;
}

// Every return is 0: signals are optional, and a section that is incomplete or inconsistent leaves
// the run without these channels instead of failing the load.
uint16_t Ravel32::ReadSignalSection(LegacyStream &in, TRunData *run)
{
    std::string word;
    int16_t signalCount = 0;
    // "NUM_SIGS" and the signal count.
    while (in.ReadWord(word)) {
        int16_t n = 0;
        // The first word that is followed by an integer ends the search and gives the count.
        // NUM_SIGS without a number ends it with a count of 0, which is refused further down.
        if (in.ReadInt16(n)) {
            signalCount = n;
            break;
        }
        if (word == "NUM_SIGS")
            break;
    }
    while (word != "SIGNAL" && in.ReadWord(word)) {
    }
    if (word != "SIGNAL")
        return 0;
    std::vector<std::string> names;
    for (int s = 0; s < signalCount && s <= 38; ++s) {
        uint8_t c = 0;
        while (in.Peek(c) && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
            in.Skip(1);
        if (in.AtEnd())
            break;
        // A name ends at a comma or a line break; 13 characters are kept.
        std::string name;
        // Characters beyond the thirteenth are still consumed up to the separator, so the next
        // name starts in the right place.
        while (in.U8(c) && c != ',' && c != '\n')
            if (c != '\r' && name.size() < 13)
                name.push_back(static_cast<char>(c));
        TrimRight(name);
        names.push_back(name);
    }
    double interval = 0.0;
    while (in.ReadWord(word)) {
        double v = 0.0;
        if (in.ReadNumber(v)) {
            interval = v;
            break;
        }
        if (word == "INTERVAL")
            break;
    }
    // From here on the count is 1 to 38 with a name for each signal, which the division and the
    // name lookups below depend on. The negated comparison also refuses a NaN interval.
    if (signalCount < 1 || signalCount > 38 || static_cast<size_t>(signalCount) != names.size() || !(interval > 0.0) ||
        in.AtEnd())
        return 0;
    std::string line;
    bool found = false;
    while (in.ReadLine(line, kSectionLineChars))
        if (line.compare(0, 4, "DATA") == 0) {
            found = true;
            break;
        }
    if (!found)
        return 0;
    // Four bytes per float, shared evenly: 1200 bytes for 3 signals are 100 samples each. An
    // incomplete last row is ignored.
    const size_t stored = in.Remaining() / 4 / static_cast<size_t>(signalCount);
    const uint32_t perSignal = static_cast<uint32_t>(std::min<size_t>(stored, kMaxSignalSamples));
    if (stored > perSignal)
        Trace("Ravel32: " + run->path + ": of each signal's " + std::to_string(stored) + " samples the first " +
              std::to_string(perSignal) + " are read");
    IdList().GetID("Test");
    // The run may already hold float channels, so the new ones are addressed from this offset.
    const size_t first = run->floats.size();
    for (int s = 0; s < signalCount; ++s) {
        TFloatData &channel = *run->floats[run->AddFloat(perSignal)];
        channel.name = "*" + names[s];
        channel.channelId = IdList().GetID(names[s]);
    }
    // The samples are interleaved: one value of every signal, then the next row. The number of
    // rows comes from the remaining bytes, so the reads stay within the data.
    for (uint32_t i = 0; i < perSignal; ++i)
        for (int s = 0; s < signalCount; ++s) {
            uint32_t bits = 0;
            in.U32(bits);
            TFloatData &channel = *run->floats[first + s];
            // Copies the bit pattern; a numeric conversion would change the value.
            std::memcpy(&channel.values[i], &bits, 4);
            channel.times[i] = i * interval;
        }
    return 0;
}

void Ravel32::RemoveEmptyDrums(TRunData *run)
{
    for (uint32_t i = 0; i < run->drums.size();) {
        // The index advances only when a drum is kept, because a removal moves the next drum into
        // this place.
        if (!run->drums[i] || run->drums[i]->rawTicks.empty()) {
            run->RemoveDrum(i);
            run->RemoveIntByType(261, i);
        } else {
            ++i;
        }
    }
}

void Ravel32::ChooseResampleStep(TRunData *run)
{
    std::vector<double> lastTimes;
    // Only the last time of each channel is looked at, as the estimate of where it ends. A drum or
    // engine whose last time is the invalid marker does not take part.
    for (const auto &drum : run->drums)
        if (drum->sampleCount > 0 && drum->speedTime.back() > kInvalidFloatBound)
            lastTimes.push_back(drum->speedTime.back());
    for (const auto &engine : run->rpm)
        if (engine->sampleCount > 0 && engine->time.back() > kInvalidFloatBound)
            lastTimes.push_back(engine->time.back());
    for (const auto &channel : run->ints)
        if (channel->sampleCount > 0)
            lastTimes.push_back(channel->times.back());
    // Samples left in the file have no times in memory yet, so the last one is computed from its
    // index and the rate.
    for (const auto &channel : run->floats)
        if (channel->sampleCount > 0)
            lastTimes.push_back(channel->samplesInFile
                                    ? FloatSampleTime(channel->sampleCount - 1, channel->sampleRate)
                                    : channel->times.back());

    // The step doubles until the longest channel fits in fewer than 16384 steps: 600 s needs 30000
    // at 0.02 but 15000 at 0.04, so 0.04 is chosen. With no channels the step stays 0.02 and the
    // count 0.
    double step = 0.02;
    for (;;) {
        int64_t count = 0;
        for (double t : lastTimes) {
            // A time that is no number, or infinite, has no place on the time axis.
            if (!std::isfinite(t))
                continue;
            count = std::max(count, Truncate(t / step));
        }
        // The second test ends the loop for enormous times before the step itself could become
        // infinite; the count is then clamped to 16383.
        if (count < 16384 || !std::isfinite(step * 2.0)) {
            run->resampleStep = step;
            run->resampleCount = static_cast<uint32_t>(std::clamp<int64_t>(count, 0, 16383));
            return;
        }
        step *= 2.0;
    }
}
