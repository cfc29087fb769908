/*
 * Drives a tool window whose dial shows the live value of the chosen channel and whose marker
 * carries the set point. User actions and broadcast messages meet in one shared LoadControl
 * object: picking a channel selects it there, dragging on a dial sends set points, and a gateway
 * message swaps the gateway and switches control off. A timer moves the needles independently of
 * all this. The combo entries and the current channel are raw pointers to channels owned
 * elsewhere, so the list has to be rebuilt whenever the channels change. The core, the load
 * control and the units manager may each be null, and the window then still opens with fewer
 * functions.
 */
#include "hardware/ui/TFrmLoadControl.h"

#include <cmath>

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>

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
#include "hardware/DeviceCom.h"
#include "hardware/HardwareManager.h"
#include "hardware/LoadControl.h"
#include "hardware/ModuleIds.h"
#include "hardware/ui/TFrmLoadControlConfig.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"

namespace {

constexpr int kTopPanelHeight = 30;
constexpr int kGap = 2;
// QComboBox::addItem stores its data argument under Qt::UserRole, so the lookup in ChannelOf has
// to use this same role.
constexpr int kRoleChannel = Qt::UserRole;
const char kSpeedText[] = "Speed";
const char kSecondSpeedTitle[] = "Speed 2";
// Placeholder scale and marker for a new gauge; the constructor replaces the marker when there is
// a load control, and choosing a channel replaces the maximum.
constexpr double kDesignMaximum = 100.0;
constexpr double kDesignMarker = 80.0;
// The set-point marker stands out from the black face and the bands.
constexpr TColor kMarkerColour = 0xFFFF00; // aqua
constexpr double kPi = 3.14159265358979323846;

// Matches the text anywhere in the name and minds the case: "Speed 2" counts as a speed, "speed"
// does not.
bool IsSpeed(const std::string &name) { return name.find(kSpeedText) != std::string::npos; }

TGDIplusKVGauge *MakeGauge(QWidget *panel, const char *name)
{
    auto *gauge = new TGDIplusKVGauge(panel);
    gauge->setObjectName(QString::fromLatin1(name));
    gauge->SetShowMarker(true);
    gauge->SetColorMarker(kMarkerColour);
    gauge->SetMaxValue(kDesignMaximum);
    gauge->SetMrkerVal(kDesignMarker);
    return gauge;
}

// Turns a combo entry back into the channel pointer stored by RefreshChannels. An index out of
// range, such as the -1 of a combo with no selection, gives nullptr.
GenericChannel *ChannelOf(const QComboBox *box, int index)
{
    if (index < 0 || index >= box->count())
        return nullptr;
    return reinterpret_cast<GenericChannel *>(box->itemData(index, kRoleChannel).value<quintptr>());
}

} // namespace

