/*
 * Fills a combo box from constant colour tables and stores each entry's colour as item data, where
 * Selected and Select read it back. The style bits decide at construction which tables go in and
 * whether the prompt takes index 0, so code that walks the colours starts at FirstColorIndex.
 * m_previous keeps the last real colour entry: the dialog starts from it and a cancel returns to
 * it. A choice by the user runs through the activated handler and ends in OnChange.
 */
#include "platform/forms/TColorBox.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

namespace {

struct NamedColor {
    const char *name;
    TColor color;
};
// The standard colours (0x00BBGGRR).
constexpr NamedColor kStandard[] = {
    {"Black", 0x000000}, {"Maroon", 0x000080}, {"Green", 0x008000},   {"Olive", 0x008080},
    {"Navy", 0x800000},  {"Purple", 0x800080}, {"Teal", 0x808000},    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},   {"Lime", 0x00FF00},    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},  {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},   {"White", 0xFFFFFF},
};
constexpr NamedColor kExtended[] = {
    {"Money Green", 0xC0DCC0}, {"Sky Blue", 0xF0CAA6}, {"Cream", 0xF0FBFF}, {"Medium Gray", 0xA4A0A0},
};
constexpr NamedColor kSystem[] = {
    {"Active Border", clActiveBorder},   {"Active Caption", clActiveCaption}, {"Application Workspace", clAppWorkSpace},
    {"Background", clBackground},        {"Button Face", clBtnFace},          {"Button Highlight", clBtnHighlight},
    {"Button Shadow", clBtnShadow},      {"Button Text", clBtnText},          {"Caption Text", clCaptionText},
    {"Gray Text", clGrayText},           {"Highlight", clHighlight},          {"Highlight Text", clHighlightText},
    {"Inactive Border", clInactiveBorder}, {"Inactive Caption", clInactiveCaption},
    {"Inactive Caption Text", clInactiveCaptionText}, {"Info Background", clInfoBk}, {"Info Text", clInfoText},
    {"Menu", clMenu},                    {"Menu Text", clMenuText},           {"Scroll Bar", clScrollBar},
    {"3D Dark Shadow", cl3DDkShadow},    {"3D Light", cl3DLight},             {"Window", clWindow},
    {"Window Frame", clWindowFrame},     {"Window Text", clWindowText},
};
// Item data role of an entry's TColor. The "Custom..." prompt is added without it, so its index
// must not be read as a colour.
constexpr int kColorRole = Qt::UserRole + 1;

TColorBox::ColorDialogHook &DialogHook()
{
    static TColorBox::ColorDialogHook hook;
    return hook;
}

QIcon Swatch(TColor color)
{
    QPixmap pixmap(14, 14);
    pixmap.fill(ToQColor(color));
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    // A one-pixel outline covers one pixel more than the given width and height, so 13 frames the
    // full 14 by 14 pixmap.
    p.drawRect(0, 0, 13, 13);
    return QIcon(pixmap);
}

} // namespace

TColorBox::ColorDialogHook TColorBox::SetColorDialogHook(ColorDialogHook hook)
{
    // The old hook is handed back so that a caller can put it in place again afterwards.
    ColorDialogHook previous = std::move(DialogHook());
    DialogHook() = std::move(hook);
    return previous;
}

TColorBox::TColorBox(QWidget *owner, unsigned style) : QComboBox(owner), m_style(style)
{
    if (m_style & cbCustomColor)
        addItem(QStringLiteral("Custom..."));
    if (m_style & cbStandardColors)
        for (const NamedColor &c : kStandard)
            AddColor(QString::fromLatin1(c.name), c.color);
    if (m_style & cbExtendedColors)
        for (const NamedColor &c : kExtended)
            AddColor(QString::fromLatin1(c.name), c.color);
    if (m_style & cbSystemColors)
        for (const NamedColor &c : kSystem)
            AddColor(QString::fromLatin1(c.name), c.color);
    // -1 when the style lists no colours at all; with the prompt and the standard colours it is 1,
    // which is Black.
    m_previous = count() > FirstColorIndex() ? FirstColorIndex() : -1;
    setCurrentIndex(m_previous);
    // Qt emits activated for the user's choices and not for setCurrentIndex, so the calls made in
    // here do not start the handler again.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index < FirstColorIndex()) {
            // The prompt is already the current entry at this point, so Selected answers with the
            // colour at m_previous.
            const TColor start = Selected();
            TColor chosen = start;
            bool ok = false;
            if (DialogHook()) {
                ok = DialogHook()(start, chosen);
            } else {
                const QColor picked = QColorDialog::getColor(ToQColor(start), this);
                ok = picked.isValid();
                if (ok)
                    chosen = FromQColor(picked);
            }
            if (!ok) {
                // A cancel leaves the box as it was before the prompt, and OnChange stays silent.
                setCurrentIndex(m_previous);
                return;
            }
            Select(chosen);
        } else {
            m_previous = index;
        }
        if (OnChange)
            OnChange(this);
    });
}

void TColorBox::AddColor(const QString &name, TColor color)
{
    addItem(Swatch(color), name);
    setItemData(count() - 1, static_cast<uint>(color), kColorRole);
}

bool TColorBox::HasSelection() const { return currentIndex() >= FirstColorIndex() && currentIndex() >= 0; }

TColor TColorBox::Selected() const
{
    // While the prompt or nothing is current, the last colour entry stands in; black is the answer
    // when there has been none.
    const int index = HasSelection() ? currentIndex() : m_previous;
    if (index < 0)
        return clBlack;
    return static_cast<TColor>(itemData(index, kColorRole).toUInt());
}

void TColorBox::Select(TColor color)
{
    // The first entry with an equal value wins, so a colour added earlier as "Custom" is found
    // again and not added twice.
    for (int i = FirstColorIndex(); i < count(); ++i) {
        if (static_cast<TColor>(itemData(i, kColorRole).toUInt()) == color) {
            setCurrentIndex(i);
            m_previous = i;
            return;
        }
    }
    AddColor(QStringLiteral("Custom"), color);
    setCurrentIndex(count() - 1);
    m_previous = count() - 1;
}

void TColorBox::UserSelect(TColor color)
{
    Select(color);
    if (OnChange)
        OnChange(this);
}
