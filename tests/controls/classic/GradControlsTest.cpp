#include <cstdlib>

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "controls/classic/KVBmpButton.h"
#include "controls/classic/KVGradButton.h"
#include "controls/classic/KVGradCheckBox.h"
#include "controls/classic/KVGradGroupBox.h"
#include "controls/classic/KVGradLabel.h"
#include "controls/classic/KVGradTabControl.h"
#include "platform/canvas/CanvasRecording.h"
#include "platform/forms/TForm.h"

TEST(ClassicGradCheckBox, StatesUnderTheMouse)
{
    TKVGradCheckBox box;
    box.SetCaption("Wet weather correction");
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    int clicks = 0;
    box.OnClick = [&](QObject *) { ++clicks; };
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_TRUE(box.GetChecked());
    EXPECT_EQ(box.GetState(), TKVGradCheckBox::cbChecked);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(60, 12));
    EXPECT_FALSE(box.GetChecked());
    EXPECT_EQ(box.GetState(), TKVGradCheckBox::cbUnchecked);
    EXPECT_EQ(clicks, 2);
    QTest::mouseClick(&box, Qt::RightButton, {}, QPoint(12, 12)); // not a click
    EXPECT_FALSE(box.GetChecked());
    // Pressed inside, released outside: no click.
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(12, 12));
    QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(200, 12));
    EXPECT_FALSE(box.GetChecked());
    EXPECT_EQ(clicks, 2);

    // Grayed keeps the check, drawn grey; the setters meet in a consistent pair.
    box.SetChecked(true);
    box.SetState(TKVGradCheckBox::cbGrayed);
    EXPECT_TRUE(box.GetChecked());
    QImage img(120, 25, QImage::Format_RGB32);
    img.fill(Qt::white);
    TCanvas c(&img);
    box.Render(c);
    EXPECT_EQ(c.GetPixel(5, 10), RGBColor(128, 128, 128)); // the box's frame in grey
    EXPECT_EQ(c.GetPixel(12, 12), RGBColor(128, 128, 128)); // the cross in grey
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(12, 12)); // a grayed box becomes checked
    EXPECT_EQ(box.GetState(), TKVGradCheckBox::cbChecked);
    box.SetChecked(false);
    EXPECT_EQ(box.GetState(), TKVGradCheckBox::cbUnchecked);

    // Transparent by default: only caption and box are drawn.
    img.fill(Qt::white);
    box.Render(c);
    EXPECT_EQ(c.GetPixel(100, 2), clWhite);
    box.SetTransparent(false);
    box.SetGradKind(TKVGradCustomControl::gSolid);
    box.SetBorderKind(TKVGradCustomControl::bSolid);
    box.SetColorFace(0x405060);
    box.SetColorBorder(0x0000FF);
    box.Render(c);
    EXPECT_EQ(c.GetPixel(100, 2), 0x405060);
    EXPECT_EQ(c.GetPixel(100, 0), 0x0000FF);

    // Four bevel frames at insets 0..3, all dark at the bottom and right.
    box.SetBorderKind(TKVGradCustomControl::bBevel);
    box.SetColorDark(0x101010);
    box.SetColorLight(0xF0F0F0);
    box.SetBevels(bvRaised, bvLowered, 2);
    TBitmap bg;
    box.BuildBmp(bg);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(bg.Canvas().GetPixel(60, 24 - k), 0x101010) << k;
        EXPECT_EQ(bg.Canvas().GetPixel(60, k), 0xF0F0F0) << k;
    }
    EXPECT_EQ(bg.Canvas().GetPixel(60, 4), 0x405060);
}

