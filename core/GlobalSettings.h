#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/GraphSettings.h"
#include "core/KVUser.h"

// The application-wide settings the core object owns, loaded from and saved
// to the user settings file. Texts are code page 1252 bytes; folder texts
// keep the system's backslash suffixes and are joined as path parts.
struct GlobalSettings {
    std::string ProgramFolder;
    std::string BinSuffix = "\\Bin";
    std::string InstallSuffix = "\\Install";
    std::string UsersSuffix = "\\Users";
    std::string LanguagesSuffix = "\\Languages";
    std::string LastWorkspace;
    KVUser User;
    std::string LastRunFolder;
    std::array<std::string, 4> RunPaths;
    // The next run's name (without extension), title and notes, from the run
    // configuration; the main window writes them into the run file it saves.
    std::array<std::string, 3> RunTexts;
    std::string RunBaseFolder = "C:\\DynoRuns";
    std::string RunWorkspace;
    // The run file the file manager listed last (UTF-8: a file-system path,
    // not kept in the settings file). The run-folder tree selects it and the
    // file manager's open dialog starts there.
    std::string SelectedRunPath;
    uint8_t LoadWorkspace = 0;
    uint8_t ShowGraph = 0;
    uint8_t ShowLogInfo = 0;
    uint16_t PlugFires = 720;
    float TireSpeed = 294.0f; // base units
    uint8_t LogResolution = 0;
    GraphSettings DefaultGraph;
};
