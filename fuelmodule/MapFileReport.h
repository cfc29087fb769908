#pragma once

#include <functional>
#include <string>

// How the map-file operations of KR5Map tell the user about a problem. The
// windows above this layer install a function that shows a message box with
// the text and caption (code page 1252); with none installed the text goes to
// the trace. Called on the user-interface thread only.
using MapFileReportFunction = std::function<void(const std::string &text, const std::string &caption)>;

// Installs the function and returns the previous one; an empty one restores the trace.
MapFileReportFunction SetMapFileReport(MapFileReportFunction report);
void ReportMapFileProblem(const std::string &text, const std::string &caption);

inline constexpr const char *kMapFileErrorCaption = "Error!";
// A map file whose offline tuning blocks could not be read.
inline constexpr const char *kMissingTuningInfoText =
    "File is missing offline tuning information.\r\n\r\nYou will not be able to do tune the map without a device.";
// A map or ".qxm" file that was refused; the map has no tables now.
inline constexpr const char *kMapFileUnreadableText =
    "The file could not be read as a map file. It is missing, damaged or of another kind.";
inline constexpr const char *kMapFileNotOpenedText = "The map file could not be opened.";
inline constexpr const char *kMapFileNotSavedText = "The map could not be saved. The previous file, if any, is unchanged.";
