/*
 * Builds a small fixed-size question window with two buttons that map to two modal results. The
 * English texts come first, the core's language strings then replace them where available, and the
 * finished window is centred on its owner.
 */
#include "tuning/TFormLooptrimApplyTrims.h"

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

// The client size is a minimum, raised where the layout needs more; the text area is exact.
constexpr QSize kClientSize(285, 185);
constexpr QSize kTextSize(245, 117);

} // namespace

TFormLooptrimApplyTrims::TFormLooptrimApplyTrims(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormLooptrimApplyTrims"));
    // A dialog frame without caption buttons: only the two buttons end it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    SetCaption(QStringLiteral("Looptrim - Apply Trims?"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 14, 20, 12);
    statTxtApplyTrims = new QLabel(this);
    statTxtApplyTrims->setObjectName(QStringLiteral("statTxtApplyTrims"));
    statTxtApplyTrims->setWordWrap(true);
    statTxtApplyTrims->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Fixed: the caller's text never resizes the dialog.
    statTxtApplyTrims->setFixedSize(kTextSize);
    layout->addWidget(statTxtApplyTrims, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    btnAccept = new QPushButton(QStringLiteral("Accept"), this);
    btnAccept->setObjectName(QStringLiteral("btnAccept"));
    btnClear = new QPushButton(QStringLiteral("Clear"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    buttons->addStretch(1);
    buttons->addWidget(btnAccept);
    buttons->addSpacing(16);
    buttons->addWidget(btnClear);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(btnAccept, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(btnClear, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    m_core = GetCore();
    // When this callback is not run, the English texts set above stay.
    TranslateUnderCore(m_core, "TFormLooptrimApplyTrims::TFormLooptrimApplyTrims", [&](Language &language) {
        SetCaption(FromCp1252(language.GetString(170, "Looptrim - Apply Trims?")));
        btnAccept->setText(FromCp1252(language.GetString(171, "Accept")));
        btnClear->setText(FromCp1252(language.GetString(172, "Clear")));
    });
    // Comes after the translation, as the button texts enter the size hint. expandedTo takes the
    // larger value per dimension: a hint of 290 x 170 gives 290 x 185.
    setFixedSize(kClientSize.expandedTo(sizeHint()));
    if (owner) {
        // The size must already be fixed here: an owner frame centred on (500, 400) and a 285 x
        // 185 window give the position (358, 308). Without an owner no position is set.
        const QRect frame = owner->window()->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
}
