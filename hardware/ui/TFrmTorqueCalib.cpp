/*
 * Drives a five-state wizard whose centre is EnterState. Next and Previous call it with the
 * neighbouring state, and it shows that state's group box and sets the buttons. States 2 and 5 do
 * their hardware work inside that same call, through RunZeroing and RunSpan, and move on or fall
 * back by calling EnterState again. FindDrum supplies the drum and the torque-cell channels both
 * to the TorqueCalibration procedure and to the timer that feeds the gauge. While a step runs,
 * m_busy turns away clicks, closing and device arrivals, so the drum and cells stay the same until
 * it ends.
 */
#include "hardware/ui/TFrmTorqueCalib.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/GenericSample.h"
#include "core/ICore.h"
#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "core/UnitsManager.h"
#include "hardware/DeviceDrum.h"
#include "hardware/HardwareManager.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"

namespace {

// The gauge's scale before any reading has come in; Timer1Timer stretches it from here.
constexpr double kDesignMaximum = 8.0;
constexpr uint16_t kCellTypeId = 20;
// The search in FindDrum goes through these in order, so with both cells present index 0 is
// parameter 11 and index 1 is parameter 12. TorqueCalibration::ValueName builds its value names
// from the same two numbers.
constexpr uint32_t kCell1Param = 11;
constexpr uint32_t kCell2Param = 12;

struct StepText {
    const char *title;
    std::vector<const char *> lines;
};

// Entry i belongs to state i + 1 and to Steps[i], so the order here is the order of the wizard.
// The constructor adds the progress bar, the mass field and the cell list by index (1, 2 and 3);
// moving an entry means moving those too.
const StepText kSteps[5] = {
    {"Zero Calibration",
     {"Remove the calibration arm and mass if installed.", "The brake must be off.",
      "All drums should be stopped, but free to rotate."}},
    {"Calibrating...",
     {"The hardware is now zeroing all torque cells.  If the unit does not calibrate, recheck the setup and retry.  "
      "This process should only take a few moments."}},
    {"Calibration Mass",
     {"This step is optional.  It is only required periodically.  If you do not wish to perform this step press "
      "Finish.",
      "Enter the number stamped on the calibration arm extention. (NOTE: If you don't have enough room to install the "
      "extension, use the number stamped on the main bar)  If the number shown below matches the calibration arm, then "
      "press next to continue."}},
    {"Span Calibration",
     {"Please install the calibration arm and place the mass on the peg.  Press next to finish the calibration "
      "procedure."}},
    {"Calibration Complete",
     {"Press previous to calibrate a different torque cell.  Otherwise, remove the calibration arm and mass.  You are "
      "now ready to use your dyno."}},
};

QLabel *Text(QWidget *parent, const char *text)
{
    auto *label = new QLabel(QString::fromLatin1(text), parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

// Builds all five boxes at once and shows only the first; later steps just switch visibility. The
// drum search comes near the end because EnterState(1) asks whether a drum is ready to decide if
// Next is on.
TFrmTorqueCalib::TFrmTorqueCalib(QWidget *owner) : TKVForm(owner)
{
    setObjectName(QStringLiteral("FrmTorqueCalib"));
    SetCaption(QStringLiteral("Torque Cell Calibration"));
    SetFormStyle(TFormStyle::fsStayOnTop);
    setWindowFlag(Qt::Tool, true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_core = GetCore();
    Core = dynamic_cast<HXR_Core *>(m_core);

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 8, 8, 8);
    rows->setSpacing(8);
    auto *top = new QHBoxLayout();
    top->setSpacing(8);
    rows->addLayout(top, 1);

    TorqueGauge = new TGDIplusKVGauge(this);
    TorqueGauge->setObjectName(QStringLiteral("TorqueGauge"));
    TorqueGauge->SetMaxValue(kDesignMaximum);
    TorqueGauge->setFixedSize(210, 210);
    top->addWidget(TorqueGauge, 0, Qt::AlignTop);

    auto *steps = new QVBoxLayout();
    top->addLayout(steps, 1);
    for (size_t i = 0; i < Steps.size(); ++i) {
        auto *box = new QGroupBox(QString::fromLatin1(kSteps[i].title), this);
        box->setObjectName(QStringLiteral("GroupBoxStep%1").arg(i + 1));
        auto *lines = new QVBoxLayout(box);
        lines->setSpacing(8);
        for (const char *line : kSteps[i].lines)
            lines->addWidget(Text(box, line));
        // These controls sit below the step's text, and each exists in one box only: progress in
        // step 2, mass in step 3, cell choice in step 4.
        if (i == 1) {
            ZeroProgress = new QProgressBar(box);
            ZeroProgress->setObjectName(QStringLiteral("ZeroProgress"));
            ZeroProgress->setTextVisible(false);
            lines->addWidget(ZeroProgress);
        } else if (i == 2) {
            EditTorque = new QLineEdit(box);
            EditTorque->setObjectName(QStringLiteral("EditTorque"));
            EditTorque->setMaximumWidth(120);
            lines->addWidget(EditTorque);
        } else if (i == 3) {
            auto *choice = new QHBoxLayout();
            choice->addWidget(new QLabel(QStringLiteral("Select Torque Cell:"), box));
            TorqueComboBox = new QComboBox(box);
            TorqueComboBox->setObjectName(QStringLiteral("TorqueComboBox"));
            TorqueComboBox->setMinimumWidth(60);
            choice->addWidget(TorqueComboBox);
            choice->addStretch(1);
            lines->addLayout(choice);
        }
        lines->addStretch(1);
        box->setVisible(i == 0);
        steps->addWidget(box, 1);
        Steps[i] = box;
    }

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    ButtonPrev = new QPushButton(QStringLiteral("< Previous"), this);
    ButtonPrev->setObjectName(QStringLiteral("ButtonPrev"));
    ButtonNext = new QPushButton(QStringLiteral("Next >"), this);
    ButtonNext->setObjectName(QStringLiteral("ButtonNext"));
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    for (QPushButton *button : {ButtonPrev, ButtonNext, ButtonCancel}) {
        button->setMinimumSize(75, 25);
        buttons->addWidget(button);
    }
    rows->addLayout(buttons);

    connect(ButtonPrev, &QPushButton::clicked, this, [this] { ButtonPrevClick(); });
    connect(ButtonNext, &QPushButton::clicked, this, [this] { ButtonNextClick(); });
    // One button serves as both Cancel and Finish. The modal result it gives is whatever SetCancel
    // stored last, so each state has to set it on entry.
    connect(ButtonCancel, &QPushButton::clicked, this, [this] {
        if (m_busy)
            return;
        SetModalResult(m_cancelResult);
        setVisible(false);
    });
    // Escape goes through the button, so it gives the same modal result as a click and does
    // nothing while a running step has the button disabled.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (ButtonCancel->isEnabled())
            ButtonCancel->click();
    });
    // textEdited fires for typing but not for setText, so filling the field in EnterState does not
    // count as an edit.
    connect(EditTorque, &QLineEdit::textEdited, this, [this] { EditTorqueChange(); });
    // activated fires only for the user's choice, so refilling the list or setting its index in
    // code leaves m_selectedCell alone.
    connect(TorqueComboBox, &QComboBox::activated, this, [this](int) { TorqueComboBoxChange(); });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerMs);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // A device arriving while the wizard is open makes it search again. Next is refreshed only in
    // state 1, the one state where it depends on the drum.
    OnMessage(WM_USB_DEVICE_ARRIVED, [this](WindowMessage &) {
        // A step in progress keeps the drum and cells it started with.
        if (m_busy)
            return 0;
        FindDrum();
        if (m_state == 1 && !m_busy)
            ButtonNext->setEnabled(m_procedure.DrumReady());
        return 0;
    });

