// The gauge view's named layouts: the selector's list, saving under a name,
// loading from the selector and from a file, the questions about unsaved
// edits, the two error messages and the workspace hooks.
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QMdiArea>
#include <QPointer>
#include <QTimer>

#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "platform/forms/TForm.h"
#include "platform/vcl/StringList.h"
#include "tests/views/ViewsFixture.h"
#include "views/TAppGauges.h"

namespace fs = std::filesystem;
using namespace viewstest;

namespace {

class GaugeLayouts : public ViewsTest {
protected:
    void SetUp() override
    {
        ViewsTest::SetUp();
        area = std::make_unique<QMdiArea>();
        area->resize(1200, 800);
        area->show();
        TForm::SetMDIArea(area.get());
        view = std::make_unique<TAppGauges>(nullptr);
        Settle();
    }
    void TearDown() override
    {
        view.reset();
        TForm::SetMDIArea(nullptr);
        area.reset();
        ViewsTest::TearDown();
    }
    TGDIplusEditorPanel &Panel() { return *view->GDIplusEditorPanel1; }
    int Gauges() { return Panel().GaugeCount() - 1; } // record 0 is the logo
    TGDIplusKVGauge *AddRound(const char *title, QRect bounds = {40, 60, 180, 180})
    {
        auto *gauge = new TGDIplusKVGauge(&Panel());
        gauge->setGeometry(bounds);
        gauge->SetTitle(title);
        Panel().AddGauge(gauge);
        return gauge;
    }
    std::string FirstTitle()
    {
        return Gauges() > 0 ? Panel().Record(1).Gauge->GetTitle() : std::string();
    }
    // Saves through the tool bar's button under `name` (typed into the dialog).
    void SaveAs(const QString &name)
    {
        WhenSaveDialogShows([name](TSaveWindow &dialog) {
            dialog.ComboBox1->setEditText(name);
            dialog.OKButton->click();
        });
        view->SaveLayoutButton->trigger();
        Settle();
    }
    void Pick(const QString &name)
    {
        view->LayoutSelector->setCurrentIndex(view->LayoutSelector->findText(name));
        view->LayoutSelectorSelect();
        Settle();
    }
    // Acts on the save-as dialogs shown from now on, one act each, in turn
    // (a dialog shown again after a question is another).
    void InEachSaveDialog(std::vector<std::function<void(TSaveWindow &)>> acts)
    {
        auto pending = std::make_shared<std::deque<std::function<void(TSaveWindow &)>>>(acts.begin(), acts.end());
        auto handled = std::make_shared<QPointer<TSaveWindow>>();
        auto *poll = new QTimer(area.get());
        QObject::connect(poll, &QTimer::timeout, poll, [pending, handled, poll] {
            if (pending->empty()) {
                poll->deleteLater();
                return;
            }
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<TSaveWindow *>(widget);
                    dialog && dialog->isVisible() && dialog != handled->data()) {
                    *handled = dialog;
                    const auto act = pending->front();
                    pending->pop_front();
                    act(*dialog);
                    return;
                }
        });
        poll->start(0);
        m_pendingDialogs = pending;
    }
    // Every act given to InEachSaveDialog found its dialog.
    bool EverySaveDialogShown() const { return !m_pendingDialogs || m_pendingDialogs->empty(); }
    static std::string ReadText(const fs::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    QStringList Listed() const
    {
        QStringList names;
        for (int i = 0; i < view->LayoutSelector->count(); ++i)
            names.append(view->LayoutSelector->itemText(i));
        return names;
    }
    std::unique_ptr<QMdiArea> area;
    std::unique_ptr<TAppGauges> view;

private:
    std::shared_ptr<std::deque<std::function<void(TSaveWindow &)>>> m_pendingDialogs;
};

} // namespace

