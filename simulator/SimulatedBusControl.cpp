/*
 * Reads command lines from a file descriptor on a thread of its own and turns each into a call of
 * the key or module action. Run gathers bytes into lines, CarryOut has Parse check a line and then
 * calls the action, so the actions run on the reader's thread. A pipe carries the stop: the
 * destructor writes one byte, which wakes the reader from its wait for input or from a key hold,
 * and then joins it. A bad line gives a warning and reading goes on.
 */
#include "simulator/SimulatedBusControl.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/trace/Trace.h"
#include "simulator/SimulatedPendantNode.h"

namespace {

// A line longer than this is no command: it is dropped up to its end.
constexpr size_t kLongestLine = 256;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && Blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && Blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Empty when `text` is the number of a pendant input (and `input` holds it).
std::string ParseInput(std::string_view text, int &input)
{
    if (text.empty())
        return "no input after \"key\"";
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), input);
    // The number must fill the whole text: "3x" stops early and a number too large for int gives
    // an error. from_chars would accept "-1", so the first character is checked as well.
    if (text.front() < '0' || text.front() > '9' || error != std::errc() || end != text.data() + text.size())
        return "the input \"" + std::string(text) + "\" is not a number";
    if (input >= SimulatedPendantNode::kInputCount)
        return "the pendant has no input " + std::string(text) + " (0 to " +
               std::to_string(SimulatedPendantNode::kInputCount - 1) + ")";
    return {};
}

void Warn(std::string_view line, std::string_view why)
{
    TraceWarning(std::string(SimulatedBusControl::kVariable) + ": \"" + std::string(line) + "\" ignored: " +
                 std::string(why) + "; a line is key <input>[:down|:up], unplug <module> or plug <module>");
}

} // namespace

// Returns the reason a line is refused, or an empty string when it is accepted. On refusal the
// caller's command is left as it was.
std::string SimulatedBusControl::Parse(std::string_view line, Command &command)
{
    line = Trimmed(line);
    if (line.empty())
        return "an empty line";
    size_t blank = 0;
    while (blank < line.size() && !Blank(line[blank]))
        ++blank;
    const std::string_view word = line.substr(0, blank);
    const std::string_view rest = Trimmed(line.substr(blank));
    if (word == "key") {
        const size_t colon = rest.find(':');
        Command key;
        key.kind = Command::Kind::Key;
        // Without a colon substr takes all of the rest. Blanks around the colon are not removed,
        // so "key 3:down" is accepted while "key 3 :down" and "key 3: down" are refused.
        if (std::string why = ParseInput(rest.substr(0, colon), key.input); !why.empty())
            return why;
        if (colon != std::string_view::npos) {
            const std::string_view state = rest.substr(colon + 1);
            if (state == "down")
                key.key = Command::KeyState::Down;
            else if (state == "up")
                key.key = Command::KeyState::Up;
            else
                return "unknown key state \"" + std::string(state) + "\" (down or up)";
        }
        command = key;
        return {};
    }
    if (word == "unplug" || word == "plug") {
        if (rest.empty())
            return "no module after \"" + std::string(word) + "\"";
        const std::optional<SimulatedUnplugSchedule::Module> module = SimulatedUnplugSchedule::ModuleNamed(rest);
        if (!module)
            return "unknown module \"" + std::string(rest) + "\" (" + SimulatedUnplugSchedule::kModuleNames + ")";
        command = Command{};
        command.kind = word == "unplug" ? Command::Kind::Unplug : Command::Kind::Plug;
        command.module = *module;
        return {};
    }
    return "unknown command \"" + std::string(word) + "\" (key, unplug or plug)";
}

bool SimulatedBusControl::StdinWanted()
{
    const char *value = std::getenv(kVariable);
    // Unset and empty both mean off, without a warning.
    if (!value || !*value)
        return false;
    if (std::strcmp(value, "stdin") == 0)
        return true;
    TraceWarning(std::string(kVariable) + ": \"" + value + "\" is not known (stdin); the simulated bus reads no commands");
    return false;
}

