#pragma once

// The Qt fonts of the canvas's fonts with their heights and ascents, and the
// widths of texts in them, kept for the user-interface thread: a graph
// measures and draws the same labels at every tick, and a Qt font made and
// measured anew costs more than drawing its text. Other threads, and a
// program without a GUI application, measure directly. Everything kept is
// dropped when the font database changes and before the application goes,
// so a measure never outlives the fonts it was taken with.

#include <QFont>
#include <QString>

#include "platform/vcl/Font.h"

class TextMeasures {
public:
    // A font as the canvas draws with it (TFont::ToQFont) and its metrics.
    struct Face {
        QFont font;
        int height = 0;
        int ascent = 0;
    };

    // The face of `font` (its name, height and style; colour and escapement
    // do not change it).
    static Face Of(const TFont &font);
    // The advance of `text` in `font` (QFontMetrics::horizontalAdvance).
    static int Width(const TFont &font, const QString &text);
};
