#pragma once

#include <cstdint>
#include <string>

#include "core/IdentityToken.h"

// The main window's record of one open run file. Its token is the key every
// replayed channel of the file carries (ChannelID::FileKey): a process-wide
// identity token, never 0 and never shared by two open files.
struct ReplayFile {
    ReplayFile() : token(NewIdentityToken()) {}

    std::string path;
    uint32_t token;
    // n of the file's key "RP<n>" and of its channels' prefix "RP<n>_".
    int32_t fileNumber = 0;
    // The recorded span in whole milliseconds from the run's start.
    int32_t startTime = 0;
    int32_t stopTime = 0;
    std::string title;
    std::string notes;
    // Binary runs: the dyno that recorded the run, from its drum records
    // (empty without them).
    std::string dynoDesignation;
    // The run's conditions.
    double airPressure = 0.0;     // absolute, inHg
    double vapourPressure = 0.0;  // inHg
    double airTemperature = 0.0;  // degrees Celsius
    double humidity = 0.0;        // percent
    double correctionFactor = 1.0;
    // Runs of the older software: altitude (ft; they kept none, so 0) and
    // the file's creation and last-write times as date-time text.
    double altitude = 0.0;
    std::string creationTimeText;
    std::string modificationTimeText;
};
