/*
 * Builds the Min, Max and range fields of a gauge dialog and keeps their values in ascending
 * order. Typing in a range field goes to the preview at once through a lenient conversion; leaving
 * a field runs a rule that converts strictly and moves neighbours that are out of order. The field
 * of the highest range in use is locked and repeats Max, and LastRangeEdit points to it.
 * MaxEditedLast remembers which limit was checked last, so that later checks move the other one.
 * Load needs a preview to read from, and the rows get their layout afterwards from the timer.
 */
#include "controls/gauges/dialogs/TRangeEditor.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "controls/gauges/TGDIplusKVMainGauge.h"
#include "controls/gauges/dialogs/DialogSupport.h"
#include "platform/forms/TColorBox.h"
#include "platform/vcl/SysUtils.h"

namespace {

// Range fields take digits, '.' and the editing keys; other characters are swallowed.
class RangeKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true swallows the key. Backspace, arrows and shortcuts such as Ctrl+C carry empty
    // or non-printing text and pass through.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            const QString text = key->text();
            if (!text.isEmpty() && text.at(0).isPrint()) {
                const QChar c = text.at(0);
                // isDigit also accepts digits of other scripts, so the code is held below 128 as
                // well.
                if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('.'))
                    return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The flag behind isLoaded is read at each check, so it has to outlive the editor. The preview
// comes from a function because it may not exist yet or may be replaced.
TRangeEditor::TRangeEditor(QWidget *owner, std::function<TGDIplusKVMainGauge *()> preview, const bool *isLoaded,
                           Options options)
    : QObject(owner), m_preview(std::move(preview)), m_isLoaded(isLoaded), m_options(options), m_owner(owner)
{
    LabelMin = new QLabel(options.colonCaptions ? QStringLiteral("Min:") : QStringLiteral("Min"), owner);
    LabelMax = new QLabel(options.colonCaptions ? QStringLiteral("Max:") : QStringLiteral("Max"), owner);
    EditMin = new QLineEdit(owner);
    EditMin->setObjectName(QStringLiteral("EditMin"));
    EditMax = new QLineEdit(owner);
    EditMax->setObjectName(QStringLiteral("EditMax"));
    OnFieldExit(EditMin, [this] { Guarded([this] { EditMinExit(); }); });
    OnFieldExit(EditMax, [this] { Guarded([this] { EditMaxExit(); }); });

    GroupBox2 = new QGroupBox(QStringLiteral("Range Info"), owner);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *group = new QVBoxLayout(GroupBox2);
    group->setContentsMargins(4, 4, 4, 4);
    group->setSpacing(3);
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Number of Ranges"), GroupBox2));
    ComboBoxRanges = new QComboBox(GroupBox2);
    ComboBoxRanges->setObjectName(QStringLiteral("ComboBoxRanges"));
    ComboBoxRanges->setEditable(true); // it also accepts typed text
    // Typed text must not become a new entry, since the number of ranges is worked out as the
    // index plus 2.
    ComboBoxRanges->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxRanges->addItems({QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    ComboBoxRanges->setFixedWidth(48);
    countRow->addWidget(ComboBoxRanges);
    countRow->addStretch(1);
    group->addLayout(countRow);
    // One filter serves all four fields and is owned by the editor.
    auto *keys = new RangeKeyFilter(this);
    for (int k = 0; k < 4; ++k) {
        auto *row = new QWidget(GroupBox2);
        row->setObjectName(QStringLiteral("RangePanel%1").arg(k + 1));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto *label = new QLabel(QStringLiteral("Range %1").arg(k + 1), row);
        label->setMinimumWidth(label->sizeHint().width());
        layout->addWidget(label);
        EditRange[k] = new QLineEdit(row);
        EditRange[k]->setObjectName(QStringLiteral("EditRange%1").arg(k + 1));
        EditRange[k]->installEventFilter(keys);
        EditRange[k]->setMinimumWidth(44);
        layout->addWidget(EditRange[k], 2);
        ColorRange[k] = new TColorBox(row);
        ColorRange[k]->setObjectName(QStringLiteral("ColorRange%1").arg(k + 1));
        ColorRange[k]->setMinimumWidth(86);
        layout->addWidget(ColorRange[k], 3);
        group->addWidget(row);
        RangePanel[k] = row;
        ColorRange[k]->OnChange = [this, k](TColorBox *box) {
            TGDIplusKVMainGauge *p = m_preview();
            // With the option off, the box's colour is passed on even when nothing is selected.
            if (!p || (m_options.ignoreUnselectedColor && !box->HasSelection()))
                return;
            const TColor c = box->Selected();
            switch (k) {
            case 0: p->SetColor1(c); break;
            case 1: p->SetColor2(c); break;
            case 2: p->SetColor3(c); break;
            default: p->SetColor4(c); break;
            }
        };
    }
    // Starts in the two-range layout, where Range 2 repeats Max and is locked. Range 4 stays
    // locked for good: LayoutRows never frees it, as it can only be the last range.
    RangePanel[2]->hide();
    RangePanel[3]->hide();
    EditRange[1]->setReadOnly(true);
    EditRange[1]->setEnabled(false);
    EditRange[3]->setReadOnly(true);
    EditRange[3]->setEnabled(false);

    // Only three boundaries go to the preview, since the fourth range ends at Max. LeadingFloat is
    // used because the text may be half typed. setText sends textChanged too, so values copied by
    // SetText also arrive here.
    for (int k = 0; k < 3; ++k) {
        connect(EditRange[k], &QLineEdit::textChanged, this, [this, k] {
            TGDIplusKVMainGauge *p = m_preview();
            if (!p)
                return;
            const double v = LeadingFloat(EditRange[k]);
            if (k == 0)
                p->SetFRange1(v);
            else if (k == 1)
                p->SetFRange2(v);
            else
                p->SetFRange3(v);
        });
    }
    OnFieldExit(EditRange[0], [this] { Guarded([this] { EditRange1Exit(); }); });
    OnFieldExit(EditRange[1], [this] { Guarded([this] { EditRange2Exit(); }); });
    OnFieldExit(EditRange[2], [this] { Guarded([this] { EditRange3Exit(); }); });
    // activated comes only from the user's choice, so Load can set the index without starting the
    // rules.
    connect(ComboBoxRanges, qOverload<int>(&QComboBox::activated), this,
            [this] { Guarded([this] { ComboBoxRangesChange(); }); });

    Timer3 = new QTimer(this);
    Timer3->setSingleShot(true);
    Timer3->setInterval(100);
    connect(Timer3, &QTimer::timeout, this, [this] { Timer3Timer(); });
}

// Runs a rule and returns false, after showing the error, when a field is not a number. What the
// rule changed before the exception stays changed.
bool TRangeEditor::Guarded(const std::function<void()> &rule)
{
    try {
        rule();
        return true;
    } catch (const EConvertError &e) {
        ShowConvertError(m_owner, e.what());
        return false;
    }
}

// Throws EConvertError on text that is not a number, so the handlers reach it through Guarded.
double TRangeEditor::Strict(const QLineEdit *edit) { return StrToFloat(FieldText(edit)); }

void TRangeEditor::SetText(QLineEdit *edit, const QLineEdit *from) { edit->setText(from->text()); }

// Without a preview this is 0, which turns off the tests for more than two or three ranges.
int TRangeEditor::Count() const
{
    const TGDIplusKVMainGauge *p = m_preview();
    return p ? p->GetNumRanges() : 0;
}

// Fills the fields but does not show or hide rows; that is left to Timer3Timer.
void TRangeEditor::Load()
{
    const TGDIplusKVMainGauge *p = m_preview();
    if (!p)
        return;
    SetFieldNumber(EditMin, p->GetMinimumValue());
    SetFieldNumber(EditMax, p->GetMaximumValue());
    SetFieldNumber(EditRange[0], p->GetRange1());
    SetFieldNumber(EditRange[1], p->GetRange2());
    SetFieldNumber(EditRange[2], p->GetRange3());
    ColorRange[0]->Select(p->GetColor1());
    ColorRange[1]->Select(p->GetColor2());
    ColorRange[2]->Select(p->GetColor3());
    ColorRange[3]->Select(p->GetColor4());
    const int n = p->GetNumRanges();
    // Three ranges select index 1. A count outside 2 to 4 selects nothing and leaves LastRangeEdit
    // as it was.
    ComboBoxRanges->setCurrentIndex(n >= 2 && n <= 4 ? n - 2 : -1);
    if (n >= 2 && n <= 4) {
        LastRangeEdit = EditRange[static_cast<size_t>(n - 1)];
        SetText(LastRangeEdit, EditMax);
    }
}

// Keeps Min far enough below Max for the number of ranges, then pulls stray boundaries back
// between them. maxSide says that Max was edited, so Min gives way; otherwise Max does.
void TRangeEditor::CheckRanges(bool maxSide)
{
    // The destructor records the side on each way out, the early returns and a conversion error
    // included.
    struct Finally {
        TRangeEditor *self;
        bool side;
        ~Finally() { self->MaxEditedLast = side; }
    } finally{this, maxSide};
    if (EditMax->text().isEmpty() || EditMin->text().isEmpty() || !*m_isLoaded)
        return;
    TGDIplusKVMainGauge *p = m_preview();
    if (!p)
        return;
    const int n = p->GetNumRanges();
    if (n < 2 || n > 4)
        return;
    // Half a unit for each boundary to fit in: 0.5 for two ranges, 1 for three and 1.5 for four.
    const double g = 0.5 * (n - 1);
    double mx = Strict(EditMax);
    double mn = Strict(EditMin);
    if (maxSide) {
        // With three ranges, Max 10 and Min 9.5, the test 9.5 >= 9 holds, so Min and Range 1
        // become 9.
        const bool tooClose = n == 2 ? mx <= mn : n == 3 ? mn >= mx - 1 : mn >= mx - 1.5;
        if (tooClose) {
            SetFieldNumber(EditMin, mx - g);
            p->SetMinValue(mx - g);
            SetText(EditRange[0], EditMin);
        }
    } else {
        // With four ranges, Min 10 and Max 11, the test 11 <= 11.5 holds, so Max and the locked
        // Range 4 become 11.5.
        const bool tooClose = n == 2 ? mx <= mn : n == 3 ? mx <= mn + 1 : mx <= mn + 1.5;
        if (tooClose) {
            SetFieldNumber(EditMax, mn + g);
            p->SetMaxValue(mn + g);
            SetText(EditRange[static_cast<size_t>(n - 1)], EditMax);
        }
    }
    // The limits are read again because the step above may have moved one. A stray Range 3 goes to
    // Min + 1 and a stray Range 2 to Min + 0.5: for limits 10 and 11.5 that is 11 and 10.5, both
    // still below Max.
    if (n == 4) {
        mn = Strict(EditMin);
        mx = Strict(EditMax);
        const double r3 = Strict(EditRange[2]);
        if (r3 <= mn || r3 >= mx)
            SetFieldNumber(EditRange[2], mn + 1);
    }
    if (n >= 3) {
        mn = Strict(EditMin);
        mx = Strict(EditMax);
        const double r2 = Strict(EditRange[1]);
        if (r2 <= mn || r2 >= mx)
            SetFieldNumber(EditRange[1], mn + 0.5);
    }
    mn = Strict(EditMin);
    mx = Strict(EditMax);
    const double r1 = Strict(EditRange[0]);
    // Unlike the boundaries above it, Range 1 may equal Min.
    if (r1 < mn || (n >= 3 && r1 >= mx))
        SetText(EditRange[0], EditMin);
}

// Range 1 may push Min down: with Min 10, entering 5 sets Min to 5 as well. It does not push Range
// 2 up: with Range 2 at 20, entering 30 gives 19.
void TRangeEditor::EditRange1Exit()
{
    if (EditRange[0]->text().isEmpty()) {
        if (m_options.emptyRange1TakesMin)
            SetText(EditRange[0], EditMin);
        else
            EditRange[0]->setText(QStringLiteral("1"));
    }
    if (Strict(EditRange[0]) < Strict(EditMin)) {
        SetText(EditMin, EditRange[0]);
        if (TGDIplusKVMainGauge *p = m_preview())
            p->SetMinValue(Strict(EditMin));
    }
    if (Strict(EditRange[1]) <= Strict(EditRange[0]))
        SetFieldNumber(EditRange[0], Strict(EditRange[1]) - 1);
}

// The edited field yields to the one above it and pushes the one below. With Range 3 at 20,
// entering 25 gives 19, and a Range 1 of 19.5 then drops to 18.
void TRangeEditor::EditRange2Exit()
{
    if (EditRange[1]->text().isEmpty())
        EditRange[1]->setText(QStringLiteral("2"));
    if (Count() > 2 && Strict(EditRange[2]) <= Strict(EditRange[1]))
        SetFieldNumber(EditRange[1], Strict(EditRange[2]) - 1);
    if (Strict(EditRange[1]) <= Strict(EditRange[0]))
        SetFieldNumber(EditRange[0], Strict(EditRange[1]) - 1);
}

// Works from the top down, so each step compares with a value already corrected. With Max 100,
// entering 120 gives 99; a Range 2 of 99.5 then becomes 98 and a Range 1 of 98 becomes 97.
void TRangeEditor::EditRange3Exit()
{
    if (EditRange[2]->text().isEmpty())
        EditRange[2]->setText(QStringLiteral("3"));
    if (Count() > 3 && Strict(EditMax) <= Strict(EditRange[2]))
        SetFieldNumber(EditRange[2], Strict(EditMax) - 1);
    if (Strict(EditRange[2]) <= Strict(EditRange[1]))
        SetFieldNumber(EditRange[1], Strict(EditRange[2]) - 1);
    if (Strict(EditRange[1]) <= Strict(EditRange[0]))
        SetFieldNumber(EditRange[0], Strict(EditRange[1]) - 1);
}

void TRangeEditor::EditMinExit()
{
    CheckRanges(false);
    if (TGDIplusKVMainGauge *p = m_preview())
        p->SetMinValue(LeadingFloat(EditMin));
}

// CheckRanges may have lowered Min, so both limits are sent. The locked last field is refreshed at
// the end, once Max is settled.
void TRangeEditor::EditMaxExit()
{
    CheckRanges(true);
    if (TGDIplusKVMainGauge *p = m_preview()) {
        p->SetMaxValue(LeadingFloat(EditMax));
        p->SetMinValue(LeadingFloat(EditMin));
    }
    if (LastRangeEdit)
        SetText(LastRangeEdit, EditMax);
}

// count must be 2 to 4, as it also picks the locked field: for 3, Range 3 is shown, locked and
// filled with Max, while Range 2 is open for editing. Row 1 is not touched here.
void TRangeEditor::LayoutRows(int count)
{
    RangePanel[1]->setVisible(true);
    RangePanel[2]->setVisible(count >= 3);
    RangePanel[3]->setVisible(count >= 4);
    EditRange[1]->setReadOnly(count == 2);
    EditRange[1]->setEnabled(count != 2);
    EditRange[2]->setReadOnly(count == 3);
    EditRange[2]->setEnabled(count != 3);
    LastRangeEdit = EditRange[static_cast<size_t>(count - 1)];
    SetText(LastRangeEdit, EditMax);
}

void TRangeEditor::ComboBoxRangesChange()
{
    const int index = ComboBoxRanges->currentIndex();
    if (index < 0 || index > 2)
        return;
    TGDIplusKVMainGauge *p = m_preview();
    if (!p)
        return;
    const int n = index + 2;
    // The count goes to the preview first, because CheckRanges and the exit rules ask the preview
    // for it.
    p->SetNumRanges(n);
    LayoutRows(n);
    CheckRanges(MaxEditedLast);
    // Runs the rule of the highest boundary that can still be edited, the one just below the
    // locked field; from there it works down to Range 1.
    if (n == 2)
        EditRange1Exit();
    else if (n == 3)
        EditRange2Exit();
    else
        EditRange3Exit();
}

// Lays the rows out afresh from the selected count, starting with all of them hidden.
void TRangeEditor::Timer3Timer()
{
    for (QWidget *row : RangePanel)
        row->hide();
    RangePanel[0]->show();
    const int index = ComboBoxRanges->currentIndex();
    // No selection and index 0 both give two rows; index 2 gives four.
    LayoutRows(index <= 0 ? 2 : std::min(index, 2) + 2);
    ComboBoxRanges->hide();
    ComboBoxRanges->show();
    Timer3->stop();
}

// Repeats the check for the limit checked last. False means a field could not be converted, and
// the caller must keep the dialog open.
bool TRangeEditor::CheckOnOk()
{
    if (!Guarded([this] { CheckRanges(MaxEditedLast); }))
        return false;
    // The gauges reset a boundary that a field set out of order on the way
    // (a new Range 2 below the old Range 1 becomes Min); the fields are in
    // order now, so giving them again from the lowest makes the preview, and
    // the gauge after OK, hold what the user sees.
    if (TGDIplusKVMainGauge *p = m_preview()) {
        p->SetFRange1(LeadingFloat(EditRange[0]));
        p->SetFRange2(LeadingFloat(EditRange[1]));
        p->SetFRange3(LeadingFloat(EditRange[2]));
    }
    return true;
}
