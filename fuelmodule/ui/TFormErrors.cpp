/*
 * Builds the error window: a count line, a grid of codes and levels under two headings, and an OK
 * button. The constructor creates every label with an English or neutral text, then translates
 * headings, levels and button in one callback, and sizes and centres the window last. It reads no
 * device: the count stays empty and the entries stay at "0" and the word for none until other code
 * sets the public labels.
 */
#include "fuelmodule/ui/TFormErrors.h"

#include <string>

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ICore.h"
#include "core/Language.h"
#include "fuelmodule/ui/FuelFormSupport.h"
#include "platform/text/Text.h"

namespace {

constexpr QSize kClientSize(230, 207);

// The parent owns the label. For bold text the label's current font is copied and its weight alone
// changed, so family and size stay as they were.
QLabel *NewLabel(QWidget *parent, const QString &name, const QString &text, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

} // namespace

TFormErrors::TFormErrors(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormErrors"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
    SetDialogBorder();
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_core = GetCore();

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(12, 10, 12, 10);
    auto *count = new QHBoxLayout;
    Label8 = NewLabel(this, QStringLiteral("Label8"), QStringLiteral("Active Errors:"), true);
    LabelErrorCount = NewLabel(this, QStringLiteral("LabelErrorCount"), QString());
    count->addWidget(Label8);
    count->addSpacing(6);
    count->addWidget(LabelErrorCount, 1);
    rows->addLayout(count);
    rows->addSpacing(6);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    Label1 = NewLabel(this, QStringLiteral("Label1"), QStringLiteral("Error Codes:"), true);
    Label2 = NewLabel(this, QStringLiteral("Label2"), QStringLiteral("Code Level:"), true);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Label2, 0, 1);
    // Row 0 holds the headings, so entry k goes into row k + 1. Object names count from 1 as well:
    // k = 0 gives LabelErrorCode1 in row 1, k = 4 gives LabelErrorCode5 in row 5.
    for (int k = 0; k < kEntries; ++k) {
        LabelErrorCode[k] = NewLabel(this, QStringLiteral("LabelErrorCode%1").arg(k + 1), QStringLiteral("0"));
        LabelCodeLevel[k] = NewLabel(this, QStringLiteral("LabelCodeLevel%1").arg(k + 1), QStringLiteral("None"));
        grid->addWidget(LabelErrorCode[k], k + 1, 0);
        grid->addWidget(LabelCodeLevel[k], k + 1, 1);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    rows->addLayout(grid);
    rows->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    buttons->addWidget(ButtonOK);
    buttons->addStretch(1);
    rows->addLayout(buttons);
    // The result is set before close(), so a modal caller finds mrOk when the window is gone.
    connect(ButtonOK, &QPushButton::clicked, this, [this] {
        SetModalResult(mrOk);
        close();
    });

    std::string caption = "Error Status";
    TranslateUnderCore(m_core, "TFormErrors::TFormErrors", [&](Language &language) {
        // The English caption doubles as the fallback text, and it is also what SetCaption gets
        // below if the callback does not run.
        caption = language.GetString(390, caption);
        Label1->setText(FromCp1252(language.GetString(391, "Error Codes:")));
        Label2->setText(FromCp1252(language.GetString(392, "Code Level:")));
        const QString none = FromCp1252(language.GetString(393, "None"));
        for (QLabel *level : LabelCodeLevel)
            level->setText(none);
        Label8->setText(FromCp1252(language.GetString(394, "Active Errors:")));
        ButtonOK->setText(FromCp1252(language.GetString(1, "OK")));
    });
    SetCaption(FromCp1252(caption));

    // Has to follow the translation: the size hint counts the final texts, and the fixed size
    // cannot grow afterwards.
    setFixedSize(kClientSize.expandedTo(sizeHint()));
    CentreOnScreen(*this);
}
