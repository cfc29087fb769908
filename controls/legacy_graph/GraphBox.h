#pragma once

// What the run graph's two floating boxes (the magnifier and the QuickMove
// overview) share: a drag-handle panel with a title bar in small white type,
// its place kept in the registry under the graph's RegistryKey as fractions of
// the graph's width (and kept inside the graph whenever it shows), and the whole box as a picture. User-interface thread only.

#include <functional>
#include <memory>
#include <string>

#include <QImage>

#include "controls/gauges/TPanelButton.h"
#include "controls/legacy_graph/GphData.h"

class TRegistry;
class TTRGraph;

class TGraphBox : public TPanelButton {
public:
    ~TGraphBox() override;

    static bool InRect(const TRect &r, int x, int y);
    static bool ValidFloat(double v);
    // The whole box as it shows on screen.
    QImage Picture();

    TTRGraph *Graph = nullptr;
    trgraph::TGphData *Data = nullptr;
    std::unique_ptr<TRegistry> Registry;
    int TitleHeight = 0;

protected:
    // titleGap: pixels the title bar has beyond the font's height.
    TGraphBox(QWidget *owner, int titleGap);
    using RegistryStep = std::function<void(TRegistry &registry)>;
    // Sets the graph as parent and moves to the stored place; more reads the
    // box's own values while the key is open.
    void RestorePlace(TTRGraph *graph, const std::string &left, const std::string &top, const RegistryStep &more);
    // Moves the box into the graph, its top-left corner first where the box
    // is larger; each Draw does, once the box has its size. The place is
    // stored as fractions of the graph's width, so a place kept from a taller
    // graph (or read out of shape) would otherwise lie below it.
    void KeepInsideGraph();
    // Stores the place (and, through more, the box's own values); for the
    // derived box's destructor, while the box still has its place.
    void StorePlace(const std::string &left, const std::string &top, const RegistryStep &more);
    // Channel slot of run with the canvas's pen set to its line (pen of the
    // run, colour of the graph's line colours); nullptr where there is none.
    trgraph::TChannel *TakeLinePen(TCanvas &canvas, int slot, int run) const;
    // The first and last sample of the channel's current segment, if it has one.
    static bool CurrentSegmentOf(const trgraph::TChannel &c, int &from, int &to);
};
