#pragma once

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <QImage>

#include "controls/legacy_graph/TRGraph.h"
#include "tests/controls/legacy_graph/RunFixture.h"

// Reaches the graph's layout fields, so that a test can set a geometry by
// hand and check the numbers worked out from it.
struct TRGraphTestAccess {
    static TRect &PlotRect(TTRGraph &g, int i) { return g.FPlotRect[i]; }
    static TRect &WorkRect(TTRGraph &g) { return g.FWorkRect; }
    static TRect &LayoutRect(TTRGraph &g) { return g.FLayoutRect; }
    static TRect &AxisZone(TTRGraph &g) { return g.FAxisZone; }
    static int &RunCount(TTRGraph &g) { return g.FRunCount; }
    static float &ViewMin(TTRGraph &g, int a) { return g.FViewMin[a]; }
    static float &ViewMax(TTRGraph &g, int a) { return g.FViewMax[a]; }
    static float &RangeMin(TTRGraph &g, int a) { return g.FRangeMin[a]; }
    static float &RangeMax(TTRGraph &g, int a) { return g.FRangeMax[a]; }
    static float &Ppu(TTRGraph &g, int a) { return g.FPixelsPerUnit[a]; }
    static float &DrawWidth(TTRGraph &g) { return g.FDrawWidth; }
    static float &DrawHeight(TTRGraph &g) { return g.FDrawHeight; }
    static const TBitmap &PlotBitmap(TTRGraph &g, int i) { return g.FPlotBitmap[i]; }
    static float &AreaStart(TTRGraph &g) { return g.FAreaStart; }
    static float &AreaEnd(TTRGraph &g) { return g.FAreaEnd; }
};

namespace legacygraphtest {

// A graph as a form would hold it: sized, loaded, with the channel list.
inline std::unique_ptr<TTRGraph> MakeGraph(int w = 640, int h = 480)
{
    auto g = std::make_unique<TTRGraph>();
    g->resize(w, h);
    g->Loaded();
    AddChannelList(*g->GetData());
    return g;
}

// Power-like and torque-like curves over 0..100 (X), n samples.
inline std::unique_ptr<trgraph::TRunData> DemoRun(int n, float scale, const std::string &title)
{
    auto run = MakeRun(n, {1, 2}, [&](int axis, int i) {
        const double x = 100.0 * i / (n - 1);
        if (axis == 1)
            return static_cast<float>(scale * (20 + 1.6 * x - 0.008 * x * x));
        return static_cast<float>(scale * (180 + 2.0 * x - 0.03 * x * x));
    }, 100.0f / (n - 1));
    run->Title = title;
    return run;
}

inline bool IsNear(QRgb px, TColor c, int tolerance = 0)
{
    const TColor rgb = ColorToRGB(c);
    return std::abs(qRed(px) - GetRValue(rgb)) <= tolerance && std::abs(qGreen(px) - GetGValue(rgb)) <= tolerance &&
           std::abs(qBlue(px) - GetBValue(rgb)) <= tolerance;
}

// Whether any pixel within `radius` of (x, y) has colour c.
inline bool ColourNear(const QImage &img, int x, int y, TColor c, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < img.width() && py < img.height() && IsNear(img.pixel(px, py), c))
                return true;
        }
    return false;
}

inline void SavePicture(const QImage &img, const char *name)
{
    if (const char *dir = std::getenv("HXR_TEST_PNG_DIR"); dir && *dir)
        img.save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

} // namespace legacygraphtest
