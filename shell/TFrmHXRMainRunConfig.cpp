// The main window's run configuration and log options: the run
// configuration dialog, the options sent to the dyno modules, and opening a
// log from the File menu.
#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/MessageHandler.h"
#include "core/SmartPointer.h"
#include "core/UnitsManager.h"
#include "hardware/DeviceAirfuel.h"
#include "hardware/DeviceDrum.h"
#include "hardware/DeviceRPM.h"
#include "hardware/HardwareManager.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"
#include "runs/RunFileNames.h"
#include "shell/TFrmHXRMain.h"
#include "views/TFormRunConfig.h"

namespace {

constexpr int32_t kSpeedGroupId = 0x90000;
constexpr int32_t kFeetPerSecond = 0x90005;
constexpr uint16_t kDefaultPlugFires = 720;
constexpr float kDefaultTireSpeed = 294.0f;

// Converts within the speed group: to its display unit, or back from it.
double SpeedTo(UnitsManager *units, double value, bool toDisplay)
{
    UnitGroup *group = units ? units->FindGroup(kSpeedGroupId) : nullptr;
    if (!group)
        return value;
    const int32_t display = UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit()));
    double result = value;
    const bool ok = toDisplay ? units->Convert(value, kFeetPerSecond, result, display)
                              : units->Convert(value, display, result, kFeetPerSecond);
    return ok ? result : value;
}

template <class Device>
std::vector<SmartPointer<Device>> DevicesOfType(HXR_Core *core, uint16_t type, const char *label)
{
    std::vector<SmartPointer<Device>> devices;
    if (!core)
        return devices;
    ThreadSafeGuard guard(*core, label);
    HardwareManager *hardware = guard ? core->GetHardwareManager() : nullptr;
    HardwareManager::ModuleList modules;
    if (!hardware || hardware->GetCANExtModulesByType(type, modules) != 0)
        return devices;
    for (const SmartPointer<IModule> &module : modules) {
        SmartPointer<Device> device;
        module.CastTo(device);
        if (device)
            devices.push_back(device);
    }
    return devices;
}

} // namespace

void TFrmHXRMain::BuildRunConfigActions(QMenu *tools, QMenu *open)
{
    MakeRunConfiguration1 = new QAction(QStringLiteral("Log File Configuration"), this);
    MakeRunConfiguration1->setObjectName(QStringLiteral("MakeRunConfiguration1"));
    connect(MakeRunConfiguration1, &QAction::triggered, this,
            [this] { MakeRunConfiguration1Click(MakeRunConfiguration1); });
    tools->addAction(MakeRunConfiguration1);
    MenuItemOpenLog = new QAction(QStringLiteral("Log"), this);
    MenuItemOpenLog->setObjectName(QStringLiteral("MenuItemOpenLog"));
    connect(MenuItemOpenLog, &QAction::triggered, this, [this] { MenuItemOpenLogClick(MenuItemOpenLog); });
    open->addAction(MenuItemOpenLog);
}

void TFrmHXRMain::ToolButtonLogOptionsClick(QObject *) { MakeRunConfiguration1Click(MakeRunConfiguration1); }

