#pragma once

// GDI+ text objects: font family, font and string format (records with a
// little behaviour, kept together).

#include <QFont>
#include <QString>

#include "platform/gdiplus/GdiplusTypes.h"

class TFont;

namespace Gdiplus {

class FontFamily {
public:
    explicit FontFamily(const QString &name = QStringLiteral("Arial")) : m_name(name) {}
    const QString &GetName() const { return m_name; }
    static const FontFamily *GenericSansSerif();

private:
    QString m_name;
};

class Font {
public:
    Font(const QString &family, REAL emSize, int style = FontStyleRegular, Unit unit = UnitPoint);
    Font(const FontFamily *family, REAL emSize, int style = FontStyleRegular, Unit unit = UnitPoint);
    explicit Font(const TFont &font); // as GDI+ makes one from a device context's font

    REAL GetSize() const { return m_size; }
    Unit GetUnit() const { return m_unit; }
    int GetStyle() const { return m_style; }
    REAL GetHeightPixels() const; // em height in pixels at 96 dpi
    QFont ToQFont() const;

private:
    QString m_family;
    REAL m_size;
    int m_style;
    Unit m_unit;
};

class StringFormat {
public:
    StringFormat(int flags = 0) : m_flags(flags) {}
    Status SetAlignment(StringAlignment a)
    {
        m_align = a;
        return Ok;
    }
    Status SetLineAlignment(StringAlignment a)
    {
        m_lineAlign = a;
        return Ok;
    }
    Status SetFormatFlags(int flags)
    {
        m_flags = flags;
        return Ok;
    }
    StringAlignment GetAlignment() const { return m_align; }
    StringAlignment GetLineAlignment() const { return m_lineAlign; }
    int GetFormatFlags() const { return m_flags; }
    // Qt alignment and wrap flags for drawText.
    int QtFlags() const;

private:
    StringAlignment m_align = StringAlignmentNear;
    StringAlignment m_lineAlign = StringAlignmentNear;
    int m_flags;
};

} // namespace Gdiplus