TEST_F(GaugeLayouts, SavingWithAnEmptyNameWritesUntitledAndSelectsIt)
{
    AddRound("Drum");
    WhenSaveDialogShows([](TSaveWindow &dialog) {
        EXPECT_EQ(dialog.SaveWorkspaceLabel->text(), "Save Layout as:");
        dialog.OKButton->click();
    });
    view->SaveLayoutButton->trigger();
    Settle();
    EXPECT_TRUE(fs::is_regular_file(layouts / "Untitled.kvgauge"));
    EXPECT_EQ(view->LayoutSelector->currentText(), "Untitled");
    EXPECT_FALSE(Panel().DidItChange());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(GaugeLayouts, TheSelectorListsLayoutFilesSortedAndNoFolders)
{
    for (const char *file : {"street.kvgauge", "Baseline.kvgauge", "notes.txt", "mid.kvgaugeXY"})
        std::ofstream(layouts / file) << "x";
    fs::create_directory(layouts / "Folder.kvgauge");
    view->LoadAvailableTemplates();
    // A name that holds the extension only in its middle loses its last eight characters.
    EXPECT_EQ(Listed(), QStringList({"Baseline", "mid.k", "street"}));
    EXPECT_EQ(view->LayoutSelector->currentIndex(), -1);
}

// Saving under an existing name used to replace that layout without a
// question. The save asks, as a save dialog asks before replacing a file;
// No goes back to the name dialog with the name typed, and the layout on
// file stays until the answer is Yes.
TEST_F(GaugeLayouts, SavingUnderAnExistingNameAsksBeforeReplacingAndTheDialogOffersTheNames)
{
    AddRound("First");
    SaveAs("Street");
    ASSERT_TRUE(boxes.empty()) << "a new name asks nothing";
    const fs::path street = layouts / "Street.kvgauge";
    const std::string first = ReadText(street);
    AddRound("Second");

    QString offeredAgain;
    InEachSaveDialog({[](TSaveWindow &dialog) {
                          EXPECT_EQ(dialog.ComboBox1->count(), 1);
                          EXPECT_EQ(dialog.ComboBox1->currentText(), "Street") << "the selector's name is preselected";
                          dialog.OKButton->click();
                      },
                      [&offeredAgain](TSaveWindow &dialog) {
                          offeredAgain = dialog.ComboBox1->currentText();
                          dialog.CancelButton->click();
                      }});
    answers = {IDNO};
    view->SaveLayoutButton->trigger();
    Settle();
    EXPECT_TRUE(EverySaveDialogShown());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, street.string() + " already exists.\r\nDo you want to replace it?");
    EXPECT_EQ(boxes[0].caption, "Warning!");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONWARNING);
    EXPECT_EQ(offeredAgain, "Street") << "No goes back to the name";
    EXPECT_EQ(ReadText(street), first) << "the layout on file is kept";
    EXPECT_TRUE(Panel().DidItChange()) << "nothing was saved";

    boxes.clear();
    answers = {IDYES};
    InEachSaveDialog({[](TSaveWindow &dialog) { dialog.OKButton->click(); }});
    view->SaveLayoutButton->trigger();
    Settle();
    EXPECT_TRUE(EverySaveDialogShown());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(Panel().DidItChange());
    EXPECT_EQ(view->LayoutSelector->currentText(), "Street");
    Panel().ClearGauges();
    boxes.clear();
    answers = {IDNO};
    Pick("Street");
    EXPECT_EQ(Gauges(), 2) << "replaced by the layout of two gauges";
}

TEST_F(GaugeLayouts, ARefusedNameOrAFailedWriteKeepsTheEditsAndSaysSo)
{
    AddRound("Kept");
    for (const char *name : {"../outside", "sub/dir", "a:b"}) {
        boxes.clear();
        SaveAs(QString::fromLatin1(name));
        ASSERT_EQ(boxes.size(), 1u) << name;
        EXPECT_EQ(boxes[0].caption, "Error!");
        EXPECT_NE(boxes[0].text.find("was not saved"), std::string::npos) << boxes[0].text;
        EXPECT_TRUE(Panel().DidItChange()) << name;
    }
    EXPECT_FALSE(fs::exists(layouts.parent_path() / "outside.kvgauge"));

    // A folder in the way of the file: the write fails.
    fs::create_directory(layouts / "Blocked.kvgauge");
    boxes.clear();
    SaveAs("Blocked");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("could not be saved"), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(Panel().DidItChange()) << "a failed save used to clear the changed flag";
    EXPECT_EQ(Gauges(), 1);
}

