/*
 * Builds and drives a calibration dialog with a throttle, a speed and a gear page around Model,
 * which parses the texts and holds the values. Typed text goes through an edit's textChanged
 * handler into a Model setter; if it is taken, the matching bar is redrawn, otherwise Refuse shows
 * a box. Buttons work the other way: the Model computes, and the result is written to the edits.
 * FormShow fills the controls from the Model, so the Model has to be filled before it. A timer
 * feeds live readings into the Model and onto the bars. OK and Cancel only set the modal result.
 */
#include "fuelmodule/ui/TFormCalibTP.h"

#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "controls/gauges/TKVGradProgressBar.h"
#include "core/ICore.h"
#include "core/Language.h"
#include "fuelmodule/ui/FuelFormSupport.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/ControlEvents.h"

using namespace kr5calib;

namespace {

// Shared by the edits and the three throttle buttons, so that each button has the width of the
// edit in its column.
constexpr int kEditWidth = 72;
// The selector names PagePanel, so the colour stays on the panel itself and is not inherited by
// the labels, edits and buttons inside it. The object name set in MakePanel must match.
const char *const kPageStyle = "QWidget#PagePanel { background: #D4D0C8; }";

// Positions in m_texts. The constructor fills each with its built-in text, Translate replaces it
// and Refuse picks from it, so a new entry needs all three.
enum TextIndex { kTextVolts, kTextNumber, kTextError, kTextZeroTicks, kTextTargetSpeed };

// The text is set while the edit is created, before a caller can connect textChanged, so initial
// texts such as "50" or "0.0" do not reach the Model through the handlers.
QLineEdit *MakeEdit(QWidget *parent, const char *name, const char *text, bool readOnly = false)
{
    auto *edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFixedWidth(kEditWidth);
    edit->setAlignment(Qt::AlignRight);
    if (readOnly) {
        edit->setReadOnly(true);
        // Disabling also keeps the focus and the tab order away from a display-only edit. The
        // style sheet then sets the text colour, because a disabled edit would otherwise be drawn
        // greyed and be hard to read.
        edit->setEnabled(false);
        edit->setStyleSheet(QStringLiteral("QLineEdit { background: #C0C0C0; color: black; }"));
    }
    return edit;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

TKVGradProgressBar *MakeBar(QWidget *parent, const QString &name)
{
    auto *bar = new TKVGradProgressBar(parent);
    bar->setObjectName(name);
    bar->SetColorFace(15987699);
    bar->SetColorGrad(4934475);
    bar->SetColorDark(clGray);
    bar->SetColorLight(clBlack);
    bar->SetColorBorder(clBlack);
    bar->SetColorRange(185);
    // The colours and switches set here are common to all bars. Maximum, range and current value
    // differ from page to page and are set by the caller.
    bar->SetDrawBorder(false);
    return bar;
}

// A page filled by the light grey panel that holds its controls.
QWidget *MakePanel(QWidget *page)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *panel = new QWidget(page);
    panel->setObjectName(QStringLiteral("PagePanel"));
    // Makes Qt paint the style sheet's background for this widget; the page behind it has no
    // margins, so the panel covers it completely.
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(QString::fromLatin1(kPageStyle));
    outer->addWidget(panel);
    return panel;
}

// Gives the text as UTF-8, the form in which the Model's text setters receive it.
std::string Std(const QLineEdit *edit) { return edit->text().toStdString(); }

} // namespace

