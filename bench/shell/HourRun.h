#pragma once

// What the shell's benchmarks and the start-up timing program share without
// Google Benchmark: the one-hour run they open, and the plain read of a file
// their figures are compared with.

#include <filesystem>

#include "core/ChannelID.h"

namespace shellbench {

// The hour run's shape: 40 channels sampled every 10 ms.
constexpr int kHourRunChannels = 40;
constexpr double kHourRunMs = 3600.0 * 1000.0;
constexpr double kHourRunPeriodMs = 10.0;

// The identity of channel c of the hour run.
ChannelID HourRunChannelID(int c);

// Writes the hour run (about 230 MB) in this process; false if it could not be saved.
bool WriteHourRunFile(const std::filesystem::path &path);

// A plain read of the file's bytes into one buffer (ms).
double PlainReadMs(const std::filesystem::path &path);

} // namespace shellbench
