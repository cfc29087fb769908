#pragma once

#include <functional>

#include <QComboBox>

#include "platform/vcl/Color.h"

// The class library's colour box: a drop-down of colours, each with a swatch
// and its name. Which colours it lists is chosen once, at construction: the
// standard sixteen, optionally the extended and the system colours, and a
// "Custom..." entry first that asks the colour dialog for any other colour.
// Selecting from code (Select) fires nothing; a choice of the user fires
// OnChange once the colour is known. User-interface thread only.
class TColorBox : public QComboBox {
public:
    // Style bits, as the class library's colour box options.
    static constexpr unsigned cbStandardColors = 1u << 0;
    static constexpr unsigned cbExtendedColors = 1u << 1;
    static constexpr unsigned cbSystemColors = 1u << 2;
    static constexpr unsigned cbCustomColor = 1u << 3;
    static constexpr unsigned kDefaultStyle = cbStandardColors | cbExtendedColors | cbCustomColor;

    explicit TColorBox(QWidget *owner = nullptr, unsigned style = kDefaultStyle);

    // The colour of the selected entry; with none selected, the last one that was.
    TColor Selected() const;
    // Whether an entry (not the custom-colour prompt) is selected.
    bool HasSelection() const;
    // Selects the colour, adding it as a custom entry when the box has no entry of it.
    void Select(TColor color);
    unsigned Style() const { return m_style; }

    // Picks the colour as the user would (the custom-colour prompt skipped):
    // selects it and fires OnChange.
    void UserSelect(TColor color);

    std::function<void(TColorBox *sender)> OnChange;

    // Tests answer the colour dialog through a hook: it gets the colour the
    // dialog would start with and returns true with the chosen colour, or
    // false for cancel. An empty hook restores the dialog.
    using ColorDialogHook = std::function<bool(TColor start, TColor &chosen)>;
    static ColorDialogHook SetColorDialogHook(ColorDialogHook hook);

private:
    void AddColor(const QString &name, TColor color);
    int FirstColorIndex() const { return (m_style & cbCustomColor) ? 1 : 0; }

    unsigned m_style;
    int m_previous = 0;
};
