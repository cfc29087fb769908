#pragma once

#include <functional>

#include <QDialog>

class QCheckBox;
class QPushButton;

// Chooses which optional lines the run information shows. Every click on a
// box takes effect at once through OnSelectionChanged; OK only closes.
class TFormSelectRunInfo : public QDialog {
    Q_OBJECT

public:
    explicit TFormSelectRunInfo(QWidget *owner = nullptr);

    QCheckBox *CheckBoxShowMax = nullptr;
    QCheckBox *CheckBoxShowTitles = nullptr;
    QCheckBox *CheckBoxShowNotes = nullptr;
    QPushButton *ButtonOK = nullptr;

    std::function<bool(TFormSelectRunInfo *)> OnSelectionChanged;

    void CheckBoxClick();
    void ButtonOKClick();
};
