/*
 * Passes a map-file problem to the installed report function, or to the trace when there is none,
 * with a mutex guarding the shared function.
 */
#include "fuelmodule/MapFileReport.h"

#include <mutex>
#include <utility>

#include "platform/trace/Trace.h"

namespace {

std::mutex g_reportMutex;
MapFileReportFunction g_report;

} // namespace

MapFileReportFunction SetMapFileReport(MapFileReportFunction report)
{
    std::lock_guard<std::mutex> guard(g_reportMutex);
    return std::exchange(g_report, std::move(report));
}

void ReportMapFileProblem(const std::string &text, const std::string &caption)
{
    MapFileReportFunction report;
    {
        // Only the copy needs the lock; the function may therefore call SetMapFileReport without
        // deadlock.
        std::lock_guard<std::mutex> guard(g_reportMutex);
        report = g_report;
    }
    // Called outside the lock: the function shows a modal box.
    if (report)
        report(text, caption);
    else
        Trace(caption + " " + text);
}
