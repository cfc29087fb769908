/*
 * Sends each line to the installed sink, or to stderr when there is none and the line is wanted.
 * One mutex guards both the sink and its calls, so lines from several threads do not mix.
 * TraceCapture installs itself as the sink and puts the earlier one back at its end.
 */
#include "platform/trace/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::mutex &TraceMutex()
{
    static std::mutex m;
    return m;
}

TraceSink &CurrentSink()
{
    static TraceSink sink;
    return sink;
}

// The lock is held while the sink runs, so a sink that traces or swaps sinks would lock itself
// out.
void Write(std::string_view line, bool toStderr)
{
    std::lock_guard<std::mutex> guard(TraceMutex());
    if (CurrentSink()) {
        CurrentSink()(line);
        return;
    }
    if (!toStderr)
        return;
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

} // namespace

bool TraceWanted(const char *variable, bool debugBuild)
{
    return debugBuild || (variable && *variable && std::strcmp(variable, "0") != 0);
}

void Trace(std::string_view line)
{
#ifdef NDEBUG
    constexpr bool kDebugBuild = false;
#else
    constexpr bool kDebugBuild = true;
#endif
    // The environment is read once, at the first call; later changes have no effect.
    static const bool wanted = TraceWanted(std::getenv("HXR_TRACE"), kDebugBuild);
    Write(line, wanted);
}

void TraceWarning(std::string_view line) { Write(line, true); }

TraceSink SetTraceSink(TraceSink sink)
{
    std::lock_guard<std::mutex> guard(TraceMutex());
    TraceSink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}

TraceCapture::TraceCapture()
{
    m_previous = SetTraceSink([this](std::string_view line) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.emplace_back(line);
    });
}

// Nested captures have to end in reverse order of their start, or the sink of a dead capture comes
// back.
TraceCapture::~TraceCapture() { SetTraceSink(std::move(m_previous)); }

std::vector<std::string> TraceCapture::Lines() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lines;
}

bool TraceCapture::Contains(std::string_view line) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const auto &l : m_lines)
        if (l == line)
            return true;
    return false;
}

int TraceCapture::CountStartingWith(std::string_view prefix) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    int n = 0;
    for (const auto &l : m_lines)
        if (std::string_view(l).substr(0, prefix.size()) == prefix)
            ++n;
    return n;
}
