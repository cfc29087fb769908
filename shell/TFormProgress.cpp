/*
 * Stacks a progress bar, a read-only log and a Cancel button, and leaves the bar's progress to the
 * caller. A line added to the log raises the editor's change signal, which scrolls the log to its
 * end. Cancel sets mrCancel and closes the window, and the close handler passes the event on
 * through OnClose.
 */
#include "shell/TFormProgress.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "controls/gauges/TKVGradProgressBar.h"
#include "platform/vcl/Color.h"

namespace {

constexpr QSize kClientSize{348, 196};
constexpr QSize kBarSize{313, 41};
// The bar's colours: a light face, a dark gradient and a red range.
constexpr TColor kFace = 0xF3F3F3;
constexpr TColor kGradient = 0x4B4B4B;
// TColor holds red in its lowest byte, so 185 is a red of that strength with no green or blue.
constexpr TColor kRange = 185;

} // namespace

TFormProgress::TFormProgress(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormProgress"));
    setWindowFlag(Qt::Dialog, true);
    SetFormStyle(TFormStyle::fsStayOnTop);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, false);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(17, 10, 17, 10);
    rows->setSpacing(8);
    KVGradProgressBarStatus = new TKVGradProgressBar(this);
    KVGradProgressBarStatus->setObjectName(QStringLiteral("KVGradProgressBarStatus"));
    KVGradProgressBarStatus->SetColorFace(kFace);
    KVGradProgressBarStatus->SetColorGrad(kGradient);
    KVGradProgressBarStatus->SetColorRange(kRange);
    KVGradProgressBarStatus->SetDrawBorder(false);
    KVGradProgressBarStatus->SetShowCarret(false);
    KVGradProgressBarStatus->SetShowTicks(false);
    KVGradProgressBarStatus->SetRangeStart(0);
    KVGradProgressBarStatus->setFixedHeight(kBarSize.height());
    KVGradProgressBarStatus->setMinimumWidth(kBarSize.width());
    rows->addWidget(KVGradProgressBarStatus);

    MemoStatus = new QPlainTextEdit(this);
    MemoStatus->setObjectName(QStringLiteral("MemoStatus"));
    MemoStatus->setReadOnly(true);
    MemoStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoStatus->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
    // This first text is set before the signal is connected, so it does not run the scroll
    // handler. It stays in the log until the caller clears it.
    MemoStatus->setPlainText(QStringLiteral("MemoStatus"));
    connect(MemoStatus, &QPlainTextEdit::textChanged, this, [this] { MemoStatusChange(); });
    rows->addWidget(MemoStatus, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
    buttons->addWidget(ButtonCancel);
    buttons->addStretch(1);
    rows->addLayout(buttons);

    resize(kClientSize);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The result is set before the close, so it already reads mrCancel when OnClose runs.
void TFormProgress::ButtonCancelClick()
{
    SetModalResult(mrCancel);
    close();
}

void TFormProgress::FormClose()
{
    // Calling an empty std::function throws, so a window without a handler must skip the call.
    if (OnClose)
        OnClose();
}

// The append changes the text, which triggers MemoStatusChange through the connection made in the
// constructor.
void TFormProgress::AddStatus(const QString &line) { MemoStatus->appendPlainText(line); }

void TFormProgress::MemoStatusChange()
{
    // textCursor() returns a copy, so moving it has no effect on the editor until it is set back.
    // Any selection the user has made in the log is lost with each change.
    QTextCursor cursor = MemoStatus->textCursor();
    cursor.clearSelection();
    cursor.movePosition(QTextCursor::End);
    MemoStatus->setTextCursor(cursor);
    MemoStatus->ensureCursorVisible();
}
