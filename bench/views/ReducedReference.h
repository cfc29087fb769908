/*
 * Turns each entry of the graph's ShownLines into one batch of joined pixel segments in the
 * constructor; Paint then strokes the batches in that order onto an image of the graph's size. The
 * reduction happens once, so a later change of the graph does not reach the batches, and a second
 * Paint draws the same segments over the same image.
 */
#pragma once

// The plain reference of the graph benchmarks: the picture the graph shows,
// drawn with bare QPainter. Every shown line is reduced per pixel column to
// its first, lowest, highest and last point and drawn as segments with the
// line's own pen (doubled when selected), pane by pane.

#include <algorithm>
#include <vector>

#include <QImage>
#include <QLine>
#include <QPainter>
#include <QPen>
#include <QPoint>

#include "controls/graph/TAdvancedGraph.h"

namespace viewsbench {

struct ReducedReference {
    QImage image;
    struct Batch {
        QPen pen;
        std::vector<QLine> segments;
    };
    std::vector<Batch> batches;

    explicit ReducedReference(TAdvancedGraph &g) : image(g.width(), g.height(), QImage::Format_RGB32)
    {
        image.fill(Qt::white);
        for (TLineData *line : g.ShownLines) {
            // Integer division puts axes 0 and 1 in pane 0, axes 2 and 3 in pane 1. PaneRect
            // counts panes from 0, CalcAxisScales is given the number from 1, and it must run
            // before the scales are read below.
            const int pane = line->YAxis / 2;
            const TRect &r = g.PaneRect[pane];
            g.CalcAxisScales(r, pane + 1);
            const int ph = r.Height() - g.PlotInsetY;
            const double xo = -g.XMin * g.XScale, yo = -g.YMin[line->YAxis] * g.YScale[line->YAxis];
            const PointList &points = static_cast<const TLineData &>(*line).GetPointData();
            const int n = static_cast<int>(points.size());
            std::vector<int> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
            TAdvancedGraph::ConvertDataToPoints(points, xs.data(), ys.data(), n, g.XScale, g.YScale[line->YAxis]);
            auto at = [&](int k) {
                return QPoint(r.Left + g.PlotInsetLeft + static_cast<int>(xs[k] + xo),
                              r.Top + g.PlotInsetTop + static_cast<int>(ph - (ys[k] + yo)));
            };
            std::vector<QPoint> reduced;
            for (int i = 0; i < n;) {
                if (xs[i] == TAdvancedGraph::kGap) {
                    ++i;
                    continue;
                }
                const int x = at(i).x();
                int lo = i, hi = i, j = i;
                for (; j < n && xs[j] != TAdvancedGraph::kGap && at(j).x() == x; ++j) {
                    if (at(j).y() < at(lo).y())
                        lo = j;
                    if (at(j).y() > at(hi).y())
                        hi = j;
                }
                // Ordering lo and hi by index keeps the points in data order. Pixel rows 5, 2, 9,
                // 4 in one column keep all four points; a point equal to the last one kept is
                // dropped, so a column with a single point adds one.
                for (int k : {i, std::min(lo, hi), std::max(lo, hi), j - 1})
                    if (reduced.empty() || reduced.back() != at(k))
                        reduced.push_back(at(k));
                i = j;
            }
            Batch b;
            // Red sits in the lowest byte of the colour: 0x0000FF is red, 0xFF0000 blue.
            b.pen = QPen(QColor(line->Pen.Color & 0xFF, (line->Pen.Color >> 8) & 0xFF, (line->Pen.Color >> 16) & 0xFF));
            b.pen.setWidth(line->Selected ? 2 * line->Pen.Width : line->Pen.Width);
            b.pen.setCapStyle(Qt::RoundCap);
            b.pen.setJoinStyle(Qt::RoundJoin);
            for (size_t k = 1; k < reduced.size(); ++k)
                b.segments.emplace_back(reduced[k - 1], reduced[k]);
            batches.push_back(std::move(b));
        }
    }
    void Paint()
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        for (const Batch &b : batches) {
            p.setPen(b.pen);
            p.drawLines(b.segments.data(), static_cast<int>(b.segments.size()));
        }
    }
};

} // namespace viewsbench
