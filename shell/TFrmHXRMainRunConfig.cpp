// The main window's run configuration and log options: the run
// configuration dialog, the options sent to the dyno modules, and opening a
// log from the File menu.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

#include "app/HXR_Core.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "core/AppMessages.h"
#include "core/MessageHandler.h"
#include "core/SmartPointer.h"
#include "core/UnitsManager.h"
#include "hardware/DeviceAirfuel.h"
#include "hardware/DeviceDrum.h"
#include "hardware/DevicePendant.h"
#include "hardware/DeviceRPM.h"
#include "hardware/HardwareManager.h"
#include "hardware/ui/TFormDynoConfig.h"
#include "hardware/ui/TFrmLoadControl.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/skin/SkinObject.h"
#include "platform/text/Text.h"
#include "platform/vcl/SysUtils.h"
#include "runs/RunFileNames.h"
#include "shell/TFormSystemInfo.h"
#include "shell/TFrmHXRMain.h"
#include "shell/MainWindowDevices.h"
#include "views/TFormRunConfig.h"

namespace {

// Speeds are kept in feet per second and converted at the edge of the dialog. kDefaultTireSpeed is
// therefore in feet per second too and must not go through SpeedTo.
constexpr int32_t kSpeedGroupId = 0x90000;
constexpr int32_t kFeetPerSecond = 0x90005;
constexpr uint16_t kDefaultPlugFires = 720;
constexpr float kDefaultTireSpeed = 294.0f;
constexpr int32_t kLogPagesSkinKind = 25;

// Converts within the speed group: to its display unit, or back from it.
// The unit the tire speed is shown in: the speed group's display unit, or
// feet per second, in which it is kept, without that group.
std::string SpeedUnitLabel(UnitsManager *units)
{
    // Without a units manager the literal "ft/s" is returned. With a manager but no speed group,
    // the manager's own label for that unit is used. SpeedTo falls back on the same two
    // conditions, so label and number agree there.
    UnitGroup *group = units ? units->FindGroup(kSpeedGroupId) : nullptr;
    if (!group)
        return units ? units->UnitLabel(kFeetPerSecond) : std::string("ft/s");
    return units->UnitLabel(UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit())));
}

// Without a manager or the speed group the value comes back unchanged, which leaves it in feet per
// second. A caller gets no sign of this, since the return value is the only result.
double SpeedTo(UnitsManager *units, double value, bool toDisplay)
{
    UnitGroup *group = units ? units->FindGroup(kSpeedGroupId) : nullptr;
    if (!group)
        return value;
    const int32_t display = UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit()));
    double result = value;
    const bool ok = toDisplay ? units->Convert(value, kFeetPerSecond, result, display)
                              : units->Convert(value, display, result, kFeetPerSecond);
    // A failed conversion hands back the input rather than whatever Convert left in result.
    return ok ? result : value;
}

} // namespace

// Creates the actions as children of the window, which therefore owns them. The first three go to
// the tools menu, the last to the open menu. The members set here are used by other handlers, so
// this has to run before those handlers can be reached.
void TFrmHXRMain::BuildRunConfigActions(QMenu *tools, QMenu *open)
{
    MakeRunConfiguration1 = new QAction(QStringLiteral("Log File Configuration"), this);
    MakeRunConfiguration1->setObjectName(QStringLiteral("MakeRunConfiguration1"));
    // The action passes itself as the sender, because MakeRunConfiguration1Click compares the
    // sender with this pointer to tell a menu call from other callers.
    connect(MakeRunConfiguration1, &QAction::triggered, this,
            [this] { MakeRunConfiguration1Click(MakeRunConfiguration1); });
    tools->addAction(MakeRunConfiguration1);
    MenuItemDrumInformation = new QAction(QStringLiteral("Drum Information"), this);
    MenuItemDrumInformation->setObjectName(QStringLiteral("MenuItemDrumInformation"));
    // Until the dyno check finds a drum.
    MenuItemDrumInformation->setEnabled(false);
    connect(MenuItemDrumInformation, &QAction::triggered, this,
            [this] { MenuItemDrumInformationClick(MenuItemDrumInformation); });
    tools->addAction(MenuItemDrumInformation);
    MenuItemSystemInfo = new QAction(QStringLiteral("System Information"), this);
    MenuItemSystemInfo->setObjectName(QStringLiteral("MenuItemSystemInfo"));
    connect(MenuItemSystemInfo, &QAction::triggered, this, [this] { MenuItemSystemInfoClick(MenuItemSystemInfo); });
    tools->addAction(MenuItemSystemInfo);
    MenuItemOpenLog = new QAction(QStringLiteral("Log"), this);
    MenuItemOpenLog->setObjectName(QStringLiteral("MenuItemOpenLog"));
    connect(MenuItemOpenLog, &QAction::triggered, this, [this] { MenuItemOpenLogClick(MenuItemOpenLog); });
    open->addAction(MenuItemOpenLog);
}

