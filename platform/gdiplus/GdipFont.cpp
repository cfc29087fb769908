/*
 * Converts text settings to their Qt form: a font's size to whole pixels at 96 dpi, its style bits
 * to QFont attributes, and alignments to drawText flags. A font keeps its size and unit as given
 * and converts them on request, ToQFont going through GetHeightPixels.
 */
#include "platform/gdiplus/GdipFont.h"

#include <algorithm>
#include <cmath>

#include "platform/text/Text.h"
#include "platform/vcl/Font.h"

namespace Gdiplus {

// The family is built on the first call and shared by later ones; callers must not delete it.
const FontFamily *FontFamily::GenericSansSerif()
{
    static const FontFamily kFamily(QStringLiteral("Sans Serif"));
    return &kFamily;
}

Font::Font(const QString &family, REAL emSize, int style, Unit unit)
    : m_family(family), m_size(emSize), m_style(style), m_unit(unit)
{
}

// A null family falls back to Arial. The name is copied, so the family need not outlive the font.
Font::Font(const FontFamily *family, REAL emSize, int style, Unit unit)
    : Font(family ? family->GetName() : QStringLiteral("Arial"), emSize, style, unit)
{
}

// The size is taken in pixels and stored with UnitPixel, so GetHeightPixels returns it unscaled.
Font::Font(const TFont &font)
    : m_family(FromCp1252(font.GetName())), m_size(REAL(font.ToQFont().pixelSize())), m_unit(UnitPixel)
{
    // Each flag is translated by itself, so the two sets need not share bit values.
    m_style = ((font.GetStyle() & fsBold) ? FontStyleBold : 0) | ((font.GetStyle() & fsItalic) ? FontStyleItalic : 0) |
              ((font.GetStyle() & fsUnderline) ? FontStyleUnderline : 0) |
              ((font.GetStyle() & fsStrikeOut) ? FontStyleStrikeout : 0);
}

REAL Font::GetHeightPixels() const
{
    // Units go through inches: 12 points are 12 * 96 / 72 = 16 pixels. A unit not listed counts as
    // pixels already.
    switch (m_unit) {
    case UnitPoint:
        return m_size * 96.0f / 72.0f;
    case UnitInch:
        return m_size * 96.0f;
    case UnitMillimeter:
        return m_size * 96.0f / 25.4f;
    case UnitDocument:
        return m_size * 96.0f / 300.0f;
    default:
        return m_size;
    }
}

QFont Font::ToQFont() const
{
    QFont f(m_family);
    // QFont takes only whole pixel sizes above zero: 10 points are 13.33 pixels and become 13, and
    // tiny or negative sizes become 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(GetHeightPixels()))));
    f.setBold((m_style & FontStyleBold) != 0);
    f.setItalic((m_style & FontStyleItalic) != 0);
    f.setUnderline((m_style & FontStyleUnderline) != 0);
    f.setStrikeOut((m_style & FontStyleStrikeout) != 0);
    return f;
}

int StringFormat::QtFlags() const
{
    int flags = 0;
    switch (m_align) {
    case StringAlignmentCenter:
        flags |= Qt::AlignHCenter;
        break;
    case StringAlignmentFar:
        flags |= Qt::AlignRight;
        break;
    default:
        flags |= Qt::AlignLeft;
        break;
    }
    switch (m_lineAlign) {
    case StringAlignmentCenter:
        flags |= Qt::AlignVCenter;
        break;
    case StringAlignmentFar:
        flags |= Qt::AlignBottom;
        break;
    default:
        flags |= Qt::AlignTop;
        break;
    }
    // Wrapping is on unless the no-wrap flag is set, the reverse of Qt, where it must be asked
    // for.
    if (!(m_flags & StringFormatFlagsNoWrap))
        flags |= Qt::TextWordWrap;
    return flags;
}

} // namespace Gdiplus