// The order matters: the built-in texts and all three pages must exist before Translate, which
// reads the present wording of every label, button and tab as its fallback.
TFormCalibTP::TFormCalibTP(uint8_t deviceType, QWidget *owner) : TForm(owner), Model(deviceType)
{
    setObjectName(QStringLiteral("FormCalibTP"));
    SetDialogBorder();
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_core = GetCore();
    m_texts[kTextVolts] = kBadVoltsText;
    m_texts[kTextNumber] = kBadNumberText;
    m_texts[kTextError] = kErrorCaption;
    m_texts[kTextZeroTicks] = kZeroTicksText;
    m_texts[kTextTargetSpeed] = kBadTargetSpeedText;

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(8);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    rows->addWidget(PageControl1, 1);

    // The pages are created without a parent; addTab hands them to the tab widget. They are added
    // in the order throttle, speed, gear, and Translate relies on these positions 0, 1 and 2.
    TabSheetThrottleCalib = new QWidget;
    TabSheetThrottleCalib->setObjectName(QStringLiteral("TabSheetThrottleCalib"));
    TabSheetSpeedCalib = new QWidget;
    TabSheetSpeedCalib->setObjectName(QStringLiteral("TabSheetSpeedCalib"));
    TabSheetGearCalib = new QWidget;
    TabSheetGearCalib->setObjectName(QStringLiteral("TabSheetGearCalib"));
    PageControl1->addTab(TabSheetThrottleCalib, QStringLiteral("Throttle Calibration"));
    PageControl1->addTab(TabSheetSpeedCalib, QStringLiteral("Speed Calibration"));
    PageControl1->addTab(TabSheetGearCalib, QStringLiteral("Gear Calibration"));
    BuildThrottlePage();
    BuildSpeedPage();
    BuildGearPage();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonOK = MakeButton(this, "ButtonOK", QStringLiteral("OK"));
    ButtonCancel = MakeButton(this, "ButtonCancel", QStringLiteral("Cancel"));
    ButtonOK->setDefault(true);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    rows->addLayout(buttons);
    // Neither handler touches the Model, so values entered before Cancel remain in it. The caller
    // has to go by the modal result before using them.
    connect(ButtonOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });

    SetCaption(QStringLiteral("Device Calibration"));
    Translate();

    // Ticks every 100 ms. They are delivered by the event loop, so none can run inside the
    // constructor, and the owner can still set ReadLive after it.
    Timer1.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1.start();

    PageControl1->setCurrentWidget(TabSheetThrottleCalib);
    resize(430, 300);
    CentreOnScreen(*this);
}

TFormCalibTP::~TFormCalibTP() = default;

