/*
 * Lets the user define the two axes of a table, each as a one-row grid of values, and accepts them
 * only if they ascend. An axis is either custom, with a chosen element count and cells typed by
 * hand, or a series computed from minimum, maximum and step. The Custom box switches between the
 * two and decides which fields are enabled. Each edit updates the preview grid at once, and OK
 * checks the grids themselves, so both ways of entry meet the same test.
 */
#include "tuning/TFormTableProperties.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/ICore.h"
#include "core/Language.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/grids/StringGrid.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"

namespace {

// Text that may be the start of a number is left alone while the user types. Without this, the "-"
// of "-5" would be rejected and reset before the digit arrives.
bool IsPartial(const QString &text)
{
    return text.isEmpty() || text == QLatin1String("-") || text == QLatin1String(".");
}

// Builds the single row that holds one axis. No row or column is fixed, so cell 0 is already the
// first axis value.
TStringGrid *MakePreview(QWidget *owner, const char *name)
{
    auto *grid = new TStringGrid(owner);
    grid->setObjectName(QString::fromLatin1(name));
    grid->SetFixedCols(0);
    grid->SetFixedRows(0);
    grid->SetRowCount(1);
    grid->SetColCount(20);
    grid->SetDefaultColWidth(32);
    grid->SetDefaultRowHeight(20);
    grid->SetSelection({0, 0, 0, 0});
    grid->Options = goVertLine | goHorzLine | goEditing | goAlwaysShowEditor;
    grid->Color = clWindow;
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // One row of 20, 4 for the frame, and the scroll bar, which is set to be visible at all times
    // so that this fixed height stays right.
    grid->setFixedHeight(20 + 4 + grid->horizontalScrollBar()->sizeHint().height());
    return grid;
}

} // namespace

