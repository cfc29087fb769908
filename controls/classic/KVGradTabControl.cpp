/*
 * Lays out a list of tabs in one or more rows, draws them above a page and keeps child widgets
 * inside that page. ComputeLayout is the common source of tab positions: drawing, hit testing and
 * resizing each ask it afresh. FRows remembers the row count for AlignControls and is refreshed on
 * a resize and after a paint that finds a different count. A mouse press is mapped to a tab by
 * HitTest, offered to OnChanging, and then selects the tab and reports through OnChange.
 */
#include "controls/classic/KVGradTabControl.h"

#include <QMouseEvent>
#include <QChildEvent>
#include <QPainter>
#include <QString>

#include "controls/classic/ClassicCommon.h"
#include "controls/classic/KVGradCustomControl.h"
#include "controls/gauges/DrawingUtils.h"
#include "platform/text/Text.h"

TKVGradTabControl::TKVGradTabControl(QWidget *owner) : QWidget(owner)
{
    FFont.SetColor(clWhite);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    resize(200, 200);
}

void TKVGradTabControl::SetTabs(const std::vector<std::string> &tabs)
{
    FTabs = tabs;
    // The old selection may not exist in the new list, so it is dropped; -1 stands for no selected
    // tab.
    SetTabIndex(-1);
    update();
}

void TKVGradTabControl::AddTab(const std::string &text)
{
    FTabs.push_back(text);
    // Keeps the current selection and serves to schedule the repaint; the new tab is not selected.
    SetTabIndex(FTabIndex);
}

void TKVGradTabControl::RemoveTab(int index)
{
    const int n = static_cast<int>(FTabs.size());
    if (index < 0 || index >= n)
        return;
    FTabs.erase(FTabs.begin() + index);
    // Keeps the same tab selected when one before it goes: with tab 3 selected, removing tab 1
    // makes it tab 2. Removing the selected tab itself leaves the index alone unless it was the
    // last, so the following tab takes over the selection.
    if (FTabIndex > index)
        --FTabIndex;
    else if (FTabIndex == index && index == n - 1)
        FTabIndex = n - 2; // the selected last tab: the new last one, or none
    update();
}

void TKVGradTabControl::RemoveTab(const std::string &text)
{
    // Decoding first lets the comparison ignore case in accented letters as well.
    const QString wanted = FromCp1252(text);
    for (size_t i = 0; i < FTabs.size(); ++i)
        if (FromCp1252(FTabs[i]).compare(wanted, Qt::CaseInsensitive) == 0) {
            // Takes out the first match and stops, as the erase has shifted the later entries.
            RemoveTab(static_cast<int>(i));
            return;
        }
}

void TKVGradTabControl::SetTabIndex(int i)
{
    // Only the upper end is checked, so a negative index passes and clears the selection.
    if (i >= static_cast<int>(FTabs.size()))
        return;
    FTabIndex = i;
    update();
}

void TKVGradTabControl::SetTabHeight(int h)
{
    FTabHeight = h;
    update();
}

void TKVGradTabControl::SetMinTabWidth(int v)
{
    // The limits depend on the present width: at 200, values from 21 to 189 are taken and others
    // are ignored.
    if (v > 20 && v < width() - 10) {
        FMinTabWidth = v;
        update();
    }
}

void TKVGradTabControl::SetTabsAsButtons(bool b)
{
    FTabsAsButtons = b;
    update();
}

void TKVGradTabControl::SetBgBoarderKind(BoarderKind k)
{
    BgBoarder = k;
    update();
}

void TKVGradTabControl::SetColorActive(TColor face, TColor grad)
{
    ColorActiveFace = face, ColorActiveGrad = grad;
    update();
}
void TKVGradTabControl::SetColorInactive(TColor face, TColor grad)
{
    ColorInactiveFace = face, ColorInactiveGrad = grad;
    update();
}
void TKVGradTabControl::SetColorBackground(TColor face, TColor grad)
{
    ColorBackgroundFace = face, ColorBackgroundGrad = grad;
    update();
}

