/*
 * Draws note boxes for data points and lets the user drag them about the pane. AddNote creates a
 * box without an image; UpdateLine renders it, moves it with its anchor, or erases it once its
 * point has left the line or has no notes. Painting uses the cached images, and the mouse methods
 * change only a box's place, its press state and the stacking order. Boxes borrow the group's clip
 * rectangle and font by pointer, so they must not outlive the group.
 */
#include "controls/graph/GdiNote.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>

#include "controls/graph/LineData.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"

namespace {

const QColor kCream(255, 251, 240);
const QColor kTeal(0, 128, 128);

// A coordinate for the box's first line: rounded to a multiple of 0.001, halves to even.
std::string CoordinateText(float v)
{
    // 0.0625 is 62.5 thousandths, which goes to the even 62 and gives 0.062.
    const double r = std::nearbyint(static_cast<double>(v) * 1000.0) / 1000.0;
    return FloatToStr(r);
}

// Compares addresses and never dereferences the point, so it can be asked about a point that has
// since been deleted. A null line counts as not holding it.
bool StillOnLine(const TLineData *line, const DataPoint *point)
{
    if (!line)
        return false;
    for (const DataPoint &p : line->GetPointData())
        if (&p == point)
            return true;
    return false;
}

} // namespace

std::string GdiNote::CoordinateLine(const DataPoint &point)
{
    return CoordinateText(point.X) + ", " + CoordinateText(point.Y);
}

GdiNote::GdiNote(const QRect *clipRect, const QFont *font) : m_clipRect(clipRect), m_font(font) {}

// Measures the texts, paints the box into an image and places it above the anchor. A new rendering
// also resets the place, so a dragged box returns above its point when its notes change.
void GdiNote::Render()
{
    // A box made at the address of a deleted one has no image yet, whatever the mark says.
    if (!NotePoint || (NotePoint->Notes.GetRenderedBy() == this && !BoxImage.isNull()))
        return;
    const QFontMetricsF fm(*m_font);
    int width = 0, height = 0;
    const PointNoteList &notes = NotePoint->Notes;
    std::vector<QString> texts;
    for (int i = 0; i < notes.Count(); ++i) {
        texts.push_back(FromCp1252(notes.Get(i)->Text));
        const double w = fm.horizontalAdvance(texts.back());
        if (w > width)
            width = static_cast<int>(w);
        height = static_cast<int>(height + fm.height());
    }
    const QString coords = FromCp1252(CoordinateLine(*NotePoint));
    const double cw = fm.horizontalAdvance(coords);
    if (cw > width)
        width = static_cast<int>(cw + 1);
    height = static_cast<int>(height + fm.height());
    const int lineH = static_cast<int>(fm.height());
    width += 2 * kTextInset;
    height += 2 * kTextInset;

    // The canvas covers at least the clip area and grows for a larger box; the 3 extra pixels hold
    // the shadow. The copy below keeps just the box and shadow.
    const QSize full = m_clipRect->size().expandedTo(QSize(width + 3, height + 3));
    QImage image(full, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is copied.
        QPainter p(&image);
        p.setFont(*m_font);
        p.fillRect(QRect(0, 0, width, height), kCream);
        QPen teal(kTeal, 2);
        teal.setJoinStyle(Qt::MiterJoin);
        p.setPen(teal);
        // The 2-pixel pen is centred on the path, so the inset of 1 keeps the whole frame inside
        // the box.
        p.drawRect(QRectF(1, 1, width - 2, height - 2));
        p.drawLine(QPointF(0, kTextInset + lineH), QPointF(width - 1, kTextInset + lineH));
        p.setPen(Qt::black);
        p.drawText(QRectF(2, 2, width - 4, lineH + 2), Qt::AlignHCenter | Qt::AlignTop, coords);
        double y = lineH + 6;
        for (const QString &t : texts) {
            // Drawing at a point takes the text's baseline, hence the ascent added to the top of
            // the line.
            p.drawText(QPointF(kTextInset - 1, y + fm.ascent()), t);
            y += lineH + 3;
        }
        QPen shadow(QColor(0, 0, 0, 64), 3);
        // Flat caps stop each strip at its end point; square ones would run on and darken the
        // corner where the two meet.
        shadow.setCapStyle(Qt::FlatCap);
        p.setPen(shadow);
        p.drawLine(QPointF(width + 2, 3), QPointF(width + 2, height + 3));
        p.drawLine(QPointF(3, height + 2), QPointF(width + 1, height + 2));
    }
    width += 3;
    height += 3;
    BoxImage = image.copy(0, 0, width, height);
    // Centred above the anchor with a gap of 15: a 63 by 43 box anchored at (200, 100) gets its
    // top-left corner at (169, 42).
    BoxRect = QRect(Anchor.x() - width / 2, Anchor.y() - height - 15, width, height);
    HitRegion = BoxRect;
    NotePoint->Notes.SetRenderedBy(this);
}

// Moves only the box on the given point. Box and anchor shift by the same amount, so an offset the
// user dragged in is kept: from (200, 100) to (210, 95) both move by (10, -5).
void GdiNote::FollowAnchor(const DataPoint *point, int x, int y)
{
    if (point != NotePoint || QPoint(x, y) == Anchor)
        return;
    BoxRect.translate(x - Anchor.x(), y - Anchor.y());
    Anchor = QPoint(x, y);
    HitRegion = BoxRect;
}

void GdiNote::PaintLeader(QPainter &painter) const
{
    if (BoxImage.isNull())
        return;
    painter.save();
    // Intersecting narrows a clip the painter already has instead of replacing it.
    painter.setClipRect(*m_clipRect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(kTeal, 2));
    // The line runs to the box's centre; the box, painted later, covers the inner part.
    painter.drawLine(Anchor, QPoint(BoxRect.x() + BoxRect.width() / 2, BoxRect.y() + BoxRect.height() / 2));
    painter.restore();
}