TEST_F(GaugeLayouts, TheSelectorsQuestionCancelKeepsTheLayoutAndYesSavesFirst)
{
    AddRound("Street gauge");
    SaveAs("Street");
    Panel().ClearGauges();
    AddRound("Race gauge");
    AddRound("Race second", {260, 60, 180, 180});
    SaveAs("Race");
    AddRound("Unsaved", {480, 60, 180, 180});

    answers = {IDCANCEL};
    Pick("Street");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Do you want to save your current Layout?");
    EXPECT_EQ(boxes[0].caption, "Save");
    EXPECT_EQ(Gauges(), 3) << "Cancel leaves the current layout";
    EXPECT_TRUE(Panel().DidItChange());

    // Yes, then Cancel in the save dialog: the load used to go ahead and the
    // edits were lost.
    answers = {IDYES};
    WhenSaveDialogShows([](TSaveWindow &dialog) { dialog.CancelButton->click(); });
    Pick("Street");
    EXPECT_EQ(Gauges(), 3);
    EXPECT_TRUE(Panel().DidItChange());

    // Yes and a name: saved under it, then the picked layout loads.
    answers = {IDYES};
    WhenSaveDialogShows([](TSaveWindow &dialog) {
        dialog.ComboBox1->setEditText(QStringLiteral("Race plus"));
        dialog.OKButton->click();
    });
    Pick("Street");
    EXPECT_TRUE(fs::is_regular_file(layouts / "Race plus.kvgauge"));
    EXPECT_EQ(Gauges(), 1);
    EXPECT_EQ(FirstTitle(), "Street gauge");
    EXPECT_EQ(view->LayoutSelector->currentText(), "Street");
    EXPECT_FALSE(Panel().DidItChange());
    EXPECT_EQ(Listed(), QStringList({"Race", "Race plus", "Street"}));

    // No: loads without saving.
    AddRound("Dropped", {260, 60, 180, 180});
    answers = {IDNO};
    Pick("Race plus");
    EXPECT_EQ(Gauges(), 3);
}

TEST_F(GaugeLayouts, TheSelectorKeepsTheWindowSizeAndLoadLayoutTakesTheStoredBounds)
{
    view->SetBounds(30, 40, 700, 500);
    Settle();
    AddRound("Stored");
    SaveAs("Sized");
    view->SetBounds(60, 20, 520, 420);
    Settle();
    Pick("Sized");
    EXPECT_EQ(view->BoundsRect().size(), QSize(520, 420)) << "from the selector";

    view->ChooseLayoutFile = [this](const QString &folder) {
        EXPECT_EQ(folder.toStdString(), layouts.string());
        return QString::fromStdString((layouts / "Sized.kvgauge").string());
    };
    view->LoadLayout1->trigger();
    Settle();
    EXPECT_EQ(view->BoundsRect(), QRect(30, 40, 700, 500)) << "from the file";
    EXPECT_EQ(Gauges(), 1);
}

TEST_F(GaugeLayouts, LoadLayoutAsksFirstAndAChosenNothingChangesNothing)
{
    AddRound("Mine");
    answers = {IDCANCEL};
    int asked = 0;
    view->ChooseLayoutFile = [&asked](const QString &) {
        ++asked;
        return QString();
    };
    view->LoadLayoutClick();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Do you want to save your current Gauge Layout?");
    EXPECT_EQ(asked, 0);
    answers = {IDNO};
    view->LoadLayoutClick();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Gauges(), 1);
}

TEST_F(GaugeLayouts, AnErasedFileIsReportedAndTheSelectorRefilled)
{
    AddRound("Soon gone");
    SaveAs("Gone");
    fs::remove(layouts / "Gone.kvgauge");
    Pick("Gone");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Sorry, gauge layout file was erased. Please choose another layout.");
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_EQ(Gauges(), 1) << "the current layout stays";
    EXPECT_TRUE(Listed().isEmpty());
}