// Lays out the throttle page and connects it. The edits work in volts while the bar works in the
// Model's counts, so values pass through the Model's conversion in both directions.
void TFormCalibTP::BuildThrottlePage()
{
    QWidget *panel = MakePanel(TabSheetThrottleCalib);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    const char *names[] = {"Closed (V)", "Current (V)", "Open (V)"};
    for (int i = 0; i < 3; ++i) {
        m_throttleLabels[size_t(i)] = new QLabel(QString::fromLatin1(names[i]), panel);
        grid->addWidget(m_throttleLabels[size_t(i)], 0, i, Qt::AlignHCenter | Qt::AlignBottom);
    }
    EditMinTP = MakeEdit(panel, "EditMinTP", "0");
    EditCurrentTP = MakeEdit(panel, "EditCurrentTP", "0", true);
    EditMaxTP = MakeEdit(panel, "EditMaxTP", "0");
    grid->addWidget(EditMinTP, 1, 0, Qt::AlignHCenter);
    grid->addWidget(EditCurrentTP, 1, 1, Qt::AlignHCenter);
    grid->addWidget(EditMaxTP, 1, 2, Qt::AlignHCenter);

    KVGradProgressBar1 = MakeBar(panel, QStringLiteral("KVGradProgressBar1"));
    // The maximum of 1024 stays for the life of the bar. The range 150 to 900 and the value 512
    // only fill it until FormShow puts the Model's counts there.
    KVGradProgressBar1->SetValueMax(1024);
    KVGradProgressBar1->SetRangeStart(150);
    KVGradProgressBar1->SetRangeStop(900);
    KVGradProgressBar1->SetValueCurrent(512);
    KVGradProgressBar1->SetShowTicks(false);
    KVGradProgressBar1->setMinimumHeight(36);
    grid->addWidget(KVGradProgressBar1, 2, 0, 1, 3);

    ButtonApplyMinTP = MakeButton(panel, "ButtonApplyMinTP", QStringLiteral("<"));
    ButtonReset = MakeButton(panel, "ButtonReset", QStringLiteral("Reset"));
    ButtonApplyMaxTP = MakeButton(panel, "ButtonApplyMaxTP", QStringLiteral(">"));
    ButtonApplyMinTP->setFixedWidth(kEditWidth);
    ButtonApplyMaxTP->setFixedWidth(kEditWidth);
    ButtonReset->setFixedWidth(kEditWidth);
    grid->addWidget(ButtonApplyMinTP, 3, 0, Qt::AlignHCenter);
    grid->addWidget(ButtonReset, 3, 1, Qt::AlignHCenter);
    grid->addWidget(ButtonApplyMaxTP, 3, 2, Qt::AlignHCenter);
    grid->setRowStretch(4, 1);

    // Only the two editable throttle fields are watched; eventFilter uses their key presses to set
    // the Model's hold time.
    EditMinTP->installEventFilter(this);
    EditMaxTP->installEventFilter(this);
    connect(EditMinTP, &QLineEdit::textChanged, this, [this] {
        const Refusal refusal = Model.SetClosedText(Std(EditMinTP));
        // A refused text leaves the bar's range as it was, and the edit keeps what was typed, so
        // the user can correct it.
        if (refusal != kTaken)
            return Refuse(EditMinTP, refusal);
        ShowThrottleRange();
    });
    connect(EditMaxTP, &QLineEdit::textChanged, this, [this] {
        const Refusal refusal = Model.SetOpenText(Std(EditMaxTP));
        if (refusal != kTaken)
            return Refuse(EditMaxTP, refusal);
        ShowThrottleRange();
    });
    connect(ButtonApplyMinTP, &QPushButton::clicked, this, [this] {
        // The Model takes the new closed count first, then bar and edit are drawn from it. Writing
        // the edit sends its text back through SetClosedText, so the volts text must be one that
        // the setter accepts. The button for the open end works the same way.
        Model.TakeClosed();
        ShowThrottleRange();
        SetEditText(EditMinTP, QString::fromStdString(Model.VoltsText(Model.ClosedCount)));
    });
    connect(ButtonApplyMaxTP, &QPushButton::clicked, this, [this] {
        Model.TakeOpen();
        ShowThrottleRange();
        SetEditText(EditMaxTP, QString::fromStdString(Model.VoltsText(Model.OpenCount)));
    });
    // Nothing is redrawn here. The next tick of Timer1Timer that is not paused puts the Model's
    // range on the bar.
    connect(ButtonReset, &QPushButton::clicked, this, [this] { Model.Reset(); });
}