void GdiNote::PaintBox(QPainter &painter) const
{
    if (BoxImage.isNull())
        return;
    painter.save();
    painter.setClipRect(*m_clipRect, Qt::IntersectClip);
    painter.drawImage(BoxRect.topLeft(), BoxImage);
    painter.restore();
}

GdiNoteGroup::GdiNoteGroup(LineLookup lookup, int x, int y, int width, int height)
    : m_lookup(std::move(lookup)), m_clip(x, y, width, height), m_font("Latha")
{
    m_font.setPixelSize(10);
}

// Returns whether the area changed. Boxes see the new clip at once through their pointer, and
// images already rendered stay as they are.
bool GdiNoteGroup::SetClip(int x, int y, int width, int height)
{
    const QRect r(x, y, width, height);
    if (r == m_clip)
        return false;
    m_clip = r;
    return true;
}

bool GdiNoteGroup::HasNote(const DataPoint *point, uint32_t lineID) const
{
    return std::any_of(m_boxes.begin(), m_boxes.end(),
                       [&](const auto &b) { return b->NotePoint == point && b->LineID == lineID; });
}

// A null point or a second box for the same point and line is ignored. Until UpdateLine renders
// it, the new box draws nothing and its empty hit region takes no clicks.
void GdiNoteGroup::AddNote(DataPoint *point, uint32_t lineID, int x, int y)
{
    if (!point || HasNote(point, lineID))
        return;
    auto box = std::make_unique<GdiNote>(&m_clip, &m_font);
    box->NotePoint = point;
    box->LineID = lineID;
    box->Anchor = QPoint(x, y);
    m_boxes.push_back(std::move(box));
}

// The coordinates apply just to the box on the given point, but the line's other boxes are also
// rendered again or dropped. If the lookup finds no line, all its boxes go.
void GdiNoteGroup::UpdateLine(const DataPoint *point, uint32_t lineID, int x, int y)
{
    const TLineData *line = m_lookup ? m_lookup(lineID) : nullptr;
    for (auto it = m_boxes.begin(); it != m_boxes.end();) {
        GdiNote &box = **it;
        if (box.LineID != lineID) {
            ++it;
            continue;
        }
        // The address check must come first: the short circuit keeps a deleted point from being
        // dereferenced.
        if (StillOnLine(line, box.NotePoint) && box.NotePoint->Notes.Count() > 0) {
            box.Render();
            box.FollowAnchor(point, x, y);
            ++it;
        } else {
            it = m_boxes.erase(it);
        }
    }
}

void GdiNoteGroup::RemoveLine(uint32_t lineID)
{
    std::erase_if(m_boxes, [&](const auto &b) { return b->LineID == lineID; });
}

void GdiNoteGroup::Paint(QPainter &painter) const
{
    for (const auto &b : m_boxes)
        b->PaintLeader(painter);
    for (const auto &b : m_boxes)
        b->PaintBox(painter);
}

bool GdiNoteGroup::HitTest(int x, int y) const
{
    return std::any_of(m_boxes.begin(), m_boxes.end(), [&](const auto &b) { return b->HitTest(x, y); });
}

// Walks from the top box down. A right press marks each box under the cursor, while a left press
// takes the first one it meets. The result is true only when the stacking order changed.
bool GdiNoteGroup::MouseDown(TMouseButton button, TShiftState, int x, int y)
{
    for (int i = Count() - 1; i >= 0; --i) {
        GdiNote &box = *m_boxes[static_cast<size_t>(i)];
        if (!m_clip.contains(x, y) || !box.HitTest(x, y))
            continue;
        box.LastPoint = QPointF(x, y);
        if (button == TMouseButton::mbRight) {
            box.RightPressed = true;
            continue;
        }
        if (button != TMouseButton::mbLeft)
            continue;
        box.Dragging = true;
        if (i == Count() - 1)
            return false;
        // Takes ownership out before the erase, which then removes an empty slot. Pressing the
        // first of three boxes turns the order 0, 1, 2 into 1, 2, 0.
        auto moved = std::move(m_boxes[static_cast<size_t>(i)]);
        m_boxes.erase(m_boxes.begin() + i);
        m_boxes.push_back(std::move(moved));
        return true;
    }
    return false;
}

bool GdiNoteGroup::MouseMove(TShiftState, int x, int y)
{
    bool moved = false;
    for (auto &b : m_boxes) {
        if (!b->Dragging)
            continue;
        const QPointF c(b->BoxRect.x() + b->BoxRect.width() / 2, b->BoxRect.y() + b->BoxRect.height() / 2);
        const int distance = static_cast<int>(std::hypot(x - c.x(), y - c.y()));
        // A drag ends once the cursor is 200 or more pixels from the box's centre.
        if (distance > 199) {
            b->Dragging = false;
            continue;
        }
        const int dx = static_cast<int>(x - b->LastPoint.x()), dy = static_cast<int>(y - b->LastPoint.y());
        if (dx != 0 || dy != 0) {
            b->BoxRect.translate(dx, dy);
            b->HitRegion = b->BoxRect;
            b->LastPoint = QPointF(x, y);
            moved = true;
        }
    }
    return moved;
}

// Releasing a button changes nothing on screen, so the result is always false.
bool GdiNoteGroup::MouseUp(TMouseButton button, TShiftState, int x, int y)
{
    for (auto &b : m_boxes) {
        if (!b->HitTest(x, y))
            continue;
        if (button == TMouseButton::mbLeft)
            b->Dragging = false;
        else if (button == TMouseButton::mbRight)
            b->RightPressed = false;
        b->LastPoint = QPointF(x, y);
    }
    return false;
}