// The widgets are built first, because RefreshGateway writes to the status label and
// RefreshChannels fills the combo and lays out the panels. Message handlers are installed before
// the window is registered for broadcasts. The window starts with load control off, whatever state
// the shared object was in.
TFrmLoadControl::TFrmLoadControl(QWidget *owner) : TKVForm(owner)
{
    setObjectName(QString::fromLatin1(kComponentName));
    SetCaption(QStringLiteral("Load Control"));
    SetFormStyle(TFormStyle::fsStayOnTop);
    setWindowFlag(Qt::Tool, true);
    m_core = GetCore();
    Core = dynamic_cast<HXR_Core *>(m_core);

    TopPanel = new QWidget(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    LabelChannel = new QLabel(QStringLiteral("Channel:"), TopPanel);
    LabelChannel->setObjectName(QStringLiteral("LabelChannel"));
    LabelChannel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ComboBoxChannels = new QComboBox(TopPanel);
    ComboBoxChannels->setObjectName(QStringLiteral("ComboBoxChannels"));
    ComboBoxChannels->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ComboBoxChannels->setEnabled(false);
    FirstPanel = new QWidget(this);
    FirstPanel->setObjectName(QStringLiteral("FirstPanel"));
    SecondPanel = new QWidget(this);
    SecondPanel->setObjectName(QStringLiteral("SecondPanel"));
    SecondPanel->hide();
    LoadControlGauge1 = MakeGauge(FirstPanel, "LoadControlGauge1");
    LoadControlGauge2 = MakeGauge(SecondPanel, "LoadControlGauge2");
    LoadControlStatus = new QStatusBar(this);
    LoadControlStatus->setObjectName(QStringLiteral("LoadControlStatus"));
    LoadControlStatus->setSizeGripEnabled(false);
    m_statusLabel = new QLabel(QString::fromLatin1(kOffText), LoadControlStatus);
    m_statusLabel->setObjectName(QStringLiteral("LoadControlStatusText"));
    LoadControlStatus->addWidget(m_statusLabel, 1);
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    QAction *config = PopupMenu->addAction(QStringLiteral("Config"));
    config->setObjectName(QStringLiteral("Config1"));
    connect(config, &QAction::triggered, this, [this] { ConfigClick(); });

    // The activated signal comes only from a choice by the user. Refilling the combo in
    // RefreshChannels therefore never selects another channel in the load control.
    connect(ComboBoxChannels, &QComboBox::activated, this, [this](int) { ComboBoxChannelsSelect(); });
    // Both dials share one drag state: a left press starts it and already sets the point, moves
    // follow only while it lasts, and the left release applies the last position before ending it.
    // A release without a press on a dial is ignored.
    for (TGDIplusKVGauge *gauge : {LoadControlGauge1, LoadControlGauge2}) {
        gauge->OnMouseDown = [this](QObject *sender, TMouseButton button, TShiftState, int x, int y) {
            if (button != TMouseButton::mbLeft)
                return;
            m_dragging = true;
            GaugeMouse(sender, x, y);
        };
        gauge->OnMouseMove = [this](QObject *sender, TShiftState, int x, int y) {
            if (m_dragging)
                GaugeMouse(sender, x, y);
        };
        gauge->OnMouseUp = [this](QObject *sender, TMouseButton button, TShiftState, int x, int y) {
            if (button != TMouseButton::mbLeft || !m_dragging)
                return;
            GaugeMouse(sender, x, y);
            m_dragging = false;
        };
    }

    OnMessage(WM_CHANNELS_CHANGED, [this](WindowMessage &) {
        RefreshChannels();
        return 0;
    });
    for (UINT message : {WM_USB_DEVICE_ARRIVED, WM_USB_DEVICE_REMOVED})
        OnMessage(message, [this](WindowMessage &) {
            RefreshGateway();
            return 0;
        });

    // The pointers fetched here are kept for the life of the window. Without a core or the guard
    // they stay null, which the other methods test for.
    if (m_core) {
        ThreadSafeGuard guard(*m_core, "TUnitLoadControl");
        if (guard) {
            if (MessageHandler *handler = m_core->GetMessageHandler())
                handler->RegisterWindow(Handle());
            if (HardwareManager *hardware = m_core->GetHardwareManager())
                m_loadControl = hardware->GetLoadControl();
            m_units = m_core->GetUnitsManager();
        }
    }
    // Created even without a load control; the configuration window then shows empty fields and
    // its Apply does nothing.
    m_config = new TFrmLoadControlConfig(this, m_loadControl);
    if (m_loadControl) {
        int32_t setPoint1 = 0, setPoint2 = 0;
        m_loadControl->GetSetPoints(&setPoint1, &setPoint2);
        LoadControlGauge1->SetMrkerVal(setPoint1);
        LoadControlGauge2->SetMrkerVal(setPoint2);
    }
    RefreshGateway();
    m_dragging = false;
    m_linked = true;
    m_on = false;

    GaugeValuesUpdate = new QTimer(this);
    GaugeValuesUpdate->setObjectName(QStringLiteral("GaugeValuesUpdate"));
    GaugeValuesUpdate->setInterval(kRefreshMs);
    connect(GaugeValuesUpdate, &QTimer::timeout, this, [this] { GaugeValuesUpdateTimer(); });
    GaugeValuesUpdate->start();

    // 292 pixels high: 30 for the top panel, 240 for the dial and 22 allowed for the status bar,
    // whose real height FormResize takes from its size hint.
    resize(230, kTopPanelHeight + 240 + 22);
    RefreshChannels();
}

// The timer stops first, so no tick can reach the gauges or the channel during teardown.
TFrmLoadControl::~TFrmLoadControl()
{
    GaugeValuesUpdate->stop();
    // Deleting the child here also removes it from this window's children, so Qt does not delete
    // it a second time.
    delete m_config;
    m_config = nullptr;
    m_gateway.Reset();
    m_core = nullptr;
    Core = nullptr;
}

void TFrmLoadControl::RegisterWithBroadcaster(const char *label)
{
    if (!m_core)
        return;
    ThreadSafeGuard guard(*m_core, label);
    if (!guard)
        return;
    if (MessageHandler *handler = m_core->GetMessageHandler())
        handler->RegisterWindow(Handle());
}

void TFrmLoadControl::SetStatusText(const QString &text) { m_statusLabel->setText(text); }

QString TFrmLoadControl::StatusText() const { return m_statusLabel->text(); }

// Asks isHidden, not isVisible: the answer is about the panel's own state and stays right while
// the whole window is not on screen, as during construction.
bool TFrmLoadControl::SecondGaugeShown() const { return !SecondPanel->isHidden(); }

// The flag and the status text follow the request even without a load control. No
// WM_LOAD_CONTROL_STATE is posted from here, unlike in RefreshGateway.
void TFrmLoadControl::SetLoadControlOn(bool on)
{
    if (m_loadControl)
        m_loadControl->SetLoadControlOn(on);
    m_on = on;
    SetStatusText(QString::fromLatin1(on ? kOnText : kOffText));
}

// Runs at construction and on each USB arrival or removal, so even an arrival that leaves the
// gateway unchanged ends with control off. If the guard or the hardware manager is not to be had,
// the old gateway is kept, but the switching off and the announcement still happen.
void TFrmLoadControl::RefreshGateway()
{
    if (m_core) {
        ThreadSafeGuard guard(*m_core, "TUnitLoadControl");
        HardwareManager *hardware = guard ? m_core->GetHardwareManager() : nullptr;
        if (hardware) {
            HardwareManager::ModuleList gateways;
            SmartPointer<DeviceCom> current;
            // Status 0 means that modules were found; with several gateways the first in the list
            // is taken. Otherwise current stays empty and clears m_gateway below.
            if (hardware->GetUSBModulesByID(kMakerVendorID, kProductCom, gateways) == 0)
                gateways.front().CastTo(current);
            // A gateway that went is let go, so nothing is sent into a dead
            // device; the load control always follows the connected one.
            m_gateway = current;
            if (m_loadControl && m_gateway)
                m_loadControl->SetGateway(m_gateway);
        }
    }
    // Control is switched off in the object itself, not only in what the
    // gateway is told, so that nothing sent later turns it on again unasked.
    if (m_loadControl)
        m_loadControl->SetLoadControlOn(false);
    m_on = false;
    SetStatusText(QString::fromLatin1(kOffText));
    // The main window's action and lamp and the pendant's lamp follow.
    if (m_core)
        if (MessageHandler *handler = m_core->GetMessageHandler())
            handler->PostMessageNow(WM_LOAD_CONTROL_STATE, 0, 0);
}

// Rebuilds the list from the controllable channels, then shows or hides the second dial and
// restores the earlier choice by its text. All speed channels share one entry, while their count
// decides on the second dial: two speeds and one other channel give two entries and two dials.
void TFrmLoadControl::RefreshChannels()
{
    KVListT<GenericChannel> found;
    if (m_core) {
        ThreadSafeGuard guard(*m_core, "TAppGauges");
        if (guard)
            if (ChannelFactory *factory = m_core->GetChannelFactory())
                factory->FindMatching(&found, ChannelID(), ChannelFactory::kMaskControllable);
    }
    // Taken before clear(), which empties the current text. The text is what survives a rebuild,
    // since the pointers may belong to new channels.
    const QString remembered = ComboBoxChannels->currentText();
    ComboBoxChannels->clear();
    int speeds = 0;
    for (GenericChannel *channel = found.First(); channel; channel = found.Next()) {
        const quintptr data = reinterpret_cast<quintptr>(channel);
        if (IsSpeed(channel->Name)) {
            // Only the first speed channel is listed, so the entry "Speed" leads to its pointer;
            // later ones merely raise the count.
            if (speeds++ == 0)
                ComboBoxChannels->addItem(QString::fromLatin1(kSpeedText), data);
        } else {
            ComboBoxChannels->addItem(FromCp1252(channel->Name), data);
        }
    }
    found.Clear(false);

    // The window grows or shrinks by the height of one dial, so that the first keeps its size:
    // with a dial of 240, a window of 292 becomes 532 and later 292 again.
    const int firstHeight = FirstPanel->height();
    if (speeds < 2) {
        if (SecondGaugeShown()) {
            SecondPanel->hide();
            resize(width(), height() - firstHeight);
        }
    } else if (!SecondGaugeShown()) {
        SecondPanel->setGeometry(0, FirstPanel->y() + firstHeight, FirstPanel->width(), firstHeight);
        SecondPanel->show();
        resize(width(), height() + firstHeight);
    }
    FormResize();

    ComboBoxChannels->setEnabled(ComboBoxChannels->count() > 0);
    const int again = ComboBoxChannels->findText(remembered);
    if (!remembered.isEmpty() && again >= 0) {
        ComboBoxChannels->setCurrentIndex(again);
        // The channel the text names now: a module that came back has new ones.
        m_channel = ChannelOf(ComboBoxChannels, again);
    } else {
        // Qt selects the first item by itself when an empty combo gets one. This undoes that, so
        // no channel looks chosen that the user did not pick.
        ComboBoxChannels->setCurrentIndex(-1);
        // A channel no longer listed gets no samples: the gauges would freeze.
        m_channel = nullptr;
    }
}

// Makes the picked entry the one the timer shows, tells the load control which kind it is and
// rescales the dial. The set points are not touched here.
void TFrmLoadControl::ComboBoxChannelsSelect()
{
    GenericChannel *channel = ChannelOf(ComboBoxChannels, ComboBoxChannels->currentIndex());
    if (!channel)
        return;
    m_channel = channel;
    const std::string name = channel->Name;
    if (IsSpeed(name)) {
        // Channel 0 is speed and 1 is everything else, the same numbers as the radio button ids in
        // TFrmLoadControlConfig.
        if (m_loadControl)
            m_loadControl->SelectChannel(0);
        LoadControlGauge1->SetMaxValue(kSpeedMaximum);
        LoadControlGauge1->SetLowerTitle(name);
        if (SecondGaugeShown()) {
            LoadControlGauge2->SetMaxValue(kSpeedMaximum);
            LoadControlGauge2->SetLowerTitle(kSecondSpeedTitle);
        }
    } else {
        if (m_loadControl)
            m_loadControl->SelectChannel(1);
        LoadControlGauge1->SetMaxValue(kEngineSpeedMaximum);
        LoadControlGauge1->SetLowerTitle(name);
    }
}

// Converts from the channel's own unit to the display unit of the same unit group. Without a units
// manager, a known group or a successful conversion the value comes back unchanged.
double TFrmLoadControl::DisplayValue(GenericChannel *channel, double value) const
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

// Without a chosen channel or a first sample the needles stay where they are.
void TFrmLoadControl::GaugeValuesUpdateTimer()
{
    if (!m_channel)
        return;
    double value = 0.0;
    {
        // The lock covers only the copying of the value, because the sample belongs to the channel
        // and must not be read after release. Conversion and drawing run outside it and do not
        // hold up other users of the channel.
        std::lock_guard<GenericChannel> lock(*m_channel);
        const GenericSample *sample = m_channel->LastSample();
        if (!sample)
            return;
        value = sample->value;
    }
    value = DisplayValue(m_channel, value);
    LoadControlGauge1->SetValue(value);
    if (SecondGaugeShown())
        LoadControlGauge2->SetValue(value);
}

// Takes the acute angle from the vertical and places it by quadrant. With the centre at 100,100
// the point 110,90 has a = 45 and lies upper right, which gives 225; 90,110 at lower left gives
// 45.
double TFrmLoadControl::PointAngle(int x, int y, int centreX, int centreY)
{
    const double dx = std::abs(x - centreX);
    const double dy = std::abs(y - centreY);
    // A point level with the centre would divide by zero, so 90 is set directly: 90 on the left,
    // 270 on the right. The centre itself also gives 90.
    const double a = dy == 0.0 ? 90.0 : std::atan(dx / dy) * 180.0 / kPi;
    if (x > centreX)
        return y > centreY ? 360.0 - a : 180.0 + a;
    return y <= centreY ? 180.0 - a : a;
}

// One minor division is the major step divided by its number of minor divisions. If the gauge
// reports a step outside its table, the value is returned without rounding.
double TFrmLoadControl::SnapToDivision(TGDIplusKVGauge &gauge, double value)
{
    const int step = gauge.CalcStep();
    if (step < 0 || step >= TGDIplusKVGauge::kStepCount)
        return value;
    const double increment = TGDIplusKVGauge::kSteps[static_cast<size_t>(step)] /
                             TGDIplusKVGauge::kMinorDivisions[static_cast<size_t>(step)];
    const double quotient = value / increment;
    const double whole = std::trunc(quotient);
    // An exact half goes down: with an increment of 2, a value of 7.1 is 3.55 divisions and
    // becomes 8, while 7 is 3.5 and becomes 6.
    return increment * whole + (quotient - whole > 0.5 ? increment : 0.0);
}

// Turns a mouse position into a set point: position to angle, angle to gauge value, value to the
// nearest minor division. It runs for every move of a drag, and each run sends the set points.
void TFrmLoadControl::GaugeMouse(QObject *sender, int x, int y)
{
    auto *gauge = dynamic_cast<TGDIplusKVGauge *>(sender);
    if (!gauge)
        return;
    const double angle = PointAngle(x, y, gauge->DialCenterX, gauge->DialCenterY);
    const double value = SnapToDivision(*gauge, gauge->Angle2Value(angle));
    // Outside the scale the status line keeps its last text; the markers are still given the
    // value.
    if (value >= 0.0 && value <= gauge->GetMaximumValue()) {
        const double shown = std::fabs(value);
        // Fewer decimals for larger values: 7.5 is shown as 7.50, 42.5 as 42.5 and 150 as 150.
        const char *format = shown < 10.0 ? "#0.00" : shown < 100.0 ? "#0.0" : "#0";
        SetStatusText(QStringLiteral("Value: ") + FromCp1252(FormatFloat(format, shown)));
    }
    if (m_linked) {
        LoadControlGauge1->SetMrkerVal(value);
        LoadControlGauge2->SetMrkerVal(value);
    } else {
        gauge->SetMrkerVal(value);
    }
    if (m_loadControl) {
        // Read back from the gauge rather than taken from value, so that what is sent matches the
        // marker shown. The fraction is cut off: 62.5 sends 62.
        const auto setPoint = static_cast<int32_t>(std::trunc(LoadControlGauge1->GetMarkerValue()));
        m_loadControl->SetSetPoints(setPoint, setPoint);
    }
}

void TFrmLoadControl::ConfigClick()
{
    if (!m_config)
        return;
    // Reloads the fields from the load control at every opening, so edits that were typed but not
    // applied are dropped.
    m_config->PIDLoadChannelClick();
    m_config->show();
    m_config->raise();
}

void TFrmLoadControl::FormActivate()
{
    RegisterWithBroadcaster("TUnitLoadControl::FormShow");
    TKVForm::FormShow();
    TKVForm::FormActivate();
    if (!m_loadControl)
        return;
    // The set points can change without the dial, as through Apply in the configuration window;
    // the markers catch up when this window is activated.
    int32_t setPoint1 = 0, setPoint2 = 0;
    m_loadControl->GetSetPoints(&setPoint1, &setPoint2);
    LoadControlGauge1->SetMrkerVal(setPoint1);
    if (SecondGaugeShown())
        LoadControlGauge2->SetMrkerVal(setPoint2);
}

// Refuses every close. Without a core the refusal stands and no message goes out.
void TFrmLoadControl::FormCloseQuery(bool &canClose)
{
    canClose = false;
    m_closeName = kComponentName;
    if (!m_core)
        return;
    ThreadSafeGuard guard(*m_core, m_closeName);
    if (MessageHandler *handler = m_core->GetMessageHandler())
        handler->PostMessageNow(WM_TOOL_WINDOW_CLOSED, 0, 0, m_closeName);
}

void TFrmLoadControl::resizeEvent(QResizeEvent *event)
{
    TKVForm::resizeEvent(event);
    // Docked, the form is resized by its dock zone: it lays out all the same.
    if (HostWidget() != this)
        FormResize();
}

// Places everything by hand: channel row on top, status bar at the bottom, dials in between. It
// has to run again after the second panel is shown or hidden, as RefreshChannels does.
void TFrmLoadControl::FormResize()
{
    const int clientWidth = width();
    const int statusHeight = LoadControlStatus->sizeHint().height();
    TopPanel->setGeometry(0, 0, clientWidth, kTopPanelHeight);
    const int middle = clientWidth / 2;
    const int comboHeight = ComboBoxChannels->sizeHint().height();
    const int labelWidth = LabelChannel->sizeHint().width();
    LabelChannel->setGeometry(middle - kGap - labelWidth, 0, labelWidth, kTopPanelHeight);
    // The combo gets its hint, at least 80, but no more than the right half leaves. At a width of
    // 230 that is 230 - 115 - 2 - 4 = 109: a hint of 150 becomes 109, one of 60 becomes 80. In a
    // very narrow window the floor of 40 below wins.
    const int comboWidth = std::min(std::max(ComboBoxChannels->sizeHint().width(), 80), clientWidth - middle - kGap - 4);
    ComboBoxChannels->setGeometry(middle + kGap, (kTopPanelHeight - comboHeight) / 2, std::max(comboWidth, 40),
                                  comboHeight);
    LoadControlStatus->setGeometry(0, height() - statusHeight, clientWidth, statusHeight);

    const int space = std::max(0, height() - kTopPanelHeight - statusHeight);
    if (SecondGaugeShown()) {
        const int half = space / 2;
        // The second panel's height is kept even: a space of 242 gives 121 and 120.
        const int second = half % 2 != 0 ? half - 1 : half;
        FirstPanel->setGeometry(0, kTopPanelHeight, clientWidth, half);
        SecondPanel->setGeometry(0, kTopPanelHeight + half, clientWidth, second);
    } else {
        FirstPanel->setGeometry(0, kTopPanelHeight, clientWidth, space);
    }
    LoadControlGauge1->setGeometry(0, 0, FirstPanel->width(), FirstPanel->height());
    LoadControlGauge2->setGeometry(0, 0, SecondPanel->width(), SecondPanel->height());
}

// popup returns at once, unlike exec, so the timer and messages go on as usual. Accepting the
// event keeps it from the parent widget.
void TFrmLoadControl::contextMenuEvent(QContextMenuEvent *event)
{
    PopupMenu->popup(event->globalPos());
    event->accept();
}