TEST(ClassicGradButton, LooksUnderTheMouse)
{
    TForm form;
    auto *b = new TKVGradButton(&form);
    b->SetCaption("&Start run");
    b->move(10, 10);
    form.resize(200, 100);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    int clicks = 0;
    b->OnClick = [&](QObject *) { ++clicks; };
    b->ModalResult = 6;

    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(50, 12));
    EXPECT_EQ(b->State(), TKVGradButton::msPressed);
    QTest::mouseMove(b, QPoint(150, 12)); // dragged out while held: up
    EXPECT_EQ(b->State(), TKVGradButton::msUp);
    QTest::mouseMove(b, QPoint(50, 12)); // back in: pressed again
    EXPECT_EQ(b->State(), TKVGradButton::msPressed);
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(50, 12));
    EXPECT_EQ(b->State(), TKVGradButton::msHot); // hot until the pointer leaves
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(form.ModalResult(), 6);

    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(50, 12));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(0, 12)); // column 0 is outside
    EXPECT_EQ(b->State(), TKVGradButton::msUp);
    EXPECT_EQ(clicks, 1);
    QTest::mousePress(b, Qt::RightButton, {}, QPoint(50, 12));
    EXPECT_EQ(b->State(), TKVGradButton::msUp);
    QTest::mouseRelease(b, Qt::RightButton, {}, QPoint(50, 12));

    b->setEnabled(false);
    EXPECT_EQ(b->Showing(), TKVGradButton::Disabled);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(50, 12));
    EXPECT_EQ(b->State(), TKVGradButton::msUp);
    b->setEnabled(true);
    EXPECT_EQ(b->Showing(), TKVGradButton::Up);

    // A look's own setter rebuilds that look only.
    b->SetColorUpBorder(0x0000FF);
    EXPECT_EQ(b->Color(TKVGradButton::Up, TKVGradButton::Border), 0x0000FF);
    EXPECT_EQ(b->Image(TKVGradButton::Up).Canvas().GetPixel(50, 0), 0x0000FF);
    b->SetColorDisabledText(0x00FF00);
    EXPECT_EQ(b->Color(TKVGradButton::Disabled, TKVGradButton::Text), 0x00FF00);
    EXPECT_EQ(b->Image(TKVGradButton::Up).Canvas().GetPixel(50, 0), 0x0000FF);

    // The caption goes without its ampersand: as "Start run" drawn three times.
    CanvasRecording rec;
    b->BuildLook(TKVGradButton::Up);
    EXPECT_EQ(rec.Count("TextOut", &b->Image(TKVGradButton::Up).Image()), 3);
}

TEST(ClassicBmpButton, PicturesUnderTheMouse)
{
    QWidget parent;
    parent.resize(200, 100);
    auto *b = new TKVBmpButton(&parent);
    b->move(10, 10);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_EQ(qAlpha(b->Rendered().pixel(0, 0)), 255); // no pictures: a black outline
    EXPECT_EQ(b->Rendered().pixel(0, 0) & 0xFFFFFF, 0u);
    int clicks = 0;
    b->OnClick = [&](QObject *) { ++clicks; };

    TBitmap up(40, 30), over(20, 20);
    up.Canvas().Brush.Color = clWhite; // the key colour (bottom-left) stays see-through
    up.Canvas().FillRect(Rect(0, 0, 40, 30));
    up.Canvas().Brush.Color = clBlue;
    up.Canvas().FillRect(Rect(10, 10, 30, 20));
    over.Canvas().Brush.Color = clRed;
    over.Canvas().FillRect(Rect(0, 0, 20, 20));
    over.Canvas().SetPixel(0, 19, clBlack);
    b->SetGlyphUp(up);
    EXPECT_EQ(b->size(), QSize(40, 30));
    b->SetGlyphOver(over);
    EXPECT_EQ(b->size(), QSize(40, 30));
    EXPECT_EQ(qAlpha(b->Rendered().pixel(2, 2)), 0);
    EXPECT_EQ(b->Rendered().pixel(15, 15) & 0xFFFFFF, 0x0000FFu); // blue as Qt's RGB

    QTest::mouseMove(b, QPoint(15, 15));
    EXPECT_EQ(b->GetState(), TKVBmpButton::stHot);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_EQ(b->GetState(), TKVBmpButton::stPressed);
    EXPECT_EQ(b->Rendered().pixel(0, 0) & 0xFFFFFF, 0u); // no pressed picture: the outline
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_EQ(b->GetState(), TKVBmpButton::stHot);
    EXPECT_EQ(clicks, 1);
    // A release outside the button is no click.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(15, 15));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(150, 15));
    EXPECT_EQ(b->GetState(), TKVBmpButton::stUp);
    EXPECT_EQ(clicks, 1);
}