TKVGradTabControl::TabLayout TKVGradTabControl::ComputeLayout(int W) const
{
    TabLayout l;
    const int n = static_cast<int>(FTabs.size());
    if (n == 0 || W < 1)
        return l;
    // A control no wider than the minimum gives a tab its full width, and p is then left at 0
    // until the fallback below.
    int tw = W > FMinTabWidth ? W / n : W;
    int p = 0;
    if (tw > FMinTabWidth)
        p = n;
    int rows = 1;
    // Adds rows until the tabs are wider than the minimum. With W 200, minimum 60 and 5 tabs, one
    // row gives 40; two rows give p = 6 / 2 = 3 and a width of 66. The loop ends because p falls
    // to 1 at the latest, where the width is W itself.
    while (tw <= FMinTabWidth && W > FMinTabWidth) {
        ++rows;
        p = std::max(1, (n + 1) / rows);
        tw = W / p;
    }
    // Reached when W does not exceed the minimum width: one tab per row.
    if (p == 0) {
        p = 1;
        tw = W;
    }
    // Counted again because the division above can round p down: 7 tabs at W 200 and minimum 60
    // leave the loop with rows = 3 and p = 2, which really takes 4 rows.
    rows = n / p + (n % p != 0 ? 1 : 0);
    l.Rows = rows;
    l.PerRow = p;
    l.TabWidth = tw;
    // The tabs left over in the last row share its full width: 5 tabs with 3 per row leave 2, each
    // W / 2 wide.
    const int partial = n % p;
    const int selectedRow = FTabIndex >= 0 ? FTabIndex / p : -1;
    for (int j = 0; j < n; ++j) {
        int w = tw;
        if (partial != 0 && j >= n - partial)
            w = W / partial;
        int r = j / p;
        // Moves the selected row to the bottom, next to the page, and lifts the rows after it by
        // one. With 3 rows and the selection in row 0, rows 0, 1, 2 are drawn at 2, 0, 1. Tabs
        // shown as buttons keep their rows.
        if (!FTabsAsButtons && FTabIndex >= 0) {
            if (r > selectedRow)
                r -= 1;
            else if (r == selectedRow)
                r = rows - 1;
        }
        const int left = (j % p) * w;
        int width = w;
        // The last tab of a row takes up the rounding remainder: three tabs at W 200 are 66, 66
        // and 68 wide.
        if ((j + 1) % p == 0)
            width = W - w * (p - 1);
        else if (partial != 0 && j == n - 1)
            width = W - w * (partial - 1);
        l.Tabs.push_back(Rect(left, r * FTabHeight, left + width, r * FTabHeight + FTabHeight));
    }
    return l;
}

int TKVGradTabControl::HitTest(int x, int y) const
{
    const TabLayout l = ComputeLayout(width());
    // Rows without height hold no tab to hit (and give no row to divide by).
    if (l.PerRow == 0 || FTabHeight <= 0 || !(5 < x && x < width() - 5 && y < FTabHeight * l.Rows))
        return -1;
    const int n = static_cast<int>(FTabs.size()), p = l.PerRow, partial = n % p;
    for (int j = 0; j < n; ++j) {
        const int w = (partial != 0 && j >= n - partial) ? width() / partial : l.TabWidth;
        // The row comes from the computed rectangle and not from j / p, because the selected row
        // may have moved.
        const int r = l.Tabs[j].Top / FTabHeight;
        // Within a row the tabs are tried from left to right, so the first right edge beyond x
        // decides. The strict y bounds leave the line between two rows without a tab.
        if (x < (j % p + 1) * w + 5 && r * FTabHeight < y && y < (r + 1) * FTabHeight)
            return j;
    }
    return -1;
}

void TKVGradTabControl::AlignControls(TRect r)
{
    // Uses the stored row count, so FRows must be up to date before this runs: two rows of 20
    // pixels put the children at 45 or lower.
    r.Top += FTabHeight * FRows + 5;
    r.Left += 5;
    r.Right -= 5;
    r.Bottom -= 5;
    classic::KeepChildrenInside(*this, r);
}

void TKVGradTabControl::DrawTab(TCanvas &c, int index, const TRect &r, bool active, int tabWidth)
{
    const std::string &text = FTabs[index];
    // The selected tab gets no picture of its own: its text and outline go straight onto the page
    // background, so that tab and page look like one surface.
    if (active && !FTabsAsButtons) {
        c.Brush.Style = bsClear;
        c.Font = FFont;
        c.TextOut(r.Left + (r.Width() - c.TextWidth(text)) / 2, r.Top + (r.Height() - c.TextHeight(text)) / 2, text);
        const int b = FBevelWidth, W = width(), H = height();
        c.Pen.Width = 2 * b;
        c.Pen.Color = ColorBackgroundDark;
        // The line follows the page's top edge, climbs round the tab and goes on to the right,
        // leaving the tab's bottom open. Each LineTo starts where the last one ended, so the
        // colour can change along the way.
        c.MoveTo(0, r.Bottom);
        c.LineTo(r.Left + b, r.Bottom);
        c.LineTo(r.Left + b, r.Top + b);
        c.LineTo(r.Right - b, r.Top + b);
        c.Pen.Color = ColorBackgroundLight;
        c.LineTo(r.Right - b, r.Bottom);
        c.Pen.Color = ColorBackgroundDark;
        c.LineTo(W - b, r.Bottom);
        // Without a page border the outline is carried on round the page, which would otherwise
        // have no edge.
        if (BgBoarder == bNone) {
            c.Pen.Color = ColorBackgroundLight;
            c.LineTo(W - b, H - b);
            c.LineTo(b, H - b);
            c.Pen.Color = ColorBackgroundDark;
            c.LineTo(b, r.Bottom);
        }
        c.Pen.Width = 1;
        c.Brush.Style = bsSolid;
        return;
    }
    // One picture serves all inactive tabs in turn, so it has to be copied to the canvas before
    // the next tab is drawn.
    TBitmap &img = active ? FActiveTab : FInactiveTab;
    img.SetSize(std::max(1, r.Width()), std::max(1, FTabHeight));
    (void)tabWidth;
    TCanvas &t = img.Canvas();
    const TRect ir = Rect(0, 0, img.Width(), img.Height());
    FillGradKind(t, ir, active ? ActiveTabGrad : InactiveTabGrad, active ? ColorActiveFace : ColorInactiveFace,
                 active ? ColorActiveGrad : ColorInactiveGrad);
    const BoarderKind bk = active ? ActiveTabBoarder : InactiveTabBoarder;
    if (bk == bSolid) {
        t.Brush.Style = bsClear;
        t.Pen.Color = BoarderColor;
        t.Rectangle(ir);
    } else if (bk == bBevel) {
        TKVGradCustomControl::DrawBevelFrames(t, ir, FBevelOuter, FBevelInner, FBevelWidth,
                                              active ? ColorActiveDark : ColorInactiveDark,
                                              active ? ColorActiveLight : ColorInactiveLight);
    }
    t.Font = FFont;
    t.Brush.Style = bsClear;
    t.TextOut((ir.Width() - t.TextWidth(text)) / 2, (ir.Height() - t.TextHeight(text)) / 2, text);
    t.Brush.Style = bsSolid;
    c.Draw(r.Left, r.Top, img.Image());
}