void TFrmHXRMain::MakeRunConfiguration1Click(QObject *sender)
{
    if (SampleState == 1) {
        SampleState = 2;
        MessageBox(Handle(), "Cannot configure log while sampling.", "Error!", MB_OK | MB_ICONERROR);
        SampleState = 1;
        return;
    }
    GlobalSettings *settings = Core ? Core->GetSettings() : nullptr;
    if (!settings)
        return;
    const uint8_t savedState = SampleState;
    SampleState = 2;
    // The dialog is freed, and the sample state given back, however it ends.
    struct Restore {
        TFrmHXRMain *window;
        uint8_t state;
        ~Restore() { window->SampleState = state; }
    } restore{this, savedState};
    const bool fromMenu = sender == MakeRunConfiguration1;
    UnitsManager *units = Core->GetUnitsManager();

    TFormRunConfig dialog(this);
    dialog.ComboBoxWorkspace->setCurrentIndex(-1);
    dialog.ComboBoxWorkspace->setEditText(QString());
    dialog.ShowConfiguration = fromMenu || settings->ShowLogInfo != 0;
    dialog.ShowPreview = !fromMenu && settings->ShowGraph != 0;
    dialog.CheckBoxLoadWorkspace->setChecked(settings->LoadWorkspace != 0);
    dialog.CheckBoxShowGraph->setChecked(settings->ShowGraph != 0);
    dialog.CheckBoxShowLogInfo->setChecked(settings->ShowLogInfo != 0);
    dialog.EditMaxPreviewRuns->setText(QString::number(Core->maxPreviewRuns));
    dialog.EditTireSpeed->setText(
        QString::fromStdString(FormatFloat("0.00", SpeedTo(units, settings->TireSpeed, true))));
    dialog.ComboBoxPlugFires->setEditText(QString::number(settings->PlugFires));
    dialog.ComboBoxLogRes->setCurrentIndex(settings->LogResolution);
    if (dialog.ShowModal() != mrOk)
        return;

    settings->LastRunFolder = dialog.RunFolder();
    QComboBox *levels[] = {dialog.ComboBoxMake, dialog.ComboBoxModel, dialog.ComboBoxYear, dialog.ComboBoxFinalDir};
    for (size_t i = 0; i < 4; ++i)
        settings->RunPaths[i] = ToCp1252(levels[i]->currentText());
    settings->RunTexts[0] = ToCp1252(dialog.EditRunName->text());
    settings->RunTexts[1] = ToCp1252(dialog.EditTitle->text());
    settings->RunTexts[2] = ToCp1252(dialog.MemoNotes->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
    settings->ShowLogInfo = dialog.CheckBoxShowLogInfo->isChecked() ? 1 : 0;
    settings->ShowGraph = dialog.CheckBoxShowGraph->isChecked() ? 1 : 0;
    settings->LoadWorkspace = dialog.CheckBoxLoadWorkspace->isChecked() ? 1 : 0;
    int maxRuns = 0;
    if (dialog.MaxPreviewRunsValid(&maxRuns))
        Core->maxPreviewRuns = static_cast<uint8_t>(maxRuns);

    bool ok = false;
    const int plugFires = dialog.ComboBoxPlugFires->currentText().trimmed().toInt(&ok);
    settings->PlugFires = ok && plugFires >= 0 && plugFires <= 0xFFFF ? static_cast<uint16_t>(plugFires) : kDefaultPlugFires;
    SetPlugFires(settings->PlugFires);

    double speed = 0.0;
    if (TryStrToFloat(ToCp1252(dialog.EditTireSpeed->text().trimmed()), speed) && std::isfinite(speed))
        settings->TireSpeed = static_cast<float>(SpeedTo(units, speed, false));
    else
        settings->TireSpeed = kDefaultTireSpeed;
    SetTireSpeed(settings->TireSpeed);

    settings->LogResolution = static_cast<uint8_t>(std::max(0, dialog.ComboBoxLogRes->currentIndex()));
    SetLogResolution(settings->LogResolution);
    settings->RunWorkspace = ToCp1252(dialog.ComboBoxWorkspace->currentText());
    RunConfigured = true;
}

uint16_t TFrmHXRMain::SetPlugFires(uint16_t value)
{
    for (const SmartPointer<DeviceRPM> &rpm :
         DevicesOfType<DeviceRPM>(Core, DeviceRPM::kDeviceType, "TFrmHXRMain::SetPlugFires"))
        rpm->PlugFires = value;
    return 0;
}

float TFrmHXRMain::LimitedTireSpeed(float speed, const std::vector<float> &maxSpeeds)
{
    for (float maximum : maxSpeeds)
        if (maximum > 0.0f && maximum < speed)
            speed = maximum;
    return speed;
}

uint16_t TFrmHXRMain::SetTireSpeed(float speed)
{
    const auto drums = DevicesOfType<DeviceDrum>(Core, DeviceDrum::kDeviceType, "TFrmHXRMain::SetTireSpeed");
    std::vector<float> maxima;
    for (const SmartPointer<DeviceDrum> &drum : drums)
        maxima.push_back(drum->MaxSpeed);
    speed = LimitedTireSpeed(speed, maxima);
    for (const SmartPointer<DeviceDrum> &drum : drums)
        drum->TireSpeed = speed;
    return 0;
}

uint16_t TFrmHXRMain::SetLogResolution(uint8_t index)
{
    uint16_t status = 0;
    for (const SmartPointer<DeviceDrum> &drum :
         DevicesOfType<DeviceDrum>(Core, DeviceDrum::kDeviceType, "TFrmHXRMain::SetLogResolution")) {
        status = drum->SetLogResolution(index);
        if (status == 0)
            status = drum->ApplyLogRates();
        if (status == 0)
            status = drum->ReadChannelConfigs();
    }
    for (const SmartPointer<DeviceAirfuel> &airfuel :
         DevicesOfType<DeviceAirfuel>(Core, DeviceAirfuel::kDeviceType, "TFrmHXRMain::SetLogResolution")) {
        status = airfuel->SetLogResolution(index);
        if (status == 0)
            status = airfuel->ApplyChannelRates();
        if (status == 0)
            status = airfuel->ReadChannelConfigs();
    }
    return status;
}

void TFrmHXRMain::MenuItemOpenLogClick(QObject *)
{
    GlobalSettings *settings = Core ? Core->GetSettings() : nullptr;
    const QString start = settings ? QString::fromStdString(settings->LastRunFolder) : QString();
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), start,
                                                      QStringLiteral("Velmora File (*.kvl);;All Files (*)"));
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (settings) {
        settings->LastRunFolder = AddTrailingBackslash(info.absolutePath().toStdString());
        const std::string next = NextRunFileName(settings->LastRunFolder);
        settings->RunTexts[0] = QFileInfo(QString::fromStdString(next)).completeBaseName().toStdString();
    }
    if (Core)
        if (MessageHandler *handler = Core->GetMessageHandler())
            handler->PostMessageNow(WM_RUN_FOLDER_CHANGED, 0, 0);
    const QString extension = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    if (!IsRunFileExtension(extension.toStdString()))
        return;
    if (Core)
        Core->previewRuns.push_back(path.toStdString());
    // Opened as the files named on the command line are: one list, its
    // messages posted once it is through.
    WindowMessage open;
    open.message = WM_OPEN_FILES;
    open.data = QStringList{path};
    const bool wasLive = Core && Core->GetChannelMode() == 1;
    const size_t before = ReplayFiles.size();
    OnOpenFiles(open);
    if (ReplayFiles.size() > before && wasLive)
        ToggleLiveChannelsButton();
}
