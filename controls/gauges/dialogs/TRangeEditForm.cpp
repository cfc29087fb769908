/*
 * Joins the range editor to the common gauge dialog. The constructor creates the editor and copies
 * its control pointers, derived forms place its block with AddRangeBlock, and OK closes only when
 * both checks pass.
 */
#include "controls/gauges/dialogs/TRangeEditForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TRangeEditForm::TRangeEditForm(QWidget *owner, const QString &caption, int mainWidth, int advancedWidth,
                               int previewMinWidth, int clientHeight, int demoPeriodMs,
                               TRangeEditor::Options options)
    : TGaugeEditForm(owner, caption, mainWidth, advancedWidth, previewMinWidth, clientHeight, demoPeriodMs)
{
    // PreviewGauge is virtual, so it is called at each use, not during construction. IsLoaded goes
    // by address, so the editor sees later changes.
    Ranges = new TRangeEditor(MainPanel, [this] { return PreviewGauge(); }, &IsLoaded, options);
    EditMin = Ranges->EditMin;
    EditMax = Ranges->EditMax;
    ComboBoxRanges = Ranges->ComboBoxRanges;
    EditRange = Ranges->EditRange;
    ColorRange = Ranges->ColorRange;
}

void TRangeEditForm::AddRangeBlock()
{
    auto *fields = new QFormLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addRow(Ranges->LabelMin, EditMin);
    fields->addRow(Ranges->LabelMax, EditMax);
    MainLayout()->addLayout(fields);
    MainLayout()->addWidget(Ranges->GroupBox2);
}

void TRangeEditForm::Button3Click()
{
    LeaveFocusedField();
    if (!ExtraOkCheck())
        return;
    if (!Ranges->CheckOnOk())
        return;
    SetModalResult(mrOk);
}