void TKVGradTabControl::Render(TCanvas &c)
{
    const int W = width();
    if (W < 1)
        return;
    FBackground.SetSize(W, std::max(1, height()));
    TCanvas &b = FBackground.Canvas();
    const TRect r = Rect(0, 0, W, FBackground.Height());
    FillGradKind(b, r, BgGradient, ColorBackgroundFace, ColorBackgroundGrad);
    if (BgBoarder == bSolid) {
        b.Brush.Style = bsClear;
        b.Pen.Color = BoarderColor;
        b.Rectangle(r);
        b.Brush.Style = bsSolid;
    } else if (BgBoarder == bBevel) {
        // A raised bevel is shadowed below and right, a lowered one the other way round.
        int k = 0;
        for (TBevelCut cut : {FBevelOuter, FBevelInner}) {
            if (cut != bvLowered && cut != bvRaised)
                continue;
            const bool raised = cut == bvRaised;
            for (int i = 0; i < FBevelWidth; ++i, ++k) {
                const TRect f = InflateRectBy(r, -k);
                DrawBevel(b, f.Left, f.Top, f.Right, f.Bottom, raised ? ColorBackgroundDark : ColorBackgroundLight,
                          raised ? ColorBackgroundLight : ColorBackgroundDark);
            }
        }
    }
    // The background must be in place before the tabs, since the selected tab is drawn without a
    // fill.
    c.Draw(0, 0, FBackground.Image());
    const TabLayout l = ComputeLayout(W);
    if (!l.Tabs.empty())
        FTabWidth = l.TabWidth;
    for (size_t j = 0; j < l.Tabs.size(); ++j)
        DrawTab(c, static_cast<int>(j), l.Tabs[j], static_cast<int>(j) == FTabIndex, l.TabWidth);
    // Adding or removing tabs, or selecting another one, causes no resize event, so a changed row
    // count is noticed here and the children are moved to suit.
    if (l.Rows != FRows) {
        FRows = l.Rows;
        AlignControls(Rect(0, 0, W, height()));
    }
}

void TKVGradTabControl::paintEvent(QPaintEvent *)
{
    QImage img(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    // The image is not cleared first, because Render starts by covering it with the background.
    TCanvas c(&img);
    Render(c);
    QPainter(this).drawImage(0, 0, img);
}

void TKVGradTabControl::resizeEvent(QResizeEvent *)
{
    // The row count is renewed before the children are aligned, as a new width can change how many
    // rows are needed.
    FRows = std::max(1, ComputeLayout(width()).Rows);
    AlignControls(Rect(0, 0, width(), height()));
}

void TKVGradTabControl::mousePressEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    const int j = HitTest(p.x(), p.y());
    if (j < 0)
        return;
    // The handler can refuse the change by setting this to false; with no handler the change goes
    // ahead.
    bool allow = true;
    if (OnChanging)
        OnChanging(this, allow);
    if (!allow)
        return;
    SetTabIndex(j);
    // Fires after the new index is stored, and also when the tab pressed was already selected.
    // Calling SetTabIndex directly does not reach it.
    if (OnChange)
        OnChange(this);
    update();
}

// A child placed in the control is kept inside the margin as it arrives.
void TKVGradTabControl::childEvent(QChildEvent *e)
{
    QWidget::childEvent(e);
    // Waits for the polished event, when the child is fully constructed and can be moved.
    if (e->type() == QEvent::ChildPolished)
        AlignControls(Rect(0, 0, width(), height()));
}
