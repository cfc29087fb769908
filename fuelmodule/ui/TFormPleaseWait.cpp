/*
 * Builds a frameless notice of two fixed lines and two status lines, and refreshes it while a long
 * operation runs. The constructor only lays out the labels with English texts; FormShow clears the
 * status lines, translates and centres the window each time it is shown. SetStatus then replaces
 * the status lines and runs the event loop once, so a status set before the window is shown is
 * lost.
 */
#include "fuelmodule/ui/TFormPleaseWait.h"

#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "core/ICore.h"
#include "core/Language.h"
#include "fuelmodule/ui/FuelFormSupport.h"
#include "platform/text/Text.h"

namespace {

constexpr QSize kClientSize(443, 146);
// Fills the client width exactly: 415 plus the row margins of 13 on both sides and the frame line
// of 1 on both sides is 443.
constexpr int kTextWidth = 415;

QLabel *NewText(QWidget *parent, const QString &name, const QString &text, int pixelSize, int pointSize = 0)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(kTextWidth);
    QFont font(QStringLiteral("Tahoma"));
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    else
        font.setPointSize(pointSize);
    label->setFont(font);
    return label;
}

} // namespace

TFormPleaseWait::TFormPleaseWait(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormPleaseWait"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_core = GetCore();
    SetCaption(QStringLiteral("Please Wait"));

    // Without a border the window needs an edge of its own to stand out.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    outer->addWidget(frame);
    auto *rows = new QVBoxLayout(frame);
    rows->setContentsMargins(13, 12, 13, 12);
    rows->setSpacing(4);
    StaticText1 = NewText(frame, QStringLiteral("StaticText1"),
                          QStringLiteral("Please wait while data is being written."), 24);
    StaticText2 = NewText(frame, QStringLiteral("StaticText2"), QStringLiteral("Do not disconnect device."), 19);
    StaticText3 = NewText(frame, QStringLiteral("StaticText3"), QString(), 0, 8);
    StaticText4 = NewText(frame, QStringLiteral("StaticText4"), QString(), 0, 8);
    rows->addWidget(StaticText1, 0, Qt::AlignHCenter);
    rows->addWidget(StaticText2, 0, Qt::AlignHCenter);
    rows->addStretch(1);
    rows->addWidget(StaticText3, 0, Qt::AlignHCenter);
    rows->addWidget(StaticText4, 0, Qt::AlignHCenter);

    resize(kClientSize.expandedTo(sizeHint()));
}

void TFormPleaseWait::FormShow()
{
    StaticText3->clear();
    StaticText4->clear();
    TranslateUnderCore(m_core, "TFormPleaseWait::TFormPleaseWait", [&](Language &language) {
        SetCaption(FromCp1252(language.GetString(440, "Please Wait")));
        StaticText1->setText(FromCp1252(language.GetString(441, "Please wait while data is being written.")));
        StaticText2->setText(FromCp1252(language.GetString(442, "Do not disconnect device.")));
    });
    // Done at each showing, because the main window may have moved since the last one.
    CentreOnMainWindow(*this);
}

void TFormPleaseWait::SetStatus(const std::string &text1, const std::string &text2)
{
    StaticText3->setText(FromCp1252(text1));
    StaticText4->setText(FromCp1252(text2));
    // Comes last because it can run other handlers, timers and user input included, before it
    // returns; callers must expect such code to run inside SetStatus.
    QCoreApplication::processEvents();
}
