#pragma once

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QString;

// Setting a control from code with the class library's event semantics, which
// the dialogs rely on: a text set from code fires its change event (connect the
// change handler to QLineEdit::textChanged), a check box set from code fires
// its click event when the state changes (connect the click handler to
// QAbstractButton::clicked), a list index set from code fires nothing.
void SetEditText(QLineEdit *edit, const QString &text);
void SetChecked(QAbstractButton *button, bool checked);
void SetItemIndex(QComboBox *box, int index);
