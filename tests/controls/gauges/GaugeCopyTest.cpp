/*
 * Builds a gauge of each of five kinds, copies it with the constructor that takes a parent and a
 * source gauge, and compares the two. CheckCopy runs the steps in a fixed order: install counting
 * handlers, set the base settings, copy, compare the settings, then call the copy's handlers. The
 * counters live in a Handlers object that the lambdas point to, so it must be alive whenever a
 * handler is called. The last test stands apart: it sends a key event to a label LED and checks
 * what its handler receives.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>

#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"

// Every kind's copy (the editor panel's copy and paste, the settings
// dialogs' previews) keeps every published property and event of the base.

namespace {

// Counts the calls of each handler it hands out.
struct Handlers {
    int click = 0, dblClick = 0, down = 0, up = 0, move = 0, startDrag = 0, key = 0, exitSizeMove = 0;
    // Each lambda holds a pointer to this object, not to the gauge. A handler copied to another
    // gauge therefore still counts here, which is what ExpectSameHandlers relies on. The object
    // must not move or go away while a gauge may still call it.
    void Install(TGDIplusKVMainGauge &g)
    {
        g.OnClick = [this](QObject *) { ++click; };
        g.OnDblClick = [this](QObject *) { ++dblClick; };
        g.OnMouseDown = [this](QObject *, TMouseButton, TShiftState, int, int) { ++down; };
        g.OnMouseUp = [this](QObject *, TMouseButton, TShiftState, int, int) { ++up; };
        g.OnMouseMove = [this](QObject *, TShiftState, int, int) { ++move; };
        g.OnStartDrag = [this](QObject *, QObject *&) { ++startDrag; };
        g.OnKeyDown = [this](QObject *, int &, TShiftState) { ++key; };
        g.OnExitSizeMove = [this](QObject *) { ++exitSizeMove; };
    }
};

// Neighbouring settings get different values (each colour its own, MinWidth 61 against MinHeight
// 62), so a copy that swaps two of them fails as surely as one that drops them. The range
// boundaries are set in CheckCopy.
void SetEveryBaseProperty(TGDIplusKVMainGauge &g)
{
    g.UseAveraging = true;
    g.SetAveraging(7);
    g.SetAlarmOn(true);
    g.SetShowMarker(true);
    g.SetTitle("Boost");
    g.SetMinValue(-2);
    g.SetMaxValue(30);
    g.SetMrkerVal(12);
    g.SetGripSize(5);
    g.SetGripShape(gsSquare);
    g.SetColorAlarmOn(0x112233);
    g.SetGripColor(0x445566);
    g.SetColorBorder(0x778899);
    g.SetColorMarker(0x00AA00);
    g.SetNumRanges(3);
    g.SetColor1(0x010101);
    g.SetColor2(0x020202);
    g.SetColor3(0x030303);
    g.SetColor4(0x040404);
    g.SetRefreshRate(300);
    g.ChannelNames = std::make_unique<TStringList>();
    g.ChannelNames->Add("Engine speed");
    g.Align = alClient;
    g.Anchors = akLeft | akRight | akBottom;
    g.Constraints.MinWidth = 61;
    g.Constraints.MinHeight = 62;
    // Static, because the gauge and its copy keep this address after the function has returned.
    static QWidget menu;
    g.PopupMenu = &menu;
    g.setGeometry(11, 12, 210, 220);
}

void ExpectSameBase(const TGDIplusKVMainGauge &copy, const TGDIplusKVMainGauge &source)
{
    EXPECT_EQ(copy.UseAveraging, source.UseAveraging);
    EXPECT_EQ(copy.GetAveraging(), source.GetAveraging());
    EXPECT_EQ(copy.GetAlarmOn(), source.GetAlarmOn());
    EXPECT_EQ(copy.GetShowMarker(), source.GetShowMarker());
    EXPECT_EQ(copy.GetTitle(), source.GetTitle());
    EXPECT_DOUBLE_EQ(copy.GetMinimumValue(), source.GetMinimumValue());
    EXPECT_DOUBLE_EQ(copy.GetMaximumValue(), source.GetMaximumValue());
    EXPECT_DOUBLE_EQ(copy.GetMarkerValue(), source.GetMarkerValue());
    EXPECT_EQ(copy.GetGripSize(), source.GetGripSize());
    EXPECT_EQ(copy.GetGripShape(), source.GetGripShape());
    EXPECT_EQ(copy.GetColorAlarmOn(), source.GetColorAlarmOn());
    EXPECT_EQ(copy.GetGripColor(), source.GetGripColor());
    EXPECT_EQ(copy.GetColorBorder(), source.GetColorBorder());
    EXPECT_EQ(copy.GetColorMarker(), source.GetColorMarker());
    EXPECT_EQ(copy.GetNumRanges(), source.GetNumRanges());
    EXPECT_DOUBLE_EQ(copy.GetRange1(), source.GetRange1());
    EXPECT_DOUBLE_EQ(copy.GetRange2(), source.GetRange2());
    EXPECT_DOUBLE_EQ(copy.GetRange3(), source.GetRange3());
    EXPECT_EQ(copy.GetColor1(), source.GetColor1());
    EXPECT_EQ(copy.GetColor2(), source.GetColor2());
    EXPECT_EQ(copy.GetColor3(), source.GetColor3());
    EXPECT_EQ(copy.GetColor4(), source.GetColor4());
    EXPECT_EQ(copy.GetRefreshRate(), source.GetRefreshRate());
    // An assertion, since the next line dereferences the pointer. It ends only this helper;
    // CheckCopy still goes on to the handlers.
    ASSERT_NE(copy.ChannelNames, nullptr);
    EXPECT_EQ(copy.ChannelNames->GetCommaText(), source.ChannelNames->GetCommaText());
    // Equal text but a different object: each gauge owns its own list, so changing one leaves the
    // other's names alone.
    EXPECT_NE(copy.ChannelNames.get(), source.ChannelNames.get());
    EXPECT_EQ(copy.Align, source.Align);
    EXPECT_EQ(copy.Anchors, source.Anchors);
    EXPECT_EQ(copy.Constraints.MinWidth, source.Constraints.MinWidth);
    EXPECT_EQ(copy.Constraints.MinHeight, source.Constraints.MinHeight);
    EXPECT_EQ(copy.PopupMenu, source.PopupMenu);
    EXPECT_EQ(copy.geometry(), source.geometry());
    // Compared with false and not with the source: a copy starts out unselected.
    EXPECT_FALSE(copy.GetSelected());
}

// The copy's handlers are the source's: calling each one counts on the
// source's handler object.
void ExpectSameHandlers(TGDIplusKVMainGauge &copy, const Handlers &counts)
{
    // The calls below need every handler to be set, so a missing one ends the helper here.
    ASSERT_TRUE(copy.OnClick && copy.OnDblClick && copy.OnMouseDown && copy.OnMouseUp && copy.OnMouseMove &&
                copy.OnStartDrag && copy.OnKeyDown && copy.OnExitSizeMove);
    copy.OnClick(&copy);
    copy.OnDblClick(&copy);
    copy.OnMouseDown(&copy, TMouseButton::mbLeft, 0, 1, 1);
    copy.OnMouseUp(&copy, TMouseButton::mbLeft, 0, 1, 1);
    copy.OnMouseMove(&copy, 0, 1, 1);
    // The drag object and the key code are passed by reference, so both calls need a variable.
    QObject *drag = nullptr;
    copy.OnStartDrag(&copy, drag);
    int key = 0;
    copy.OnKeyDown(&copy, key, 0);
    copy.OnExitSizeMove(&copy);
    // Eight calls, one for each handler, must add up to 8. The sum does not tell which counter
    // moved, so two of them are also checked alone.
    EXPECT_EQ(counts.click + counts.dblClick + counts.down + counts.up + counts.move + counts.startDrag + counts.key +
                  counts.exitSizeMove,
              8);
    EXPECT_EQ(counts.startDrag, 1);
    EXPECT_EQ(counts.key, 1);
}

template <typename Kind>
void CheckCopy()
{
    Kind source;
    Handlers counts;
    counts.Install(source);
    source.Initializing = true; // settings only: nothing needs painting
    SetEveryBaseProperty(source);
    // Ascending and inside Min -2 and Max 30, so the three boundaries are in order.
    source.SetFRange1(5);
    source.SetFRange2(10);
    source.SetFRange3(20);
    source.Initializing = false;
    // Without a parent, so the copy on the stack has no second owner that would delete it.
    Kind copy(nullptr, &source);
    ExpectSameBase(copy, source);
    ExpectSameHandlers(copy, counts);
}

} // namespace

// The kinds share the same check lines, so the trace text tells which one failed. Each block ends
// its trace before the next kind starts.
TEST(GaugeCopy, EveryKindKeepsThePublishedPropertiesAndEventsOfTheBase)
{
    {
        SCOPED_TRACE("round gauge");
        CheckCopy<TGDIplusKVGauge>();
    }
    {
        SCOPED_TRACE("seven-segment display");
        CheckCopy<TGDIplusKV7SegDisp>();
    }
    {
        SCOPED_TRACE("label LED");
        CheckCopy<TGDIplusKVLabelLED>();
    }
    {
        SCOPED_TRACE("multi-bar");
        CheckCopy<TGDIplusKVMultiBar>();
    }
    {
        SCOPED_TRACE("trend");
        CheckCopy<TGDIplusKVTrendLite>();
    }
}

TEST(GaugeCopy, AKeyPressReachesOnKeyDown)
{
    TGDIplusKVLabelLED lamp;
    // Qt::Key_Delete is not 0, so the test also fails when the handler is never called.
    int seen = 0;
    TShiftState shift = 0;
    lamp.OnKeyDown = [&](QObject *sender, int &key, TShiftState s) {
        EXPECT_EQ(sender, &lamp);
        seen = key;
        shift = s;
    };
    QTest::keyClick(&lamp, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(seen, Qt::Key_Delete);
    EXPECT_EQ(shift, ssShift);
}
