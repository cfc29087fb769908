/*
 * Scales a tree of child widgets from a recorded snapshot instead of from their current geometry.
 * Initialize stores the panel size and one record per child; resizeEvent passes each new size to
 * WMSize, which turns it into two ratios for AdjustChildren to apply recursively. RefreshSizes
 * runs the other way and converts current geometry back to the recorded scale. Records hold no
 * widget pointers and are matched to children by position alone, so the child order must stay as
 * it was when they were made.
 */
#include "runs/preview/TResizerPanel.h"

#include <algorithm>
#include <cmath>

#include <QResizeEvent>

TResizerPanel::TResizerPanel(QWidget *parent) : QFrame(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

TResizerPanel::~TResizerPanel() { ClearAll(); }

std::vector<QWidget *> TResizerPanel::ChildWidgets(const QWidget *container)
{
    std::vector<QWidget *> out;
    // Child windows such as dialogs are left out, as they have screen positions of their own.
    // Loading, scaling and refreshing all use this list, which keeps their indexes in step.
    for (QObject *o : container->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow())
            out.push_back(w);
    return out;
}

double TResizerPanel::RoundNumber(double value, double step)
{
    const double q = value / step;
    const double f = std::floor(q);
    double r = f * step;
    // With a step of 1, -2.4 has the floor -3 and a remainder of 0.6, which is over one half, so
    // the result is -2.
    if (q - f > step / 2)
        r += step;
    return r;
}

void TResizerPanel::Initialize()
{
    // The size and the records must be taken together, since every later ratio divides by this
    // size.
    m_initialWidth = width();
    m_initialHeight = height();
    Active = true;
    m_controlData.clear();
    LoadChildren(this, m_controlData);
    m_hasRecords = true;
}

void TResizerPanel::ClearAll()
{
    m_controlData.clear();
    m_hasRecords = false;
}

void TResizerPanel::LoadChildren(QWidget *container, std::vector<CONTROLDATA> &records)
{
    const auto kids = ChildWidgets(container);
    // The vector gets its full size before the recursion, so the references passed to LoadChild
    // stay valid.
    records.assign(kids.size(), CONTROLDATA{});
    for (size_t i = 0; i < kids.size(); ++i)
        LoadChild(kids[i], records[i]);
}

void TResizerPanel::LoadChild(QWidget *control, CONTROLDATA &record)
{
    // Geometry is relative to the direct parent, so nested children scale with the same two ratios
    // as their container.
    const QRect g = control->geometry();
    record.Top = g.y();
    record.Left = g.x();
    record.Width = g.width();
    record.Height = g.height();
    // Qt reports -1 for a font sized in pixels; it is stored as 0 and such a font is never
    // rescaled.
    record.FontSize = std::max(0.0, control->font().pointSizeF());
    if (!ChildWidgets(control).empty())
        LoadChildren(control, record.Children);
}

void TResizerPanel::RefreshSizes(QWidget *control)
{
    if (!m_hasRecords || !control)
        return;
    if (control == this)
        UpdateChildren(this, m_controlData);
    else
        RefreshComponent(this, m_controlData, control);
}

// Searches depth first and stops at the first match. Children added after the records were made
// lie beyond the shorter of the two lists and are passed over.
bool TResizerPanel::RefreshComponent(QWidget *container, std::vector<CONTROLDATA> &records, QWidget *control)
{
    const auto kids = ChildWidgets(container);
    for (size_t i = 0; i < kids.size() && i < records.size(); ++i) {
        if (kids[i] == control) {
            UpdateChild(control, records[i]);
            return true;
        }
        if (!records[i].Children.empty() && RefreshComponent(kids[i], records[i].Children, control))
            return true;
    }
    return false;
}

void TResizerPanel::UpdateChildren(QWidget *container, std::vector<CONTROLDATA> &records)
{
    const auto kids = ChildWidgets(container);
    for (size_t i = 0; i < kids.size() && i < records.size(); ++i)
        UpdateChild(kids[i], records[i]);
}

// Compares the recorded and current shares of the panel width, and rewrites the record only when
// they differ by more than 0.01. With 400 recorded and 800 now, a record of 100 matches a child at
// 200 and stays, while a child at 240 changes it to 120. The tolerance keeps whole-pixel rounding
// out of the records.
void TResizerPanel::CheckWidth(double &p, int v) const
{
    const int w = std::max(1, width());
    if (std::fabs(p / m_initialWidth - static_cast<double>(v) / w) > 0.01)
        p = static_cast<double>(m_initialWidth) * v / w;
}

void TResizerPanel::CheckHeight(double &p, int v) const
{
    const int h = std::max(1, height());
    if (std::fabs(p / m_initialHeight - static_cast<double>(v) / h) > 0.01)
        p = static_cast<double>(m_initialHeight) * v / h;
}

void TResizerPanel::CheckBoth(double &p, int v) const
{
    // Fonts are compared against the shorter side of the panel, both as recorded and now.
    const int cur = std::max(1, std::min(width(), height()));
    const int init = std::min(m_initialWidth, m_initialHeight);
    if (std::fabs(p / init - static_cast<double>(v) / cur) > 0.01)
        p = static_cast<double>(init) * v / cur;
}

void TResizerPanel::UpdateChild(QWidget *control, CONTROLDATA &record)
{
    // A panel recorded at zero size has no ratios to fold back into.
    if (m_initialWidth <= 0 || m_initialHeight <= 0)
        return;
    // Only a font set on the widget itself is folded back; an inherited one belongs to its parent.
    if (control->testAttribute(Qt::WA_SetFont) && record.FontSize > 0)
        CheckBoth(record.FontSize, control->font().pointSize());
    if (!record.Children.empty())
        UpdateChildren(control, record.Children);
    const QRect g = control->geometry();
    CheckHeight(record.Height, g.height());
    CheckHeight(record.Top, g.y());
    CheckWidth(record.Width, g.width());
    CheckWidth(record.Left, g.x());
}

void TResizerPanel::AdjustChildren(QWidget *container, std::vector<CONTROLDATA> &records, float wr, float hr)
{
    // Fonts follow the smaller ratio so text does not outgrow the tighter direction. From 400 by
    // 300 to 800 by 450 the ratios are 2 and 1.5: a child of 100 by 40 becomes 200 by 60, and a 10
    // point font becomes 15.
    const float smaller = std::min(wr, hr);
    auto R = [](double v) { return static_cast<int>(RoundNumber(v, 1)); };
    const auto kids = ChildWidgets(container);
    for (size_t i = 0; i < kids.size() && i < records.size(); ++i) {
        QWidget *child = kids[i];
        const CONTROLDATA &rec = records[i];
        // The callback may clear either flag. A child that may not move or resize keeps its
        // current values for that part, and refusing the resize also skips its font and its nested
        // children.
        bool move = true, resize = true;
        if (OnCanChildResize)
            OnCanChildResize(child, move, resize);
        QRect g = child->geometry();
        int left = g.x(), top = g.y(), w = g.width(), h = g.height();
        if (resize) {
            // Direct children always get a scaled font; deeper ones only if they set their own,
            // since the others inherit the parent's.
            const bool fontCondition = container == this || child->testAttribute(Qt::WA_SetFont);
            if (fontCondition && rec.FontSize > 0) {
                QFont f = child->font();
                f.setPointSize(std::max(1, R(rec.FontSize * smaller)));
                child->setFont(f);
            }
            if (!rec.Children.empty())
                AdjustChildren(child, records[i].Children, wr, hr);
            w = R(rec.Width * wr);
            h = R(rec.Height * hr);
        }
        if (move) {
            top = R(rec.Top * hr);
            left = R(rec.Left * wr);
        }
        child->setGeometry(left, top, w, h);
    }
}

void TResizerPanel::WMSize(int newWidth, int newHeight, bool minimised)
{
    // Minimising must not squeeze the children into a meaningless size.
    if (!Active || minimised)
        return;
    m_newWidth = newWidth;
    m_newHeight = newHeight;
    if (!m_hasRecords)
        return;
    // Records taken while the panel had no size give no ratio: the first real
    // size becomes the reference instead of scaling everything by infinity.
    if (m_initialWidth <= 0 || m_initialHeight <= 0) {
        if (newWidth > 0 && newHeight > 0)
            Initialize();
        return;
    }
    const float wr = static_cast<float>(m_newWidth) / m_initialWidth;
    const float hr = static_cast<float>(m_newHeight) / m_initialHeight;
    // Painting is held back while the children move, then one update repaints the panel.
    setUpdatesEnabled(false);
    AdjustChildren(this, m_controlData, wr, hr);
    setUpdatesEnabled(true);
    update();
    if (OnManualResize)
        OnManualResize(hr, wr);
}

void TResizerPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    WMSize(event->size().width(), event->size().height(), window()->isMinimized());
}
