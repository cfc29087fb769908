/*
 * Small modal dialog that collects an operator, a number and a percent option for editing selected
 * values. It computes nothing itself: it ends with mrOk or mrCancel and leaves the input in its
 * widgets. The number is checked at each change of the text, not when OK is clicked.
 */
#include "tuning/TFormEditSelected.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ICore.h"
#include "core/Language.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"

TFormEditSelected::TFormEditSelected(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormEditSelected"));
    SetCaption(QStringLiteral("Edit Selected Values"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *row = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Edit Selected By:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComboBoxOperator = new QComboBox(this);
    ComboBoxOperator->setObjectName(QStringLiteral("ComboBoxOperator"));
    ComboBoxOperator->addItems({QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"), QStringLiteral("/")});
    ComboBoxOperator->setCurrentIndex(0);
    EditValue = new QLineEdit(QStringLiteral("0"), this);
    EditValue->setObjectName(QStringLiteral("EditValue"));
    CheckBoxPercent = new QCheckBox(QStringLiteral("Percent"), this);
    CheckBoxPercent->setObjectName(QStringLiteral("CheckBoxPercent"));
    row->addWidget(Label1);
    row->addWidget(ComboBoxOperator);
    row->addWidget(EditValue, 1);
    row->addWidget(CheckBoxPercent);
    layout->addLayout(row);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // textChanged also fires when code sets the text, unlike textEdited, so setting EditValue from
    // outside passes the same check.
    connect(EditValue, &QLineEdit::textChanged, this, [this] { EditValueChange(); });

    core = GetCore();
    Translate();
    const QSize hint = sizeHint();
    // The size is fixed after Translate, so that the hint already counts the translated texts; 353
    // by 87 is the minimum.
    setFixedSize(std::max(353, hint.width()), std::max(87, hint.height()));
}

void TFormEditSelected::Translate()
{
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "TFormEditSelected::TFormEditSelected");
    Language *language = guard ? core->GetLanguage() : nullptr;
    if (!language)
        return;
    auto text = [language](uint32_t id, const char *fallback) { return language->GetString(id, fallback); };
    SetCaption(FromCp1252(text(350, "Edit Selected Values")));
    Label1->setText(FromCp1252(text(351, "Edit Selected By:")));
    CheckBoxPercent->setText(FromCp1252(text(352, "Percent")));
    ButtonOK->setText(FromCp1252(text(1, "OK")));
    ButtonCancel->setText(FromCp1252(text(2, "Cancel")));
    // Kept in members because EditValueChange shows them later, when the language object is no
    // longer at hand.
    ErrorText = text(353, "Value should be a double.");
    ErrorCaption = text(5, "Error!");
}

// Checks the text after every change and puts back "0" if it cannot be a number. An empty text,
// "-" and "." pass because they occur on the way to a valid entry: typing "-5" goes through "-"
// first.
void TFormEditSelected::EditValueChange()
{
    const std::string text = ToCp1252(EditValue->text());
    // Only whether the text converts matters here; the value itself is dropped.
    double v = 0;
    if (text == "-" || text.empty() || text == "." || TryStrToFloat(text, v))
        return;
    {
        // setText would emit textChanged and enter this method again; the blocker keeps the reset
        // silent and ends with the braces.
        const QSignalBlocker block(EditValue);
        EditValue->setText(QStringLiteral("0"));
    }
    // With the "0" selected, the next key replaces it: "1x" becomes "0", and typing 7 then gives
    // "7", not "07".
    EditValue->selectAll();
    MessageBox(nullptr, ErrorText, ErrorCaption, MB_OK);
}
