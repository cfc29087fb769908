// Where trace lines and warnings go: a release build writes the detailed
// trace (a line per key press, per sample) to stderr only when HXR_TRACE asks
// for it; warnings and errors always.
#include <gtest/gtest.h>

#include "platform/trace/Trace.h"

TEST(Trace, AReleaseBuildTracesOnlyWhenAskedAndADebugBuildAlways)
{
    struct Case {
        const char *variable;
        bool debug, wanted;
    };
    const Case cases[] = {
        {nullptr, false, false}, {"", false, false}, {"0", false, false}, {"1", false, true},
        {"yes", false, true},    {nullptr, true, true}, {"0", true, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TraceWanted(c.variable, c.debug), c.wanted)
            << (c.variable ? c.variable : "(unset)") << (c.debug ? " debug" : " release");
}

TEST(Trace, AnInstalledSinkGetsTraceLinesAndWarningsAlike)
{
    TraceCapture capture;
    Trace("FormShortCut....");
    TraceWarning("XML document not saved: /x.kvgauge: disk full");
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"FormShortCut....", "XML document not saved: /x.kvgauge: disk full"}));
}
