// The main window's "Device Tools" menu with each connected module's own
// dialogs, the dyno check, the brake that the brake button, the brake lamp
// and the hand pendant keep in step, load control from the button, the
// pendant and the keys, the shortcut keys with their debounce, and the
// device and pendant messages.
#include <algorithm>
#include <array>

#include <QAction>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolButton>

#include "app/HXR_Core.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "core/AppMessages.h"
#include "core/MessageHandler.h"
#include "hardware/DeviceDrum.h"
#include "hardware/DevicePendant.h"
#include "hardware/HardwareManager.h"
#include "hardware/IModule.h"
#include "platform/clock/Clock.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/grids/StringGrid.h"
#include "platform/trace/Trace.h"
#include "shell/MainToolBarIcons.h"
#include "shell/TFrmHXRMain.h"
#include "shell/MainWindowDevices.h"
#include "platform/text/Text.h"

using MainToolBarIcons::Icon;

namespace {

constexpr uint32_t kShortCutDebounceMs = 250;
// Each lamp's off and on colours: a dark and a bright shade of one hue.
constexpr TColor kBrakeOff = 0x000080; // maroon
constexpr TColor kBrakeLit = 0x0000FF; // red
constexpr TColor kLoadOff = 0x008080;  // olive
constexpr TColor kLoadLit = 0x00FFFF;  // yellow
constexpr int kLampSize = 16;

// The six entries: what they are called, what they ask of a module and what
// they call.
struct EntrySpec {
    QAction *TFrmHXRMain::*member;
    const char *name;
    const char *caption;
    bool (IModule::*capability)();
    void (TFrmHXRMain::*handler)(QObject *);
};
const std::array<EntrySpec, 6> kEntries{{
    {&TFrmHXRMain::MenuItemInfo, "MenuItemInfo", "Information", &IModule::HasInfo, &TFrmHXRMain::MenuItemInfoClick},
    {&TFrmHXRMain::MenuItemConfig, "MenuItemConfig", "Configuration", &IModule::HasConfig,
     &TFrmHXRMain::MenuItemConfigClick},
    {&TFrmHXRMain::MenuItemCalib, "MenuItemCalib", "Calibration", &IModule::HasCalibration,
     &TFrmHXRMain::MenuItemCalibClick},
    {&TFrmHXRMain::MenuItemUpdateFirmware, "MenuItemUpdateFirmware", "Update Firmware", &IModule::HasFirmwareUpdate,
     &TFrmHXRMain::MenuItemUpdateFirmwareClick},
    {&TFrmHXRMain::MenuItemErrorStatus, "MenuItemErrorStatus", "Error Status", &IModule::HasErrorStatus,
     &TFrmHXRMain::MenuItemErrorStatusClick},
    {&TFrmHXRMain::MenuItemClearErrors, "MenuItemClearErrors", "Clear Errors", &IModule::HasClearErrors,
     &TFrmHXRMain::MenuItemClearErrorsClick},
}};

// Every module, USB first, under the core's lock; empty without any.
HardwareManager::ModuleList AllModules(HXR_Core *core, const char *label)
{
    HardwareManager::ModuleList modules;
    if (!core)
        return modules;
    ThreadSafeGuard guard(*core, label);
    HardwareManager *hardware = guard ? core->GetHardwareManager() : nullptr;
    if (!hardware || hardware->GetModules(modules) != 0)
        modules.clear();
    return modules;
}

TGDIplusKVLabelLED *MakeLamp(QWidget *parent, const char *name, TColor off, TColor lit, const char *hint)
{
    auto *lamp = new TGDIplusKVLabelLED(parent);
    // Set up whole, then painted once by Loaded: each setter would paint the
    // lamp's gradients again, a good part of the time before the main
    // window first shows.
    lamp->Initializing = true;
    lamp->setObjectName(QString::fromLatin1(name));
    lamp->setToolTip(QString::fromLatin1(hint));
    lamp->setFixedSize(kLampSize, kLampSize);
    // No grips: the lamp is never edited here, and they would take all of it.
    lamp->SetGripSize(1);
    lamp->SetGaugeShape(gshapeCircle);
    lamp->SetShowBorder(false);
    lamp->SetColor1(off);
    lamp->SetColor2(lit);
    lamp->SetBackgroundColor(0xF0F0F0);
    lamp->Initializing = false;
    lamp->Loaded();
    lamp->SetLedState(LEDOFF);
    return lamp;
}

// Whether the control that has the focus takes typed keys itself (a text
// field, a spin box, an editable list, a grid that edits its cells or a cell
// editor inside a grid): the window's keys then leave Enter, Space and the
// letters to it.
bool TakesTypedKeys(const QWidget *focus)
{
    for (const QWidget *w = focus; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
            qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w))
            return true;
        if (const auto *combo = qobject_cast<const QComboBox *>(w); combo && combo->isEditable())
            return true;
        if (const auto *grid = dynamic_cast<const TStringGrid *>(w); grid && (grid->Options & (goEditing | goAlwaysShowEditor)))
            return true;
        if (const auto *view = qobject_cast<const QAbstractItemView *>(w);
            view && view->editTriggers() != QAbstractItemView::NoEditTriggers)
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

// The form's shortcut event: a key pressed anywhere in the main window
// reaches FormShortCut before the control that has the focus, unless that
// control takes typed keys. Keys of other windows (dialogs, their own modal
// loops) never do.
class ShortCutFilter : public QObject {
public:
    explicit ShortCutFilter(TFrmHXRMain *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Every event passes here, those posted by the module tasks too.
        TakeOverPostedEvent();
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != m_window)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // A held key repeats; it is still one press.
        if (key->isAutoRepeat())
            return false;
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        if (TakesTypedKeys(widget) || TakesTypedKeys(QApplication::focusWidget()))
            return false;
        if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
            return false;
        bool handled = false;
        m_window->FormShortCut(key->key(), handled);
        return handled;
    }

private:
    TFrmHXRMain *m_window;
};

} // namespace

