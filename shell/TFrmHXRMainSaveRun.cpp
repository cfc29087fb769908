// The main window's saving of a recorded run: the binary run file ".kvl"
// with the run's times, every logged channel with all its samples and each
// module's header and records, written into the run folder (or a file the
// user chooses) and opened at once. A run is never lost on the way: until the
// file is written and reads back, the user is asked for another file and the
// modules keep their logs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QWidget>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/GlobalSettings.h"
#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/DeviceCANExt.h"
#include "hardware/DeviceDrum.h"
#include "hardware/HardwareManager.h"
#include "hardware/IModule.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"
#include "runs/RunFileNames.h"
#include "shell/TFrmHXRMain.h"

namespace fs = std::filesystem;

namespace {

fs::path PathOf(const std::string &cp1252) { return fs::path(FromCp1252(cp1252).toStdU16String()); }

QString TextOf(const fs::path &path) { return QString::fromStdU16String(path.u16string()); }

fs::path RunBaseFolder(const GlobalSettings &settings) { return PathOf(RunBaseFolderFor(settings.RunBaseFolder)); }

// The name part of the next free run name of the folder.
std::string NextRunName(const fs::path &folder)
{
    const std::string next = NextRunFileName(AddTrailingBackslash(TextOf(folder).toStdString()));
    return ToCp1252(QString::fromStdU16String(fs::path(next).stem().u16string()));
}

// Whether a drum module was among the modules sampled: the run was made on
// the dyno, whatever left the bus since.
bool SampledOnDyno(const std::vector<SmartPointer<IModule>> &sampled)
{
    return std::any_of(sampled.begin(), sampled.end(), [](const SmartPointer<IModule> &module) {
        const auto *device = dynamic_cast<const DeviceCANExt *>(module.Get());
        return device && device->GetDeviceType() == DeviceDrum::kDeviceType;
    });
}

} // namespace

