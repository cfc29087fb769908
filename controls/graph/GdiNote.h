#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include "platform/vcl/Events.h"

class QPainter;
struct DataPoint;
class TLineData;

// One note box: the notes of a data point in a framed box above the point,
// joined to it by a leader line. Coordinates are pane-image pixels.
// The box is rendered again only when its point's note list changed since it
// last drew it (the list's RenderedBy mark). User-interface thread only.
class GdiNote {
public:
    static constexpr int kTextInset = 3;

    GdiNote(const QRect *clipRect, const QFont *font);
    GdiNote(const GdiNote &) = delete;
    GdiNote &operator=(const GdiNote &) = delete;

    DataPoint *NotePoint = nullptr; // not owned
    QPoint Anchor;
    uint32_t LineID = 0;
    QImage BoxImage; // null until the first rendering
    QRect BoxRect;   // place in the pane image
    QRect HitRegion;
    bool Dragging = false;
    bool RightPressed = false;
    QPointF LastPoint;

    // The box's first line: "x, y", each rounded to a multiple of 0.001.
    static std::string CoordinateLine(const DataPoint &point);

    void Render();
    void FollowAnchor(const DataPoint *point, int x, int y);
    void PaintLeader(QPainter &painter) const;
    void PaintBox(QPainter &painter) const;
    bool HitTest(int x, int y) const { return HitRegion.contains(x, y); }

private:
    const QRect *m_clipRect;
    const QFont *m_font;
};

// The note boxes of one pane, drawn in list order (later boxes on top),
// clipped to the pane's plot area less one pixel.
class GdiNoteGroup {
public:
    // Finds a line of the control by its id; the group asks it whether a
    // box's point still belongs to its line.
    using LineLookup = std::function<const TLineData *(uint32_t id)>;

    GdiNoteGroup(LineLookup lookup, int x, int y, int width, int height);
    GdiNoteGroup(const GdiNoteGroup &) = delete;
    GdiNoteGroup &operator=(const GdiNoteGroup &) = delete;

    bool SetClip(int x, int y, int width, int height);
    const QRect &GetClip() const { return m_clip; }
    bool HasNote(const DataPoint *point, uint32_t lineID) const;
    void AddNote(DataPoint *point, uint32_t lineID, int x, int y);
    void UpdateLine(const DataPoint *point, uint32_t lineID, int x, int y);
    void RemoveLine(uint32_t lineID);
    void Clear() { m_boxes.clear(); }
    // Draws every leader, then every box, onto a painter whose origin is the
    // pane's top-left corner.
    void Paint(QPainter &painter) const;

    bool HitTest(int x, int y) const;
    bool MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    bool MouseMove(TShiftState shift, int x, int y);
    bool MouseUp(TMouseButton button, TShiftState shift, int x, int y);

    int Count() const { return static_cast<int>(m_boxes.size()); }
    const GdiNote &Box(int index) const { return *m_boxes[static_cast<size_t>(index)]; }
    GdiNote &Box(int index) { return *m_boxes[static_cast<size_t>(index)]; }
    const QFont &NoteFont() const { return m_font; }

private:
    LineLookup m_lookup;
    QRect m_clip;
    QFont m_font;
    std::vector<std::unique_ptr<GdiNote>> m_boxes;
};
