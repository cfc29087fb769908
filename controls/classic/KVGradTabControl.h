#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Bevel.h"
#include "platform/vcl/Font.h"

// A tab strip with a page area: rows of equal-width tabs across the top, a
// gradient background, children in the page below. Tabs are buttons or, when
// not, the selected tab merges into the page with its row moved next to it.
class TKVGradTabControl : public QWidget {
    Q_OBJECT
public:
    enum GradKind { gVertical, gHorizontal, gSolid };
    enum BoarderKind { bBevel, bSolid, bNone };
    struct TabLayout {
        int Rows = 1;
        int PerRow = 0;
        int TabWidth = 0;
        std::vector<TRect> Tabs;
    };

    explicit TKVGradTabControl(QWidget *owner = nullptr);

    void SetTabs(const std::vector<std::string> &tabs);
    const std::vector<std::string> &Tabs() const { return FTabs; }
    void AddTab(const std::string &text);
    void RemoveTab(int index);
    void RemoveTab(const std::string &text);
    void SetTabIndex(int i);
    int TabIndex() const { return FTabIndex; }
    void SetTabHeight(int h);
    int TabHeight() const { return FTabHeight; }
    // The common tab width is an output of the layout: a stored value lasts
    // until the next paint.
    void SetTabWidth(int w) { FTabWidth = w; }
    int TabWidth() const { return FTabWidth; }
    void SetMinTabWidth(int v);
    int MinTabWidth() const { return FMinTabWidth; }
    void SetTabsAsButtons(bool b);
    void SetBgBoarderKind(BoarderKind k);
    TFont &Font() { return FFont; }
    void SetColorActive(TColor face, TColor grad);
    void SetColorInactive(TColor face, TColor grad);
    void SetColorBackground(TColor face, TColor grad);
    void SetColorActiveFace(TColor c) { Store(ColorActiveFace, c); }
    void SetColorActiveGrad(TColor c) { Store(ColorActiveGrad, c); }
    void SetColorInactiveFace(TColor c) { Store(ColorInactiveFace, c); }
    void SetColorInactiveGrad(TColor c) { Store(ColorInactiveGrad, c); }
    void SetColorBackgroundFace(TColor c) { Store(ColorBackgroundFace, c); }
    void SetColorBackgroundGrad(TColor c) { Store(ColorBackgroundGrad, c); }
    void SetColorActiveDark(TColor c) { Store(ColorActiveDark, c); }
    void SetColorActiveLight(TColor c) { Store(ColorActiveLight, c); }
    void SetColorInactiveDark(TColor c) { Store(ColorInactiveDark, c); }
    void SetColorInactiveLight(TColor c) { Store(ColorInactiveLight, c); }
    void SetColorBackgroundDark(TColor c) { Store(ColorBackgroundDark, c); }
    void SetColorBackgroundLight(TColor c) { Store(ColorBackgroundLight, c); }
    void SetBoarderColor(TColor c) { BoarderColor = c, update(); }
    void SetBgGradKind(GradKind k) { BgGradient = k, update(); }
    void SetActiveTabGradKind(GradKind k) { ActiveTabGrad = k, update(); }
    void SetInactiveTabGradKind(GradKind k) { InactiveTabGrad = k, update(); }
    void SetActiveTabBoarderKind(BoarderKind k) { ActiveTabBoarder = k, update(); }
    void SetInactiveTabBoarderKind(BoarderKind k) { InactiveTabBoarder = k, update(); }
    void SetBevels(TBevelCut outer, TBevelCut inner, int width)
    {
        FBevelOuter = outer, FBevelInner = inner, FBevelWidth = width;
        update();
    }

    std::function<void(QObject *, bool &)> OnChanging;
    std::function<void(QObject *)> OnChange;

    // The rows and rectangles of the tabs at client width `w`. A strip not
    // wider than the minimum tab width shows one full-width tab per row.
    TabLayout ComputeLayout(int w) const;
    // The tab under (x, y), or -1.
    int HitTest(int x, int y) const;
    void AlignControls(TRect r);
    void Render(TCanvas &c);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *) override;
    void childEvent(QChildEvent *e) override;

private:
    void Store(TColor &field, TColor c)
    {
        if (field != c)
            field = c, update();
    }
    void DrawTab(TCanvas &c, int index, const TRect &r, bool active, int tabWidth);
    TBitmap FBackground, FActiveTab, FInactiveTab;
    int FTabHeight = 20, FTabWidth = 80, FMinTabWidth = 80, FTabIndex = -1;
    int FRows = 1;
    bool FTabsAsButtons = true;
    std::vector<std::string> FTabs;
    TColor ColorActiveFace = clBtnShadow, ColorActiveGrad = clBackground, ColorActiveDark = clActiveCaption,
           ColorActiveLight = clGradientInactiveCaption;
    TColor ColorInactiveFace = clBtnFace, ColorInactiveGrad = clInactiveCaption, ColorInactiveDark = clActiveCaption,
           ColorInactiveLight = clGradientInactiveCaption;
    TColor ColorBackgroundFace = clBtnFace, ColorBackgroundGrad = clInactiveCaption,
           ColorBackgroundDark = clActiveCaption, ColorBackgroundLight = clGradientInactiveCaption;
    TColor BoarderColor = clWhite;
    GradKind BgGradient = gVertical, ActiveTabGrad = gVertical, InactiveTabGrad = gVertical;
    BoarderKind BgBoarder = bBevel, ActiveTabBoarder = bBevel, InactiveTabBoarder = bBevel;
    TBevelCut FBevelOuter = bvLowered, FBevelInner = bvRaised;
    int FBevelWidth = 1;
    TFont FFont;
};