// Builds the form with both axes in custom mode: the boxes are checked, the series fields disabled
// and the count fields enabled. These three settings must agree, since CustomClick runs only on a
// later click.
TFormTableProperties::TFormTableProperties(QWidget *owner) : TForm(owner)
{
    setObjectName(QStringLiteral("FormTableProperties"));
    SetCaption(QStringLiteral("Table Properties"));
    QFont f = font();
    f.setFamily(QStringLiteral("Tahoma"));
    setFont(f);

    // The pointer is taken by reference, so the helper fills the form's own member as it creates
    // the widget.
    auto label = [this](QLabel *&l, const char *name, const char *text) {
        l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(QString::fromLatin1(name));
    };
    auto edit = [this](QLineEdit *&e, const char *name, const char *text, bool enabled) {
        e = new QLineEdit(QString::fromLatin1(text), this);
        e->setObjectName(QString::fromLatin1(name));
        e->setFixedWidth(70);
        SetEditState(e, enabled);
    };
    label(Label1, "Label1", "X Resolution:");
    label(Label2, "Label2", "Y Resolution:");
    label(Label3, "Label3", "Min:");
    label(Label4, "Label4", "Max:");
    label(Label5, "Label5", "Step Size:");
    label(Label6, "Label6", "Min:");
    label(Label7, "Label7", "Max:");
    label(Label8, "Label8", "Step Size:");
    label(Label9, "Label9", "ElementCount:");
    label(Label10, "Label10", "ElementCount:");
    for (QLabel *l : {Label1, Label2}) {
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
    }
    edit(EditXMin, "EditXMin", "0", false);
    edit(EditXMax, "EditXMax", "10000", false);
    edit(EditXStep, "EditXStep", "500", false);
    edit(EditYMin, "EditYMin", "0", false);
    edit(EditYMax, "EditYMax", "10000", false);
    edit(EditYStep, "EditYStep", "500", false);
    edit(EditXElementCount, "EditXElementCount", "0", true);
    edit(EditYElementCount, "EditYElementCount", "0", true);
    CheckBoxCustomXRes = new QCheckBox(QStringLiteral("Custom"), this);
    CheckBoxCustomXRes->setObjectName(QStringLiteral("CheckBoxCustomXRes"));
    CheckBoxCustomXRes->setChecked(true);
    CheckBoxCustomYRes = new QCheckBox(QStringLiteral("Custom"), this);
    CheckBoxCustomYRes->setObjectName(QStringLiteral("CheckBoxCustomYRes"));
    CheckBoxCustomYRes->setChecked(true);
    StringGridXPreview = MakePreview(this, "StringGridXPreview");
    StringGridYPreview = MakePreview(this, "StringGridYPreview");
    label(StaticText1, "StaticText1", "Y-Axis Channel:");
    ComboBoxYChannel = new QComboBox(this);
    ComboBoxYChannel->setObjectName(QStringLiteral("ComboBoxYChannel"));
    ComboBoxYChannel->setMinimumWidth(180);
    ButtonOK = new QPushButton(QStringLiteral("OK"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    // Lays out one axis as a line of fields with its preview grid below, so that X and Y come out
    // alike.
    auto axisRow = [&](QLabel *title, QLabel *min, QLineEdit *eMin, QLabel *max, QLineEdit *eMax, QLabel *step,
                       QLineEdit *eStep, QCheckBox *custom, QLabel *count, QLineEdit *eCount, TStringGrid *preview) {
        auto *row = new QHBoxLayout;
        title->setMinimumWidth(80);
        row->addWidget(title);
        for (QWidget *w : std::initializer_list<QWidget *>{min, eMin, max, eMax, step, eStep, custom})
            row->addWidget(w);
        row->addStretch(1);
        row->addWidget(count);
        row->addWidget(eCount);
        layout->addLayout(row);
        layout->addWidget(preview);
    };
    // The count labels are crossed: Label10 belongs to the X row and Label9 to the Y row.
    axisRow(Label1, Label3, EditXMin, Label4, EditXMax, Label5, EditXStep, CheckBoxCustomXRes, Label10,
            EditXElementCount, StringGridXPreview);
    layout->addSpacing(6);
    axisRow(Label2, Label6, EditYMin, Label7, EditYMax, Label8, EditYStep, CheckBoxCustomYRes, Label9,
            EditYElementCount, StringGridYPreview);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(StaticText1);
    bottom->addWidget(ComboBoxYChannel);
    bottom->addStretch(1);
    bottom->addWidget(ButtonOK);
    bottom->addWidget(ButtonCancel);
    layout->addSpacing(6);
    layout->addLayout(bottom);

    // The signals are connected after the initial texts and check marks are set, so filling in the
    // defaults does not run the handlers on a half-built form.
    connect(CheckBoxCustomXRes, &QCheckBox::clicked, this, [this] { CustomClick(true); });
    connect(CheckBoxCustomYRes, &QCheckBox::clicked, this, [this] { CustomClick(false); });
    // textChanged also fires when code sets the text, which is why the handlers block signals
    // while they reset a field.
    for (QLineEdit *e : {EditXMin, EditXMax, EditXStep})
        connect(e, &QLineEdit::textChanged, this, [this, e] { SeriesChange(true, e); });
    for (QLineEdit *e : {EditYMin, EditYMax, EditYStep})
        connect(e, &QLineEdit::textChanged, this, [this, e] { SeriesChange(false, e); });
    connect(EditXElementCount, &QLineEdit::textChanged, this, [this] { ElementCountChange(true); });
    connect(EditYElementCount, &QLineEdit::textChanged, this, [this] { ElementCountChange(false); });
    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    core = GetCore();
    // Translation comes before the size is computed, so that longer translated texts count in the
    // size hint. The form gets at least 562 by 225.
    Translate();
    const QSize hint = sizeHint();
    resize(std::max(562, hint.width()), std::max(225, hint.height()));
}

// Replaces the built-in English texts. Without a core, a successful guard or a language it returns
// early and the constructor's texts remain.
void TFormTableProperties::Translate()
{
    if (!core)
        return;
    ThreadSafeGuard guard(*core, "TFormTableProperties::TFormTableProperties");
    // The language is fetched only when the guard holds, and the guard lives to the end of the
    // method, so all lookups run under it.
    Language *language = guard ? core->GetLanguage() : nullptr;
    if (!language)
        return;
    auto text = [language](uint32_t id, const char *fallback) { return FromCp1252(language->GetString(id, fallback)); };
    SetCaption(text(445, "Table Properties"));
    Label1->setText(text(446, "X Resolution:"));
    Label2->setText(text(447, "Y Resolution:"));
    Label3->setText(text(448, "Min:"));
    // Each text shared by both axes is looked up once and copied to its twin, so the two rows
    // cannot differ in wording.
    Label6->setText(Label3->text());
    Label4->setText(text(449, "Max:"));
    Label7->setText(Label4->text());
    Label5->setText(text(450, "Step Size:"));
    Label8->setText(Label5->text());
    Label9->setText(text(451, "ElementCount:"));
    Label10->setText(Label9->text());
    CheckBoxCustomXRes->setText(text(452, "Custom"));
    CheckBoxCustomYRes->setText(CheckBoxCustomXRes->text());
    StaticText1->setText(text(453, "Y-Axis Channel:"));
    ButtonCancel->setText(text(2, "Cancel"));
    ButtonOK->setText(text(1, "OK"));
}

// Enables or disables a field and colours it to match: white when it can be edited, silver when
// not. Callers use it in place of setEnabled so that state and colour stay together.
void TFormTableProperties::SetEditState(QLineEdit *edit, bool enabled)
{
    edit->setEnabled(enabled);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, enabled ? Qt::white : QColor(0xC0, 0xC0, 0xC0));
    // The values of a disabled series stay readable on the silver.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x50, 0x50, 0x50));
    edit->setPalette(p);
}

// Switches one axis between custom and series. Going to series recomputes the preview at once;
// going back to custom keeps the values shown as a starting point for editing.
void TFormTableProperties::CustomClick(bool xAxis)
{
    QCheckBox *custom = xAxis ? CheckBoxCustomXRes : CheckBoxCustomYRes;
    const bool free = custom->isChecked();
    const std::array<QLineEdit *, 3> series = xAxis ? std::array{EditXMin, EditXMax, EditXStep}
                                                    : std::array{EditYMin, EditYMax, EditYStep};
    for (QLineEdit *e : series)
        SetEditState(e, !free);
    (xAxis ? StringGridXPreview : StringGridYPreview)->setEnabled(free);
    SetEditState(xAxis ? EditXElementCount : EditYElementCount, free);
    if (!free)
        FillPreview(xAxis);
}

// Computes the series of one axis into its preview. False means only that there are too many
// values; a custom axis or an unusable step returns true with the grid untouched. A field that is
// not a number raises EConvertError.
bool TFormTableProperties::FillPreview(bool xAxis)
{
    if ((xAxis ? CheckBoxCustomXRes : CheckBoxCustomYRes)->isChecked())
        return true;
    QLineEdit *eMin = xAxis ? EditXMin : EditYMin, *eMax = xAxis ? EditXMax : EditYMax;
    QLineEdit *eStep = xAxis ? EditXStep : EditYStep;
    TStringGrid *preview = xAxis ? StringGridXPreview : StringGridYPreview;
    const double step = StrToFloat(ToCp1252(eStep->text()));
    // Written as a negation so that NaN is caught too; it also keeps the division below away from
    // zero.
    if (!(step > 0))
        return true;
    const double max = StrToFloat(ToCp1252(eMax->text()));
    const double min = StrToFloat(ToCp1252(eMin->text()));
    // The start value counts as well, hence the + 1: 0 to 10000 by 500 gives 21 values. A
    // remainder is cut off: 0 to 10 by 3 gives 4.33, so 4 values, 0, 3, 6 and 9, and the maximum
    // is not reached.
    const double count = std::trunc((max - min) / step + 1);
    // Tested while still a double, because converting an infinite or oversized value to int is
    // undefined.
    if (!std::isfinite(count) || count > kMaxElements) {
        MessageBox(nullptr, "The series gives more than " + std::to_string(kMaxElements) + " values.", "Error!", MB_OK);
        return false;
    }
    // The maximum lies below the minimum, as with 10 to 0 by 5, which gives -1. The grid is cut to
    // one column and that cell is not rewritten.
    if (count < 1) {
        preview->SetColCount(1);
        return true;
    }
    const int n = static_cast<int>(count);
    preview->SetColCount(n);
    for (int i = 0; i < n; ++i) {
        // Each value is computed from the start, not from its neighbour, so rounding errors do not
        // add up along the axis.
        const double value = StrToFloat(ToCp1252(eMin->text())) + StrToFloat(ToCp1252(eStep->text())) * i;
        preview->SetCell(i, 0, FloatToStr(value));
    }
    preview->Invalidate();
    return true;
}

// Handles typing in a series field. A readable number refreshes the preview; text that is no
// number is replaced by a default, reported, and the preview is filled again.
void TFormTableProperties::SeriesChange(bool xAxis, QLineEdit *edit)
{
    if (IsPartial(edit->text()))
        return;
    const bool yStep = edit == EditYStep;
    double v = 0;
    bool ok = TryStrToFloat(ToCp1252(edit->text()), v) && std::isfinite(v);
    if (ok && (!yStep || v > 0)) {
        try {
            ok = FillPreview(xAxis);
            if (!ok)
                return; // too many values: the preview stays as it was
        } catch (const EConvertError &) {
            ok = false;
        }
    }
    if (ok)
        return;
    {
        // Without the blocker, setText would call this handler again before the message is shown.
        // Its scope ends right after the text is set.
        const QSignalBlocker block(edit);
        edit->setText(QString::fromLatin1(yStep ? "1" : "0"));
    }
    edit->selectAll();
    MessageBox(nullptr, yStep ? "Value should be a number greater than 0." : "Value should be a number.", "Error!",
               MB_OK);
    // The reset value refills the preview as a typed one would.
    try {
        // Another field of the series may still be incomplete; the preview then stays as it was,
        // without a second message.
        FillPreview(xAxis);
    } catch (const EConvertError &) {
    }
}

// Resizes a custom axis to the typed count. Existing values stay in place, a smaller count cuts
// off the end, and new cells continue upwards from the last value.
void TFormTableProperties::ElementCountChange(bool xAxis)
{
    QLineEdit *edit = xAxis ? EditXElementCount : EditYElementCount;
    if (IsPartial(edit->text()))
        return;
    TStringGrid *preview = xAxis ? StringGridXPreview : StringGridYPreview;
    // Puts an acceptable count in the field and reports the problem. As the signal is blocked, the
    // handler is then called by hand so that the grid follows the new count.
    auto refuse = [&](const char *reset, const std::string &message) {
        {
            const QSignalBlocker block(edit);
            edit->setText(QString::fromLatin1(reset));
        }
        edit->selectAll();
        MessageBox(nullptr, message, "Error!", MB_OK);
        ElementCountChange(xAxis);
    };
    int n = 0;
    if (!TryStrToInt(ToCp1252(edit->text()), n) || n <= 0) {
        refuse("1", "Value should be an integer greater than 0.");
        return;
    }
    if (n > kMaxElements) {
        refuse("192", "An axis holds at most " + std::to_string(kMaxElements) + " values.");
        return;
    }
    const int m = preview->GetColCount();
    // The values are copied out before the resize and written back after it, so they survive
    // whatever SetColCount does to the cells.
    std::vector<std::string> kept;
    for (int i = 0; i < m; ++i)
        kept.push_back(preview->GetCell(i, 0));
    preview->SetColCount(n);
    for (int i = 0; i < std::min(m, n); ++i)
        preview->SetCell(i, 0, kept[static_cast<size_t>(i)]);
    // A new column that already holds a number keeps it; otherwise it gets its left neighbour plus
    // 1. Growing 0, 500, 1000 to five columns adds 1001 and 1002, which keeps the added values
    // ascending.
    for (int i = m; i < n; ++i) {
        double v = 0;
        if (TryStrToFloat(preview->GetCell(i, 0), v))
            continue;
        double left = 0;
        // With no readable number on the left there is nothing to continue from, so the count goes
        // back to 1.
        if (i == 0 || !TryStrToFloat(preview->GetCell(i - 1, 0), left)) {
            refuse("1", "Value should be an integer greater than 0.");
            return;
        }
        preview->SetCell(i, 0, FloatToStr(left + 1));
    }
    preview->Invalidate();
}

// Accepts the dialog only when both grids pass. The first bad pair ends the check with a message
// and leaves the dialog open for correction.
void TFormTableProperties::ButtonOKClick()
{

    for (TStringGrid *grid : {StringGridXPreview, StringGridYPreview}) {
        // The cell editor is closed before the cells are read, so the check does not run with an
        // edit in progress.
        grid->SetEditorMode(false);
        for (int i = 0; i + 1 < grid->GetColCount(); ++i) {
            double a = 0, b = 0;
            try {
                a = StrToFloat(grid->GetCell(i, 0));
                b = StrToFloat(grid->GetCell(i + 1, 0));
            } catch (const EConvertError &e) {
                MessageBox(nullptr, e.what(), "Error", MB_OK | MB_ICONERROR);
                return;
            }
            // Equal neighbours are refused as well: 0, 500, 500 fails at the second cell, which is
            // then selected as the left one of the pair.
            if (b <= a) {
                grid->SetSelection({i, 0, i, 0});
                if (grid == StringGridXPreview) {
                    grid->setFocus();
                    grid->SetCell(i, 0, grid->GetCell(i, 0));
                }
                MessageBox(nullptr, "All axis values must be in assending order.", "Error!", MB_OK);
                return;
            }
        }
    }
    SetModalResult(mrOk);
}
