/*
 * Answers a message box request in one of three ways, tried in this order: an installed hook, a
 * trace line with the default button when no box can be shown, or a modal Qt box whose result is
 * turned back into an ID value. The hook is shared state, kept under a mutex because requests may
 * come from any thread.
 */
#include "platform/dialogs/MessageBox.h"

#include <mutex>
#include <string>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include "platform/text/Text.h"
#include "platform/trace/Trace.h"

namespace {

std::mutex g_hookMutex;
MessageBoxHook g_hook;

// The low hex digit of the type holds the button set. OK/Cancel falls to the default case with
// plain OK, so an unshown box answers affirmatively.
int DefaultButton(unsigned type)
{
    switch (type & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    default:
        return IDOK;
    }
}

} // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard<std::mutex> guard(g_hookMutex);
    MessageBoxHook previous = std::move(g_hook);
    g_hook = std::move(hook);
    return previous;
}

int MessageBox(HWND owner, std::string_view text, std::string_view caption, unsigned type)
{
    // The hook is copied under the lock and called after it is released: a hook that itself calls
    // MessageBox or SetMessageBoxHook would otherwise lock the same non-recursive mutex twice.
    MessageBoxHook hook;
    {
        std::lock_guard<std::mutex> guard(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        return hook(text, caption, type);

    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) {
        Trace("MessageBox not shown: " + std::string(caption) + ": " + std::string(text));
        return DefaultButton(type);
    }

    const auto make = [&](QWidget *parent) {
        auto *box = new QMessageBox(parent);
        box->setWindowTitle(FromCp1252(caption));
        box->setText(FromCp1252(text));
        // Icon and buttons sit in separate hex digits: 0x24 gives 0x20 here (question) and 0x4
        // below (Yes and No).
        switch (type & 0xF0) {
        case MB_ICONERROR: box->setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: box->setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box->setIcon(QMessageBox::Information); break;
        default: break;
        }
        switch (type & 0xF) {
        case MB_OKCANCEL: box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case MB_YESNOCANCEL: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
        case MB_YESNO: box->setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        default: box->setStandardButtons(QMessageBox::Ok); break;
        }
        return QPointer<QMessageBox>(box);
    };
    // Over the active window, unless that is the start-up's splash, which
    // goes at the end of the start. Any other window may still go while the
    // box waits and take the box with it: the box is then asked again on its
    // own, unanswered as it was.
    QWidget *over = QApplication::activeWindow();
    if (over && over->windowType() == Qt::SplashScreen)
        over = nullptr;
    QPointer<QMessageBox> box = make(over);
    int answer = box->exec();
    // The pointer turns null when the parent was destroyed during exec(), so the answer of that
    // round is dropped.
    if (!box) {
        box = make(nullptr);
        answer = box->exec();
    }
    delete box.data();
    switch (answer) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
    }
}