// Lays out the speed page, where the scalar can be changed from three sides: typed, calculated or
// moved on the bar. Edit and bar each update the other, so each direction needs its own guard
// against coming back.
void TFormCalibTP::BuildSpeedPage()
{
    QWidget *panel = MakePanel(TabSheetSpeedCalib);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    const char *names[] = {"Target Speed", "Current Speed", "Ticks", "Scalar"};
    for (int i = 0; i < 4; ++i) {
        m_speedLabels[size_t(i)] = new QLabel(QString::fromLatin1(names[i]), panel);
        grid->addWidget(m_speedLabels[size_t(i)], 0, i, Qt::AlignHCenter | Qt::AlignBottom);
    }
    EditTargetSpeed = MakeEdit(panel, "EditTargetSpeed", "50");
    EditCurrentSpeed = MakeEdit(panel, "EditCurrentSpeed", "0", true);
    EditSpeedTicks = MakeEdit(panel, "EditSpeedTicks", "0", true);
    EditSpeedScalar = MakeEdit(panel, "EditSpeedScalar", "0.0");
    grid->addWidget(EditTargetSpeed, 1, 0, Qt::AlignHCenter);
    grid->addWidget(EditCurrentSpeed, 1, 1, Qt::AlignHCenter);
    grid->addWidget(EditSpeedTicks, 1, 2, Qt::AlignHCenter);
    grid->addWidget(EditSpeedScalar, 1, 3, Qt::AlignHCenter);

    KVGradProgressBarSpeedScalar = MakeBar(panel, QStringLiteral("KVGradProgressBarSpeedScalar"));
    KVGradProgressBarSpeedScalar->SetValueMax(150000);
    KVGradProgressBarSpeedScalar->StepSize = 1;
    KVGradProgressBarSpeedScalar->SetTickFreq(2500);
    KVGradProgressBarSpeedScalar->SetShowBar(false);
    KVGradProgressBarSpeedScalar->SetValueCurrent(0);
    KVGradProgressBarSpeedScalar->setMinimumHeight(36);
    grid->addWidget(KVGradProgressBarSpeedScalar, 2, 0, 1, 4);

    ButtonCalcSpeedScalar = MakeButton(panel, "ButtonCalcSpeedScalar", QStringLiteral("Calc Scalar"));
    grid->addWidget(ButtonCalcSpeedScalar, 3, 3, Qt::AlignHCenter);
    grid->setRowStretch(4, 1);

    connect(EditTargetSpeed, &QLineEdit::textChanged, this, [this] {
        const Refusal refusal = Model.SetTargetSpeedText(Std(EditTargetSpeed));
        if (refusal != kTaken)
            Refuse(EditTargetSpeed, refusal);
    });
    connect(ButtonCalcSpeedScalar, &QPushButton::clicked, this, [this] {
        const Refusal refusal = Model.CalcSpeedScalar();
        // No edit is at fault here, so none is selected. The handler goes on after the box, and
        // the scalar edit then shows whatever the Model holds.
        if (refusal != kTaken)
            Refuse(nullptr, refusal);
        ShowScalar();
    });
    connect(EditSpeedScalar, &QLineEdit::textChanged, this, [this] {
        const Refusal refusal = Model.SetSpeedScalarText(Std(EditSpeedScalar));
        if (refusal != kTaken)
            return Refuse(EditSpeedScalar, refusal);
        // Marks the bar's change as coming from the edit, so OnChange ignores it. The bar ends at
        // 150000: with a scalar of 200000 it shows 150000, and without the flag OnChange would
        // write that 150000 back over the Model's 200000.
        m_settingScalarBar = true;
        KVGradProgressBarSpeedScalar->SetValueCurrent(static_cast<int>(std::min<uint32_t>(Model.SpeedScalar, 150000)));
        m_settingScalarBar = false;
    });
    KVGradProgressBarSpeedScalar->OnChange = [this](QObject *) {
        if (m_settingScalarBar)
            return;
        // Clamped before the cast, because a negative value would turn into a huge unsigned one:
        // -1 would become 4294967295.
        Model.SetSpeedScalar(static_cast<uint32_t>(std::max(0, KVGradProgressBarSpeedScalar->GetValueCurrent())));
        // Blocks textChanged while the edit is rewritten, so the number is not parsed again and
        // the bar is not set from within its own change event. The blocker ends with the handler.
        const QSignalBlocker quiet(EditSpeedScalar);
        EditSpeedScalar->setText(QString::number(Model.SpeedScalar));
    };
}

