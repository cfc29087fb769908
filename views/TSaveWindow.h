#pragma once

#include <QString>

#include "platform/forms/TForm.h"

class QComboBox;
class QLabel;
class QPushButton;

// The small modal dialog that asks for the name under which a gauge layout or
// a workspace is saved. The caller fills ComboBox1 with the existing names,
// may preselect one, shows it with ShowModal and then reads Accepted() and
// EnteredName. The dialog checks nothing and touches no file.
class TSaveWindow : public TForm {
    Q_OBJECT

public:
    explicit TSaveWindow(QWidget *owner = nullptr);

    // The existing names, and the one preselected (-1: none, the box starts
    // empty as the class library's drop-down combo box does).
    void SetNames(const QStringList &names, int selected = -1);
    // The prompt: "Save Workspace as:" (true) or "Save Layout as:" (false).
    void SetWorkspaceMode(bool workspace);
    bool Accepted() const { return IsAccepted; }

    void OKButtonClick();
    void CancelButtonClick();

    // The combo box's text when OK was pressed; empty until then.
    QString EnteredName;
    bool IsAccepted = false;

    QLabel *SaveWorkspaceLabel = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QPushButton *OKButton = nullptr;
    QPushButton *CancelButton = nullptr;

protected:
    void FormShow() override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
