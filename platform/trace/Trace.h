#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The "debugger output" of the system: one line per call, to the installed
// sink, else to stderr when tracing is wanted (TraceWanted). Thread-safe; the
// sink is called under the trace lock.
void Trace(std::string_view line);

// A warning or an error: to the installed sink, else always to stderr.
void TraceWarning(std::string_view line);

// Whether the trace lines go to stderr: always in a debug build; in a release
// build only when HXR_TRACE is set to anything but "" or "0". `variable` is
// the value of HXR_TRACE (null when unset).
bool TraceWanted(const char *variable, bool debugBuild);

using TraceSink = std::function<void(std::string_view)>;

// Installs a sink and returns the previous one; an empty sink restores stderr.
TraceSink SetTraceSink(TraceSink sink);

// Collects every trace line while it lives (tests).
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    std::vector<std::string> Lines() const;
    bool Contains(std::string_view line) const;
    int CountStartingWith(std::string_view prefix) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    TraceSink m_previous;
};
