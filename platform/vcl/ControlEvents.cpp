#include "platform/vcl/ControlEvents.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

void SetEditText(QLineEdit *edit, const QString &text)
{
    if (edit)
        edit->setText(text); // textChanged fires only on a change, as the class library's OnChange
}

void SetChecked(QAbstractButton *button, bool checked)
{
    if (!button || button->isChecked() == checked)
        return;
    button->click(); // toggles and emits clicked, as the class library's OnClick
}

void SetItemIndex(QComboBox *box, int index)
{
    if (!box)
        return;
    const QSignalBlocker block(box);
    box->setCurrentIndex(index);
}
