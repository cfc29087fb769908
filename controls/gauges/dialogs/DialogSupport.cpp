/*
 * Gives the gauge settings dialogs their common parts: lenient number reading, exit events for
 * edit fields, the font dialog and a scroll box that centres a preview. LeadingFloat cuts the
 * numeric start out of a text and passes only that to the strict TryStrToFloat, so half-typed
 * input yields a number instead of an error. OnFieldExit attaches an event filter to a field, and
 * every filter counts into one shared counter. RunFontDialog first consults a shared hook, which
 * SetFontDialogHook swaps. TScrollBox lays its content out anew after each resize or change of
 * preview.
 */
#include "controls/gauges/dialogs/DialogSupport.h"

#include <cctype>
#include <cstdlib>

#include <QEvent>
#include <QFocusEvent>
#include <QFontDialog>
#include <QLineEdit>
#include <QResizeEvent>

#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"

namespace {

// A function-local static is built on first use, so the hook can be set or read at any point of
// program start.
FontDialogHook &FontHook()
{
    static FontDialogHook hook;
    return hook;
}

unsigned g_exitCount = 0;

class ExitFilter : public QObject {
public:
    // The filter is a child of its parent object, here the field itself, and so is destroyed
    // together with it.
    ExitFilter(QObject *parent, std::function<void()> exit) : QObject(parent), m_exit(std::move(exit)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a move to another control of the form is an exit: not another
        // window becoming active (a message box the rule itself shows) nor a popup.
        if (event->type() == QEvent::FocusOut && m_exit) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
                return QObject::eventFilter(watched, event);
            // Counted before the call, so the rule itself already sees its own exit in
            // FieldExitCount.
            ++g_exitCount;
            m_exit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_exit;
};

} // namespace

double LeadingFloat(const std::string &text)
{
    size_t i = 0;
    // The cast matters: std::isspace and std::isdigit are undefined for negative char values,
    // which accented characters can have.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    size_t end = i;
    if (end < text.size() && (text[end] == '+' || text[end] == '-'))
        ++end;
    size_t digits = 0;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
        ++end;
        ++digits;
    }
    if (end < text.size() && text[end] == kDecimalSeparator) {
        ++end;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
            ++end;
            ++digits;
        }
    }
    // A lone sign or point, as in "-" or ".", ends here, while ".5" has one digit and goes on.
    if (digits == 0)
        return 0.0;
    // An exponent counts only when digits follow it.
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        // A separate index tries the exponent, so "12e" keeps end at 2 and reads as 12, while
        // "1.5e-3x" moves it to 6.
        size_t e = end + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
            ++e;
        if (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) {
            while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e])))
                ++e;
            end = e;
        }
    }
    double value = 0.0;
    if (!TryStrToFloat(text.substr(i, end - i), value))
        return 0.0;
    return value;
}

std::string FieldText(const QLineEdit *edit) { return edit ? ToCp1252(edit->text()) : std::string(); }

double LeadingFloat(const QLineEdit *edit) { return LeadingFloat(FieldText(edit)); }

void SetFieldNumber(QLineEdit *edit, double value)
{
    if (edit)
        edit->setText(FromCp1252(FloatToStr(value)));
}

void ShowConvertError(QWidget *owner, const std::string &message)
{
    MessageBox(nullptr, message, "HXR", MB_OK | MB_ICONERROR);
}

FontDialogHook SetFontDialogHook(FontDialogHook hook)
{
    // A moved-from std::function has an unspecified state, so the new hook must be assigned right
    // after.
    FontDialogHook previous = std::move(FontHook());
    FontHook() = std::move(hook);
    return previous;
}

bool RunFontDialog(QWidget *owner, TFont &font, bool sizeSelectable)
{
    if (FontHook())
        return FontHook()(font);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font.ToQFont(), owner);
    if (!ok)
        return false;
    // Starting from a copy keeps whatever the dialog does not decide, such as the size when
    // sizeSelectable is false.
    TFont result = font;
    result.SetName(ToCp1252(chosen.family()));
    TFontStyles style = 0;
    if (chosen.bold())
        style |= fsBold;
    if (chosen.italic())
        style |= fsItalic;
    if (chosen.underline())
        style |= fsUnderline;
    if (chosen.strikeOut())
        style |= fsStrikeOut;
    result.SetStyle(style);
    if (sizeSelectable) {
        // QFont reports -1 for the unit it was not set in, so just one branch applies. A negative
        // height means character height without internal leading.
        if (chosen.pixelSize() > 0)
            result.SetHeight(-chosen.pixelSize());
        else if (chosen.pointSize() > 0)
            result.SetSize(chosen.pointSize());
    }
    font = result;
    return true;
}

unsigned FieldExitCount() { return g_exitCount; }

void OnFieldExit(QLineEdit *edit, std::function<void()> exit)
{
    edit->installEventFilter(new ExitFilter(edit, std::move(exit)));
}

TScrollBox::TScrollBox(QWidget *owner) : QScrollArea(owner), m_content(new QWidget)
{
    // CentrePreview sizes the content itself, so the scroll area must not.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    m_content->setAutoFillBackground(true);
    setWidget(m_content);
    SetColor(clBlack);
}

void TScrollBox::SetColor(TColor color)
{
    QPalette palette = m_content->palette();
    palette.setColor(QPalette::Window, ToQColor(color));
    m_content->setPalette(palette);
    QPalette own = viewport()->palette();
    own.setColor(QPalette::Window, ToQColor(color));
    viewport()->setPalette(own);
    viewport()->setAutoFillBackground(true);
}

void TScrollBox::SetPreview(QWidget *preview)
{
    m_preview = preview;
    if (m_preview) {
        // Qt hides a widget when its parent changes, hence the show() that follows.
        m_preview->setParent(m_content);
        m_preview->show();
    }
    CentrePreview();
}

void TScrollBox::CentrePreview()
{
    const QSize view = viewport()->size();
    if (!m_preview) {
        m_content->resize(view);
        return;
    }
    const int w = m_preview->width();
    const int h = m_preview->height();
    m_content->resize(std::max(view.width(), w), std::max(view.height(), h));
    // Halves are rounded down separately: a view of 300 and a preview of 101 give 150 - 50 = 100.
    const int left = w < view.width() ? view.width() / 2 - w / 2 : 0;
    const int top = h < view.height() ? view.height() / 2 - h / 2 : 0;
    m_preview->move(left, top);
}

void TScrollBox::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    CentrePreview();
}
