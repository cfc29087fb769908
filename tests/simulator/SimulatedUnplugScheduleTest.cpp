// The schedule of HXR_SIM_UNPLUG: which simulated module leaves the bus when,
// and when it comes back; an item that does not parse is left out with a
// trace line that names it, and the others still hold.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/trace/Trace.h"
#include "simulator/SimulatedDynoPull.h"
#include "simulator/SimulatedUnplugSchedule.h"

namespace {

using Module = SimulatedUnplugSchedule::Module;
using Step = SimulatedUnplugSchedule::Step;

std::string Describe(const std::vector<Step> &steps)
{
    std::string text;
    for (const Step &s : steps) {
        text += std::string(text.empty() ? "" : " ") + SimulatedUnplugSchedule::ModuleName(s.module) + ":" +
                std::to_string(s.leaveMs) + "-" + (s.returnMs ? std::to_string(*s.returnMs) : "");
    }
    return text;
}

} // namespace

TEST(SimulatedUnplugSchedule, EachItemNamesAModuleAndWhenItLeavesAndComesBack)
{
    struct Case {
        const char *text;
        const char *steps; // as Describe writes them
    };
    const Case cases[] = {
        {"", ""},
        {"gateway:3000-6000", "gateway:3000-6000"},
        {"gateway:3000-6000,fuel:2000-5000", "gateway:3000-6000 fuel:2000-5000"},
        {" drum : 12500 - 26000 , controller:1-2 ", "drum:12500-26000 controller:1-2"},
        {"tuning:0-4294967295", "tuning:0-4294967295"},
        // Without a return time the module stays away.
        {"drum:4000", "drum:4000-"},
        {"drum:4000-", "drum:4000-"},
        // One module twice: it leaves, comes back, and leaves again.
        {"fuel:1000-2000,fuel:3000-4000", "fuel:1000-2000 fuel:3000-4000"},
        // Empty items are nothing.
        {",,gateway:5-6,", "gateway:5-6"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> problems;
        EXPECT_EQ(Describe(SimulatedUnplugSchedule::Parse(c.text, &problems)), c.steps) << c.text;
        EXPECT_TRUE(problems.empty()) << c.text << ": " << ::testing::PrintToString(problems);
    }
}

TEST(SimulatedUnplugSchedule, AnItemThatDoesNotParseIsLeftOutWithATraceLineSayingWhy)
{
    struct Case {
        const char *text;
        const char *why;   // part of its trace line
        const char *kept;  // the steps that still hold
    };
    const Case cases[] = {
        {"gateway3000-6000", "no ':' between the module and its times", ""},
        {"usb:3000-6000,drum:1-2", "unknown module \"usb\"", "drum:1-2"},
        {"Gateway:3000-6000", "unknown module \"Gateway\"", ""},
        {"gateway:", "the time it leaves is not a number", ""},
        {"gateway:-6000", "the time it leaves is not a number", ""},
        {"gateway:soon-6000", "the time it leaves is not a number", ""},
        {"gateway:3000-later", "the time it returns is not a number", ""},
        {"gateway:3000-6000-9000", "the time it returns is not a number", ""},
        {"gateway:3000-+6000", "the time it returns is not a number", ""},
        {"gateway:99999999999-1", "the time it leaves is not a number", ""},
        {"gateway:6000-3000,fuel:1-2", "it returns before it leaves", "fuel:1-2"},
        {"gateway:6000-6000", "it returns before it leaves", ""},
    };
    for (const Case &c : cases) {
        TraceCapture trace;
        std::vector<std::string> problems;
        EXPECT_EQ(Describe(SimulatedUnplugSchedule::Parse(c.text, &problems)), c.kept) << c.text;
        ASSERT_EQ(problems.size(), 1u) << c.text;
        EXPECT_NE(problems[0].find(c.why), std::string::npos) << problems[0];
        // The line names the variable and the item, and is the one traced.
        EXPECT_EQ(problems[0].rfind("HXR_SIM_UNPLUG: \"", 0), 0u) << problems[0];
        EXPECT_TRUE(trace.Contains(problems[0])) << ::testing::PrintToString(trace.Lines());
    }
}

TEST(SimulatedDynoPull, ThePendantKeysOfTheTestHookAreTheSampleKeyUnlessAnotherInputIsNamed)
{
    using Keys = std::vector<std::pair<uint32_t, int>>;
    const int sample = SimulatedDynoPull::kSampleKeyInput;
    EXPECT_EQ(SimulatedDynoPull::ParseKeys("2000, 6500:0,7000:1"), (Keys{{2000, sample}, {6500, 0}, {7000, 1}}));
    EXPECT_EQ(SimulatedDynoPull::ParseKeys(""), Keys{});
    // No time, no input number, or an input the pendant does not have.
    EXPECT_EQ(SimulatedDynoPull::ParseKeys("x,300,:1,400:,500:x,600:10,700:-1,800:9"), (Keys{{300, sample}, {800, 9}}));
}
