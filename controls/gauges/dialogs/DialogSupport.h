#pragma once

#include <functional>
#include <string>

#include <QObject>
#include <QScrollArea>

#include "platform/vcl/Font.h"

class QLineEdit;
class QWidget;

// Helpers shared by the gauge settings dialogs and the panel settings dialog.

// The lenient reading of a number field while editing: the leading numeric
// part of the text ('.' as the decimal point, an optional sign and exponent),
// or 0 when there is none ("12abc" is 12, "abc" is 0).
double LeadingFloat(const std::string &text);
double LeadingFloat(const QLineEdit *edit);
// The field's text in code page 1252, for the strict class-library parsers.
std::string FieldText(const QLineEdit *edit);
// Writes a number into a field with the class library's general conversion
// (4.0 as "4"); the field's change event fires when the text changes.
void SetFieldNumber(QLineEdit *edit, double value);

// Shows a conversion error as the program's error handler does: a message
// box with the error's own text.
void ShowConvertError(QWidget *owner, const std::string &message);

// The font dialog: starts with `font`, and on confirmation gives `font` the
// chosen face, height and style (the height only when `sizeSelectable`).
// False when the user cancelled.
bool RunFontDialog(QWidget *owner, TFont &font, bool sizeSelectable = true);
// Tests answer the font dialog through a hook: it gets the font, may change
// it and returns whether the user confirmed. An empty hook restores the dialog.
using FontDialogHook = std::function<bool(TFont &font)>;
FontDialogHook SetFontDialogHook(FontDialogHook hook);

// Calls `exit` whenever the keyboard focus moves from `edit` to another
// control: the class library's exit event, which runs even when the text did
// not change (another window becoming active or a popup is no exit).
void OnFieldExit(QLineEdit *edit, std::function<void()> exit);
// How many exit events have run so far (to tell whether a focus move ran one).
unsigned FieldExitCount();

// The preview area of the gauge settings dialogs: a scroll box whose content
// is at least as large as its view and as the preview it holds. A preview
// smaller than the view sits centred; a larger one at left 0 or top 0, and
// can be scrolled to.
class TScrollBox : public QScrollArea {
public:
    explicit TScrollBox(QWidget *owner = nullptr);
    // The widget the preview gauge is a child of.
    QWidget *Content() const { return m_content; }
    void SetPreview(QWidget *preview);
    // Centres the preview again (after its size or the view's size changed).
    void CentrePreview();
    void SetColor(TColor color);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
    QWidget *m_preview = nullptr; // a child of m_content, owned by the dialog
};