// ---- building ----------------------------------------------------------

void TFrmHXRMain::BuildDeviceTools(QMenu *deviceTools)
{
    MenuItemDeviceTools = deviceTools;
    MenuItemDeviceTools->setObjectName(QStringLiteral("MenuDeviceTools"));
    for (const EntrySpec &spec : kEntries) {
        auto *entry = new QAction(QString::fromLatin1(spec.caption), this);
        entry->setObjectName(QString::fromLatin1(spec.name));
        entry->setEnabled(false);
        connect(entry, &QAction::triggered, this, [this, entry, handler = spec.handler] { (this->*handler)(entry); });
        this->*spec.member = entry;
    }
    RebuildDeviceToolsMenu();
}

void TFrmHXRMain::BuildDynoControls()
{
    ActionBrake = new QAction(MainToolBarIcons::Make(Icon::DynoBrake), QStringLiteral("Brake"), this);
    ActionBrake->setObjectName(QStringLiteral("ActionBrake"));
    ActionBrake->setToolTip(QStringLiteral("Dyno Brake"));
    ActionBrake->setCheckable(true);
    ActionBrake->setEnabled(false);
    // The action does not check itself: the brake decides.
    connect(ActionBrake, &QAction::triggered, this, [this] {
        ActionBrake->setChecked(!ActionBrake->isChecked());
        ActionBrakeExecute(ActionBrake);
    });
    ToolButtonDynoBrake->setDefaultAction(ActionBrake);

    ActionLoadControl = new QAction(MainToolBarIcons::Make(Icon::LoadControl), QStringLiteral("Load Control"), this);
    ActionLoadControl->setObjectName(QStringLiteral("ActionLoadControl"));
    ActionLoadControl->setToolTip(QStringLiteral("Load Control"));
    ActionLoadControl->setCheckable(true);
    ActionLoadControl->setEnabled(false);
    connect(ActionLoadControl, &QAction::triggered, this, [this] {
        ActionLoadControl->setChecked(!ActionLoadControl->isChecked());
        ActionLoadControlExecute(ActionLoadControl);
    });
    ToolButtonLoadControl->setDefaultAction(ActionLoadControl);

    ActionLogOptions = new QAction(MainToolBarIcons::Make(Icon::LogOptions), QStringLiteral("Log File Configuration"), this);
    ActionLogOptions->setObjectName(QStringLiteral("ActionLogOptions"));
    ActionLogOptions->setToolTip(QStringLiteral("Log File Configuration"));
    connect(ActionLogOptions, &QAction::triggered, this, [this] { ToolButtonLogOptionsClick(ToolButtonLogOptions); });
    ToolButtonLogOptions->setDefaultAction(ActionLogOptions);

    // The brake and load-control lamps at the right of the status bar.
    auto *lamps = new QWidget(StatusBar1);
    lamps->setObjectName(QStringLiteral("DynoLamps"));
    auto *row = new QHBoxLayout(lamps);
    row->setContentsMargins(4, 0, 6, 0);
    row->setSpacing(4);
    GDIplusDJLabelLEDBrake = MakeLamp(lamps, "GDIplusDJLabelLEDBrake", kBrakeOff, kBrakeLit, "Brake");
    row->addWidget(GDIplusDJLabelLEDBrake);
    row->addWidget(new QLabel(QStringLiteral("Brake"), lamps));
    row->addSpacing(8);
    GDIplusKVLabelLEDLoad = MakeLamp(lamps, "GDIplusKVLabelLEDLoad", kLoadOff, kLoadLit, "Load Control");
    row->addWidget(GDIplusKVLabelLEDLoad);
    row->addWidget(new QLabel(QStringLiteral("Load Control"), lamps));
    StatusBar1->addPermanentWidget(lamps);

    qApp->installEventFilter(new ShortCutFilter(this));

    OnMessage(WM_USB_DEVICE_ARRIVED, [this](WindowMessage &) {
        if (m_startUpArrivals > 0)
            --m_startUpArrivals;
        else
            DevicesChanged(true);
        return LRESULT{0};
    });
    OnMessage(WM_USB_DEVICE_REMOVED, [this](WindowMessage &) { return DevicesChanged(false), LRESULT{0}; });
    OnMessage(WM_LOAD_CONTROL_STATE, [this](WindowMessage &m) {
        return OnLoadControlState(static_cast<uint32_t>(m.wParam)), LRESULT{0};
    });
    OnMessage(WM_PENDANT_KEY + 1, [this](WindowMessage &) {
        if (Core && Core->GetChannelMode() == 1)
            ActionLoadControlExecute(nullptr);
        return LRESULT{0};
    });
    OnMessage(WM_PENDANT_KEY + 2, [this](WindowMessage &) {
        PendantBrakeOn = true;
        BrakeFromHardware = true;
        ActionBrakeExecute(nullptr);
        return LRESULT{0};
    });
    OnMessage(WM_PENDANT_KEY + 3, [this](WindowMessage &) {
        PendantBrakeOn = false;
        BrakeFromHardware = true;
        ActionBrakeExecute(nullptr);
        return LRESULT{0};
    });
    // The pendant's sample key (WM_PENDANT_KEY + 5) is the sample logging's.
}

