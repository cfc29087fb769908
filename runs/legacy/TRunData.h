#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class LegacyStream;

// A sample that cannot be computed: the most negative finite double. A value
// counts only when it is greater than this marker.
inline constexpr double kInvalidSample = -std::numeric_limits<double>::max();
// The looser bound some consumers test against: the most negative finite float.
inline constexpr double kInvalidFloatBound = -static_cast<double>(std::numeric_limits<float>::max());

inline bool IsValidSample(double v) { return v > kInvalidSample; }
inline bool PassesFloatTest(double v) { return v > kInvalidFloatBound; }

// One dyno drum of a legacy run. Every array holds sampleCount elements (or is
// empty when sampleCount is 0).
struct TDrumData {
    std::vector<uint32_t> rawTicks; // as read; cumulative counts in MH files
    uint32_t sampleCount = 0;
    std::vector<double> speed;        // ft/s at each tick
    std::vector<double> speedTime;    // s
    std::vector<double> acceleration; // ft/s^2; element i: slope between speed samples i and i+1
    std::vector<double> tickTime;     // s, absolute time of each tick
    double tickPeriod = 0.0;          // s per tick
    float distancePerSpeedInterval = 0.0f; // ft
    float inertia = 0.0f;      // (inertia + added inertia) x ft/s^2 gives lbf
    float addedInertia = 0.0f;
    uint32_t ticksPerSpeedInterval = 0;
    std::string serialText;               // empty when absent
    std::vector<double> lossCoefficients; // empty when absent, else c[0] v^2 + c[1] v + c[2] lbf
    std::array<uint8_t, 4> headerTail{};
};

// One engine-speed input.
struct TRPMData {
    std::vector<uint32_t> rawValues;
    uint32_t sampleCount = 0;
    std::vector<double> engineSpeed; // rev/min
    std::vector<double> time;        // s
    double tickPeriod = 0.0;         // s per tick
    uint32_t pulseDivisor = 0;
};

// An auxiliary channel sampled as 16-bit counts and turned into values by a
// polynomial. The type code selects the quantity: 256 air temperature, 257
// humidity, 258 air pressure, 260 and 1028 air/fuel ratio, 261 measured torque.
struct TIntData {
    static constexpr uint32_t kHeaderSize = 70;
    std::array<uint8_t, kHeaderSize> channelHeader{};
    std::vector<double> values;
    std::vector<double> times; // s
    uint32_t sampleCount = 0;
    std::vector<double> coefficients; // constant term first
    uint32_t coefficientCount = 0;
    int32_t typeCode = 0;
};

// A free signal stored as floats. Its channel id's low 16 bits are the id the
// reader's id list gave its name (0x8000 and above); the id is also the code
// that Ravel32::GetChannel computes the channel by.
struct TFloatData {
    std::array<uint8_t, TIntData::kHeaderSize> channelHeader{}; // MH files only
    uint32_t sampleCount = 0;
    std::vector<float> values;
    std::vector<double> times; // s
    uint32_t channelId = 0;
    std::string name; // "*" followed by the signal's name

    // Set while the samples are still in the file (TRunData::floatSamplesInFile):
    // values and times are then empty until Ravel32::ReadFloatSamples fills
    // them from samplesAt, the file offset of the first, at sampleRate (Hz).
    bool samplesInFile = false;
    uint64_t samplesAt = 0;
    double sampleRate = 0.0;
};

// Time of sample i of a float block stored at rate Hz (s); invalid at rate 0.
inline double FloatSampleTime(uint32_t i, double rate) { return rate != 0.0 ? i / rate : kInvalidSample; }

// One run of the older dyno software in memory: filled once by
// Ravel32::LoadRunFile, read by the computations and the callers, cleared and
// deleted by its creator. Never shared between threads.
struct TRunData {
    static constexpr uint32_t kStatusWeatherValid = 0x100;
    static constexpr uint32_t kStatusCrcMismatch = 0x800;
    static constexpr size_t kTorqueBlockSize = 28;

    TRunData();
    ~TRunData();
    TRunData(const TRunData &) = delete;
    TRunData &operator=(const TRunData &) = delete;

    // On input to the reader: engine-speed despiking is enabled; after
    // reading: despiking replaced a sample of the last despiked record.
    bool despikeFlag = true;
    // On input to the reader: the samples of MH float blocks stay in the
    // file, which the run then keeps open (floatSource), until
    // Ravel32::ReadFloatSamples reads them a record at a time. A caller that
    // builds each record's channel and lets it go holds one record's samples
    // instead of all of them: they take three times the bytes the file
    // stores them in. M301 signals, stored interleaved, are always read.
    bool floatSamplesInFile = false;
    std::unique_ptr<LegacyStream> floatSource;
    std::vector<std::unique_ptr<TDrumData>> drums;
    // The record with a drum's index belongs to that drum, else the first one.
    std::vector<std::unique_ptr<TRPMData>> rpm;
    std::vector<std::unique_ptr<TIntData>> ints;
    std::vector<std::unique_ptr<TFloatData>> floats;

    // The class library's date-time (days since 30 Dec 1899, local time).
    double modifiedTime = 0.0;
    double createdTime = 0.0;
    double accessedTime = 0.0;
    double resampleStep = 0.0; // s, spacing of every computed channel
    uint32_t resampleCount = 0;

    std::string fileName;  // name with extension, no folder
    std::string path;      // as opened
    std::string firstLine; // with its line break: the format's signature
    std::string title;
    std::string dateText;   // the modified time as text, at most 127 characters
    std::string headerCode; // at most 3 characters
    std::string notes;      // lines separated by "\r\n"
    int32_t headerNumber = 0;

    double barometricPressure = 0.0; // inHg
    double vapourPressure = 0.0;     // inHg
    double airTemperature = 0.0;     // degC
    double relativeHumidity = 0.0;   // percent
    double correctionFactor = 1.0;
    uint32_t statusFlags = 0;

    // The most bytes of the file its reader held at once in a phase (the
    // records it filled aside): a run's memory does not follow what lies
    // in the file beyond what its format declares.
    uint64_t fileBytesHeld = 0;

    // Non-zero when the run carries measured engine torque (MH703 version 4).
    uint16_t engineInertiaFlag = 0;
    std::array<uint8_t, kTorqueBlockSize> torqueBlock{};
    std::vector<uint32_t> torqueArrayA;
    std::vector<uint32_t> torqueArrayB;

    uint32_t DrumCount() const { return static_cast<uint32_t>(drums.size()); }
    uint32_t RPMCount() const { return static_cast<uint32_t>(rpm.size()); }
    uint32_t IntCount() const { return static_cast<uint32_t>(ints.size()); }
    uint32_t FloatCount() const { return static_cast<uint32_t>(floats.size()); }

    // Each appends a record with arrays of count samples and answers its index.
    uint32_t AddDrum(uint32_t count);
    uint32_t AddRPM(uint32_t count);
    uint32_t AddInt(uint32_t count);
    uint32_t AddFloat(uint32_t count);

    // False, changing nothing, when the index is not below the count.
    bool RemoveDrum(uint32_t index);
    bool RemoveInt(uint32_t index);
    bool RemoveFloat(uint32_t index);
    // The n-th (from 0) int channel whose type code's low 16 bits equal type.
    bool RemoveIntByType(uint32_t type, uint32_t n);
    // The n-th (from 0) float channel whose id's low 16 bits equal id.
    bool RemoveFloatById(uint32_t id, uint32_t n);

    // Deletes the records of the four families and the seven texts, and
    // closes the file kept for the float samples.
    void Clear();
};
