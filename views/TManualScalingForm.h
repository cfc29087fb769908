#pragma once

#include <array>

#include "platform/forms/TForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TAdvancedGraph;

// The small modal dialog that shows and sets the axis ranges of a graph: the
// X axis and the left and right Y axes of each shown pane. Its check box
// tells the caller whether the ranges are to stay as set by hand. The caller
// sets Graph, OnManualScaling and CallbackOwner and the check box, shows the
// dialog modally and frees it; what counts is what OK or Apply did.
// User-interface thread only.
class TManualScalingForm : public TForm {
    Q_OBJECT

public:
    using ManualScalingCallback = void (*)(void *owner, bool on);

    explicit TManualScalingForm(QWidget *owner = nullptr);

    // Shows the graph's ranges in the edits that the check box and the pane
    // count allow; the others are disabled.
    void Fill();
    // Tells the caller the check box state and, when it is checked, sets the
    // ranges from the enabled edits. Nothing is changed, and false answered,
    // while an enabled edit holds no number or an axis's minimum is not below
    // its maximum; the user is told which.
    bool Apply();

    void CheckBoxManualScalingClick();
    void ButtonApplyClick();
    void ButtonOkClick();

    TAdvancedGraph *Graph = nullptr;
    ManualScalingCallback OnManualScaling = nullptr;
    void *CallbackOwner = nullptr;

    QCheckBox *CheckBoxManualScaling = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    // Axis<k>Max and Axis<k>Min belong to Y axis k - 1.
    std::array<QLineEdit *, 6> AxisMax{};
    std::array<QLineEdit *, 6> AxisMin{};
    QLineEdit *XAxisMax = nullptr;
    QLineEdit *XAxisMin = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QPushButton *ButtonApply = nullptr;

protected:
    void FormShow() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void SetEditsEnabled(bool x, int panes);
};