// ---- the device tools menu ----------------------------------------------

void TFrmHXRMain::ClearDeviceToolsEntries()
{
    for (const EntrySpec &spec : kEntries) {
        QAction *entry = this->*spec.member;
        if (!entry)
            continue;
        entry->setEnabled(false);
        if (QMenu *sub = entry->menu()) {
            entry->setMenu(static_cast<QMenu *>(nullptr));
            sub->deleteLater();
        }
    }
    m_deviceToolEntries.clear();
}

void TFrmHXRMain::RebuildDeviceToolsMenu()
{
    // The menu is laid out afresh so that entries that gained or lost their
    // sub-entries show as such.
    MenuItemDeviceTools->clear();
    for (const EntrySpec &spec : kEntries)
        MenuItemDeviceTools->addAction(this->*spec.member);
    MenuItemDeviceTools->addSeparator();
    MenuItemDeviceTools->addAction(MenuItemRecoverRLX);
}

void TFrmHXRMain::MenuItemDeviceToolsClick(QObject *)
{
    ClearDeviceToolsEntries();
    const HardwareManager::ModuleList modules = AllModules(Core, "TFrmHXRMain::MenuItemDeviceToolsClick");
    std::vector<SmartPointer<IModule>> connected;
    for (const SmartPointer<IModule> &module : modules)
        if (module && module->IsConnected())
            connected.push_back(module);
    for (const SmartPointer<IModule> &module : connected) {
        for (const EntrySpec &spec : kEntries) {
            if (!((*module).*spec.capability)())
                continue;
            QAction *entry = this->*spec.member;
            entry->setEnabled(true);
            if (connected.size() == 1) {
                m_deviceToolEntries.push_back({entry, module});
                continue;
            }
            QMenu *sub = entry->menu();
            if (!sub) {
                sub = new QMenu(MenuItemDeviceTools);
                sub->setObjectName(entry->objectName() + QStringLiteral("Modules"));
                entry->setMenu(sub);
            }
            QAction *item = sub->addAction(FromCp1252(module->GetName()));
            connect(item, &QAction::triggered, this, [this, item, handler = spec.handler] { (this->*handler)(item); });
            m_deviceToolEntries.push_back({item, module});
        }
    }
    RebuildDeviceToolsMenu();
}