// Loading a damaged layout used to empty the panel before refusing it: what
// was on screen was lost. The file is read and checked whole first; a
// refused one, from the selector or from "Load Layout", leaves the panel, its
// gauges and its unsaved edits as they were, and the message names the file.
TEST_F(GaugeLayouts, ARefusedLayoutLeavesThePanelAsItWasAndTheMessageNamesTheFile)
{
    AddRound("Current");
    SaveAs("Good");
    const std::string good = ReadText(layouts / "Good.kvgauge");
    const auto replaced = [&good](const char *from, const char *to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, std::strlen(from), to);
        return text;
    };
    std::ofstream(layouts / "Old.kvgauge") << replaced("1.0.0.0", "0.9.0.0");
    std::ofstream(layouts / "Broken.kvgauge") << "<FileRoot><Header>";
    // Well formed, but a gauge lacks one of its four bands.
    std::ofstream(layouts / "Damaged.kvgauge")
        << std::regex_replace(good, std::regex("<Ranges>[\\s\\S]*?</Ranges>"), "",
                              std::regex_constants::format_first_only);
    view->LoadAvailableTemplates();
    AddRound("Unsaved", {260, 60, 180, 180});
    Panel().DeselectAll();
    Settle();
    TGDIplusKVMainGauge *unsaved = Panel().Record(2).Gauge;

    for (const char *name : {"Old", "Broken", "Damaged"}) {
        for (const bool fromSelector : {true, false}) {
            SCOPED_TRACE(std::string(name) + (fromSelector ? " from the selector" : " from Load Layout"));
            const fs::path file = layouts / (std::string(name) + ".kvgauge");
            boxes.clear();
            answers = {IDNO}; // the edits are not saved first
            if (fromSelector) {
                Pick(QString::fromLatin1(name));
            } else {
                view->ChooseLayoutFile = [&file](const QString &) { return QString::fromStdString(file.string()); };
                view->LoadLayout1->trigger();
                Settle();
            }
            ASSERT_GE(boxes.size(), 2u); // the question, (the reader's own word on a version,) the refusal
            EXPECT_EQ(boxes.back().text,
                      "File not compatiable with Halvexor. Invalid file or outdated Layout\r\n" + file.string());
            EXPECT_EQ(boxes.back().caption, "Error!");
            EXPECT_FALSE(view->LayoutLoaded);
            ASSERT_EQ(Gauges(), 2);
            EXPECT_EQ(FirstTitle(), "Current");
            EXPECT_EQ(Panel().Record(2).Gauge, unsaved);
            EXPECT_TRUE(Panel().DidItChange()) << "the unsaved edit is still unsaved";
            EXPECT_FALSE(view->LoadingPanel->isVisible());
            if (fromSelector)
                EXPECT_EQ(view->LayoutSelector->currentIndex(), -1) << "a refused layout is not shown as chosen";
            // The gauge is still drawn where it was.
            const QImage shown = Panel().grab().toImage();
            EXPECT_NE(shown.pixelColor(unsaved->geometry().center()), QColor(Qt::white));
        }
    }
    hxrtest::SavePng(view->grab(), QStringLiteral("gauge-layout-refused.png"));
}

TEST_F(GaugeLayouts, AHiddenTopToolbarComesBackHiddenWithItsCheckMark)
{
    AddRound("Bare");
    view->ShowTopToolbar1->trigger();
    ASSERT_TRUE(view->ShowTopToolbar1->isChecked());
    ASSERT_TRUE(view->SaveGaugeLayout(layouts / "Bare.kvgauge")) << "the workspace hook asks nothing";
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Panel().DidItChange());
    view->ShowTopToolbar1->trigger();
    ASSERT_TRUE(view->ControlBar1->isVisible());

    view->LoadGaugeLayout(layouts / "Bare.kvgauge", 1.0f, 1.0f);
    Settle();
    EXPECT_FALSE(view->ControlBar1->isVisible());
    EXPECT_TRUE(view->ShowTopToolbar1->isChecked());
    EXPECT_TRUE(view->EditModeButton->isChecked() == Panel().GetEditMode());
}

TEST_F(GaugeLayouts, TheWorkspaceLoaderScalesTheStoredBounds)
{
    view->SetBounds(100, 40, 600, 400);
    Settle();
    AddRound("Scaled");
    ASSERT_TRUE(view->SaveGaugeLayout(layouts / "Workspace0.kvgauge"));
    view->LoadGaugeLayout(layouts / "Workspace0.kvgauge", 0.5f, 1.5f);
    Settle();
    EXPECT_EQ(view->BoundsRect(), QRect(50, 60, 300, 600));
    EXPECT_EQ(Gauges(), 1);
}