// Passing the menu action as sender makes the tool button count as a menu call: the configuration
// is shown, the preview is not, and a chosen workspace is loaded after OK.
void TFrmHXRMain::ToolButtonLogOptionsClick(QObject *) { MakeRunConfiguration1Click(MakeRunConfiguration1); }

// Fills the dialog from the settings, and after OK copies the entries back, passes the device
// options on, saves the settings and, for a menu call, loads the workspace. RunConfigured is set
// last, so a cancelled or refused call leaves it as it was.
void TFrmHXRMain::MakeRunConfiguration1Click(QObject *sender)
{
    if (SampleState == 1) {
        // The dyno message dialog holds the sample state at 2 while it shows.
        ShowDynoMessage("Error!", "Cannot configure log while sampling.");
        return;
    }
    GlobalSettings *settings = Core ? Core->GetSettings() : nullptr;
    if (!settings)
        return;
    // The state is read before it is overwritten with 2. Restore is declared ahead of the dialog,
    // so C++ destroys the dialog first and gives the state back afterwards. The state therefore
    // stays 2 through LoadRunWorkspace and its message boxes as well.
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
    if (SkinObject *skin = GetSkin()) {
        skin->SetSkinKind(dialog.TabSheetLogInfo, kLogPagesSkinKind);
        skin->SetSkinKind(dialog.TabSheetLogOptions, kLogPagesSkinKind);
    }
    for (int i = 0; i < TemplateSelector->count(); ++i)
        dialog.ComboBoxWorkspace->addItem(TemplateSelector->itemText(i));
    // A workspace that is no longer among the templates leaves the box empty.
    dialog.ComboBoxWorkspace->setCurrentIndex(
        dialog.ComboBoxWorkspace->findText(FromCp1252(settings->RunWorkspace), Qt::MatchFixedString | Qt::MatchCaseSensitive));
    if (dialog.ComboBoxWorkspace->currentIndex() < 0)
        dialog.ComboBoxWorkspace->setEditText(QString());
    // A menu call shows the configuration whatever ShowLogInfo says, and never the preview. For
    // another sender the two stored flags decide.
    dialog.ShowConfiguration = fromMenu || settings->ShowLogInfo != 0;
    dialog.ShowPreview = !fromMenu && settings->ShowGraph != 0;
    dialog.CheckBoxLoadWorkspace->setChecked(settings->LoadWorkspace != 0);
    dialog.CheckBoxShowGraph->setChecked(settings->ShowGraph != 0);
    dialog.CheckBoxShowLogInfo->setChecked(settings->ShowLogInfo != 0);
    dialog.EditMaxPreviewRuns->setText(QString::number(Core->maxPreviewRuns));
    // The field holds two decimals, and that rounded text is what is read back after OK. With
    // miles per hour as the display unit, 294 ft/s appears as 200.45 and returns as about 293.99.
    dialog.EditTireSpeed->setText(
        QString::fromStdString(FormatFloat("0.00", SpeedTo(units, settings->TireSpeed, true))));
    dialog.LabelTireSpeedUnit->setText(FromCp1252(SpeedUnitLabel(units)));
    dialog.ComboBoxPlugFires->setEditText(QString::number(settings->PlugFires));
    dialog.ComboBoxLogRes->setCurrentIndex(settings->LogResolution);
    // Any other result leaves before the settings are written or a device is touched; Restore
    // still puts the sample state back.
    if (dialog.ShowModal() != mrOk)
        return;

    settings->LastRunFolder = dialog.RunFolder();
    // The order of this array fixes the meaning of RunPaths: 0 make, 1 model, 2 year, 3 final
    // folder. Reordering it would mix up settings already stored.
    QComboBox *levels[] = {dialog.ComboBoxMake, dialog.ComboBoxModel, dialog.ComboBoxYear, dialog.ComboBoxFinalDir};
    for (size_t i = 0; i < 4; ++i)
        settings->RunPaths[i] = ToCp1252(levels[i]->currentText());
    settings->RunTexts[0] = ToCp1252(dialog.EditRunName->text());
    settings->RunTexts[1] = ToCp1252(dialog.EditTitle->text());
    // The notes are stored with Windows line ends. toPlainText separates lines with a bare line
    // feed, so the replacement cannot double a carriage return.
    settings->RunTexts[2] = ToCp1252(dialog.MemoNotes->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
    settings->ShowLogInfo = dialog.CheckBoxShowLogInfo->isChecked() ? 1 : 0;
    settings->ShowGraph = dialog.CheckBoxShowGraph->isChecked() ? 1 : 0;
    settings->LoadWorkspace = dialog.CheckBoxLoadWorkspace->isChecked() ? 1 : 0;
    int maxRuns = 0;
    // An entry that fails the check leaves the previous limit standing. The limit is kept in one
    // byte, so an accepted value has to fit 0 to 255.
    if (dialog.MaxPreviewRunsValid(&maxRuns))
        Core->maxPreviewRuns = static_cast<uint8_t>(maxRuns);

    bool ok = false;
    // Whole numbers from 0 to 65535 are accepted, both ends included. An empty field, "abc", -1 or
    // 70000 all give 720.
    const int plugFires = dialog.ComboBoxPlugFires->currentText().trimmed().toInt(&ok);
    settings->PlugFires = ok && plugFires >= 0 && plugFires <= 0xFFFF ? static_cast<uint16_t>(plugFires) : kDefaultPlugFires;
    SetPlugFires(settings->PlugFires);

    double speed = 0.0;
    // The finite test keeps infinity and NaN out of the settings and the drums. Text that is not a
    // number selects the default, which is stored without conversion.
    if (TryStrToFloat(ToCp1252(dialog.EditTireSpeed->text().trimmed()), speed) && std::isfinite(speed))
        settings->TireSpeed = static_cast<float>(SpeedTo(units, speed, false));
    else
        settings->TireSpeed = kDefaultTireSpeed;
    // SetTireSpeed limits its own copy, so the settings keep the speed the user entered even when
    // the drums receive a lower one.
    SetTireSpeed(settings->TireSpeed);

    // A combo box with nothing selected reports -1, which would become 255 in a byte; the lower
    // bound turns it into 0.
    settings->LogResolution = static_cast<uint8_t>(std::max(0, dialog.ComboBoxLogRes->currentIndex()));
    SetLogResolution(settings->LogResolution);
    settings->RunWorkspace = ToCp1252(dialog.ComboBoxWorkspace->currentText());
    // What the user confirmed is on disk now, not only when the program ends.
    if (Core->IsValid()) {
        // The guard can fail to take the lock, so it is tested before saving. In that case the new
        // values stay in memory and the rest of the method goes on.
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::MakeRunConfiguration1Click");
        if (guard)
            Core->SaveUserSettings();
    }
    if (fromMenu && dialog.CheckBoxLoadWorkspace->isChecked() && !dialog.ComboBoxWorkspace->currentText().isEmpty())
        LoadRunWorkspace(dialog.ComboBoxWorkspace->currentText());
    RunConfigured = true;
}

// Asks about unsaved layout changes first, then selects the name and checks the file. Cancel
// leaves the current workspace and the selector untouched, while No goes on without saving.
void TFrmHXRMain::LoadRunWorkspace(const QString &name)
{
    if (LayoutChanged) {
        const int answer = MessageBox(Handle(), "Do you want to save your current Workspace?", "Save",
                                      MB_YESNOCANCEL | MB_ICONWARNING);
        if (answer == IDCANCEL)
            return;
        if (answer == IDYES)
            SaveWorkspaceClick(this);
    }
    // A name that is not in the list gives -1 from findText, which clears the selection. This
    // happens before the file check, so the selector has changed even when the error below is
    // shown.
    TemplateSelector->setCurrentIndex(TemplateSelector->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    const QString folder = ProgramFolder();
    // The name is typed or picked in the dialog: it must name a workspace in
    // the Templates folder, never a path of its own.
    const bool single = !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
                        name != QLatin1String(".") && name != QLatin1String("..");
    const QString path = folder + QStringLiteral("/Templates/") + name + QStringLiteral(".kvwksp");
    // The empty folder has to be tested as well, because the path would then start at "/Templates"
    // in the root of the file system.
    if (folder.isEmpty() || !single || !QFileInfo(path).isFile()) {
        MessageBox(Handle(), ToCp1252(QStringLiteral("The workspace \"%1\" cannot be loaded: it is not among the saved workspaces.").arg(name)),
                   "Error!", MB_OK | MB_ICONERROR);
        return;
    }
    LoadWorkspace(path);
}

// Assigns the value to each RPM device found and returns 0, also when there is none.
uint16_t TFrmHXRMain::SetPlugFires(uint16_t value)
{
    for (const SmartPointer<DeviceRPM> &rpm :
         MainWindowDevicesOf<DeviceRPM>(Core, DeviceRPM::kDeviceType, "TFrmHXRMain::SetPlugFires"))
        rpm->PlugFires = value;
    return 0;
}

// Returns the lowest of the speed and the positive maxima. A maximum of zero or less sets no
// limit, and an empty list leaves the speed alone. For 294 with maxima 0, 300 and 250 the result
// is 250.
float TFrmHXRMain::LimitedTireSpeed(float speed, const std::vector<float> &maxSpeeds)
{
    for (float maximum : maxSpeeds)
        if (maximum > 0.0f && maximum < speed)
            speed = maximum;
    return speed;
}

uint16_t TFrmHXRMain::SetTireSpeed(float speed)
{
    // The list is fetched once and walked twice: a later drum can lower the limit, so no drum may
    // be given its speed until each maximum has been seen. The drums all end up with the same
    // speed.
    const auto drums = MainWindowDevicesOf<DeviceDrum>(Core, DeviceDrum::kDeviceType, "TFrmHXRMain::SetTireSpeed");
    std::vector<float> maxima;
    for (const SmartPointer<DeviceDrum> &drum : drums)
        maxima.push_back(drum->MaxSpeed);
    speed = LimitedTireSpeed(speed, maxima);
    for (const SmartPointer<DeviceDrum> &drum : drums)
        drum->TireSpeed = speed;
    return 0;
}

// For each device the resolution is set, the rates are applied and the channel configurations are
// read again, in that order. A non-zero status skips the remaining steps for that device, but the
// next one is still tried. The result is the status of the last device handled, or 0 without
// devices.
uint16_t TFrmHXRMain::SetLogResolution(uint8_t index)
{
    uint16_t status = 0;
    for (const SmartPointer<DeviceDrum> &drum :
         MainWindowDevicesOf<DeviceDrum>(Core, DeviceDrum::kDeviceType, "TFrmHXRMain::SetLogResolution")) {
        status = drum->SetLogResolution(index);
        if (status == 0)
            status = drum->ApplyLogRates();
        if (status == 0)
            status = drum->ReadChannelConfigs();
    }
    for (const SmartPointer<DeviceAirfuel> &airfuel :
         MainWindowDevicesOf<DeviceAirfuel>(Core, DeviceAirfuel::kDeviceType, "TFrmHXRMain::SetLogResolution")) {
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
    const QString start = settings ? FromCp1252(settings->LastRunFolder) : QString();
    const QString path =
        GetOpenFileName(this, QStringLiteral("Open"), start, QStringLiteral("Velmora File (*.kvl);;All Files (*)"));
    // A cancelled file dialog returns an empty path, and nothing is changed then.
    if (!path.isEmpty())
        OpenLogFile(path);
}

// Remembers the folder, proposes the next run name, and then tries to open the log. The folder,
// the name and the posted message come before the extension check, so they take effect even for a
// file that is not opened.
void TFrmHXRMain::OpenLogFile(const QString &path)
{
    GlobalSettings *settings = Core ? Core->GetSettings() : nullptr;
    const QFileInfo info(path);
    if (settings) {
        // The settings keep code page 1252 texts; the file system names are
        // UTF-8.
        settings->LastRunFolder = AddTrailingBackslash(ToCp1252(info.absolutePath()));
        const std::string next = NextRunFileName(AddTrailingBackslash(info.absolutePath().toStdString()));
        // The proposed name goes into the same slot as the dialog's run name, without folder or
        // extension. completeBaseName cuts at the last dot only, so "run.12.kvl" gives "run.12".
        settings->RunTexts[0] = ToCp1252(QFileInfo(QString::fromStdString(next)).completeBaseName());
    }
    if (Core)
        if (MessageHandler *handler = Core->GetMessageHandler())
            handler->PostMessageNow(WM_RUN_FOLDER_CHANGED, 0, 0);
    // suffix() leaves out the dot, so it is put back for the check. A file without a suffix is
    // checked as an empty text, not as a lone dot.
    const QString extension = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    if (!IsRunFileExtension(extension.toStdString()))
        return;
    // The preview list keeps to "Max Preview Runs", oldest first out, and
    // keeps nothing of a file that does not open.
    std::vector<std::string> previewBefore;
    if (Core) {
        // This copy is the way back if the open fails. Restoring it removes the new entry and also
        // brings back older ones that the limit pushed out.
        previewBefore = Core->previewRuns;
        Core->previewRuns.push_back(path.toStdString());
        // Entries leave from the front, so the path just added stays; the minimum of 1 ensures
        // that even for a limit of 0. With a limit of 3, A B C followed by D becomes B C D.
        while (Core->previewRuns.size() > std::max<size_t>(Core->maxPreviewRuns, 1))
            Core->previewRuns.erase(Core->previewRuns.begin());
    }
    // Opened as the files named on the command line are: one list, its
    // messages posted once it is through.
    WindowMessage open;
    open.message = WM_OPEN_FILES;
    open.data = QStringList{path};
    // The channel mode, the file count and the already-open test are all taken before OnOpenFiles,
    // which can change what they report. Afterwards a newly opened log could not be told from one
    // that was open before.
    const bool wasLive = Core && Core->GetChannelMode() == 1;
    const size_t before = ReplayFiles.size();
    // A log open already is selected rather than read again; it is shown
    // as one that opens is, and listed once for the preview.
    const bool openAlready = OpenFileIndex(path) >= 0;
    OnOpenFiles(open);
    // No growth in ReplayFiles means that nothing new was opened. If the log was not open before,
    // the open failed: the preview list is put back and the method ends. If it was open and
    // already listed, the list is put back to avoid a second entry; if it was open but unlisted,
    // the new entry stays.
    if (ReplayFiles.size() <= before) {
        const bool listed =
            std::find(previewBefore.begin(), previewBefore.end(), path.toStdString()) != previewBefore.end();
        if (Core && (!openAlready || listed))
            Core->previewRuns = previewBefore;
        if (!openAlready)
            return;
    }
    // Reached for a newly opened log and for one that was already open, but not after a failed
    // open.
    if (wasLive)
        ToggleLiveChannelsButton();
}

void TFrmHXRMain::MenuItemDrumInformationClick(QObject *) { TFormDynoConfig::ShowDrumInformation(this); }

void TFrmHXRMain::MenuItemSystemInfoClick(QObject *)
{
    TFormSystemInfo dialog(this);
    dialog.ShowModal();
}

void TFrmHXRMain::OnLoadControlState(uint32_t state, uint32_t)
{
    // Load control is on only when asked for while it is usable: a dyno is
    // present and the channels are live. Anything else switches it off, and
    // every lamp follows what load control really is.
    const bool usable = ActionLoadControl && ActionLoadControl->isEnabled() && Core && Core->GetChannelMode() == 1;
    // A request with state 1 while the channels are not live gives false, and that value is passed
    // to the form, the pendants, the action and the label alike.
    const bool on = state != 0 && usable;
    // The cast gives null when the form does not exist or is of another type; the other indicators
    // are still updated.
    if (auto *loadControl = qobject_cast<TFrmLoadControl *>(LoadControlForm))
        loadControl->SetLoadControlOn(on);
    for (const SmartPointer<DevicePendant> &pendant :
         MainWindowDevicesOf<DevicePendant>(Core, DevicePendant::kDeviceType, "TFrmHXRMain::OnLoadControlState"))
        pendant->SetLamp(DevicePendant::kLampLoadControl, on);
    // setChecked can emit toggled but does not emit triggered, so correcting the check mark here
    // does not act like a user's click.
    if (ActionLoadControl)
        ActionLoadControl->setChecked(on);
    if (GDIplusKVLabelLEDLoad)
        GDIplusKVLabelLEDLoad->SetLedState(on ? LEDON : LEDOFF);
}
