// The commands a test sends the simulated dyno on the program's standard
// input (HXR_SIM_CONTROL=stdin): each line a pendant key or a module leaving
// or coming back, carried out as it arrives and acknowledged in the trace; a
// line that does not parse is ignored with a warning saying why. The reader
// stops at its input's end and when it is destroyed while blocked on input.
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/trace/Trace.h"
#include "simulator/SimulatedBusControl.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Command = SimulatedBusControl::Command;
using Module = SimulatedUnplugSchedule::Module;

std::string Describe(const Command &c)
{
    switch (c.kind) {
    case Command::Kind::Key:
        return "key " + std::to_string(c.input) +
               (c.key == Command::KeyState::Down ? ":down" : c.key == Command::KeyState::Up ? ":up" : "");
    case Command::Kind::Unplug:
        return std::string("unplug ") + SimulatedUnplugSchedule::ModuleName(c.module);
    case Command::Kind::Plug:
        return std::string("plug ") + SimulatedUnplugSchedule::ModuleName(c.module);
    }
    return "?";
}

// A pipe standing in for the program's standard input, and what the
// control's commands did, in order.
struct Fixture {
    int ends[2] = {-1, -1};
    std::mutex mutex;
    std::vector<std::string> done;

    Fixture() { EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0); }
    ~Fixture()
    {
        for (int end : ends)
            if (end >= 0)
                close(end);
    }
    SimulatedBusControl::Actions Actions()
    {
        SimulatedBusControl::Actions actions;
        actions.key = [this](int input, bool on) {
            std::lock_guard<std::mutex> guard(mutex);
            done.push_back(std::to_string(input) + (on ? " on" : " off"));
        };
        actions.module = [this](Module module, bool leave) {
            std::lock_guard<std::mutex> guard(mutex);
            done.push_back(std::string(SimulatedUnplugSchedule::ModuleName(module)) + (leave ? " leaves" : " back"));
        };
        return actions;
    }
    void Send(const std::string &text) { ASSERT_EQ(write(ends[1], text.data(), text.size()), ssize_t(text.size())); }
    void CloseInput()
    {
        close(ends[1]);
        ends[1] = -1;
    }
    std::vector<std::string> Done()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return done;
    }
};

} // namespace

TEST(SimulatedBusControl, EachLineIsAPendantKeyOrAModuleLeavingOrComingBack)
{
    struct Case {
        const char *line;
        const char *command; // as Describe writes it
    };
    const Case cases[] = {
        {"key 2", "key 2"},
        {"key 0", "key 0"},
        {"key 9", "key 9"},
        {"key 0:down", "key 0:down"},
        {"key 3:up", "key 3:up"},
        {"  key\t2 \r\n", "key 2"},
        {"unplug gateway", "unplug gateway"},
        {"unplug drum", "unplug drum"},
        {"plug drum", "plug drum"},
        {"unplug fuel", "unplug fuel"},
        {"plug controller", "plug controller"},
        {"unplug   tuning  ", "unplug tuning"},
    };
    for (const Case &c : cases) {
        Command command;
        EXPECT_EQ(SimulatedBusControl::Parse(c.line, command), "") << c.line;
        EXPECT_EQ(Describe(command), c.command) << c.line;
    }
}

TEST(SimulatedBusControl, ALineThatDoesNotParseSaysWhy)
{
    struct Case {
        const char *line;
        const char *why; // a part of the reason
    };
    const Case cases[] = {
        {"", "empty"},
        {"   ", "empty"},
        {"press 2", "unknown command \"press\""},
        {"Key 2", "unknown command \"Key\""},
        {"key", "no input"},
        {"key x", "\"x\" is not a number"},
        {"key -1", "\"-1\" is not a number"},
        {"key 2.5", "\"2.5\" is not a number"},
        {"key 2 3", "\"2 3\" is not a number"},
        {"key 10", "no input 10 (0 to 9)"},
        {"key 99999999999999999999", "is not a number"},
        {"key 2:", "unknown key state \"\""},
        {"key 2:pressed", "unknown key state \"pressed\""},
        {"key :down", "no input after \"key\""},
        {"unplug", "no module after \"unplug\""},
        {"plug", "no module after \"plug\""},
        {"unplug engine", "unknown module \"engine\""},
        {"unplug drum now", "unknown module \"drum now\""},
        {"plug DRUM", "unknown module \"DRUM\""},
        {"unplug drum:16000", "unknown module \"drum:16000\""},
    };
    for (const Case &c : cases) {
        Command command;
        command.kind = Command::Kind::Plug;
        command.module = Module::Fuel;
        const std::string why = SimulatedBusControl::Parse(c.line, command);
        EXPECT_NE(why.find(c.why), std::string::npos) << c.line << ": " << why;
        // A line refused changes nothing.
        EXPECT_EQ(Describe(command), "plug fuel") << c.line;
    }
}

TEST(SimulatedBusControl, TheReaderCarriesOutEachLineAsItComesIgnoresBadOnesAndEndsWithItsInput)
{
    Fixture input;
    TraceCapture trace;
    SimulatedBusControl control(input.ends[0], input.Actions());

    // A key is pressed, then released; the trace acknowledges it after.
    input.Send("key 2\n");
    ASSERT_TRUE(hxrtest::WaitFor([&] { return trace.Contains("SimulatedBus: done \"key 2\""); }, 60000));
    EXPECT_EQ(input.Done(), (std::vector<std::string>{"2 on", "2 off"}));

    // A line in pieces, a bad line between good ones, a line too long and a
    // blank line; the last line has no line end and counts at the input's end.
    input.Send("unplug dr");
    input.Send("um\nbogus 1\n\n" + std::string(1000, 'x') + "\nkey 0:down\r\nkey 0:up\nplug drum");
    input.CloseInput();
    ASSERT_TRUE(hxrtest::WaitFor([&] { return control.InputEnded(); }, 60000));
    EXPECT_EQ(input.Done(), (std::vector<std::string>{"2 on", "2 off", "drum leaves", "0 on", "0 off", "drum back"}));
    for (const char *done : {"unplug drum", "key 0:down", "key 0:up", "plug drum"})
        EXPECT_TRUE(trace.Contains(std::string("SimulatedBus: done \"") + done + "\"")) << done;
    EXPECT_EQ(trace.CountStartingWith("HXR_SIM_CONTROL: \"bogus 1\" ignored: unknown command \"bogus\""), 1);
    EXPECT_EQ(trace.CountStartingWith("HXR_SIM_CONTROL: \"xxxx"), 1);
    EXPECT_EQ(trace.CountStartingWith("SimulatedBus: done"), 5);
}

TEST(SimulatedBusControl, TheReaderStopsWhenDestroyedWhileItWaitsForInputOrHoldsAKey)
{
    Fixture input;
    TraceCapture trace;
    {
        // Nothing ever comes: the destructor wakes the blocked reader.
        SimulatedBusControl control(input.ends[0], input.Actions());
        EXPECT_FALSE(control.InputEnded());
    }
    {
        // Destroyed during a key's hold: the key is still released.
        SimulatedBusControl control(input.ends[0], input.Actions());
        input.Send("key 4\n");
        ASSERT_TRUE(hxrtest::WaitFor([&] { return !input.Done().empty(); }, 60000));
    }
    EXPECT_EQ(input.Done(), (std::vector<std::string>{"4 on", "4 off"}));
}
