/*
 * Builds a dialog with a message and two buttons and records which button was pressed. The
 * constructor lays the window out with English texts, lets TranslateUnderCore replace them, and
 * sizes and centres the window last. Each click handler marks its own button and closes the
 * window; Tag reads that mark back, so the result outlives the closing for as long as the form
 * object exists.
 */
#include "fuelmodule/ui/TFormDisableLTrimMapSwitch.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ICore.h"
#include "core/Language.h"
#include "fuelmodule/ui/FuelFormSupport.h"
#include "platform/text/Text.h"

namespace {

constexpr QSize kClientSize(297, 122);
constexpr QSize kMessageSize(261, 41);
// Name of the dynamic property that the constructor, both click handlers and Tag share; they must
// agree on it, because reading an unknown property gives 0.
constexpr const char *kTag = "Tag";

} // namespace

TFormDisableLTrimMapSwitch::TFormDisableLTrimMapSwitch(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormDisableLTrimMapSwitch"));
    // No caption buttons: the choice is made with one of the two buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    SetCaption(QStringLiteral("Disable Looptrim or Map Switch"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 12, 18, 12);
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setMinimumSize(kMessageSize);
    layout->addWidget(lblMsg);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    btnDisableLooptrim = new QPushButton(QStringLiteral("Disable Looptrim"), this);
    btnDisableLooptrim->setObjectName(QStringLiteral("btnDisableLooptrim"));
    btnDisableMapSwitch = new QPushButton(QStringLiteral("Disable Map Switch"), this);
    btnDisableMapSwitch->setObjectName(QStringLiteral("btnDisableMapSwitch"));
    for (QPushButton *b : {btnDisableLooptrim, btnDisableMapSwitch}) {
        b->setProperty(kTag, 0);
        b->setMinimumWidth(120);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(btnDisableLooptrim, &QPushButton::clicked, this, [this] { btnDisableLooptrimClick(); });
    connect(btnDisableMapSwitch, &QPushButton::clicked, this, [this] { btnDisableMapSwitchClick(); });

    // Stays in use if the translation callback does not run. Otherwise the callback rebuilds it
    // from three strings in code page 1252, and it is converted once, below.
    std::string message = "Both Looptrim and Map Switch are enabled.\nOnly one of these is allowed to be enabled at a "
                          "time.\nPlease disable one.";
    m_core = GetCore();
    TranslateUnderCore(m_core, "TFormDisableLTrimMapSwitch::TFormDisableLTrimMapSwitch", [&](Language &language) {
        SetCaption(FromCp1252(language.GetString(340, "Disable Looptrim or Map Switch")));
        btnDisableLooptrim->setText(FromCp1252(language.GetString(341, "Disable Looptrim")));
        btnDisableMapSwitch->setText(FromCp1252(language.GetString(342, "Disable Map Switch")));
        message = language.GetString(343, "Both Looptrim and Map Switch are enabled.") + "\n" +
                  language.GetString(344, "Only one of these is allowed to be enabled at a time.") + "\n" +
                  language.GetString(345, "Please disable one.");
    });
    lblMsg->setText(FromCp1252(message));
    // Measured after the texts are set, because the size hint grows with them: a long translation
    // widens the window beyond 297, a short one leaves it at 297 x 122.
    setFixedSize(kClientSize.expandedTo(sizeHint()));
    CentreOnScreen(*this);
}

int TFormDisableLTrimMapSwitch::Tag(const QPushButton *button)
{
    // A null button reads as 0, the same as a button that was not pressed.
    return button ? button->property(kTag).toInt() : 0;
}

void TFormDisableLTrimMapSwitch::btnDisableLooptrimClick()
{
    // Set before close(), so that the mark is in place once the caller goes on.
    btnDisableLooptrim->setProperty(kTag, 1);
    close();
}

void TFormDisableLTrimMapSwitch::btnDisableMapSwitchClick()
{
    btnDisableMapSwitch->setProperty(kTag, 1);
    close();
}