    // If the guard is not obtained, m_units stays null and CellValue then returns readings
    // unconverted. FormShow tries the window registration again.
    if (m_core) {
        ThreadSafeGuard guard(*m_core, "TFrmDeviceManager");
        if (guard) {
            if (MessageHandler *handler = m_core->GetMessageHandler())
                handler->RegisterWindow(Handle());
            m_units = m_core->GetUnitsManager();
        }
    }
    resize(600, 280);
    m_state = 1;
    FindDrum();
    EnterState(1);
}

// The timer stops first because its handler walks m_cells; then each channel's use is given back
// and the drum is let go.
TFrmTorqueCalib::~TFrmTorqueCalib()
{
    Timer1->stop();
    ReleaseCells();
    m_procedure.SetDrum({});
}

void TFrmTorqueCalib::RegisterWithBroadcaster(const char *label)
{
    if (!m_core)
        return;
    ThreadSafeGuard guard(*m_core, label);
    if (guard)
        if (MessageHandler *handler = m_core->GetMessageHandler())
            handler->RegisterWindow(Handle());
}

// Gives back the AddUse that FindDrum took on each cell. The list is cleared afterwards, so a
// second call releases nothing twice.
void TFrmTorqueCalib::ReleaseCells()
{
    for (GenericChannel *channel : m_cells)
        channel->ReleaseUse();
    m_cells.clear();
}

