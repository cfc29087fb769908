#pragma once

#include "documents/IOBase.h"

class TGDIplusEditorPanel;

// Reads and writes the gauge layout of one editor panel (".kvgauge"): the
// panel's settings, the window that hosts it (the panel's parent widget) and
// every gauge with its kind-specific settings and channel identities. One
// object serves one save or one load, on the user-interface thread.
class IOGauges : public IOBase {
public:
    // Bounds on what a layout file may ask for.
    static constexpr int kMaxExtent = 16384; // pixels, sizes and positions
    static constexpr int kMaxDigits = 12;
    static constexpr int kMaxFontHeight = 500;
    static constexpr int kMaxOpacity = 255;
    // A readout's height as a fraction of its gauge's drawing size: the
    // settings dialogs offer 0.05 to 0.15 (a gauge not yet set up has 0). Its
    // bitmaps grow with the square of it.
    static constexpr double kMaxDigitHeight = 0.15;
    // A gauge's width and height: a few screens; its bitmaps grow with the
    // square of them.
    static constexpr int kMaxGaugeExtent = 4096;
    // The layout's name becomes the view's title and tab: no dialog takes a
    // longer one than a file name.
    static constexpr size_t kMaxNameLength = 255;

    IOGauges();

    // Factors from the stored geometry to the panel's, applied on loading.
    float HorizontalScale = 1.0F;
    float VerticalScale = 1.0F;

    // Writes the panel's layout into the current document (after New()); the
    // caller's Save() writes the file. A gauge fed from live channels is
    // saved with their identities, source included; one that shows a
    // replayed run keeps the live binding it has. Always true.
    bool SaveGaugeLayout(TGDIplusEditorPanel *panel);

    // Replaces the panel's gauges (the logo stays) by those of the loaded
    // document and applies the panel and window settings. Saved channel
    // identities bind to the channels the panel was last given
    // (LoadChannels); those that find none wait on their gauges for a later
    // channel list. 1 when done; 514 (kUnreadable) when a value is missing,
    // does not convert or lies outside its bounds, or the root is not a gauge
    // layout: the panel, its gauges and its window are then left as they were.
    int LoadGaugeLayout(TGDIplusEditorPanel *panel);

    // Load() then LoadGaugeLayout(): 0 when the layout was applied, else the
    // status of the file (11, 514, 519) or of the layout (514). The entry point
    // for reading outside layout files.
    uint16_t LoadFile(TGDIplusEditorPanel *panel);
};
