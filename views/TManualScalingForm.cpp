/*
 * Lets the user type fixed ranges for the X axis and up to six Y axes of a graph. The owner sets
 * Graph, the callback and the tick before showing the form; Fill then copies the graph's current
 * ranges into the edits and enables those of the visible panes. Apply checks the entries, reports
 * the tick through the callback and sets the ranges. The enabled state of the edits links the two:
 * Apply reads just those that Fill has enabled.
 */
#include "views/TManualScalingForm.h"

#include <string>

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/graph/TAdvancedGraph.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/vcl/SysUtils.h"
#include "platform/text/Text.h"

namespace {

constexpr int kClientWidth = 311;
constexpr int kClientHeight = 367;

// A decimal number in the edit's text, as the user typed it.
bool ReadNumber(const QLineEdit *edit, double &value)
{
    return TryStrToFloat(edit->text().trimmed().toStdString(), value);
}

} // namespace

// Builds the controls in code, with the edits disabled; the graph isn't known yet, so Fill does
// the rest when the form is shown.
TManualScalingForm::TManualScalingForm(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("ManualScalingForm"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetCaption(QStringLiteral("Manual Scaling"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    resize(kClientWidth, kClientHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    CheckBoxManualScaling = new QCheckBox(QStringLiteral("Manual Scaling"), this);
    CheckBoxManualScaling->setObjectName(QStringLiteral("CheckBoxManualScaling"));
    // clicked fires for the user but not for setChecked, so the owner can preset the box without
    // starting a fill.
    connect(CheckBoxManualScaling, &QCheckBox::clicked, this, [this] { CheckBoxManualScalingClick(); });
    layout->addWidget(CheckBoxManualScaling);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    layout->addLayout(grid);
    // Puts the caption in the given row and the edit in the row beneath it, which is why callers
    // move on by two rows.
    auto addEdit = [this, grid](QLineEdit *&edit, const QString &name, const char *label, int row, int column) {
        auto *caption = new QLabel(QString::fromLatin1(label), this);
        edit = new QLineEdit(this);
        edit->setObjectName(name);
        caption->setBuddy(edit);
        grid->addWidget(caption, row, column);
        grid->addWidget(edit, row + 1, column);
    };
    std::array<QLabel **, 3> headings{&Label1, &Label2, &Label3};
    const char *titles[] = {"Graph One", "Graph Two", "Graph Three"};
    int row = 0;
    // Each pane takes five grid rows: a heading, two for the maxima and two for the minima. The
    // panes start at rows 0, 5 and 10, and the X axis follows at row 15.
    for (int pane = 0; pane < 3; ++pane) {
        QLabel *&heading = *headings[static_cast<size_t>(pane)];
        heading = new QLabel(QString::fromLatin1(titles[pane]), this);
        heading->setObjectName(QStringLiteral("Label%1").arg(pane + 1));
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        grid->addWidget(heading, row++, 0, 1, 2);
        // Axes are counted from 0 in the arrays but from 1 in the object names: the second pane
        // has axes 2 and 3, named Axis3 and Axis4.
        const int left = 2 * pane, right = 2 * pane + 1;
        addEdit(AxisMax[left], QStringLiteral("Axis%1Max").arg(left + 1), "Left Axis Max:", row, 0);
        addEdit(AxisMax[right], QStringLiteral("Axis%1Max").arg(right + 1), "Right Axis Max:", row, 1);
        row += 2;
        addEdit(AxisMin[left], QStringLiteral("Axis%1Min").arg(left + 1), "Left Axis Min:", row, 0);
        addEdit(AxisMin[right], QStringLiteral("Axis%1Min").arg(right + 1), "Right Axis Min:", row, 1);
        row += 2;
    }
    addEdit(XAxisMax, QStringLiteral("XAxisMax"), "X-Axis Max:", row, 0);
    addEdit(XAxisMin, QStringLiteral("XAxisMin"), "X-Axis Min:", row, 1);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    ButtonOk = new QPushButton(QStringLiteral("OK"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonApply = new QPushButton(QStringLiteral("Apply"), this);
    ButtonApply->setObjectName(QStringLiteral("ButtonApply"));
    ButtonApply->setDefault(true);
    for (QPushButton *button : {ButtonOk, ButtonCancel, ButtonApply}) {
        // With auto-default off, moving the focus to OK or Cancel doesn't make that button the
        // default, which stays with Apply.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    ButtonApply->setDefault(true);
    layout->addLayout(buttons);
    connect(ButtonOk, &QPushButton::clicked, this, [this] { ButtonOkClick(); });
    // Cancel closes the form without undoing ranges that were already set with Apply.
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(ButtonApply, &QPushButton::clicked, this, [this] { ButtonApplyClick(); });
    SetEditsEnabled(false, 0);
    ButtonApply->setEnabled(false);
}

void TManualScalingForm::SetEditsEnabled(bool x, int panes)
{
    XAxisMax->setEnabled(x);
    XAxisMin->setEnabled(x);
    for (int axis = 0; axis < 6; ++axis) {
        // Axes 0 and 1 belong to pane 0, and so on: with two panes, axes 0 to 3 are enabled and 4
        // and 5 are not.
        const bool on = axis / 2 < panes;
        AxisMax[static_cast<size_t>(axis)]->setEnabled(on);
        AxisMin[static_cast<size_t>(axis)]->setEnabled(on);
    }
}

// Disables everything first, then enables and fills what applies. Without a graph or a tick the
// edits stay disabled and so does Apply; OK can still report the cleared tick.
void TManualScalingForm::Fill()
{
    ButtonApply->setEnabled(false);
    SetEditsEnabled(false, 0);
    if (!Graph || !CheckBoxManualScaling->isChecked())
        return;
    ButtonApply->setEnabled(true);
    // The clamp keeps the axis numbers below within the six edits.
    const int panes = std::clamp(Graph->GetNumGraphs(), 1, 3);
    SetEditsEnabled(true, panes);
    // At most two decimals are shown, and none for a whole number, so 3 appears as "3".
    auto show = [](QLineEdit *edit, double value) {
        edit->setText(QString::fromStdString(FormatFloat("0.##", value)));
    };
    show(XAxisMin, Graph->GetXMin());
    show(XAxisMax, Graph->GetXMax());
    for (int axis = 0; axis < 2 * panes; ++axis) {
        show(AxisMin[static_cast<size_t>(axis)], Graph->GetYMin(axis));
        show(AxisMax[static_cast<size_t>(axis)], Graph->GetYMax(axis));
    }
}

// Works in three steps: gather the ranges, check them, then set them. It returns false if there is
// no graph or an entry is refused. With the box unticked there are no ranges, so only the callback
// runs.
bool TManualScalingForm::Apply()
{
    if (!Graph)
        return false;
    const bool manual = CheckBoxManualScaling->isChecked();
    struct Range {
        int axis; // -1: X
        QLineEdit *min;
        QLineEdit *max;
        double bottom = 0, top = 0;
    };
    std::vector<Range> ranges;
    if (manual) {
        for (int axis = 0; axis < 6; ++axis)
            if (AxisMax[static_cast<size_t>(axis)]->isEnabled())
                ranges.push_back({axis, AxisMin[static_cast<size_t>(axis)], AxisMax[static_cast<size_t>(axis)]});
        if (XAxisMax->isEnabled())
            ranges.push_back({-1, XAxisMin, XAxisMax});
    }
    // Checked before anything is set: a refused entry changes no axis.
    for (Range &range : ranges) {
        // The maximum is read first, so when both entries are bad the message is about the
        // maximum.
        for (QLineEdit *edit : {range.max, range.min}) {
            double value = 0;
            if (!ReadNumber(edit, value)) {
                MessageBox(nullptr, "\"" + ToCp1252(edit->text()) + "\" is not a number.", "Error!",
                           MB_OK | MB_ICONERROR);
                // The refused entry is focused and selected, ready to be typed over.
                edit->setFocus();
                edit->selectAll();
                return false;
            }
            (edit == range.max ? range.top : range.bottom) = value;
        }
        // Equal limits are refused as well, since a range from 5 to 5 has no extent.
        if (!(range.bottom < range.top)) {
            MessageBox(nullptr, "The minimum of an axis must be below its maximum.", "Error!", MB_OK | MB_ICONERROR);
            range.min->setFocus();
            range.min->selectAll();
            return false;
        }
    }
    // The owner learns of the new mode before the ranges change, and also when the box was
    // cleared.
    if (OnManualScaling)
        OnManualScaling(CallbackOwner, manual);
    for (const Range &range : ranges) {
        if (range.axis < 0)
            continue;
        Graph->SetYMax(range.axis, range.top);
        Graph->SetYMin(range.axis, range.bottom);
    }
    // The X axis, marked by -1, is set in a second pass after the Y axes.
    for (const Range &range : ranges) {
        if (range.axis >= 0)
            continue;
        Graph->SetXMax(range.top);
        Graph->SetXMin(range.bottom);
    }
    return true;
}

void TManualScalingForm::CheckBoxManualScalingClick()
{
    Fill();
}

// After success the edits are read back from the graph, so they show the ranges it now holds.
// After a refusal the typed text stays for correction.
void TManualScalingForm::ButtonApplyClick()
{
    if (Apply())
        Fill();
}

// A refused entry keeps the form open.
void TManualScalingForm::ButtonOkClick()
{
    if (Apply())
        SetModalResult(mrOk);
}

void TManualScalingForm::FormShow()
{
    Fill();
}

// Enter applies the values and leaves the form open; Escape closes it as Cancel does. Both return
// early so that the base class doesn't act on the key as well.
void TManualScalingForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        SetModalResult(mrCancel);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        ButtonApplyClick();
        return;
    }
    TForm::keyPressEvent(event);
}