// Can be called again at any time outside a running step: the constructor, FormShow and the device
// message all do so. The timer is stopped while m_cells is rebuilt and started again on the way
// out, even when there is no core or the guard fails. In those two cases the former drum and cells
// stay in place.
void TFrmTorqueCalib::FindDrum()
{
    Timer1->stop();
    if (m_core) {
        ThreadSafeGuard guard(*m_core, "TFrmTorqueCalib");
        if (guard) {
            if (HardwareManager *hardware = m_core->GetHardwareManager()) {
                HardwareManager::ModuleList drums;
                SmartPointer<DeviceDrum> drum;
                if (hardware->GetCANExtModulesByType(DeviceDrum::kDeviceType, drums) == 0)
                    drums.front().CastTo(drum);
                if (drum)
                    drum->LoadTorqueCalibration();
                // Also called when no drum was found; the pointer is then empty, which makes
                // DrumReady false and keeps Next off.
                m_procedure.SetDrum(drum);
            }
            // The former cells are released before the search, as m_cells is filled from scratch
            // and every entry in it gets a fresh AddUse below.
            ReleaseCells();
            if (ChannelFactory *factory = m_core->GetChannelFactory()) {
                for (uint32_t param : {kCell1Param, kCell2Param}) {
                    KVListT<GenericChannel> found;
                    ChannelID filter;
                    filter.TypeID = kCellTypeId;
                    filter.ParamID = param;
                    factory->FindMatching(&found, filter, 0);
                    for (GenericChannel *channel = found.First(); channel; channel = found.Next()) {
                        // A replayed run's cell is no cell of this dyno.
                        bool recorded = false;
                        {
                            // The channel is its own mutex; the lock covers just the read of the
                            // flag.
                            std::lock_guard<GenericChannel> lock(*channel);
                            recorded = channel->IsRecorded();
                        }
                        if (!recorded && m_cells.size() < 2)
                            m_cells.push_back(channel);
                    }
                    found.Clear(false);
                }
                for (GenericChannel *channel : m_cells)
                    channel->AddUse();
            }
        }
    }
    // Tells the procedure how many cells to handle. With 2 it also requests and waits for the
    // second cell's zeroing; otherwise it deals with the first cell's bit alone.
    m_procedure.SetCellCount(static_cast<int>(m_cells.size()));
    Timer1->start();
}

// Searches again on each showing, since the hardware may have changed after construction, and
// rebuilds the cell list from the result. List entries count from 1 while m_selectedCell counts
// from 0.
void TFrmTorqueCalib::FormShow()
{
    TKVForm::FormShow();
    RegisterWithBroadcaster("TFrmDeviceManager");
    FindDrum();
    TorqueComboBox->clear();
    for (int cell = 1; cell <= CellCount(); ++cell)
        TorqueComboBox->addItem(QString::number(cell));
    TorqueComboBox->setEnabled(CellCount() >= 2);
    // Centred on its owner.
    if (parentWidget() && isWindow()) {
        // The owner's centre minus half this form's size gives the top left corner. With the owner
        // centred at (800, 500) and a form of 600 by 280, rect().center() is (299, 139) and the
        // form moves to (501, 361).
        const QRect frame = parentWidget()->window()->frameGeometry();
        if (frame.isValid())
            move(frame.center() - rect().center());
    }
    if (!m_procedure.DrumReady()) {
        if (m_state == 1)
            ButtonNext->setEnabled(false);
        // After the window is up, so the message stands over it.
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !m_procedure.DrumReady())
                Report(kNoDrumText, "Torque Cell Calibration");
        });
    }
}

// RunZeroing or RunSpan may still be on the call stack while m_busy is set, so closing is refused
// until they return.
void TFrmTorqueCalib::FormCloseQuery(bool &canClose) { canClose = !m_busy; }

void TFrmTorqueCalib::Report(const char *text, const char *caption)
{
    MessageBox(Handle(), text, caption, MB_OK | MB_ICONERROR);
}

// Stores the modal result now for a later click. "Finish" in state 3 still gives mrCancel, because
// the span has not been done; in states 4 and 5 it gives mrOk.
void TFrmTorqueCalib::SetCancel(const char *caption, int modalResult, bool isDefault)
{
    ButtonCancel->setText(QString::fromLatin1(caption));
    m_cancelResult = modalResult;
    ButtonCancel->setDefault(isDefault);
    ButtonCancel->setAutoDefault(isDefault);
}