// Builds one row per gear: low bound, bar, high bound and button. Arrays count from 0 and the
// Model counts gears from 1, so both i and gear are captured by value in the handlers; a reference
// would outlive the loop.
void TFormCalibTP::BuildGearPage()
{
    QWidget *panel = MakePanel(TabSheetGearCalib);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    for (int i = 0; i < kGears; ++i) {
        const int gear = i + 1;
        auto *bar = MakeBar(panel, QStringLiteral("KVGradProgressBarGear%1").arg(gear));
        // The range 50 to 150 and the value 100 are starting values; UpdateGearRanges replaces the
        // range and Timer1Timer the value.
        bar->SetValueMax(200);
        bar->SetRangeStart(50);
        bar->SetRangeStop(150);
        bar->SetValueCurrent(100);
        bar->SetShowCarret(false);
        bar->SetShowTicks(false);
        bar->setMinimumSize(110, 20);
        KVGradProgressBarGear[size_t(i)] = bar;
        EditGearLow[size_t(i)] = MakeEdit(panel, "", "0.0");
        EditGearLow[size_t(i)]->setObjectName(QStringLiteral("EditGearLow%1").arg(gear));
        EditGearHigh[size_t(i)] = MakeEdit(panel, "", "0.0");
        EditGearHigh[size_t(i)]->setObjectName(QStringLiteral("EditGearHigh%1").arg(gear));
        ButtonGearCalc[size_t(i)] = MakeButton(panel, "", QStringLiteral("Calc Gear %1").arg(gear));
        ButtonGearCalc[size_t(i)]->setObjectName(QStringLiteral("ButtonGearCalc%1").arg(gear));
        grid->addWidget(EditGearLow[size_t(i)], i, 0);
        grid->addWidget(bar, i, 1);
        grid->addWidget(EditGearHigh[size_t(i)], i, 2);
        grid->addWidget(ButtonGearCalc[size_t(i)], i, 3);

        connect(ButtonGearCalc[size_t(i)], &QPushButton::clicked, this, [this, gear] {
            Model.CalcGear(gear);
            ShowGears();
        });
        connect(EditGearLow[size_t(i)], &QLineEdit::textChanged, this, [this, i, gear] {
            const Refusal refusal = Model.SetGearLowText(gear, Std(EditGearLow[size_t(i)]));
            if (refusal != kTaken)
                return Refuse(EditGearLow[size_t(i)], refusal);
            UpdateGearRanges();
        });
        connect(EditGearHigh[size_t(i)], &QLineEdit::textChanged, this, [this, i, gear] {
            const Refusal refusal = Model.SetGearHighText(gear, Std(EditGearHigh[size_t(i)]));
            if (refusal != kTaken)
                return Refuse(EditGearHigh[size_t(i)], refusal);
            UpdateGearRanges();
        });
    }
    grid->setColumnStretch(1, 1);
    // The row below the last gear takes the spare height, so the gear rows stay together at the
    // top.
    grid->setRowStretch(kGears, 1);
}

// Puts the language's texts on the controls, passing each present text as the fallback. Tabs are
// addressed by position, so this has to run while all three are in place, before
// HideSpeedAndGearPages.
void TFormCalibTP::Translate()
{
    TranslateUnderCore(m_core, "TFormCalibTP::TFormCalibTP", [this](Language &language) {
        auto text = [&](uint32_t id, const QString &fallback) {
            return FromCp1252(language.GetString(id, ToCp1252(fallback)));
        };
        SetCaption(text(180, Caption()));
        ButtonOK->setText(text(1, ButtonOK->text()));
        ButtonCancel->setText(text(2, ButtonCancel->text()));
        PageControl1->setTabText(0, text(181, PageControl1->tabText(0)));
        // The ids do not follow the columns: 182 to 184 run from open back to closed, and further
        // down 189 is the scalar label and 190 the ticks label.
        m_throttleLabels[2]->setText(text(182, m_throttleLabels[2]->text()));
        m_throttleLabels[1]->setText(text(183, m_throttleLabels[1]->text()));
        m_throttleLabels[0]->setText(text(184, m_throttleLabels[0]->text()));
        ButtonReset->setText(text(185, ButtonReset->text()));
        PageControl1->setTabText(1, text(186, PageControl1->tabText(1)));
        m_speedLabels[0]->setText(text(187, m_speedLabels[0]->text()));
        m_speedLabels[1]->setText(text(188, m_speedLabels[1]->text()));
        m_speedLabels[3]->setText(text(189, m_speedLabels[3]->text()));
        m_speedLabels[2]->setText(text(190, m_speedLabels[2]->text()));
        ButtonCalcSpeedScalar->setText(text(191, ButtonCalcSpeedScalar->text()));
        PageControl1->setTabText(2, text(192, PageControl1->tabText(2)));
        for (int i = 0; i < kGears; ++i)
            ButtonGearCalc[size_t(i)]->setText(text(193 + uint32_t(i), ButtonGearCalc[size_t(i)]->text()));
        // These texts are kept as the strings GetString returns, without conversion to QString,
        // because Refuse passes them to MessageBox in that form.
        m_texts[kTextVolts] = language.GetString(199, m_texts[kTextVolts]);
        m_texts[kTextNumber] = language.GetString(200, m_texts[kTextNumber]);
        m_texts[kTextError] = language.GetString(4, m_texts[kTextError]);
        m_texts[kTextZeroTicks] = language.GetString(201, m_texts[kTextZeroTicks]);
        m_texts[kTextTargetSpeed] = language.GetString(202, m_texts[kTextTargetSpeed]);
    });
}

