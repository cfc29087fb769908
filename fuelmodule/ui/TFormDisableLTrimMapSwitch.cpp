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

TFormDisableLTrimMapSwitch::TFormDisableLTrimMapSwitch(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormDisableLTrimMapSwitch"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(12, 10, 12, 10);
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setWordWrap(true);
    lblMsg->setMinimumHeight(41);
    rows->addWidget(lblMsg);
    auto *buttons = new QHBoxLayout;
    btnDisableLooptrim = new QPushButton(QStringLiteral("Disable Looptrim"), this);
    btnDisableLooptrim->setObjectName(QStringLiteral("btnDisableLooptrim"));
    btnDisableMapSwitch = new QPushButton(QStringLiteral("Disable Map Switch"), this);
    btnDisableMapSwitch->setObjectName(QStringLiteral("btnDisableMapSwitch"));
    buttons->addWidget(btnDisableLooptrim);
    buttons->addWidget(btnDisableMapSwitch);
    rows->addLayout(buttons);
    connect(btnDisableLooptrim, &QPushButton::clicked, this, [this] { btnDisableLooptrimClick(); });
    connect(btnDisableMapSwitch, &QPushButton::clicked, this, [this] { btnDisableMapSwitchClick(); });

    std::string caption = "Disable Looptrim or Map Switch";
    std::string lines[3] = {"Both Looptrim and Map Switch are enabled.",
                            "Only one of these is allowed to be enabled at a time.", "Please disable one."};
    TranslateUnderCore(GetCore(), "TFormDisableLTrimMapSwitch::TFormDisableLTrimMapSwitch", [&](Language &language) {
        caption = language.GetString(340, caption);
        btnDisableLooptrim->setText(FromCp1252(language.GetString(341, ToCp1252(btnDisableLooptrim->text()))));
        btnDisableMapSwitch->setText(FromCp1252(language.GetString(342, ToCp1252(btnDisableMapSwitch->text()))));
        for (int i = 0; i < 3; ++i)
            lines[i] = language.GetString(343 + uint32_t(i), lines[i]);
    });
    SetCaption(FromCp1252(caption));
    lblMsg->setText(FromCp1252(lines[0] + "\n" + lines[1] + "\n" + lines[2]));
    // Wide enough that each of the three lines stays on one line.
    setFixedSize(320, 122);
    CentreOnScreen(*this);
}

void TFormDisableLTrimMapSwitch::btnDisableLooptrimClick()
{
    DisableLooptrimTag = 1;
    SetModalResult(mrOk);
}

void TFormDisableLTrimMapSwitch::btnDisableMapSwitchClick()
{
    DisableMapSwitchTag = 1;
    SetModalResult(mrOk);
}