TEST(ClassicGradTabs, LayoutAndHitTestTable)
{
    TKVGradTabControl t;
    t.resize(200, 200);
    t.SetTabs({"Power", "Torque", "Boost", "AFR", "Temps"});
    t.SetTabIndex(1);
    const TKVGradTabControl::TabLayout l = t.ComputeLayout(200);
    EXPECT_EQ(l.Rows, 3);
    EXPECT_EQ(l.PerRow, 2);
    ASSERT_EQ(l.Tabs.size(), 5u);
    EXPECT_EQ(l.Tabs[0], Rect(0, 0, 100, 20));
    EXPECT_EQ(l.Tabs[1], Rect(100, 0, 200, 20));
    EXPECT_EQ(l.Tabs[3], Rect(100, 20, 200, 40));
    EXPECT_EQ(l.Tabs[4], Rect(0, 40, 200, 60));
    struct Hit {
        int x, y, tab;
    } hits[] = {
        {50, 10, 0}, {150, 10, 1}, {102, 10, 0}, // the hit zones run 5 pixels past each tab
        {50, 30, 2}, {150, 30, 3},  {50, 50, 4},  {190, 50, 4},
        {3, 10, -1}, {196, 10, -1}, {50, 20, -1}, {50, 61, -1}, // margins, a row boundary, below the rows
    };
    for (const Hit &h : hits)
        EXPECT_EQ(t.HitTest(h.x, h.y), h.tab) << h.x << "," << h.y;

    // Merged tabs: the selected row moves next to the page.
    t.SetTabsAsButtons(false);
    const TKVGradTabControl::TabLayout m = t.ComputeLayout(200);
    EXPECT_EQ(m.Tabs[2].Top, 0);
    EXPECT_EQ(m.Tabs[4].Top, 20);
    EXPECT_EQ(m.Tabs[0].Top, 40);
    EXPECT_EQ(t.HitTest(50, 10), 2);
    EXPECT_EQ(t.HitTest(150, 50), 1);

    // A strip no wider than the minimum tab width: one full-width tab per row.
    t.resize(60, 200);
    t.SetTabsAsButtons(true);
    const TKVGradTabControl::TabLayout n = t.ComputeLayout(60);
    EXPECT_EQ(n.PerRow, 1);
    EXPECT_EQ(n.Rows, 5);
    EXPECT_EQ(n.Tabs[4], Rect(0, 80, 60, 100));
    EXPECT_EQ(t.HitTest(30, 25), 1);
    QImage img(60, 200, QImage::Format_RGB32);
    TCanvas c(&img);
    t.Render(c); // draws without dividing by zero

    // The common tab width is what the last paint laid out.
    t.SetTabWidth(7);
    EXPECT_EQ(t.TabWidth(), 7);
    t.Render(c);
    EXPECT_EQ(t.TabWidth(), 60);

    // Rows without height: nothing to hit, and no division by the row height.
    t.SetTabHeight(0);
    EXPECT_EQ(t.HitTest(30, -1), -1);
    EXPECT_EQ(t.HitTest(30, 0), -1);
    t.Render(c);
}

TEST(ClassicGradTabs, SelectionAndRemoval)
{
    TKVGradTabControl t;
    t.resize(300, 150);
    t.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    t.SetTabs({"A", "B", "C"});
    EXPECT_EQ(t.TabIndex(), -1);
    int changes = 0;
    bool veto = false;
    t.OnChange = [&](QObject *) { ++changes; };
    t.OnChanging = [&](QObject *, bool &allow) { allow = !veto; };
    QTest::mouseClick(&t, Qt::RightButton, {}, QPoint(150, 10)); // any button selects
    EXPECT_EQ(t.TabIndex(), 1);
    EXPECT_EQ(changes, 1);
    veto = true;
    QTest::mouseClick(&t, Qt::LeftButton, {}, QPoint(250, 10));
    EXPECT_EQ(t.TabIndex(), 1);
    EXPECT_EQ(changes, 1);

    t.SetTabIndex(3); // as many as there are tabs: ignored
    EXPECT_EQ(t.TabIndex(), 1);
    t.SetTabIndex(-5);
    EXPECT_EQ(t.TabIndex(), -5);
    t.SetTabIndex(1);
    t.RemoveTab(0); // the same tab stays selected
    EXPECT_EQ(t.TabIndex(), 0);
    EXPECT_EQ(t.Tabs(), (std::vector<std::string>{"B", "C"}));
    t.SetTabIndex(1);
    t.RemoveTab(1); // the selected last tab: the new last one
    EXPECT_EQ(t.TabIndex(), 0);
    t.RemoveTab("b"); // by caption, case aside
    EXPECT_TRUE(t.Tabs().empty());
    EXPECT_EQ(t.TabIndex(), -1);
    t.RemoveTab(0); // nothing left: ignored
    EXPECT_EQ(t.TabIndex(), -1);

    // Children stay below the rows.
    t.SetTabs({"Run", "Setup"});
    auto *child = new QWidget(&t);
    child->setGeometry(10, 0, 50, 500);
    t.AlignControls(Rect(0, 0, 300, 150));
    EXPECT_EQ(child->geometry(), QRect(10, 25, 50, 120));
}