// Leaves only the throttle page visible. Each index is looked up when its tab is removed, so the
// removal of one tab cannot shift the other's.
void TFormCalibTP::HideSpeedAndGearPages()
{
    PageControl1->removeTab(PageControl1->indexOf(TabSheetGearCalib));
    PageControl1->removeTab(PageControl1->indexOf(TabSheetSpeedCalib));
    // removeTab does not delete a page. The form takes both over, because FormShow and Timer1Timer
    // may still write to their controls; the explicit hide keeps them from appearing with the
    // form.
    TabSheetSpeedCalib->setParent(this);
    TabSheetGearCalib->setParent(this);
    TabSheetSpeedCalib->hide();
    TabSheetGearCalib->hide();
    PageControl1->setCurrentWidget(TabSheetThrottleCalib);
}

// Reports a refused input. The text is selected first, so that after the box the next key replaces
// it; edit is null when the refusal belongs to no single field.
void TFormCalibTP::Refuse(QLineEdit *edit, Refusal refusal)
{
    if (edit)
        edit->selectAll();
    // The number message is the default for every refusal without a case of its own. kTaken would
    // get it too, so callers must test for that first.
    const std::string *text = &m_texts[kTextNumber];
    switch (refusal) {
    case kBadVolts: text = &m_texts[kTextVolts]; break;
    case kZeroTicks: text = &m_texts[kTextZeroTicks]; break;
    case kBadTargetSpeed: text = &m_texts[kTextTargetSpeed]; break;
    default: break;
    }
    MessageBox(nullptr, *text, m_texts[kTextError], MB_OK | MB_ICONERROR);
}

// Both ends are counts on the bar's scale of 1024, not volts, and go to the bar without
// conversion.
void TFormCalibTP::ShowThrottleRange()
{
    KVGradProgressBar1->SetRangeStart(Model.ClosedCount);
    KVGradProgressBar1->SetRangeStop(Model.OpenCount);
}

void TFormCalibTP::ShowScalar()
{
    // The edit's change event puts the scalar on the bar.
    SetEditText(EditSpeedScalar, QString::number(Model.SpeedScalar));
}

void TFormCalibTP::ShowGears()
{
    // Each edit's change event reads its bound back; the bounds are taken
    // first, so that a rewrite of one edit cannot overtake another's.
    std::array<uint32_t, kGears> low{}, high{};
    // Writing the low edit of gear 1 runs its handler, which calls SetGearLowText and so changes
    // the Model in the middle of the second loop. The copies keep the remaining edits independent
    // of that.
    for (int i = 0; i < kGears; ++i) {
        low[size_t(i)] = Model.GearLow(i + 1);
        high[size_t(i)] = Model.GearHigh(i + 1);
    }
    for (int i = 0; i < kGears; ++i) {
        SetEditText(EditGearLow[size_t(i)], QString::fromStdString(Calibration::BoundText(low[size_t(i)])));
        SetEditText(EditGearHigh[size_t(i)], QString::fromStdString(Calibration::BoundText(high[size_t(i)])));
    }
    // Brings all bars in line once more, including those of edits whose text stayed the same, for
    // which QLineEdit itself emits no textChanged.
    UpdateGearRanges();
}

