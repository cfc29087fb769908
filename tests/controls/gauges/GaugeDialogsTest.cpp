/*
 * Opens the settings dialog of each gauge kind, works its widgets and checks what the dialog's
 * preview and the gauge itself hold afterwards. Modal runs go through RunDialog, which queues the
 * edits before ShowConfig blocks and returns its answer; tests that need no answer fill a form
 * with LoadFromGauge and inspect it directly. Describe turns a gauge into a map of names and
 * values and Changed compares two such maps, so the table of kinds can demand one changed setting
 * after OK and none after Cancel. Message boxes are answered by BoxCatcher, which must exist
 * before the dialog that raises them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"
#include "controls/gauges/TKVGradProgressBar.h"
#include "controls/gauges/dialogs/TDisplayEditForm.h"
#include "controls/gauges/dialogs/TLEDEditForm.h"
#include "controls/gauges/dialogs/TMultibarEditForm.h"
#include "controls/gauges/dialogs/TRGaugeEditForm.h"
#include "controls/gauges/dialogs/TTrendEditForm.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/forms/TColorBox.h"
#include "platform/vcl/SysUtils.h"

// The gauge settings dialogs, driven as a user would through each gauge's
// ShowConfig: edits reach the preview at once, the gauge only on OK.

namespace {

// Answers every message box and remembers its texts.
struct BoxCatcher {
    std::vector<std::string> texts;
    // The hook that was in place before, put back by the destructor so that this catcher does not
    // outlast its test.
    MessageBoxHook previous;
    BoxCatcher()
    {
        // The hook points to this object, so a catcher must stay where it is while installed.
        // Returning IDOK answers the box at once, without a user.
        previous = SetMessageBoxHook([this](std::string_view text, std::string_view, unsigned) {
            // Copied into a string, because the view is only borrowed for the call.
            texts.emplace_back(text);
            return IDOK;
        });
    }
    ~BoxCatcher() { SetMessageBoxHook(previous); }
};

// Runs `act` on the dialog once ShowConfig has it on screen.
template <typename Form, typename Gauge>
bool RunDialog(Gauge &gauge, const std::function<void(Form &)> &act, const TStringList *names = nullptr,
               QWidget *panel = nullptr)
{
    // A zero timer fires when an event loop next runs, and that is the one inside ShowConfig. It
    // must be queued first, since ShowConfig returns only after the dialog is closed; `act`
    // therefore has to end with a click on OK or Cancel. The references it captures stay valid
    // because this function is still waiting.
    QTimer::singleShot(0, &gauge, [&] {
        ASSERT_NE(gauge.EditForm, nullptr);
        // The cast is unchecked: Form must be the dialog class that belongs to this kind of gauge.
        act(*static_cast<Form *>(gauge.EditForm));
    });
    // True after OK, false after Cancel.
    return gauge.ShowConfig(panel, names);
}

// Replaces the text and then sends the focus loss directly, so the field's leave rule runs even on
// a form that was never shown. sendEvent returns after the event has been handled, so the caller
// can check the fields at once, and it does not take ownership of the event on the stack.
void TypeAndLeave(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->setText(text);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit, &out);
}

// Flags, enums and colours pass through double as well. They are small whole numbers, which a
// double holds exactly, so one helper serves them all.
std::string Num(double v) { return FloatToStr(v); }

// The settings each kind's dialog edits, as "name=value" lines.
using Settings = std::map<std::string, std::string>;

// The round gauge lists its own Min, Max and refresh period and has no band entries, so it does
// not build on DescribeRanges. CheckOneEdit picks among these overloads by the gauge's type.
Settings Describe(const TGDIplusKVGauge &g)
{
    return {{"Min", Num(g.GetMinimumValue())},
            {"Max", Num(g.GetMaximumValue())},
            {"Title", g.GetTitle()},
            {"TitleLower", g.GetTitleLower()},
            {"Caution", Num(g.GetShowHiCautionArc())},
            {"Danger", Num(g.GetShowHiDangerArc())},
            {"Digital", Num(g.GetShowDigitalDisp())},
            {"DigitalHeight", Num(g.DigitalDisplay()->GetHeight())},
            {"OpacityCaution", Num(g.GetOpacityCaution())},
            {"OpacityDanger", Num(g.GetOpacityDanger())},
            {"Border", Num(g.GetBorderSize())},
            {"Mode", Num(g.GetMode())},
            {"Hub", Num(g.Needle()->GetHubColor())},
            {"Needle", Num(g.Needle()->GetColor())},
            {"ColorCaution", Num(g.GetColorHiCaution())},
            {"ColorDanger", Num(g.GetColorHiDanger())},
            {"Shade", Num(g.GetColorShade())},
            {"Background", Num(g.GetColorBackground())},
            {"Ticks", Num(g.GetColorTickMarks())},
            {"Refresh", Num(g.GetRefreshRate())}};
}

// The part common to the other four kinds, read through the base class. Each of their Describe
// overloads starts from this map and adds its own names.
Settings DescribeRanges(const TGDIplusKVMainGauge &g)
{
    return {{"Min", Num(g.GetMinimumValue())}, {"Max", Num(g.GetMaximumValue())}, {"N", Num(g.GetNumRanges())},
            {"R1", Num(g.GetRange1())},        {"R2", Num(g.GetRange2())},        {"R3", Num(g.GetRange3())},
            {"C1", Num(g.GetColor1())},        {"C2", Num(g.GetColor2())},        {"C3", Num(g.GetColor3())},
            {"C4", Num(g.GetColor4())},        {"Refresh", Num(g.GetRefreshRate())}};
}

Settings Describe(const TGDIplusKV7SegDisp &g)
{
    Settings s = DescribeRanges(g);
    // insert keeps an existing entry and drops the new one, so a name added here or in the
    // overloads below must not repeat one from DescribeRanges.
    s.insert({{"Digits", Num(g.GetDigitsDiplayed())},
              {"Precision", Num(g.GetPrecision())},
              {"Style", Num(g.GetDisplayStyle())},
              {"Label", g.GetLabel()},
              {"Orient", Num(g.GetLabelOrient())},
              {"LabelBorder", Num(g.GetLabelBorder())},
              {"ShowBorder", Num(g.GetShowBorder())},
              {"Gap", Num(g.GetShowSegGap())},
              {"Segment", Num(g.GetSegmentSize())},
              {"Border", Num(g.GetBorderSize())},
              {"DigitOff", Num(g.GetColorDigitOff())},
              {"Background", Num(g.GetColorBackground())},
              {"Tab", Num(g.GetColorLabelTab())}});
    return s;
}

Settings Describe(const TGDIplusKVLabelLED &g)
{
    Settings s = DescribeRanges(g);
    s.insert({{"Label", g.GetLedLabel()},
              {"Style", Num(g.GetLEDStyle())},
              {"Gamma", Num(g.GetLEDGammaCorrection())},
              {"ShowBorder", Num(g.GetShowBorder())},
              {"LabelBorder", Num(g.GetLabelBorder())},
              {"Orient", Num(g.GetLabelOrient())},
              {"Border", Num(g.GetBorderSize())},
              {"Tab", Num(g.GetColorLabelTab())}});
    return s;
}

Settings Describe(const TGDIplusKVMultiBar &g)
{
    Settings s = DescribeRanges(g);
    s.insert({{"Title", g.GetTitle()},
              {"Lines", Num(g.GetNumChannels())},
              {"Orientation", Num(g.GetOrientation())},
              {"3D", Num(g.GetShow3DBars())},
              {"Digital", Num(g.GetShowDigitalDisp())},
              {"DigitalHeight", Num(g.GetDigTemp()->GetHeight())},
              {"Border", Num(g.GetBorderSize())},
              {"Background", Num(g.GetColorBackground())},
              {"Shade", Num(g.GetColorShade())}});
    return s;
}

Settings Describe(const TGDIplusKVTrendLite &g)
{
    Settings s = DescribeRanges(g);
    s.insert({{"Title", g.GetTitle()},
              {"Lines", Num(g.GetNumChannels())},
              {"Seconds", Num(g.GetSeconds())},
              {"Padding", Num(g.GetPadding())},
              {"Dashed", Num(g.GetShowDashedGrid())},
              {"Digital", Num(g.GetShowDigitalDisp())},
              {"Border", Num(g.GetBorderSize())},
              {"Background", Num(g.GetColorBackground())},
              {"Shade", Num(g.GetColorShade())},
              {"Trace3", Num(g.GetClrLines(3))}});
    return s;
}

// What differs between two descriptions, as "name" entries.
std::vector<std::string> Changed(const Settings &before, const Settings &after)
{
    std::vector<std::string> out;
    // Both maps must come from the same Describe overload, as at() throws for a name that is
    // missing. An entry reads "Title: RPM -> Boost"; CheckOneEdit cuts the name off at the colon.
    for (const auto &[key, value] : before)
        if (after.at(key) != value)
            out.push_back(key + ": " + value + " -> " + after.at(key));
    return out;
}

// A gauge whose range settings survive an unedited OK: two bands whose
// second boundary (the mirror row) equals Max, values on the slider steps.
template <typename Gauge>
void PrepareRanges(Gauge &g)
{
    g.resize(200, 160); // small faces draw quickly
    g.SetNumRanges(2);
    g.SetMinValue(0);
    g.SetMaxValue(100);
    g.SetFRange1(60);
    g.SetFRange2(100);
    g.SetFRange3(100);
    g.SetRefreshRate(300);
}

// One row of the kinds table: make a gauge, the one edit a user makes, and
// the setting name it changes.
struct KindCase {
    const char *name;
    // The closure hides the gauge and form types, so five differently typed checks fit in one
    // table. `ok` chooses the button that closes the dialog.
    std::function<void(bool ok)> run;
};

// Runs one dialog with one edit. The preview is questioned while the dialog is open, the gauge
// after it has closed, and `expectedChange` matters only when `ok` is true; otherwise the gauge
// must come out as it went in.
template <typename Gauge, typename Form>
void CheckOneEdit(const std::function<void(Gauge &)> &prepare, const std::function<void(Form &)> &edit,
                  const std::function<bool(const Gauge &)> &previewFollows, const std::string &expectedChange,
                  bool ok)
{
    TGDIplusEditorPanel panel;
    panel.resize(800, 600);
    // The panel is the parent and deletes the gauge, so there is no delete here.
    auto *gauge = new Gauge(&panel);
    gauge->resize(200, 200);
    prepare(*gauge);
    panel.AddGauge(gauge);
    // Taken after AddGauge, so anything the panel changes on adding is not counted as the dialog's
    // work.
    const Settings before = Describe(*gauge);
    bool followed = false;
    const bool answered = RunDialog<Form>(
        *gauge,
        [&](Form &form) {
            edit(form);
            // Asked before the click, while the preview still shows the edit and nothing has been
            // accepted or dropped.
            followed = previewFollows(*form.GetPreview());
            (ok ? form.Button3 : form.CancelButton)->click();
        },
        nullptr, &panel);
    EXPECT_TRUE(followed) << "the preview did not take the edit";
    EXPECT_EQ(answered, ok);
    const std::vector<std::string> changes = Changed(before, Describe(*gauge));
    if (ok) {
        // Exactly one change means that OK wrote the edit and disturbed no other described
        // setting. It is an assertion because the next line reads the first entry.
        ASSERT_EQ(changes.size(), 1u) << ::testing::PrintToString(changes);
        EXPECT_EQ(changes[0].substr(0, changes[0].find(':')), expectedChange);
    } else {
        EXPECT_TRUE(changes.empty()) << ::testing::PrintToString(changes);
    }
}

// Built on the first call and shared by the OK and Cancel tests. Each edit must move its setting
// away from the prepared value, or no change would be found after OK: the title goes from "RPM" to
// "Boost", and one click turns the 3D bars off because they start on.
const std::vector<KindCase> &KindCases()
{
    static const std::vector<KindCase> cases = {
        {"RoundGaugeTitle",
         [](bool ok) {
             CheckOneEdit<TGDIplusKVGauge, TRGaugeEditForm>(
                 [](TGDIplusKVGauge &g) {
                     g.SetMinValue(0);
                     g.SetMaxValue(100);
                     g.SetTitle("RPM");
                     g.SetRefreshRate(300);
                 },
                 [](TRGaugeEditForm &f) { f.EditTitleUpper->setText("Boost"); },
                 [](const TGDIplusKVGauge &p) { return p.GetTitle() == "Boost"; }, "Title", ok);
         }},
        {"SevenSegmentStyle",
         [](bool ok) {
             CheckOneEdit<TGDIplusKV7SegDisp, TDisplayEditForm>(
                 [](TGDIplusKV7SegDisp &g) { PrepareRanges(g); },
                 [](TDisplayEditForm &f) {
                     f.ComboStyle->setCurrentIndex(1);
                     // setCurrentIndex does not emit activated, which Qt keeps for a choice made
                     // by the user, so the signal is sent by hand. The other combo boxes below are
                     // driven the same way.
                     Q_EMIT f.ComboStyle->activated(1);
                 },
                 [](const TGDIplusKV7SegDisp &p) { return p.GetDisplayStyle() == dtMatrix; }, "Style", ok);
         }},
        {"LedGamma",
         [](bool ok) {
             CheckOneEdit<TGDIplusKVLabelLED, TLEDEditForm>(
                 [](TGDIplusKVLabelLED &g) { PrepareRanges(g); }, [](TLEDEditForm &f) { f.CheckBoxGamma->click(); },
                 [](const TGDIplusKVLabelLED &p) { return p.GetLEDGammaCorrection(); }, "Gamma", ok);
         }},
        {"MultiBar3D",
         [](bool ok) {
             CheckOneEdit<TGDIplusKVMultiBar, TMultibarEditForm>(
                 [](TGDIplusKVMultiBar &g) { PrepareRanges(g); }, [](TMultibarEditForm &f) { f.CheckBox3D->click(); },
                 [](const TGDIplusKVMultiBar &p) { return !p.GetShow3DBars(); }, "3D", ok);
         }},
        {"TrendDashedGrid",
         [](bool ok) {
             CheckOneEdit<TGDIplusKVTrendLite, TTrendEditForm>(
                 [](TGDIplusKVTrendLite &g) { PrepareRanges(g); },
                 [](TTrendEditForm &f) { f.CheckBoxDashed->click(); },
                 [](const TGDIplusKVTrendLite &p) { return !p.GetShowDashedGrid(); }, "Dashed", ok);
         }},
    };
    return cases;
}

} // namespace

TEST(GaugeDialogs, OkAppliesOnlyTheEditedSettingOfEachKind)
{
    for (const KindCase &c : KindCases()) {
        SCOPED_TRACE(c.name);
        c.run(true);
    }
}

// The edits are those of the OK test, and the preview must still show them before Cancel. An
// unchanged gauge thus means a dropped edit, not one that was never made.
TEST(GaugeDialogs, CancelLeavesEachKindUnchanged)
{
    for (const KindCase &c : KindCases()) {
        SCOPED_TRACE(c.name);
        c.run(false);
    }
}

TEST(GaugeDialogs, OkWithoutEditsKeepsEverySetting)
{
    TGDIplusKVGauge round;
    round.SetMinValue(-20);
    round.SetMaxValue(80);
    // Both values sit on slider steps and so survive the trip through the dialog: 96 is 8 steps of
    // 12, and 0.92 is position 8 counted down from 1 in hundredths. A value between steps would
    // come back rounded.
    round.SetCautionOpacity(96);
    round.SetBorderSize(0.92);
    const Settings roundBefore = Describe(round);
    EXPECT_TRUE(RunDialog<TRGaugeEditForm>(round, [](TRGaugeEditForm &f) { f.Button3->click(); }));
    EXPECT_TRUE(Changed(roundBefore, Describe(round)).empty()) << ::testing::PrintToString(Changed(roundBefore, Describe(round)));

    TGDIplusKVTrendLite trend;
    PrepareRanges(trend);
    const Settings trendBefore = Describe(trend);
    EXPECT_TRUE(RunDialog<TTrendEditForm>(trend, [](TTrendEditForm &f) { f.Button3->click(); }));
    EXPECT_TRUE(Changed(trendBefore, Describe(trend)).empty());
}

TEST(GaugeDialogs, ARefreshPeriodMissingFromTheListIsKept)
{
    // It used to open with no item selected, and OK then failed on the empty
    // text before it applied any edit.
    TGDIplusKVLabelLED led;
    PrepareRanges(led);
    led.SetRefreshRate(250);
    // Filled from inside the dialog, so the text is the one a user would see before OK.
    QString shown;
    EXPECT_TRUE(RunDialog<TLEDEditForm>(led, [&](TLEDEditForm &f) {
        shown = f.RefreshRate->currentText();
        // A second edit, to show that OK got past the refresh period and applied the rest.
        f.CheckBoxGamma->click();
        f.Button3->click();
    }));
    EXPECT_EQ(shown, "250");
    EXPECT_EQ(led.GetRefreshRate(), 250);
    EXPECT_TRUE(led.GetLEDGammaCorrection());

    // A listed period is selected as it stands.
    led.SetRefreshRate(2000);
    EXPECT_TRUE(RunDialog<TLEDEditForm>(led, [&](TLEDEditForm &f) {
        shown = f.RefreshRate->currentText();
        f.Button3->click();
    }));
    EXPECT_EQ(shown, "2000");
    EXPECT_EQ(led.GetRefreshRate(), 2000);
}

TEST(GaugeDialogs, ShowConfigTakesThePanelColourAndTheChosenChannels)
{
    TGDIplusEditorPanel panel;
    panel.SetClrBkgrnd(0x336699);
    TStringList names;
    names.Add("Engine speed");
    names.Add("Boost");
    names.Add("Lambda");

    auto *seg = new TGDIplusKV7SegDisp(&panel);
    PrepareRanges(*seg);
    seg->ChannelNames = std::make_unique<TStringList>();
    seg->ChannelNames->Add("Boost");
    // Neither a valid index nor -1, which Qt gives for no selection, so a dialog that never ran
    // cannot pass for an answer.
    int selected = -2;
    EXPECT_TRUE(RunDialog<TDisplayEditForm>(
        *seg,
        [&](TDisplayEditForm &f) {
            // The gauge's channel "Boost" is entry 1 of the names, so the box should open there.
            selected = f.ChannelComboBox->currentIndex();
            // Entry 2 is "Lambda", which takes the place of "Boost" in the gauge's list after OK.
            f.ChannelComboBox->setCurrentIndex(2);
            f.Button3->click();
        },
        &names, &panel));
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(seg->GetBackgroundColor(), 0x336699);
    ASSERT_TRUE(seg->ChannelNames);
    EXPECT_EQ(seg->ChannelNames->GetCommaText(), "Lambda");

    // A multi-channel gauge always gets five names.
    auto *bars = new TGDIplusKVMultiBar(&panel);
    PrepareRanges(*bars);
    EXPECT_TRUE(RunDialog<TMultibarEditForm>(
        *bars,
        [&](TMultibarEditForm &f) {
            // Only the first of the five boxes gets a channel. The others give empty names and not
            // a shorter list, so a name's position still tells which bar it belongs to.
            f.Channel[0]->setCurrentIndex(0);
            f.Button3->click();
        },
        &names, &panel));
    ASSERT_TRUE(bars->ChannelNames);
    ASSERT_EQ(bars->ChannelNames->Count(), 5);
    EXPECT_EQ((*bars->ChannelNames)[0], "Engine speed");
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ((*bars->ChannelNames)[i], "");
}

// ---- Range editor ----

namespace {

// One row: the starting bands, one edit and the state expected after it. A row with two ranges
// lists only four texts, and its Range 3 field is then not compared.
struct RangeCase {
    const char *name;
    int ranges;
    // Starting values. The third boundary has no column, because the loop sets it to `max`.
    double min, max, r1, r2;
    std::function<void(TLEDEditForm &)> act;
    // Expected field texts: Min, Max, Range 1, Range 2, Range 3.
    std::vector<std::string> fields;
    // Checked apart from the field texts, since the preview has to follow a corrected field
    // without OK.
    double previewMin, previewMax;
};

} // namespace

TEST(RangeEditor, OrderingRules)
{
    // A limit that crosses its opposite pushes it 0.5 away, and the boundaries follow. Min 150
    // over Max 100 gives Max 150.5, with Range 1 at 150 and Range 2, the mirror of Max, at 150.5.
    // With three ranges the steps go down from Max: 0.5 gives Range 2 at 0 and both Range 1 and
    // Min at -0.5. Range 1 set to 5 under Min 10 takes Min to 5. An emptied Range 2 becomes 2, and
    // Range 1, which was 3, drops to 1.
    const std::vector<RangeCase> cases = {
        {"MinAboveMaxTwoRanges", 2, 0, 100, 50, 100, [](TLEDEditForm &f) { TypeAndLeave(f.EditMin, "150"); },
         {"150", "150.5", "150", "150.5"}, 150, 150.5},
        {"MaxBelowMinTwoRanges", 2, 0, 100, 50, 100, [](TLEDEditForm &f) { TypeAndLeave(f.EditMax, "-5"); },
         {"-5.5", "-5", "-5.5", "-5"}, -5.5, -5},
        {"MaxCloseToMinThreeRanges", 3, 0, 10, 3, 6, [](TLEDEditForm &f) { TypeAndLeave(f.EditMax, "0.5"); },
         {"-0.5", "0.5", "-0.5", "0", "0.5"}, -0.5, 0.5},
        {"BoundaryBelowMinRaisesMin", 3, 10, 100, 30, 60, [](TLEDEditForm &f) { TypeAndLeave(f.EditRange[0], "5"); },
         {"5", "100", "5", "60", "100"}, 5, 100},
        {"EmptiedRange2BecomesTwo", 3, 0, 100, 3, 60, [](TLEDEditForm &f) { TypeAndLeave(f.EditRange[1], ""); },
         {"0", "100", "1", "2", "100"}, 0, 100},
        {"SwitchToThreeRanges", 2, 0, 100, 50, 100,
         [](TLEDEditForm &f) {
             // Index 1 stands for three ranges. Row 3 takes over Max at 100, row 2 becomes 0.5 and
             // row 1 becomes -0.5, which is below Min 0 and stays so until OK.
             f.ComboBoxRanges->setCurrentIndex(1);
             Q_EMIT f.ComboBoxRanges->activated(1);
         },
         {"0", "100", "-0.5", "0.5", "100"}, 0, 100},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new gauge and form for each row, so no correction carries over to the next one.
        TGDIplusKVLabelLED led;
        led.SetNumRanges(c.ranges);
        led.SetMinValue(c.min);
        led.SetMaxValue(c.max);
        led.SetFRange1(c.r1);
        led.SetFRange2(c.r2);
        led.SetFRange3(c.max);
        TLEDEditForm form;
        form.LoadFromGauge(&led);
        c.act(form);
        for (size_t i = 0; i < c.fields.size(); ++i) {
            // Fields 0 and 1 are Min and Max; from 2 on they are the range rows, so field 4 is
            // EditRange[2].
            QLineEdit *field = i == 0 ? form.EditMin : i == 1 ? form.EditMax : form.EditRange[i - 2];
            EXPECT_EQ(field->text().toStdString(), c.fields[i]) << "field " << i;
        }
        EXPECT_DOUBLE_EQ(form.GetPreview()->GetMinimumValue(), c.previewMin);
        EXPECT_DOUBLE_EQ(form.GetPreview()->GetMaximumValue(), c.previewMax);
    }
}

TEST(RangeEditor, SwitchToThreeRangesMakesRowThreeTheMirrorAndOkRaisesRange1)
{
    TGDIplusKVLabelLED led;
    PrepareRanges(led);
    led.SetFRange1(50);
    double range1 = 0;
    bool mirrorReadOnly = false, row2Editable = false;
    EXPECT_TRUE(RunDialog<TLEDEditForm>(led, [&](TLEDEditForm &f) {
        f.ComboBoxRanges->setCurrentIndex(1);
        Q_EMIT f.ComboBoxRanges->activated(1);
        // The row that mirrors Max is locked in both ways, read-only and disabled, while row 2,
        // the mirror until now, has to open up for editing.
        mirrorReadOnly = f.EditRange[2]->isReadOnly() && !f.EditRange[2]->isEnabled();
        row2Editable = !f.EditRange[1]->isReadOnly() && f.EditRange[1]->isEnabled();
        EXPECT_EQ(f.EditRange[2]->text(), "100");
        EXPECT_EQ(f.EditRange[0]->text(), "-0.5");
        f.Button3->click();
        // Read after the click, because OK corrects the field itself: -0.5 is below Min and
        // becomes 0. The gauge then gets 0 and 0.5 as its first two boundaries.
        range1 = f.EditRange[0]->text().toDouble();
    }));
    EXPECT_TRUE(mirrorReadOnly);
    EXPECT_TRUE(row2Editable);
    EXPECT_DOUBLE_EQ(range1, 0);
    EXPECT_EQ(led.GetNumRanges(), 3);
    EXPECT_DOUBLE_EQ(led.GetRange1(), 0);
    EXPECT_DOUBLE_EQ(led.GetRange2(), 0.5);
}

TEST(RangeEditor, RangeFieldsTakeOnlyDigitsPointAndBackspace)
{
    TGDIplusKV7SegDisp seg;
    PrepareRanges(seg);
    TDisplayEditForm form;
    form.LoadFromGauge(&seg);
    QLineEdit *r1 = form.EditRange[0];
    r1->setText("6");
    r1->setCursorPosition(1);
    // Sent as key events, because setText would bypass the key filter. After the 6, "a" and "-"
    // are dropped, "5" and "." are taken, "x" is dropped and "2" is taken, which leaves "65.2".
    QTest::keyClicks(r1, "a-5.x2");
    EXPECT_EQ(r1->text(), "65.2");
    QTest::keyClick(r1, Qt::Key_Backspace);
    EXPECT_EQ(r1->text(), "65.");
    // The preview follows while the field is being typed in, and "65." with its open decimal point
    // counts as 65.
    EXPECT_DOUBLE_EQ(form.GetPreview()->GetRange1(), 65);
}

TEST(RangeEditor, EmptiedRange1TakesMinOnlyInTheMultiBarDialog)
{
    TGDIplusKVMultiBar bars;
    PrepareRanges(bars);
    // Min is moved to 20 so that the two rules cannot give the same text: this dialog fills in
    // Min, while the trend dialog below fills in 1 although its Min is 0.
    bars.SetMinValue(20);
    TMultibarEditForm barForm;
    barForm.LoadFromGauge(&bars);
    TypeAndLeave(barForm.EditRange[0], "");
    EXPECT_EQ(barForm.EditRange[0]->text(), "20");

    TGDIplusKVTrendLite trend;
    PrepareRanges(trend);
    TTrendEditForm trendForm;
    trendForm.LoadFromGauge(&trend);
    TypeAndLeave(trendForm.EditRange[0], "");
    EXPECT_EQ(trendForm.EditRange[0]->text(), "1");
}

TEST(RangeEditor, ANonNumberStopsTheRuleWithTheConversionMessage)
{
    // Installed before the dialog opens; otherwise the message box would wait for a user.
    BoxCatcher boxes;
    TGDIplusKVLabelLED led;
    PrepareRanges(led);
    // Starts as true, so the test fails if the dialog code never runs.
    bool closedWithOk = true;
    const bool answered = RunDialog<TLEDEditForm>(led, [&](TLEDEditForm &f) {
        f.EditMin->setText("abc");
        f.Button3->click(); // the range check on OK fails: the dialog stays open
        // Read between the two clicks to show that OK did not close the dialog. Cancel is then
        // needed for ShowConfig to return.
        closedWithOk = f.ModalResult() == mrOk;
        f.CancelButton->click();
    });
    EXPECT_FALSE(answered);
    EXPECT_FALSE(closedWithOk);
    ASSERT_FALSE(boxes.texts.empty());
    // Only the last message is compared, so the number of boxes shown is left open.
    EXPECT_EQ(boxes.texts.back(), "'abc' is not a valid floating point value");
    EXPECT_DOUBLE_EQ(led.GetMinimumValue(), 0);
}

// ---- Round gauge ----

TEST(RoundGaugeDialog, MinMaxRuleKeepsMinBelowMax)
{
    TGDIplusKVGauge g;
    g.SetMinValue(0);
    g.SetMaxValue(100);
    TRGaugeEditForm form;
    form.LoadFromGauge(&g);
    // The round gauge keeps a distance of 1 where the range editor uses 0.5: Min 120 moves Max
    // from 100 to 121, and further down Max -3 moves Min to -4.
    TypeAndLeave(form.EditMin, "120");
    EXPECT_EQ(form.EditMax->text(), "121");
    EXPECT_DOUBLE_EQ(form.GetPreview()->GetMaximumValue(), 121);
    EXPECT_DOUBLE_EQ(form.GetPreview()->GetMinimumValue(), 120);

    // Nothing was accepted with OK, so the gauge still holds 0 and 100 and loading it again resets
    // the form.
    form.LoadFromGauge(&g);
    TypeAndLeave(form.EditMax, "-3");
    EXPECT_EQ(form.EditMin->text(), "-4");
    EXPECT_DOUBLE_EQ(form.GetPreview()->GetMinimumValue(), -4);
}

TEST(RoundGaugeDialog, SlidersStepOpacitiesByTwelveAndBorderByHundredths)
{
    TGDIplusKVGauge g;
    // Lies between two steps: 100 / 12 is 8.33, so the slider opens at 8, and OK writes 8 * 12 =
    // 96 although nobody moved it.
    g.SetCautionOpacity(100);
    g.SetBorderSize(0.92);
    int caution = -1, border = -1;
    EXPECT_TRUE(RunDialog<TRGaugeEditForm>(g, [&](TRGaugeEditForm &f) {
        caution = f.TrackBarCaution->GetValueCurrent();
        border = f.TrackBar2->GetValueCurrent();
        f.TrackBarDanger->SetValueCurrent(0); // opacity 0 is refused by the gauge
        // The border slider counts hundredths down from 1: 0.92 opens at 8, and position 5 gives
        // 0.95.
        f.TrackBar2->SetValueCurrent(5);
        f.Button3->click();
    }));
    EXPECT_EQ(caution, 8);
    EXPECT_EQ(border, 8);
    EXPECT_EQ(g.GetOpacityCaution(), 96);
    // The refused 0 leaves the gauge with its earlier opacity, 10 steps of 12.
    EXPECT_EQ(g.GetOpacityDanger(), 120);
    EXPECT_DOUBLE_EQ(g.GetBorderSize(), 0.95);
}

TEST(RoundGaugeDialog, OkAppliesTheFieldStillBeingEdited)
{
    TGDIplusKVGauge g;
    g.SetMinValue(0);
    g.SetMaxValue(100);
    EXPECT_TRUE(RunDialog<TRGaugeEditForm>(g, [&](TRGaugeEditForm &f) {
        f.activateWindow();
        f.EditMax->setFocus();
        // No focus loss is sent, and click() does not move the focus, so OK itself has to take
        // over the pending text.
        f.EditMax->setText("250");
        f.Button3->click();
    }));
    EXPECT_DOUBLE_EQ(g.GetMaximumValue(), 250);
}

TEST(RoundGaugeDialog, DemoMovesTheNeedleOnePercentAndTurns)
{
    TGDIplusKVGauge g;
    g.SetMinValue(0);
    g.SetMaxValue(200);
    TRGaugeEditForm form;
    form.LoadFromGauge(&g);
    std::vector<double> values;
    for (int i = 0; i < 102; ++i) {
        // Called directly, so no time has to pass. One percent of 0 to 200 is 2: the first tick
        // gives 2, the hundredth reaches 200 and the next one turns back to 198. The later values
        // are compared with a tolerance, because repeated adding can gather rounding errors.
        form.Timer1Timer();
        values.push_back(form.DemoValue);
    }
    EXPECT_DOUBLE_EQ(values[0], 2);
    EXPECT_NEAR(values[99], 200, 1e-9);
    EXPECT_NEAR(values[100], 198, 1e-9);
}

TEST(RoundGaugeDialog, AdvancedPanelWidensTheFormByItsWidth)
{
    TGDIplusKVGauge g;
    TRGaugeEditForm &form = GaugeEditFormOf<TRGaugeEditForm>(g);
    form.LoadFromGauge(&g);
    form.show();
    // Measured after show(), so the window already has its size on screen. The second click on the
    // button must bring back exactly this width.
    const int width = form.width();
    const int minimum = form.minimumWidth();
    form.AdvancedButton->click();
    EXPECT_EQ(form.width(), width + form.AdvancedPanel->width());
    EXPECT_EQ(form.minimumWidth(), minimum + form.AdvancedPanel->width());
    EXPECT_EQ(form.AdvancedButton->text(), "<<Advanced");
    form.AdvancedButton->click();
    EXPECT_EQ(form.width(), width);
    EXPECT_EQ(form.AdvancedButton->text(), "Advanced>>");
    form.hide();
}

// ---- Seven-segment and LED ----

TEST(DisplayDialog, DigitLimit)
{
    // `digits` is the total and `decimals` the part after the point, but one digit always stays in
    // front of it. So 4 and 1 give 999.9, while 2 and 2 give 9.99 and not 0.99.
    struct Case {
        int digits, decimals;
        double limit;
    } cases[] = {{4, 1, 999.9}, {3, 0, 999}, {2, 2, 9.99}, {2, 3, 9.999}, {1, 0, 9}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(TDisplayEditForm::DigitLimit(c.digits, c.decimals), c.limit) << c.digits << "/" << c.decimals;
}

TEST(DisplayDialog, MaxAboveWhatTheDigitsShowIsLoweredWithAMessage)
{
    BoxCatcher boxes;
    TGDIplusKV7SegDisp seg;
    PrepareRanges(seg);
    // Four digits with one decimal show at most 999.9, so the Max of 1500 set below is too large.
    seg.SetFNumDigits(4);
    seg.SetPrecision(1);
    seg.SetMaxValue(1500);
    // With two ranges the second boundary mirrors Max, so it moves along.
    seg.SetFRange2(1500);
    EXPECT_TRUE(RunDialog<TDisplayEditForm>(seg, [](TDisplayEditForm &f) { f.Button3->click(); }));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "               The max value of 1500 is larger than the LED Display \r\n"
                              "       can output with only 4 digits. You max value has been reduced to 999.9");
    EXPECT_DOUBLE_EQ(seg.GetMaximumValue(), 999.9);

    // A Max that fits gives no message.
    EXPECT_TRUE(RunDialog<TDisplayEditForm>(seg, [](TDisplayEditForm &f) { f.Button3->click(); }));
    EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST(DisplayDialog, StyleSwitchesThePreviewBetweenSegmentsAndMatrix)
{
    TGDIplusKV7SegDisp seg;
    PrepareRanges(seg);
    TDisplayEditForm form;
    form.LoadFromGauge(&seg);
    // Entry 1 is the matrix and entry 0 the segments. Going there and back checks both directions,
    // on the preview alone and without OK.
    form.ComboStyle->setCurrentIndex(1);
    Q_EMIT form.ComboStyle->activated(1);
    EXPECT_EQ(form.GetPreview()->GetDisplayStyle(), dtMatrix);
    form.ComboStyle->setCurrentIndex(0);
    Q_EMIT form.ComboStyle->activated(0);
    EXPECT_EQ(form.GetPreview()->GetDisplayStyle(), dtSegment);
}

TEST(LedDialog, StyleBoxMapsShapesByName)
{
    TGDIplusKVLabelLED led;
    PrepareRanges(led);
    led.SetGaugeShape(gshapeDiamond);
    QString shown;
    EXPECT_TRUE(RunDialog<TLEDEditForm>(led, [&](TLEDEditForm &f) {
        shown = f.ComboBoxStyle->currentText();
        // Looked up by its text, so the test does not depend on the order of the entries.
        const int triangle = f.ComboBoxStyle->findText("Triangle");
        f.ComboBoxStyle->setCurrentIndex(triangle);
        Q_EMIT f.ComboBoxStyle->activated(triangle);
        f.Button3->click();
    }));
    EXPECT_EQ(shown, "Diamond");
    EXPECT_EQ(led.GetLEDStyle(), gshapeTriangle);
}

TEST(LedDialog, DemoRunsAcrossTheBandsAndTurnsFiveBeyondThem)
{
    TGDIplusKVLabelLED led;
    led.SetNumRanges(3);
    led.SetMinValue(0);
    led.SetMaxValue(10000); // the third boundary is the mirror of Max
    led.SetFRange1(5000);
    led.SetFRange2(7000);
    led.SetFRange3(10000);
    TLEDEditForm form;
    form.LoadFromGauge(&led);
    form.CheckBoxDemo->click();
    // The demo turns 5 below the first boundary and 5 above the third, at 4995 and 10005.
    // Switching it on puts the value one above the lower turn.
    EXPECT_DOUBLE_EQ(form.GetPreview()->GetDisplayValue(), 4996);
    // Starting values beyond the demo's band, so the first tick replaces both.
    double highest = 0, lowest = 1e9;
    // In steps of 1 the way up from 4996 to 10005 takes 5009 ticks and the way down to 4995
    // another 5010, together 10019, so 12000 ticks reach both turns. The event loop does not run
    // meanwhile, so the real timer adds none.
    for (int i = 0; i < 12000; ++i) {
        form.Timer1Timer();
        highest = std::max(highest, form.GetPreview()->GetDisplayValue());
        lowest = std::min(lowest, form.GetPreview()->GetDisplayValue());
    }
    EXPECT_DOUBLE_EQ(highest, 10005);
    EXPECT_DOUBLE_EQ(lowest, 4995);
    form.CheckBoxDemo->click();
    EXPECT_FALSE(form.Timer1->isActive());
}

// ---- Multi-bar and trend ----

TEST(MultibarDialog, LineCountShowsLinesAndGivesThePreviewBars)
{
    TGDIplusKVMultiBar bars;
    PrepareRanges(bars);
    bars.SetNumChannels(1);
    TMultibarEditForm form;
    form.LoadFromGauge(&bars);
    // Needed for the visibility checks: in Qt a child of a hidden window never counts as visible.
    form.show();
    // The index is the number of lines less one, so 2 gives three bars and shows panels 0 to 2.
    form.ComboBoxLines->setCurrentIndex(2);
    Q_EMIT form.ComboBoxLines->activated(2);
    EXPECT_EQ(form.GetPreview()->GetNumChannels(), 3);
    EXPECT_TRUE(form.ChannelPanel[2]->isVisible());
    EXPECT_FALSE(form.ChannelPanel[3]->isVisible());
    form.ChannelLabel[2]->setText("Rear");
    form.ComboBoxLines->setCurrentIndex(0);
    Q_EMIT form.ComboBoxLines->activated(0);
    EXPECT_FALSE(form.ChannelPanel[1]->isVisible());
    EXPECT_EQ(form.ChannelLabel[2]->text(), "Rear");
    EXPECT_EQ(form.GetPreview()->GetTitle2()[2], "Rear");
    form.hide();
}

TEST(MultibarDialog, HorizontalStyleGivesTheWideMinimumSize)
{
    TGDIplusKVMultiBar bars;
    PrepareRanges(bars);
    EXPECT_TRUE(RunDialog<TMultibarEditForm>(bars, [](TMultibarEditForm &f) {
        // Entry 1 is the horizontal style. With OK the gauge gets the minimum size that suits it,
        // 200 by 100, in its Constraints.
        f.ComboBoxStyle->setCurrentIndex(1);
        Q_EMIT f.ComboBoxStyle->activated(1);
        f.Button3->click();
    }));
    EXPECT_EQ(bars.GetOrientation(), boHorizontal);
    EXPECT_EQ(bars.Constraints.MinWidth, 200);
    EXPECT_EQ(bars.Constraints.MinHeight, 100);
}

TEST(TrendDialog, LineColourBoxRecoloursItsTrace)
{
    TGDIplusKVTrendLite trend;
    PrepareRanges(trend);
    EXPECT_TRUE(RunDialog<TTrendEditForm>(trend, [](TTrendEditForm &f) {
        // Acts as a colour picked by the user. The preview has it before OK, the gauge only after.
        f.ColorBox[3]->UserSelect(0x123456);
        EXPECT_EQ(f.GetPreview()->GetClrLines(3), 0x123456);
        f.Button3->click();
    }));
    EXPECT_EQ(trend.GetClrLines(3), 0x123456);
}

TEST(TrendDialog, SecondsThatAreNotAboveZeroLeaveTheWindow)
{
    TGDIplusKVTrendLite trend;
    PrepareRanges(trend);
    // Read from the gauge and not assumed, so the test holds for any starting window.
    const double seconds = trend.GetSeconds();
    TTrendEditForm form;
    form.LoadFromGauge(&trend);
    // Setting the text is enough for the form to look at it. Zero, and then a text that is no
    // number, must both leave the preview's last valid window in place.
    form.EditSeconds->setText("0");
    EXPECT_DOUBLE_EQ(form.GetPreview()->GetSeconds(), seconds);
    form.EditSeconds->setText("abc");
    EXPECT_DOUBLE_EQ(form.GetPreview()->GetSeconds(), seconds);
}

TEST(TrendDialog, DemoAnimatesEveryTraceAndAdvancesTime)
{
    TGDIplusKVTrendLite trend;
    PrepareRanges(trend);
    trend.SetNumChannels(2);
    TTrendEditForm form;
    form.LoadFromGauge(&trend);
    // The demo gives each trace its own level, 2 for trace 1. One tick lowers it by 0.1 to 1.9,
    // with trace 0 one below it at 0.9.
    EXPECT_DOUBLE_EQ(form.GetPreview()->GetCurValue(1), 2);
    // Kept as the base, because only the advance of 0.1 for each tick is being checked.
    const double start = form.GetPreview()->GetTimeIndex();
    form.Timer1Timer();
    EXPECT_NEAR(form.GetPreview()->GetCurValue(0), 0.9, 1e-9);
    EXPECT_NEAR(form.GetPreview()->GetCurValue(1), 1.9, 1e-9);
    EXPECT_NEAR(form.GetPreview()->GetTimeIndex(), start + 0.1, 1e-9);
}