void TFrmTorqueCalib::ShowStep()
{
    for (size_t i = 0; i < Steps.size(); ++i)
        Steps[i]->setVisible(static_cast<int>(i) + 1 == m_state);
}

// Sets a state's buttons, or for states 2 and 5 runs its work before returning. These two nest:
// Next in state 1 enters 2, whose zeroing then enters 3 on success or 1 on failure, so m_state may
// differ from the argument when the call returns. A number outside 1 to 5 becomes 1.
void TFrmTorqueCalib::EnterState(int state)
{
    m_state = state < 1 || state > 5 ? 1 : state;
    ShowStep();
    ButtonNext->setDefault(false);
    switch (m_state) {
    case 1:
        ButtonPrev->setEnabled(false);
        ButtonNext->setEnabled(m_procedure.DrumReady());
        ButtonCancel->setEnabled(true);
        SetCancel("Cancel", mrCancel, false);
        break;
    case 2:
        RunZeroing();
        break;
    case 3:
        // Cleared on each entry, so Next stores a mass only if the user typed one during this
        // visit.
        m_edited = false;
        ButtonPrev->setEnabled(true);
        ButtonNext->setEnabled(true);
        ButtonCancel->setEnabled(true);
        SetCancel("Finish", mrCancel, false);
        {
            // The first cell stands for both here, as ButtonNextClick writes the same mass to
            // every cell. A mass of 0 means none is stored, and the field then shows 467.
            const double mass = m_procedure.GetMass(0);
            EditTorque->setText(mass > 0.0 ? FromCp1252(FloatToStr(mass)) : QStringLiteral("467"));
        }
        break;
    case 4:
        // The last index is the upper limit; an empty list gives -1, which Qt takes as no
        // selection.
        TorqueComboBox->setCurrentIndex(std::min(m_selectedCell, TorqueComboBox->count() - 1));
        ButtonPrev->setEnabled(true);
        ButtonNext->setEnabled(true);
        ButtonCancel->setEnabled(true);
        SetCancel("Finish", mrOk, true);
        break;
    case 5:
        RunSpan();
        break;
    }
}

// Makes one pass per cell, and each pass zeroes the hardware and then measures and stores through
// ComputeZero. The first failure ends the loop. Both ways out lead to another state, so the
// disabled buttons are set up again there.
void TFrmTorqueCalib::RunZeroing()
{
    for (QPushButton *button : {ButtonPrev, ButtonNext, ButtonCancel})
        button->setEnabled(false);
    SetCancel("Cancel", mrCancel, false);
    m_busy = true;
    ZeroProgress->setRange(0, CellCount());
    ZeroProgress->setValue(0);
    // Paints the disabled buttons and the bar at once, before the loop takes over the thread.
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const char *failure = nullptr;
    int failedCell = 0;
    for (int cell = 0; cell < CellCount() && !failure; ++cell) {
        // The gauge shows the selected cell, so it follows the pass in progress if the timer fires
        // meanwhile.
        m_selectedCell = cell;
        const uint16_t zeroing = m_procedure.ZeroHardware();
        // A timeout or a missing drum is reported with the cell's number, counted from 1: a
        // failure in the first pass reads "Module 1 - Calibration failed."
        if (zeroing == TorqueCalibration::kStillBusy || zeroing == TorqueCalibration::kNoDrum) {
            failure = "";
            failedCell = cell;
        } else if (zeroing != 0) {
            failure = kReadFailedText;
        } else if (const uint16_t computed = m_procedure.ComputeZero()) {
            failure = computed == TorqueCalibration::kNotStored ? kNotStoredText : kReadFailedText;
        } else {
            m_procedure.ReloadDrum();
        }
        ZeroProgress->setValue(cell + 1);
    }
    // The cursor and m_busy are restored before any message, so the error box appears with a
    // normal pointer and the next state starts unblocked.
    QApplication::restoreOverrideCursor();
    m_busy = false;
    m_selectedCell = 0;
    if (failure) {
        if (*failure)
            Report(failure);
        else
            Report(("Module " + std::to_string(failedCell + 1) + " - Calibration failed.").c_str());
        EnterState(1);
        return;
    }
    EnterState(3);
}