// A layout read back used to come back about 5 % smaller and shifted at every
// load: the gauges were placed for the form, and the window's frame then took
// the stored size and the panel scaled them to it once more.
TEST_F(GaugeLayouts, ALayoutSavedAndLoadedFiveTimesKeepsEveryGaugesRectangle)
{
    view->SetBounds(20, 30, 760, 520);
    Settle();
    AddRound("Round", {30, 40, 250, 250});
    auto *bar = new TGDIplusKVMultiBar(&Panel());
    bar->setGeometry(320, 20, 80, 260);
    Panel().AddGauge(bar);
    const std::vector<QRect> made = Panel().GaugeBounds();
    const QRect window = view->BoundsRect();
    for (int round = 0; round < 5; ++round) {
        // Through the named-layout buttons, then through the workspace hooks.
        if (round > 0)
            answers = {IDYES}; // replace the layout saved in the round before
        SaveAs("Kept");
        view->SetBounds(60, 10, 500, 400); // the file's bounds come back
        Settle();
        view->ChooseLayoutFile = [this](const QString &) {
            return QString::fromStdString((layouts / "Kept.kvgauge").string());
        };
        view->LoadLayout1->trigger();
        Settle();
        ASSERT_EQ(Gauges(), 2);
        EXPECT_EQ(view->BoundsRect(), window) << "round " << round;
        EXPECT_EQ(Panel().GaugeBounds(), made) << "layout file, round " << round;

        ASSERT_TRUE(view->SaveGaugeLayout(layouts / "Workspace0.kvgauge"));
        view->LoadGaugeLayout(layouts / "Workspace0.kvgauge", 1.0f, 1.0f);
        Settle();
        EXPECT_EQ(view->BoundsRect(), window) << "round " << round;
        EXPECT_EQ(Panel().GaugeBounds(), made) << "workspace hook, round " << round;
    }
    // A workspace restored on a larger main window scales once, not twice.
    view->LoadGaugeLayout(layouts / "Workspace0.kvgauge", 1.5f, 1.5f);
    Settle();
    const std::vector<QRect> scaled = Panel().GaugeBounds();
    ASSERT_EQ(scaled.size(), made.size());
    EXPECT_EQ(scaled[1], QRect(45, 60, 375, 375));
    EXPECT_EQ(scaled[2], QRect(480, 30, 120, 390));
}

// A gauge bound to "Air Temperature" whose module was unplugged used to be
// saved with no channel, and a multi-bar's later bars moved up a slot. The
// view now saves every slot's binding in its place, and the layout loaded
// once the module is back binds it again.
TEST_F(GaugeLayouts, ALayoutSavedWhileAGaugesChannelIsAwayBindsItAgainWhenItIsBack)
{
    ChannelFactory &factory = *core->GetChannelFactory();
    const auto channel = [&factory](const char *name, uint16_t kind, uint32_t param) {
        GenericChannel *c = factory.CreateChannel();
        c->Name = name;
        c->ChanID.Kind = kind;
        c->ChanID.TypeID = 1;
        c->ChanID.ParamID = param;
        c->SetActive(true);
        return c;
    };
    GenericChannel *air = channel("Air Temperature", 5, 2);
    GenericChannel *afr = channel("AFR", 6, 7);
    GenericChannel *rpm = channel("RPM", 2, 16);
    const auto channelsChanged = [this] {
        core->GetMessageHandler()->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
        Settle();
        Panel().OnTimer(nullptr); // the panel's refresh tick binds the names
    };
    core->SetChannelMode(1);

    AddRound("Intake")->ChannelNames = std::make_unique<TStringList>();
    Panel().Record(1).Gauge->ChannelNames->Add("Air Temperature");
    auto *bar = new TGDIplusKVMultiBar(&Panel());
    bar->setGeometry(300, 60, 300, 300);
    Panel().AddGauge(bar);
    // What the gauge's settings dialog does when the channels are picked.
    bar->ChannelNames = std::make_unique<TStringList>();
    for (const char *name : {"AFR", "Air Temperature", "RPM"})
        bar->ChannelNames->Add(name);
    bar->SetNumChannels(3);
    channelsChanged();
    const auto bound = [this](int gauge) {
        std::vector<GenericChannel *> out;
        if (KVListT<GenericChannel> *matched = Panel().Record(gauge).MatchedChannels.get())
            for (int i = 0; i < matched->Count(); ++i)
                out.push_back(matched->Get(i));
        return out;
    };
    ASSERT_EQ(bound(1), std::vector<GenericChannel *>{air});
    ASSERT_EQ(bound(2), (std::vector<GenericChannel *>{afr, air, rpm}));

    // The atmosphere module is unplugged, then the layout is saved.
    factory.RetireChannel(air);
    channelsChanged();
    EXPECT_EQ(bound(2), (std::vector<GenericChannel *>{afr, nullptr, rpm}));
    SaveAs("Air away");
    ASSERT_TRUE(fs::is_regular_file(layouts / "Air away.kvgauge"));

    // The module is back; the layout is loaded again.
    GenericChannel *airBack = channel("Air Temperature", 5, 2);
    channelsChanged();
    Pick("Air away");
    ASSERT_EQ(Gauges(), 2);
    Panel().OnTimer(nullptr);
    EXPECT_EQ(bound(1), std::vector<GenericChannel *>{airBack});
    EXPECT_EQ(bound(2), (std::vector<GenericChannel *>{afr, airBack, rpm})) << "every bar in its own slot";
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front().text);
}