TEST(ClassicGradGroupBox, ShapeAndAlignments)
{
    TKVGradGroupBox g;
    EXPECT_EQ(g.size(), QSize(200, 200));
    TCanvas &tc = const_cast<TBitmap &>(g.Tab()).Canvas();
    tc.Font = g.Font();
    EXPECT_EQ(g.Tab().Width(), 10); // empty caption: still a tab
    EXPECT_EQ(g.Tab().Height(), tc.TextHeight("W"));
    EXPECT_FALSE(g.WindowRegion().Contains(1, 1)); // beside the tab: cut away
    EXPECT_TRUE(g.WindowRegion().Contains(6, 1));
    EXPECT_TRUE(g.WindowRegion().Contains(1, 10));
    g.SetCaption(std::string(40, 'W')); // wider than the body: the tab and the shape follow
    EXPECT_GT(g.Tab().Width(), 200);
    EXPECT_TRUE(g.WindowRegion().Contains(g.Tab().Width() + 2, 1));

    auto *top = new QWidget(&g);
    top->setGeometry(20, 0, 40, 40);
    auto *tall = new QWidget(&g);
    tall->setGeometry(80, 30, 40, 400);
    auto *fine = new QWidget(&g);
    fine->setGeometry(130, 50, 40, 40);
    g.AlignControls(Rect(0, 0, 200, 200));
    EXPECT_EQ(top->geometry(), QRect(20, 10, 40, 40));
    EXPECT_EQ(tall->geometry(), QRect(80, 30, 40, 185));
    EXPECT_EQ(fine->geometry(), QRect(130, 50, 40, 40));

    g.resize(0, 200); // nothing rendered, the shape kept
    EXPECT_TRUE(g.WindowRegion().Contains(6, 1));

    // A child arriving in a shown box is kept below the caption at once.
    TKVGradGroupBox shown;
    shown.show();
    auto *late = new QWidget(&shown);
    late->setGeometry(20, 0, 30, 30);
    late->show();
    EXPECT_EQ(late->geometry(), QRect(20, 10, 30, 30));
}

TEST(ClassicGradControls, Picture)
{
    QWidget panel;
    panel.resize(480, 300);
    panel.setStyleSheet("background: #5a6a7a");
    auto *group = new TKVGradGroupBox(&panel);
    group->SetCaption("Correction");
    group->setGeometry(10, 10, 220, 130);
    auto *box = new TKVGradCheckBox(group);
    box->SetCaption("SAE J1349");
    box->setGeometry(10, 20, 150, 25);
    box->SetChecked(true);
    auto *radio = new TKVGradCheckBox(group);
    radio->SetStyle(TKVGradCheckBox::cbRadio);
    radio->SetCaption("DIN 70020");
    radio->SetTransparent(false);
    radio->SetBorderKind(TKVGradCustomControl::bBevel);
    radio->setGeometry(10, 50, 150, 25);
    radio->SetChecked(true);
    auto *right = new TKVGradCheckBox(group);
    right->SetLayout(TKVGradCheckBox::cbRight);
    right->SetCaption("Grayed");
    right->SetChecked(true);
    right->SetState(TKVGradCheckBox::cbGrayed);
    right->setGeometry(10, 80, 150, 25);
    auto *button = new TKVGradButton(&panel);
    button->SetCaption("&Start run");
    button->setGeometry(10, 150, 110, 30);
    auto *hot = new TKVGradButton(&panel);
    hot->SetCaption("Disabled");
    hot->setGeometry(130, 150, 100, 30);
    hot->setEnabled(false);
    auto *tabs = new TKVGradTabControl(&panel);
    tabs->setGeometry(240, 10, 230, 170);
    tabs->SetTabs({"Power", "Torque", "Boost", "AFR", "Temps"});
    tabs->SetTabIndex(1);
    auto *merged = new TKVGradTabControl(&panel);
    merged->setGeometry(240, 190, 230, 100);
    merged->SetTabs({"Run", "Setup", "Log"});
    merged->SetTabIndex(1);
    merged->SetTabsAsButtons(false);
    auto *label = new TKVGradLabel(&panel);
    label->SetTransparent(false);
    label->SetColorFace(0x402000);
    label->SetColorGrad(0xC08040);
    label->SetCaption("Gradient label");
    TFont light = label->Font();
    light.SetColor(clWhite);
    label->SetFont(light);
    label->setGeometry(10, 190, 220, 20);
    auto *bmp = new TKVBmpButton(&panel);
    TBitmap pic(60, 40);
    pic.Canvas().Brush.Color = clWhite;
    pic.Canvas().FillRect(Rect(0, 0, 60, 40));
    pic.Canvas().Brush.Color = 0x20A020;
    pic.Canvas().Pen.Color = 0x106010;
    pic.Canvas().Ellipse(2, 2, 58, 38);
    bmp->SetGlyphUp(pic);
    bmp->move(10, 220);
    auto *empty = new TKVBmpButton(&panel);
    empty->move(90, 225);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    button->setFocus();
    QTest::qWait(1);
    const QImage shot = panel.grab().toImage();
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"))
        shot.save(QDir(dir).filePath("classic_grad_controls.png"));
    EXPECT_FALSE(shot.isNull());
}
