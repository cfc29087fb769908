#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The "debugger output" of the system: one line per call, to stderr unless a
// sink is installed. Thread-safe; the sink is called under the trace lock.
void Trace(std::string_view line);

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
