#pragma once

#include <QString>

#include "platform/forms/TForm.h"

class QLineEdit;
class QPushButton;

// The rename dialog of the window list: the new name of a tab, accepted with
// OK or Enter. Closing it any other way leaves it not accepted.
class TRenameTabForm : public TForm {
    Q_OBJECT

public:
    TRenameTabForm(QWidget *owner, const QString &currentName);

    QString NewName() const { return m_newName; }
    bool Accepted() const { return m_accepted; }

    void Button1Click();
    void Button2Click();
    // Enter in the edit does what OK does.
    void Edit1KeyPress(QChar key);

    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

protected:
    void FormShow() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_newName;
    bool m_accepted = false;
};
