#pragma once

#include <array>

#include "controls/gauges/dialogs/TGaugeEditForm.h"
#include "controls/gauges/dialogs/TRangeEditor.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class TColorBox;

// The gauge settings dialogs with the range editor (seven-segment, LED,
// multi-bar, trend): the editor's block, its relayout when the form is
// shown, and OK, which runs the kind's own check and then the range check
// for the side edited last before it closes.
class TRangeEditForm : public TGaugeEditForm {
public:
    TRangeEditForm(QWidget *owner, const QString &caption, int mainWidth, int advancedWidth, int previewMinWidth,
                   int clientHeight, int demoPeriodMs, TRangeEditor::Options options);

    void Button3Click() override;
    void FormActivate() override { Ranges->StartRelayout(); }

    TRangeEditor *Ranges = nullptr;
    // The editor's controls, under their component names.
    QLineEdit *EditMin = nullptr;
    QLineEdit *EditMax = nullptr;
    QComboBox *ComboBoxRanges = nullptr;
    std::array<QLineEdit *, 4> EditRange{};
    std::array<TColorBox *, 4> ColorRange{};

protected:
    // The Min and Max rows and the "Range Info" group, in the main panel.
    void AddRangeBlock();
    // The kind's own check on OK, before the range check; false keeps the dialog open.
    virtual bool ExtraOkCheck() { return true; }
    void FormShow() override { Ranges->StartRelayout(); }

    bool IsLoaded = false;
};