bool TFrmHXRMain::SaveRunFile8()
{
    auto run = std::make_unique<KVFileRunFile8>();
    SampleState = 2;
    // Whatever happens below, the window is ready again afterwards.
    struct Ready {
        TFrmHXRMain *window;
        ~Ready()
        {
            if (window->UpDownSpeed)
                window->UpDownSpeed->setEnabled(true);
            window->SampleState = 0;
        }
    } ready{this};
    GlobalSettings *settings = Core ? Core->GetSettings() : nullptr;
    if (!settings)
        return false;

    // The run into the container: times, channels, module records, texts.
    std::vector<GenericChannel *> channels;
    HardwareManager::ModuleList modules;
    CollectRunSources("TFrmHXRMain::SaveRunFile8", channels, modules);
    std::erase_if(modules, [this](const SmartPointer<IModule> &m) {
        return std::find(m_runLeftOut.begin(), m_runLeftOut.end(), m) != m_runLeftOut.end();
    });
    run->SetLogTimes(static_cast<double>(SampleStartTime), static_cast<double>(SampleStopTime));
    uint16_t written = 0;
    for (GenericChannel *channel : channels) {
        std::lock_guard lock(*channel);
        if (channel->IsActive() && channel->IsLongHistory() && !channel->IsRecorded())
            run->WriteChannel(written++, *channel);
    }
    run->SetChannelCount(written);
    run->SetModuleCount(static_cast<uint16_t>(modules.size()));
    std::string error = "Error saving the log.";
    bool recordsFailed = false;
    for (size_t i = 0; i < modules.size(); ++i) {
        const auto position = static_cast<uint16_t>(i);
        for (const uint16_t status : {modules[i]->WriteHeader(position, run.get()),
                                      modules[i]->WriteCalibration(position, run.get())}) {
            if (status != 0) {
                char code[8];
                std::snprintf(code, sizeof code, "%04X", status);
                error += " " + modules[i]->GetName() + ": 0x" + code;
                recordsFailed = true;
            }
        }
    }
    if (recordsFailed)
        ShowDynoMessage("Error!", error);
    run->SetTitle(settings->RunTexts[1]);
    run->SetNotes(settings->RunTexts[2]);

    // The file: with a dyno, in the run folder the configuration names;
    // otherwise, or when that cannot be used, where the user chooses. A run
    // begun on the dyno goes to its run folder also when the dyno left
    // before the save (a gateway unplugged while sampling): the operator
    // named the run for it, and a file dialog nobody expects must not stand
    // between the run and its folder.
    fs::path file;
    std::string problem;
    bool fromDialog = false;
    if (DynoPresent || SampledOnDyno(m_sampledModules)) {
        const fs::path base = RunBaseFolder(*settings);
        fs::path folder = base;
        std::error_code ec;
        fs::create_directories(folder, ec);
        for (const std::string &part : settings->RunPaths) {
            if (part.empty())
                continue;
            if (!IsSinglePathComponent(part)) {
                problem = "The run folder name \"" + part + "\" is not a single folder name.";
                break;
            }
            folder /= PathOf(part);
            fs::create_directory(folder, ec); // one level; a failure shows when the file is written
        }
        if (problem.empty()) {
            if (settings->RunTexts[0].empty())
                settings->RunTexts[0] = NextRunName(folder);
            const std::string &name = settings->RunTexts[0];
            if (!IsSinglePathComponent(name))
                problem = "The run name \"" + name + "\" is not a single file name.";
            else
                file = folder / PathOf(RunFileNameOf(name));
            if (!file.empty() && !IsInsideFolder(file, base)) {
                problem = "The run file would lie outside the run folder.";
                file.clear();
            }
        }
    }
    for (;;) {
        if (file.empty()) {
            if (!problem.empty()) {
                MessageBox(Handle(), problem + "\r\nPlease choose the file for this run.", "Error!", MB_OK | MB_ICONERROR);
                problem.clear();
            }
            const fs::path start = settings->LastRunFolder.empty() ? RunBaseFolder(*settings) : PathOf(settings->LastRunFolder);
            std::string name = settings->RunTexts[0];
            if (name.empty() || !IsSinglePathComponent(name))
                name = NextRunName(start);
            const QString folder = TextOf(start);
            const QString proposed = FromCp1252(RunFileNameOf(name));
            QString chosen;
            if (ChooseRunFile) {
                chosen = WithFilterExtension(ChooseRunFile(folder, proposed), QStringLiteral("Velmora File (*.kvl)"));
            } else {
                chosen = GetSaveFileName(this, QStringLiteral("Save Log File As..."),
                                         TextOf(start / fs::path(proposed.toStdU16String())),
                                         QStringLiteral("Velmora File (*.kvl);;All Files (*)"));
                fromDialog = true;
            }
            if (chosen.isEmpty()) {
                // Nothing written yet: the run is still in the channels and
                // the modules, and stays there unless the user lets it go.
                if (MessageBox(Handle(),
                               "The run has not been saved.\r\nDo you want to save it to another file?\r\n"
                               "(No discards this run.)",
                               "Warning!", MB_YESNO | MB_ICONWARNING) == IDYES)
                    continue;
                return false;
            }
            const fs::path picked(chosen.toStdU16String());
            file = picked.parent_path() / PathOf(RunFileNameOf(ToCp1252(QString::fromStdU16String(picked.filename().u16string()))));
            // The dialog asked about overwriting the very file it answered.
            fromDialog = fromDialog && file == picked;
        }
        std::error_code ec;
        if (!fromDialog && fs::exists(file, ec)) {
            const int answer = MessageBox(Handle(),
                                          ToCp1252(TextOf(file)) + " already exists.\r\nDo you want to replace it?",
                                          "Warning!", MB_YESNO | MB_ICONWARNING);
            if (answer != IDYES) {
                file.clear();
                continue;
            }
        }
        const uint16_t status = run->Save(file);
        if (status == 0)
            break;
        TraceWarning("TFrmHXRMain: the run could not be written to " + TextOf(file).toStdString() + " (" +
              std::to_string(status) + ")");
        problem = "The run could not be written to " + ToCp1252(TextOf(file)) + " (" + std::to_string(status) + ").";
        file.clear();
        fromDialog = false;
    }

    // The next run's defaults: this run's folder and the next free name.
    const fs::path folder = file.parent_path();
    settings->LastRunFolder = AddTrailingBackslash(ToCp1252(TextOf(folder)));
    settings->RunTexts[0] = NextRunName(folder);
    if (MessageHandler *handler = Core->GetMessageHandler())
        handler->PostMessageNow(WM_RUN_FOLDER_CHANGED, 0, 0);

    const QString path = TextOf(file);
    // An open file the run was saved over still holds the run that was
    // there: it is closed, so that the list holds one record of the path,
    // the run just saved.
    const int replaced = OpenFileIndex(path);
    if (replaced >= 0)
        CloseReplacedFile(replaced);
    LastOpenedFiles.clear();
    LastOpenedFiles.append(path);
    const std::vector<std::string> previewBefore = Core->previewRuns;
    std::erase(Core->previewRuns, path.toStdString());
    Core->previewRuns.push_back(path.toStdString());
    while (Core->previewRuns.size() > std::max<size_t>(Core->maxPreviewRuns, 1))
        Core->previewRuns.erase(Core->previewRuns.begin());
    if (const uint16_t status = OpenFile(LastOpenedFiles.last()); status != 0) {
        // Nothing of the file stays listed; the modules keep their logs.
        LastOpenedFiles.clear();
        Core->previewRuns = previewBefore;
        if (replaced >= 0)
            if (MessageHandler *handler = Core->GetMessageHandler()) {
                handler->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
                handler->PostMessageNow(WM_OPEN_FILE_NAMES, 0, 0, OpenFileKeys);
            }
        ReportRunFileNotOpened(path, status);
        return false;
    }
    // The run just recorded replays like any opened one, at every speed.
    ShowReplaySpeedArrows(true);
    if (MessageHandler *handler = Core->GetMessageHandler()) {
        handler->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
        handler->PostMessageNow(WM_OPEN_FILES_LIST, 0, 0, LastOpenedFiles);
        handler->PostMessageNow(WM_OPEN_FILE_NAMES, 0, 0, OpenFileKeys);
        handler->PostMessageNow(WM_SELECT_OPEN_FILE, static_cast<WPARAM>(ReplayFiles.size() - 1), 0);
    }
    return true;
}
