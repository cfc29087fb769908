#pragma once

// Long runs of the older dyno software for the benchmarks, written field by
// field in the byte layouts its reader takes, streamed to the file so that
// the writer never holds the whole run.
//
// Both are a driving session of repeated pulls: cruising at 30 ft/s, a pull
// to 150 ft/s, a coast-down, cruising again, every 90 s; the engine turns 40
// rev/min per ft/s. Each format's counts bound how long its drums run:
//   M301 : one drum of a 12-bit count of ticks, one per revolution of a
//          48-inch drum (about 13 minutes), an engine-speed window at every
//          eighth tick, ten weather bytes, and 38 logged signals at 1.25 kHz
//          for 800 s in its signal section (about 150 MB in all).
//   MH703: two drums of 65535 intervals each (eight teeth on a 48-inch drum,
//          about 27 minutes), an engine input of 65535 intervals at one pulse
//          per revolution, air temperature, humidity and pressure at 0.5 Hz,
//          an air/fuel input and 576 logged float signals of 65535 samples
//          at 40 Hz each (every block's count is 16 bits), and the file's
//          checksum (about 150 MB in all).

#include <filesystem>

namespace shellbench {

// False when the file could not be written whole.
bool WriteLongM301Run(const std::filesystem::path &path);
bool WriteLongMH703Run(const std::filesystem::path &path);

} // namespace shellbench
