#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas/Canvas.h"

// One text note on a data point. Ids come from the process-wide identity
// counter when the caller gives 0.
struct PointNote {
    std::string Text;
    uint32_t ID = 0;
};

// The notes of one data point, in order. RenderedBy names the note box that
// last drew the list (not owned); every edit stores the caller's pointer
// there, normally null, so the box knows to draw the list again. A point
// without notes holds one null pointer: a run's lines have hundreds of
// thousands of points and almost no notes.
class PointNoteList {
public:
    PointNoteList() = default;
    PointNoteList(const PointNoteList &other);
    PointNoteList &operator=(const PointNoteList &other);
    PointNoteList(PointNoteList &&) noexcept = default;
    PointNoteList &operator=(PointNoteList &&) noexcept = default;

    // Appends a note; id 0 is replaced by a new identity token. Answers the id.
    uint32_t Add(const std::string &text, uint32_t id);
    void Assign(const PointNoteList &other); // notes copied in order; RenderedBy untouched
    bool ReplaceText(uint32_t id, const std::string &text);
    bool Remove(uint32_t id); // every note with that id
    bool RemoveSet(const uint32_t *ids, int count);
    int Count() const { return m_data ? static_cast<int>(m_data->notes.size()) : 0; }
    const PointNote *Get(int index) const; // null outside 0..Count-1
    void Clear()
    {
        if (m_data)
            m_data->notes.clear();
    }
    const void *GetRenderedBy() const { return m_data ? m_data->renderedBy : nullptr; }
    void SetRenderedBy(const void *box);

private:
    struct Data {
        std::vector<PointNote> notes;
        const void *renderedBy = nullptr;
    };
    Data &Own();
    std::unique_ptr<Data> m_data;
};

// One point of a line. Z is carried along but never read by the graph.
struct DataPoint {
    float X = 0, Y = 0, Z = 0;
    PointNoteList Notes;
};

// The points of a line, oldest first. A deque keeps every point at its
// address while points are added at the tail and dropped at the head, which
// the note boxes rely on.
using PointList = std::deque<DataPoint>;