SimulatedBusControl::SimulatedBusControl(int fd, Actions actions) : m_fd(fd), m_actions(std::move(actions))
{
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        TraceWarning(std::string(kVariable) + ": no pipe for the reader's stop (" + std::strerror(errno) +
                     "); the simulated bus reads no commands");
        // No reader will run, so the input counts as ended from the start.
        m_ended = true;
        return;
    }
    m_stopRead = ends[0];
    m_stopWrite = ends[1];
    // Started last, because Run polls the read end of the pipe at once.
    m_thread = std::thread([this] { Run(); });
}

SimulatedBusControl::~SimulatedBusControl()
{
    if (m_stopWrite >= 0) {
        const char stop = 1;
        // The byte is never read out again, so the pipe stays readable and every later check for
        // the stop sees it too.
        while (write(m_stopWrite, &stop, 1) < 0 && errno == EINTR) {
        }
    }
    // The thread polls the pipe, so it must be over before the ends are closed.
    if (m_thread.joinable())
        m_thread.join();
    if (m_stopRead >= 0)
        close(m_stopRead);
    if (m_stopWrite >= 0)
        close(m_stopWrite);
}

bool SimulatedBusControl::InputEnded() const { return m_ended.load(); }

// Waits up to timeoutMs for the stop; 0 only looks. A failed poll also counts as a stop, and a
// signal starts the wait over with the full time.
bool SimulatedBusControl::Stopped(int timeoutMs) const
{
    pollfd stop{m_stopRead, POLLIN, 0};
    int ready = 0;
    while ((ready = poll(&stop, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return ready != 0;
}

void SimulatedBusControl::Run()
{
    std::string pending;
    bool dropping = false; // the rest of a line too long
    std::array<char, 512> buffer{};
    for (;;) {
        std::array<pollfd, 2> waits{{{m_fd, POLLIN, 0}, {m_stopRead, POLLIN, 0}}};
        if (poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at before the input, so that lines still waiting cannot delay the end. An
        // unfinished line is then discarded.
        if (waits[1].revents != 0)
            return;
        if (waits[0].revents == 0)
            continue;
        const ssize_t got = read(m_fd, buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;
        // A read may bring part of a line or several lines: after "key 3\nunp" the first is
        // carried out and "unp" waits for its remainder.
        pending.append(buffer.data(), static_cast<size_t>(got));
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // While dropping, this text is only the tail of the line that was too long; the line
            // after it counts again.
            if (!dropping)
                CarryOut(line);
            dropping = false;
            // One read can hold many lines, and each key hold takes time, so the stop is checked
            // between them.
            if (Stopped(0))
                return;
        }
        // Whatever is left here has no line end yet.
        if (!dropping && pending.size() > kLongestLine) {
            Warn(pending.substr(0, 40) + "...", "longer than " + std::to_string(kLongestLine) + " characters");
            dropping = true;
        }
        // Emptied after each read, so an endless line does not fill the memory.
        if (dropping)
            pending.clear();
    }
    // A last line without its line end still counts.
    if (!dropping && !pending.empty())
        CarryOut(pending);
    // Set after the last line is carried out, so once InputEnded is true no more actions follow.
    m_ended = true;
    Trace(std::string(kVariable) + ": the standard input ended; no more commands");
}

void SimulatedBusControl::CarryOut(std::string_view line)
{
    line = Trimmed(line);
    // Blank lines are passed over here without the warning that Parse's refusal would bring.
    if (line.empty())
        return;
    Command command;
    if (const std::string why = Parse(line, command); !why.empty()) {
        Warn(line, why);
        return;
    }
    switch (command.kind) {
    case Command::Kind::Key:
        if (!m_actions.key)
            break;
        // Down only presses and Up only releases. PressAndRelease does both with a hold between,
        // during which later lines wait.
        if (command.key != Command::KeyState::Up)
            m_actions.key(command.input, true);
        // Released also when the program ends during the hold.
        if (command.key == Command::KeyState::PressAndRelease)
            Stopped(kKeyHoldMs);
        if (command.key != Command::KeyState::Down)
            m_actions.key(command.input, false);
        break;
    case Command::Kind::Unplug:
    case Command::Kind::Plug:
        // The flag is true for unplug and false for plug.
        if (m_actions.module)
            m_actions.module(command.module, command.kind == Command::Kind::Unplug);
        break;
    }
    Trace("SimulatedBus: done \"" + std::string(line) + "\"");
}
