#pragma once

// The pixel points of a line, piece by piece (a piece is what one MoveTo and
// the LineTo calls after it draw), with each run of points in one pixel
// column reduced where that leaves the same pixels painted. For the graph
// controls, whose lines hold far more points than their plots have columns.

#include <algorithm>
#include <utility>
#include <vector>

#include <QPoint>

#include "platform/canvas/Canvas.h"

// Whether painting a pixel twice with this pen leaves what painting it once
// does. Then a run of points in one pixel column may be reduced to four
// (first, lowest, highest, last): the run's strokes all lie in that column
// and together cover the span from its lowest to its highest point, which
// the reduced path covers too, at any pen width. So the cost of a line
// follows the plot's width, not the number of its points. Only the inverting
// modes, whose picture depends on how often a pixel is painted, keep every
// point. The dash pattern of a styled pen may fall differently inside a
// crowded column; the pixels covered there are the column's span either way.
inline bool ReduciblePen(const TPen &pen)
{
    switch (pen.Mode) {
    case pmNot:
    case pmXor:
    case pmNotXor:
        return false;
    default:
        return true;
    }
}

// Collects the pixel points of one line, piece by piece, reducing each run
// of points in one pixel column (except the last run of a piece, whose last
// point is not painted and so must keep its exact path).
class PieceBuilder {
public:
    explicit PieceBuilder(bool reduce) : m_reduce(reduce) {}

    void Start(int x, int y)
    {
        EndPiece();
        m_runYs.clear();
        m_runX = x;
        m_runYs.push_back(y);
        m_open = true;
    }
    void Add(int x, int y)
    {
        if (x == m_runX) {
            if (m_runYs.back() != y)
                m_runYs.push_back(y);
            return;
        }
        FlushRun(true);
        m_runX = x;
        m_runYs.assign(1, y);
    }
    void EndPiece()
    {
        if (!m_open)
            return;
        FlushRun(false);
        m_pieces.push_back(std::move(m_current));
        m_current.clear();
        m_open = false;
    }
    std::vector<std::vector<QPoint>> &Pieces() { return m_pieces; }

private:
    void Push(int y)
    {
        const QPoint p(m_runX, y);
        if (m_current.empty() || m_current.back() != p)
            m_current.push_back(p);
    }
    void FlushRun(bool continues)
    {
        if (m_runYs.empty())
            return;
        if (!m_reduce || !continues || m_runYs.size() <= 4) {
            for (int y : m_runYs)
                Push(y);
        } else {
            const auto mn = std::min_element(m_runYs.begin(), m_runYs.end());
            const auto mx = std::max_element(m_runYs.begin(), m_runYs.end());
            Push(m_runYs.front());
            if (mn < mx) {
                Push(*mn);
                Push(*mx);
            } else {
                Push(*mx);
                Push(*mn);
            }
            Push(m_runYs.back());
        }
        m_runYs.clear();
    }

    bool m_reduce;
    bool m_open = false;
    int m_runX = 0;
    std::vector<int> m_runYs;
    std::vector<QPoint> m_current;
    std::vector<std::vector<QPoint>> m_pieces;
};
