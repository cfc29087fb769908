/*
 * Shows a text in large print with one button, in a window sized to fit that text. The constructor
 * creates the widgets and registers the window's handle with the core's message handler; the
 * destructor takes the registration back. The texts are read in FormShow, not in the constructor,
 * so they must be set before the window is shown. The button and the pendant key end in the same
 * way, with mrOk and a close.
 */
#include "shell/TFormDynoMessage.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/MessageHandler.h"
#include "platform/text/Text.h"

namespace {

constexpr UINT kPendantSampleKey = WM_PENDANT_KEY + 5;
constexpr int kLabelLeft = 50;
constexpr int kLabelTop = 20;
// The limit applies to the label alone; with the side margins the window can be 820 wide.
constexpr int kMaxLabelWidth = 720;
// The window's height below the button; the caption bar is the frame's.
constexpr int kBottomMargin = 40;

// The OK button's glyph: a green tick.
QIcon OkGlyph()
{
    QPixmap picture(20, 20);
    // A new pixmap has undefined content, so it must be cleared before the tick is drawn.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x00, 0x80, 0x00), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawPolyline(QPolygonF({QPointF(3, 11), QPointF(8, 16), QPointF(17, 4)}));
    return QIcon(picture);
}

} // namespace

TFormDynoMessage::TFormDynoMessage(QWidget *owner) : TKVForm(owner)
{
    setObjectName(QStringLiteral("FormDynoMessage"));
    setWindowFlag(Qt::Dialog, true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, false);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(QFont(QStringLiteral("Tahoma"), 18));
    // Plain text keeps characters such as "<" in a message from being taken as markup.
    Label1->setTextFormat(Qt::PlainText);
    BitBtnOK = new QPushButton(OkGlyph(), QStringLiteral(" OK "), this);
    BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
    BitBtnOK->setFont(QFont(QStringLiteral("Tahoma"), 14));
    BitBtnOK->setDefault(true);
    BitBtnOK->setAutoDefault(true);
    BitBtnOK->setIconSize(QSize(20, 20));
    // The button takes the size its text and glyph ask for, but at least 100 by 36.
    BitBtnOK->resize(BitBtnOK->sizeHint().expandedTo(QSize(100, 36)));
    connect(BitBtnOK, &QPushButton::clicked, this, [this] {
        SetModalResult(mrOk);
        close();
    });

    OnMessage(kPendantSampleKey, [this](WindowMessage &) {
        SetModalResult(mrOk);
        close();
        return 0;
    });

    // Without a core or a message handler nothing is registered, and the window can still be
    // closed with its button.
    Core = dynamic_cast<HXR_Core *>(GetCore());
    if (Core)
        if (MessageHandler *handler = Core->GetMessageHandler())
            handler->RegisterWindow(Handle());
}

// Takes the handle back from the handler before the window goes, so that the handler does not keep
// a handle to a destroyed window. The tests mirror those in the constructor.
TFormDynoMessage::~TFormDynoMessage()
{
    if (Core)
        if (MessageHandler *handler = Core->GetMessageHandler())
            handler->UnregisterWindow(Handle());
}

void TFormDynoMessage::FormShow()
{
    TKVForm::FormShow();
    SetCaption(FromCp1252(Title));
    Label1->setText(FromCp1252(Message));
    // A long text (several failing modules) wraps rather than running off
    // the screen; a short one keeps to its own width.
    Label1->setWordWrap(false);
    // With wrapping off, this gives the label the natural size of its text, which is then compared
    // with the limit. The height for wrapped text can be worked out only once the width is
    // settled.
    Label1->adjustSize();
    if (Label1->width() > kMaxLabelWidth) {
        Label1->setWordWrap(true);
        Label1->setFixedWidth(kMaxLabelWidth);
        Label1->setFixedHeight(Label1->heightForWidth(kMaxLabelWidth));
    }
    Label1->move(kLabelLeft, kLabelTop);
    // The 100 is the left margin of 50 and the same again on the right. A label of 300 by 58 gives
    // a width of 400 and a button top of 20 + 58 + 10 = 88. A button of 100 by 36 then stands at x
    // = 150, and the window is 88 + 36 + 40 = 164 high.
    const int width = Label1->width() + 100;
    const int buttonTop = Label1->y() + Label1->height() + 10;
    BitBtnOK->move(width / 2 - BitBtnOK->width() / 2, buttonTop);
    const int height = buttonTop + BitBtnOK->height() + kBottomMargin;
    setFixedSize(width, height);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width / 2, height / 2));
    BitBtnOK->setFocus();
}
