#pragma once

#include <string>

#include <QFont>

#include "platform/vcl/Color.h"
#include "platform/vcl/Events.h"

// Font style bits.
using TFontStyles = unsigned;
constexpr TFontStyles fsBold = 1u << 0;
constexpr TFontStyles fsItalic = 1u << 1;
constexpr TFontStyles fsUnderline = 1u << 2;
constexpr TFontStyles fsStrikeOut = 1u << 3;

// The class library's font object: name, GDI height (negative: character
// height in pixels; positive: cell height, internal leading included), size
// in points at 96 pixels per inch, colour, style and the escapement in tenths
// of a degree counter-clockwise. Every change fires OnChange (when assigned),
// as the class library's font does; Assign fires it once.
class TFont {
public:
    static constexpr int kPixelsPerInch = 96;

    TFont();
    TFont(const TFont &other);
    TFont &operator=(const TFont &other); // copies the settings, not OnChange; fires OnChange

    void Assign(const TFont &source) { *this = source; }

    const std::string &GetName() const { return m_name; }
    void SetName(const std::string &name);
    int GetHeight() const { return m_height; }
    void SetHeight(int height);
    int GetSize() const; // points
    void SetSize(int points);
    TColor GetColor() const { return m_color; }
    void SetColor(TColor color);
    TFontStyles GetStyle() const { return m_style; }
    void SetStyle(TFontStyles style);
    int GetOrientation() const { return m_orientation; }
    void SetOrientation(int tenthsOfDegree);

    // Qt font of the same face, pixel size and style (escapement not applied).
    QFont ToQFont() const;

    TNotifyEvent OnChange;
    QObject *Owner = nullptr; // the sender passed to OnChange

private:
    void Changed();

    std::string m_name = "Tahoma";
    int m_height = -11; // 8 points
    TColor m_color = clWindowText;
    TFontStyles m_style = 0;
    int m_orientation = 0;
};