SmartPointer<IModule> TFrmHXRMain::DeviceToolModule(QAction *entry) const
{
    for (const DeviceToolEntry &known : m_deviceToolEntries)
        if (known.entry == entry)
            return known.module;
    return {};
}

void TFrmHXRMain::RunDeviceTool(QObject *sender, uint16_t (IModule::*operation)(QWidget *))
{
    auto *entry = qobject_cast<QAction *>(sender);
    if (!entry)
        return;
    const SmartPointer<IModule> module = DeviceToolModule(entry);
    if (!module)
        return;
    // The entry names its module itself; the module must still be one of the
    // hardware manager's and connected, or the click is ignored.
    const HardwareManager::ModuleList modules = AllModules(Core, "TFrmHXRMain::RunDeviceTool");
    const bool present = std::any_of(modules.begin(), modules.end(),
                                     [&](const SmartPointer<IModule> &m) { return m.Get() == module.Get(); });
    if (!present || !module->IsConnected()) {
        Trace("TFrmHXRMain: the device tools entry's module is gone; nothing opened");
        return;
    }
    // Outside the core's lock: the dialogs are modal and ask the device.
    ((*module).*operation)(this);
}

void TFrmHXRMain::MenuItemInfoClick(QObject *sender) { RunDeviceTool(sender, &IModule::ShowInfo); }
void TFrmHXRMain::MenuItemConfigClick(QObject *sender) { RunDeviceTool(sender, &IModule::ShowConfig); }
void TFrmHXRMain::MenuItemCalibClick(QObject *sender) { RunDeviceTool(sender, &IModule::Calibrate); }
void TFrmHXRMain::MenuItemUpdateFirmwareClick(QObject *sender) { RunDeviceTool(sender, &IModule::UpdateFirmware); }
void TFrmHXRMain::MenuItemErrorStatusClick(QObject *sender) { RunDeviceTool(sender, &IModule::ShowErrors); }
void TFrmHXRMain::MenuItemClearErrorsClick(QObject *sender) { RunDeviceTool(sender, &IModule::ClearErrors); }

// ---- dyno and brake -------------------------------------------------------

void TFrmHXRMain::CheckForDyno()
{
    DynoPresent = false;
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::CheckForDyno");
        HardwareManager *hardware = guard ? Core->GetHardwareManager() : nullptr;
        HardwareManager::ModuleList drums;
        if (hardware && hardware->GetCANExtModulesByType(DeviceDrum::kDeviceType, drums) == 0)
            DynoPresent = std::any_of(drums.begin(), drums.end(),
                                      [](const SmartPointer<IModule> &drum) { return drum && drum->IsConnected(); });
    }
    if (MenuItemDrumInformation)
        MenuItemDrumInformation->setEnabled(DynoPresent);
}