// One line of the graph control: its points, pen, texts, selection and X
// offset, its area result and its cached extremes with copies of the extreme
// points. It keeps the reserved note "Max" on its highest point.
// User-interface thread only, once a graph holds it; a new line no graph
// holds yet may be built on another thread and handed over.
class TLineData {
public:
    // Ids of the notes the line keeps for itself; FindMinMax clears them all.
    static constexpr uint32_t kReservedNoteIds[4] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};
    static constexpr uint32_t kMaxNoteId = 0xFF000003u;

    TLineData();
    // Takes the points over; NumData is kept within the number of points.
    TLineData(PointList points, int numData);

    std::string Name;
    std::string KeyText; // empty: no entry in the key
    std::string Info;
    void *UserData = nullptr;
    int YAxis = 0; // 0..5; pane YAxis / 2 + 1, even left, odd right
    TPen Pen;
    bool Selected = false;
    double XOffset = 0;
    bool ApplyXOffset = false;
    bool CalcArea = false;
    double Area = 0;
    uint32_t ID = 0;

    float XMin = std::numeric_limits<float>::infinity();
    float XMax = -std::numeric_limits<float>::infinity();
    float YMin = std::numeric_limits<float>::infinity();
    float YMax = -std::numeric_limits<float>::infinity();
    DataPoint MinXPoint, MaxXPoint, MinYPoint, MaxYPoint;

    void ResetExtremes();
    // The extremes and their points found again and "Max" put on the
    // highest point. Nothing is walked when the points are those of the last
    // call and the extremes still stand as it left them.
    void FindMinMax();
    double GetXMin() const { return XMin; }
    double GetXMax() const { return XMax; }
    double GetYMin() const { return YMin; }
    double GetYMax() const { return YMax; }
    // True when the extremes come from at least one finite point.
    bool HasExtremes() const { return XMin <= XMax; }

    void SetPointData(PointList points);
    const PointList &GetPointData() const { return m_points; }
    // Whoever takes the points to change them changes the line.
    PointList &GetPointData()
    {
        ++m_revision;
        return m_points;
    }
    // Appends at the tail, first dropping the oldest points while the list
    // holds the limit or more. The extremes are not touched.
    bool AddPointData(float x, float y, float z);
    void AddPointData(float x, float y, float z, const std::string &text, uint32_t id);
    void ClearPointData() // the extremes stay until FindMinMax
    {
        ++m_revision;
        m_points.clear();
    }
    // Counts every change of the points or their notes: what was drawn of
    // an older revision is drawn again.
    uint64_t Revision() const { return m_revision; }

    // The line's pixel pieces as the graph last worked them out, for one
    // scaling and revision: a repaint that changes neither (a cursor step,
    // a selection, another line's change) draws them without walking the
    // points again. The graph's to fill and read.
    struct DrawnPieces {
        uint64_t revision = ~uint64_t{0};
        double xScale = 0, yScale = 0, xo = 0, yo = 0;
        int plotHeight = -1, plotWidth = -1;
        bool reduced = false;
        // Of the revision orderRevision: every X finite and none smaller
        // than the one before (a time axis). Then a zoomed-in drawing walks
        // only the points in view.
        uint64_t orderRevision = ~uint64_t{0};
        bool xOrdered = false;
        std::vector<int> xy;         // pixel points, x then y, piece after piece
        std::vector<size_t> ends;    // points up to the end of each piece
        std::vector<size_t> noted;   // indexes of the valid points with notes
        bool leftFirst = false;      // some point lies off the first one's pixel
        int fx = 0, fy = 0;          // the first valid point's pixel
        // Whether the pieces were worked out from the blocks below.
        bool fromBlocks = false;
        // The lowest and highest Y of each block of kBlockPoints points of
        // an X-ordered line, and whether every point of the block is finite
        // and without notes; each level above sums up kBlockPoints blocks of
        // the one below. Of the revision blocksRevision. A new scaling then
        // finds the extremes of a pixel column from a few blocks instead of
        // walking its points.
        struct Block {
            float minY, maxY;
            bool plain;
        };
        static constexpr size_t kBlockPoints = 8;
        uint64_t blocksRevision = ~uint64_t{0};
        std::vector<std::vector<Block>> blocks;
        // Beside them every point's X, and its Y where it is plain (NaN
        // where not), side by side for the column searches.
        std::vector<float> blockXs, blockYs;
    };
    mutable DrawnPieces Drawn;

    void SetNumData(int n); // lowered to the number of points; then FindMinMax
    int GetNumData() const { return m_numData; }

    bool AddNote(float x, float y, const std::string &text, uint32_t id, const void *renderedBy);
    bool ReplaceNote(uint32_t id, const std::string &text, const void *renderedBy);
    bool RemoveNote(uint32_t id, const void *renderedBy);
    bool RemoveNotes(const uint32_t *ids, int count, const void *renderedBy);

    unsigned GetBuffer() const { return m_limit; } // 0: no limit
    void SetBuffer(unsigned long n); // applied at the next add
    uint32_t GetID() const { return ID; }

    static bool IsFinite(const DataPoint &p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

private:
    void MakeRoom();
    void FindExtremes();
    // Whether the reserved notes on the noted points are exactly "Max" on
    // maxPoint (none without one).
    static bool ReservedNotesStand(const std::vector<DataPoint *> &noted, const DataPoint *maxPoint);

    PointList m_points;
    uint64_t m_revision = 0;
    // The revision FindMinMax last worked on and the extremes it found.
    uint64_t m_extremesRevision = ~uint64_t{0};
    std::array<float, 4> m_found{};
    unsigned m_limit = 0;
    int m_numData = 0;
};