// Measures the selected cell with the mass in place. A failure reports its cause and goes back to
// state 4, where the user can try again or choose the other cell. After success Next stays off, as
// this is the last state, and Previous leads to state 4 for another cell.
void TFrmTorqueCalib::RunSpan()
{
    ButtonPrev->setEnabled(false);
    ButtonNext->setEnabled(false);
    ButtonCancel->setEnabled(false);
    m_busy = true;
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const uint16_t result = m_procedure.ComputeSpan(m_selectedCell);
    QApplication::restoreOverrideCursor();
    m_busy = false;
    if (result != 0) {
        Report(result == TorqueCalibration::kNoDrum      ? kNoDrumText
               : result == TorqueCalibration::kNotStored ? kNotStoredText
                                                         : kReadFailedText);
        EnterState(4);
        return;
    }
    ButtonPrev->setEnabled(true);
    ButtonNext->setEnabled(false);
    ButtonNext->setDefault(false);
    ButtonCancel->setEnabled(true);
    SetCancel("Finish", mrOk, true);
    // The new gain and offset are in the registry by now; this has the drum load them.
    m_procedure.ReloadDrum();
}

// Leaving state 3 with an edited mass stores it first, and the wizard moves on only if every cell
// took it.
void TFrmTorqueCalib::ButtonNextClick()
{
    if (m_busy)
        return;
    if (m_state == 1 && !m_procedure.DrumReady()) {
        Report(kNoDrumText, "Torque Cell Calibration");
        ButtonNext->setEnabled(false);
        return;
    }
    if (m_state == 3 && m_edited) {
        double mass = 0.0;
        const bool number = TryStrToFloat(ToCp1252(EditTorque->text()), mass);
        // Written as a negated range so that a NaN, which fails every comparison, is refused as
        // well. A refused entry enters state 3 again, which puts the stored mass back in the
        // field.
        if (!number || !(mass >= TorqueCalibration::kLowestMass && mass <= TorqueCalibration::kHighestMass)) {
            EnterState(3);
            return;
        }
        // Both cells get the same mass, so either can be chosen in the span step. Writing stops at
        // the first failure.
        for (int cell = 0; cell < CellCount(); ++cell)
            if (m_procedure.SetMass(mass, cell) != 0) {
                Report(kNotStoredText);
                EnterState(3);
                return;
            }
    }
    EnterState(m_state + 1);
}

// From state 3 this enters state 2 and so runs the zeroing again; from 5 it returns to the choice
// of cell.
void TFrmTorqueCalib::ButtonPrevClick()
{
    if (!m_busy)
        EnterState(m_state - 1);
}

void TFrmTorqueCalib::EditTorqueChange() { m_edited = true; }

void TFrmTorqueCalib::TorqueComboBoxChange() { m_selectedCell = std::max(0, TorqueComboBox->currentIndex()); }

// Converts from the channel's own unit to the display unit of that unit's group. Without a units
// manager, a group or a valid conversion the value comes back unchanged, so the gauge still shows
// something.
double TFrmTorqueCalib::CellValue(GenericChannel *channel, double value) const
{
    if (!m_units)
        return value;
    const int32_t unit = static_cast<int32_t>(channel->Unit);
    UnitGroup *group = m_units->FindGroup(unit);
    if (!group)
        return value;
    const int32_t target = UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit()));
    double converted = 0.0;
    return m_units->Convert(value, unit, converted, target) ? converted : value;
}

// Runs once a second and shows the selected cell's latest torque without its sign, or 0 when there
// is no sample.
void TFrmTorqueCalib::Timer1Timer()
{
    double value = 0.0;
    bool anySample = false;
    for (GenericChannel *channel : m_cells) {
        std::lock_guard<GenericChannel> lock(*channel);
        anySample = anySample || channel->LastSample() != nullptr;
    }
    if (anySample && m_selectedCell < CellCount()) {
        GenericChannel *channel = m_cells[static_cast<size_t>(m_selectedCell)];
        bool has = false;
        {
            // The sample is read only under the channel's lock; the number is copied out so that
            // the unit conversion runs after the lock is released.
            std::lock_guard<GenericChannel> lock(*channel);
            if (const GenericSample *sample = channel->LastSample()) {
                value = sample->value;
                has = true;
            }
        }
        if (has)
            value = std::fabs(CellValue(channel, value));
    }
    // The scale grows to fit a larger reading and shrinks with a smaller one, but shrinking stops
    // at kGaugeFloor. From 8, a reading of 620 sets 620; a following 300 sets 500. A scale at or
    // below 500 is never reduced, so after 8 and then 100, a reading of 50 leaves it at 100.
    const double maximum = TorqueGauge->GetMaximumValue();
    if (value > maximum)
        TorqueGauge->SetMaxValue(value);
    else if (maximum > kGaugeFloor && value < maximum)
        TorqueGauge->SetMaxValue(value > kGaugeFloor ? value : kGaugeFloor);
    m_lastValue = value;
    TorqueGauge->SetValue(value);
}
