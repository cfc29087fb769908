#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "simulator/SimulatedUnplugSchedule.h"

// The simulated dyno's pendant keys and its modules' leaving, sent by a test
// when it decides instead of on a clock: with HXR_SIM_CONTROL=stdin the
// simulated bus reads commands from the program's standard input, one a
// line, and carries each out as it arrives.
//
//   key <input>         the pendant input (0 to 9; 2 is the sample key, 0
//                       the load-control key) pressed and, after as long as
//                       an item of HXR_SIM_PENDANT_KEYS holds it, released
//   key <input>:down    pressed and held
//   key <input>:up      released
//   unplug <module>     the module leaves the bus, as in HXR_SIM_UNPLUG
//   plug <module>       and comes back
//
// Modules are those of HXR_SIM_UNPLUG (gateway, drum, fuel, controller,
// tuning). Once a command is carried out, the trace says
// `SimulatedBus: done "<command>"`. A line that does not parse is ignored
// with a warning on stderr naming it and saying why; blank lines are
// nothing.
//
// The reader has a thread of its own, blocked on its input (and on the
// control's own stop) between lines; it ends at the input's end or when the
// control is destroyed. The commands run on that thread, so what they reach
// must outlive the control.
class SimulatedBusControl {
public:
    static constexpr const char *kVariable = "HXR_SIM_CONTROL";
    // How long `key <input>` holds the input down, as the pendant schedule
    // does.
    static constexpr int kKeyHoldMs = 150;

    struct Command {
        enum class Kind { Key, Unplug, Plug };
        enum class KeyState { PressAndRelease, Down, Up };
        Kind kind = Kind::Key;
        int input = 0;
        KeyState key = KeyState::PressAndRelease;
        SimulatedUnplugSchedule::Module module = SimulatedUnplugSchedule::Module::Gateway;
    };

    // What the commands do, called on the reader's thread: an input goes on
    // or off; a module leaves (true) or comes back (false).
    struct Actions {
        std::function<void(int input, bool on)> key;
        std::function<void(SimulatedUnplugSchedule::Module module, bool leave)> module;
    };

    // Empty when the line is a command (and `command` holds it), else why it
    // is not one.
    static std::string Parse(std::string_view line, Command &command);

    // Whether HXR_SIM_CONTROL asks for the standard input; another value is
    // warned about on stderr and asks for nothing.
    static bool StdinWanted();

    // Starts reading the file descriptor (which it does not close).
    SimulatedBusControl(int fd, Actions actions);
    // Stops the reader, also in the middle of a line or a key's hold.
    ~SimulatedBusControl();
    SimulatedBusControl(const SimulatedBusControl &) = delete;
    SimulatedBusControl &operator=(const SimulatedBusControl &) = delete;

    // The reader has seen its input's end (or a read error).
    bool InputEnded() const;

private:
    void Run();
    void CarryOut(std::string_view line);
    // Waits for the stop for up to the time; whether it came.
    bool Stopped(int timeoutMs) const;

    const int m_fd;
    const Actions m_actions;
    // The stop's pipe: the destructor writes to it, the reader polls it.
    int m_stopRead = -1;
    int m_stopWrite = -1;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};