void TFrmHXRMain::CheckHWBrake()
{
    PendantBrakeOn = false;
    for (const SmartPointer<DevicePendant> &pendant :
         MainWindowDevicesOf<DevicePendant>(Core, DevicePendant::kDeviceType, "TFrmHXRMain::CheckHWBrake")) {
        uint8_t status[DevicePendant::kStatusSize] = {};
        // The pendant's brake switch (input 1).
        if (pendant->ReadStatus(status) == 0 && (status[DevicePendant::kStatusLowStates] & DevicePendant::kBrakeSwitch))
            PendantBrakeOn = true;
    }
}

void TFrmHXRMain::ActionBrakeExecute(QObject *)
{
    if (BrakeFromHardware) {
        if (!PendantBrakeOn)
            SetBrake(false);
        else if (!ActionBrake->isChecked())
            SetBrake(true);
    } else if (!ActionBrake->isChecked()) {
        SetBrake(true);
    } else if (PendantBrakeOn) {
        MessageBox(Handle(), "Pendant brake is set. Cannot release brake in software.", "Error!", MB_OK | MB_ICONERROR);
        SetBrake(true);
    } else {
        SetBrake(false);
    }
    BrakeFromHardware = false;
}

void TFrmHXRMain::SetBrake(bool apply)
{
    ActionBrake->setChecked(apply);
    GDIplusDJLabelLEDBrake->SetLedState(apply ? LEDON : LEDOFF);
    if (apply && Core && Core->dynoOptionB && Sampling)
        StopSampling();
    // A pendant whose status cannot be read keeps its lamp.
    for (const SmartPointer<DevicePendant> &pendant :
         MainWindowDevicesOf<DevicePendant>(Core, DevicePendant::kDeviceType, "TFrmHXRMain::SetBrake"))
        pendant->SetLamp(DevicePendant::kLampBrake, apply);
}

void TFrmHXRMain::ActionLoadControlExecute(QObject *) { OnLoadControlState(ActionLoadControl->isChecked() ? 0 : 1); }

void TFrmHXRMain::DevicesChanged(bool arrived)
{
    MenuItemDeviceToolsClick(this);
    CheckForDyno();
    const auto enable = [](QToolButton *button, bool on) {
        // A button whose command is not part of the program yet stays disabled.
        if (QAction *action = button->defaultAction())
            action->setEnabled(on);
        else
            button->setEnabled(false);
    };
    if (!DynoPresent) {
        enable(ToolButtonDynoBrake, false);
        enable(ToolButtonLoadControl, false);
        enable(ToolButtonSample, true);
        // Without a dyno there is nothing to control.
        OnLoadControlState(0);
        return;
    }
    if (arrived)
        CheckHWBrake();
    enable(ToolButtonDynoBrake, true);
    if (arrived) {
        BrakeFromHardware = true;
        ActionBrakeExecute(this);
    }
    const bool live = !Core || Core->GetChannelMode() == 1;
    enable(ToolButtonLoadControl, live);
    enable(ToolButtonSample, live);
}

void TFrmHXRMain::FormShortCut(int key, bool &handled)
{
    Trace("FormShortCut....");
    const uint32_t now = GetTickCount();
    if (LastShortCutTick != 0 && now - LastShortCutTick < kShortCutDebounceMs)
        return;
    const bool editorActive = Core && Core->mapEditorFocus;
    const auto accept = [&] {
        handled = true;
        // 0 means "none yet": a tick count that happens to be 0 counts as 1.
        LastShortCutTick = now != 0 ? now : 1;
    };
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (editorActive)
            return;
        accept();
        ActionLogExecute(nullptr);
        return;
    case Qt::Key_Space:
    case Qt::Key_B:
        // Without a usable brake (no dyno) the key is left to the controls.
        if (editorActive || !ActionBrake->isEnabled())
            return;
        accept();
        ActionBrakeExecute(nullptr);
        return;
    case Qt::Key_L:
        if (editorActive || !Core || Core->GetChannelMode() != 1)
            return;
        accept();
        ActionLoadControlExecute(nullptr);
        return;
    default:
        return;
    }
}
