/*
 * Opens the edit dialogs and inspects their widget trees as laid out on screen. LookAtGaugeDialog
 * places a gauge in an editor panel, loads it into its form and passes the form to Look twice, in
 * the plain and the advanced layout. Look shows the window, collects complaints from LookProblems
 * and can save a picture. The gauges get captions or several channels beforehand so that the
 * dialogs have something to show. The last test checks the placing of the preview by itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include "controls/gauges/TGDIplusEditorPanel.h"
#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"
#include "controls/gauges/dialogs/DialogSupport.h"
#include "controls/gauges/dialogs/TDisplayEditForm.h"
#include "controls/gauges/dialogs/TLEDEditForm.h"
#include "controls/gauges/dialogs/TMultibarEditForm.h"
#include "controls/gauges/dialogs/TPanelConfig.h"
#include "controls/gauges/dialogs/TRGaugeEditForm.h"
#include "controls/gauges/dialogs/TTrendEditForm.h"
#include "tests/support/TestEnvironment.h"

// What a user sees of each dialog: every caption fits its control, every
// control lies inside the window, and the preview is on screen. With
// HXR_TEST_PNG_DIR set to a folder, each dialog is also saved there as a PNG.

namespace {

struct NoDefaults : IPanelGaugeDefaults {
    TFont font;
    TColor GetDefaultBackgroundColor() const override { return 0; }
    TColor GetDefaultBorderColor() const override { return 0xFFFFFF; }
    TColor GetDefaultShadeColor() const override { return 0xC0C0C0; }
    const TFont &GetDefaultTitleFont() const override { return font; }
    const TFont &GetDefaultLabelFont() const override { return font; }
    const TBitmap *GetDefaultBitmap() const override { return nullptr; }
    void SetDefaultTitleFont(const TFont &) override {}
    void SetDefaultLabelFont(const TFont &) override {}
    void SetDefaultBackgroundColor(TColor) override {}
    void SetDefaultBorderColor(TColor) override {}
    void SetDefaultShadeColor(TColor) override {}
    void SetDefaultBitmap(const TBitmap *) override {}
};

// Captions cut off or controls outside the window, as "name: why" lines.
std::vector<std::string> LookProblems(QWidget &window)
{
    std::vector<std::string> problems;
    const QRect inside = window.rect();
    for (QWidget *w : window.findChildren<QWidget *>()) {
        // Skips widgets that are hidden in the current layout and those that belong to a window of
        // their own, whose geometry is unrelated to this one.
        if (!w->isVisibleTo(&window) || w->window() != &window)
            continue;
        const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
        const std::string name = w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
        // Everything but the preview (which may be scrolled) lies inside its parent.
        const bool scrolled = w->parentWidget() && w->parentWidget()->parentWidget() &&
                              w->parentWidget()->parentWidget()->inherits("QAbstractScrollArea");
        if (!scrolled && (!inside.contains(r) || (w->parentWidget() && !w->parentWidget()->rect().contains(w->geometry()))))
            problems.push_back(name + ": outside its parent");
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = button->text();
        if (text.isEmpty())
            continue;
        if (auto *label = qobject_cast<QLabel *>(w); label && label->wordWrap()) {
            // A wrapped label can always be made narrower by adding lines, so its height at the
            // present width decides, with one pixel allowed for rounding.
            if (label->heightForWidth(label->width()) > label->height() + 1)
                problems.push_back(name + " \"" + text.toStdString() + "\": wrapped text cut off");
            continue;
        }
        // For text on one line the size hint gives the width needed to show it in full.
        if (w->sizeHint().width() > w->width() + 1)
            problems.push_back(name + " \"" + text.toStdString() + "\": caption cut off (" +
                               std::to_string(w->sizeHint().width()) + " > " + std::to_string(w->width()) + ")");
    }
    return problems;
}

void Look(QWidget &window, const char *name)
{
    window.show();
    // Lets pending layout and show events run first; sizes measured before that could be those
    // from before the layout.
    QApplication::processEvents();
    const std::vector<std::string> problems = LookProblems(window);
    EXPECT_TRUE(problems.empty()) << name << ": " << ::testing::PrintToString(problems);
    if (const char *dir = hxrtest::PngDir())
        window.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name) + ".png"));
}

template <typename Form, typename Gauge>
void LookAtGaugeDialog(Gauge &gauge, const char *name)
{
    TGDIplusEditorPanel panel;
    panel.resize(600, 400);
    gauge.setParent(&panel);
    gauge.resize(240, 240);
    gauge.SetBackgroundColor(0x404040);
    Form &form = GaugeEditFormOf<Form>(gauge);
    form.LoadFromGauge(&gauge);
    Look(form, name);
    ASSERT_NE(form.GetPreview(), nullptr);
    EXPECT_TRUE(form.GetPreview()->isVisible());
    form.AdvancedButton->click();
    // The temporary string lives until Look returns, so the pointer from c_str() stays valid
    // throughout the call.
    Look(form, (std::string(name) + "-advanced").c_str());
    form.AdvancedButton->click();
    form.hide();
    // The gauge belongs to the calling test's stack, and a Qt parent deletes its children. It has
    // to leave the panel before the panel is destroyed at the end of this function.
    gauge.setParent(nullptr);
}

} // namespace

TEST(DialogLook, RoundGaugeDialog)
{
    TGDIplusKVGauge g;
    g.SetTitle("RPM x1000");
    LookAtGaugeDialog<TRGaugeEditForm>(g, "round");
}

TEST(DialogLook, DisplayDialog)
{
    TGDIplusKV7SegDisp g;
    g.SetDisplayLabel("Boost");
    LookAtGaugeDialog<TDisplayEditForm>(g, "sevenseg");
}

TEST(DialogLook, LedDialog)
{
    TGDIplusKVLabelLED g;
    g.SetLedLabel("Shift");
    LookAtGaugeDialog<TLEDEditForm>(g, "led");
}

TEST(DialogLook, MultibarDialog)
{
    TGDIplusKVMultiBar g;
    g.SetNumChannels(3);
    LookAtGaugeDialog<TMultibarEditForm>(g, "multibar");
}

TEST(DialogLook, TrendDialog)
{
    TGDIplusKVTrendLite g;
    g.SetNumChannels(5);
    LookAtGaugeDialog<TTrendEditForm>(g, "trend");
}

TEST(DialogLook, PanelConfigDialog)
{
    TGDIplusEditorPanel panel;
    NoDefaults defaults;
    // Declared last and therefore destroyed first, while the panel and the defaults handed to it
    // still exist.
    TPanelConfig dialog(nullptr, panel, defaults);
    Look(dialog, "panelconfig");
}

TEST(DialogLook, PreviewIsCentredOrScrolledFromTheCorner)
{
    TScrollBox box;
    box.resize(300, 200);
    box.show();
    auto *preview = new QWidget;
    preview->resize(100, 60);
    box.SetPreview(preview);
    // Half of the free space goes on either side: (300 - 100) / 2 = 100 and (200 - 60) / 2 = 70.
    EXPECT_EQ(preview->pos(), QPoint(100, 70));
    preview->resize(500, 80);
    box.CentrePreview();
    // Centring 500 pixels in 300 would give x = -100, and the left part could not be reached by
    // scrolling; the position therefore stops at 0.
    EXPECT_EQ(preview->x(), 0);
    EXPECT_GE(box.Content()->width(), 500); // it can be scrolled to
}
