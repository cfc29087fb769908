/*
 * Holds font settings, reports changes through a callback and builds a matching Qt font on
 * request. The setters store a new value first and then notify, staying silent when nothing
 * changes. Size is not stored: it is derived from the height, and setting it goes through the
 * height.
 */
#include "platform/vcl/Font.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>

#include "platform/text/Text.h"

TFont::TFont() = default;

// OnChange and Owner are left at their defaults, so a copy does not notify the original's
// listener.
TFont::TFont(const TFont &other)
    : m_name(other.m_name), m_height(other.m_height), m_color(other.m_color), m_style(other.m_style),
      m_orientation(other.m_orientation)
{
}

TFont &TFont::operator=(const TFont &other)
{
    if (this != &other) {
        m_name = other.m_name;
        m_height = other.m_height;
        m_color = other.m_color;
        m_style = other.m_style;
        m_orientation = other.m_orientation;
    }
    // Runs after all fields are copied, so the handler sees the complete new state. It also fires
    // when the settings were already equal.
    Changed();
    return *this;
}

void TFont::SetName(const std::string &name)
{
    if (name == m_name)
        return;
    m_name = name;
    Changed();
}

void TFont::SetHeight(int height)
{
    if (height == m_height)
        return;
    m_height = height;
    Changed();
}

int TFont::GetSize() const
{
    // Size = -Height * 72 / PixelsPerInch, rounded as the class library's MulDiv.
    const double points = -static_cast<double>(m_height) * 72.0 / kPixelsPerInch;
    // The default height -11 gives 8.25, reported as 8 points.
    return static_cast<int>(std::lround(points));
}

void TFont::SetSize(int points)
{
    // The result is negative for positive sizes, selecting character height: 8 points is 10.67
    // pixels, stored as -11.
    SetHeight(-static_cast<int>(std::lround(points * static_cast<double>(kPixelsPerInch) / 72.0)));
}

void TFont::SetColor(TColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    Changed();
}

void TFont::SetStyle(TFontStyles style)
{
    if (style == m_style)
        return;
    m_style = style;
    Changed();
}

void TFont::SetOrientation(int tenthsOfDegree)
{
    if (tenthsOfDegree == m_orientation)
        return;
    m_orientation = tenthsOfDegree;
    Changed();
}

QFont TFont::ToQFont() const
{
    QFont font(FromCp1252(m_name));
    font.setBold((m_style & fsBold) != 0);
    font.setItalic((m_style & fsItalic) != 0);
    font.setUnderline((m_style & fsUnderline) != 0);
    font.setStrikeOut((m_style & fsStrikeOut) != 0);
    font.setStyleStrategy(QFont::PreferAntialias);
    if (m_height < 0) {
        font.setPixelSize(-m_height);
    } else if (m_height > 0) {
        // A positive height is the cell height: scale the character height to it.
        QFont probe(font);
        // Measuring at 100 pixels gives the cell-to-character ratio. If that cell is 120 high, a
        // height of 24 becomes 20 pixels.
        probe.setPixelSize(100);
        const double cell = QFontMetricsF(probe).height();
        const int pixels = cell > 0 ? static_cast<int>(std::lround(m_height * 100.0 / cell)) : m_height;
        font.setPixelSize(std::max(1, pixels));
    } else {
        font.setPixelSize(11);
    }
    return font;
}

void TFont::Changed()
{
    if (OnChange)
        OnChange(Owner);
}