// Converts the Model's scaled bounds to the whole units of the bars. The divisor is ten to the
// power of GearDecimals, and the division drops the rest: with two decimals a bound of 10550 is
// divided by 100 and drawn at 105. With no decimals the divisor stays 1; more than nine would
// overflow the int.
void TFormCalibTP::UpdateGearRanges()
{
    int divisor = 1;
    for (int i = 0; i < Model.GearDecimals; ++i)
        divisor *= 10;
    for (int i = 0; i < kGears; ++i) {
        KVGradProgressBarGear[size_t(i)]->SetRangeStart(static_cast<int>(Model.GearLow(i + 1) / uint32_t(divisor)));
        KVGradProgressBarGear[size_t(i)]->SetRangeStop(static_cast<int>(Model.GearHigh(i + 1) / uint32_t(divisor)));
    }
}

// Copies the Model to the controls. Writing an edit can send its text back into the Model, so both
// throttle counts are taken before the first edit is written.
void TFormCalibTP::FormShow()
{
    KVGradProgressBar1->SetValueCurrent(Model.CurrentCount);
    ShowThrottleRange();
    const int closed = Model.ClosedCount;
    const int open = Model.OpenCount;
    SetEditText(EditCurrentTP, QString::fromStdString(Model.VoltsText(Model.CurrentCount)));
    SetEditText(EditMinTP, QString::fromStdString(Model.VoltsText(closed)));
    SetEditText(EditMaxTP, QString::fromStdString(Model.VoltsText(open)));
    // Speed and gears are filled only for a tuning module with both records present; if one is
    // missing, both pages keep the texts they were built with. The recorded scalar must enter the
    // Model first, since ShowScalar reads it from there.
    if (Model.IsTuningModule() && Model.HaveSpeedRecord && Model.HaveGearRecord) {
        Model.SetSpeedScalar(Model.RecordSpeedScalar());
        ShowScalar();
        ShowGears();
    }
}

// Notes typing in the two throttle edits. A filter runs before the edit handles the key, so the
// hold time is set before the text changes; the event is then passed on and the key still arrives.
bool TFormCalibTP::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == EditMinTP || watched == EditMaxTP))
        Model.HoldTime = 3000;
    return TForm::eventFilter(watched, event);
}

// Takes one live reading and shows it. The editable throttle fields are left alone, so a tick does
// not overwrite what the user is typing.
void TFormCalibTP::Timer1Timer()
{
    // Paused is told whether a reader is set, and ReadLive is called below without another test.
    // Paused therefore has to return true when there is no reader.
    if (Model.Paused(static_cast<bool>(ReadLive)))
        return;
    Model.Follow(ReadLive());
    KVGradProgressBar1->SetValueCurrent(Model.CurrentCount);
    EditCurrentTP->setText(QString::fromStdString(Model.VoltsText(Model.CurrentCount)));
    ShowThrottleRange();
    if (!Model.IsTuningModule())
        return;
    // A negative speed or tick count is not shown, and the field keeps its last value; zero is a
    // valid reading. The gear value below is handled likewise, but has to be at least 1.
    if (Model.CurrentSpeed >= 0)
        EditCurrentSpeed->setText(QString::number(Model.CurrentSpeed));
    if (Model.SpeedTicks >= 0)
        EditSpeedTicks->setText(QString::number(Model.SpeedTicks));
    if (Model.GearValue >= 1) {
        // The same live value goes to every gear's bar, so the user can see which gear's range it
        // falls into.
        for (auto *bar : KVGradProgressBarGear)
            bar->SetValueCurrent(Model.GearValue);
    }
}
