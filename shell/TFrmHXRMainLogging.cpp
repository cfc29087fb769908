// The main window's sample logging: the Sample action and its checks, the
// start and stop of the modules' on-device logs, their download with a
// progress window, the wait until they are ready again, the sampling
// indicators and the owner-drawn state panel of the status bar.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "app/HXR_Core.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TKVGradProgressBar.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/GlobalSettings.h"
#include "core/KVList.h"
#include "core/MessageHandler.h"
#include "hardware/DevicePendant.h"
#include "hardware/HardwareManager.h"
#include "hardware/IModule.h"
#include "platform/clock/Clock.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"
#include "shell/MainToolBarIcons.h"
#include "shell/TFormDynoMessage.h"
#include "shell/TFormProgress.h"
#include "shell/TFrmHXRMain.h"

namespace {

constexpr int kStatePanel = 1;
constexpr uint16_t kLogNotReady = 0x45;
constexpr uint32_t kLogWaitMs = 30000;
constexpr int kSampleWatchMs = 250;
constexpr int kSamplingLampStartSize = 14; // the lamp's own size in the status bar
constexpr UINT kPendantSampleKey = WM_PENDANT_KEY + 5;
constexpr const char *kStartTitle = "Error starting sampling!";
// What the stop needs besides the copy of the samples the save makes: the
// modules' logs downloaded and rebuilt, the file's other sections, the run
// opened in the windows.
constexpr uint64_t kStopReserveBytes = 512ull << 20;

using ModuleList = HardwareManager::ModuleList;

// What a module's status means, for the operator at the dyno; empty for a
// code the modules do not give.
const char *StatusWords(uint16_t status)
{
    switch (status) {
    case 1: return "nothing found";
    case 2: return "device not opened";
    case 3: return "device of another vendor";
    case 4: return "module not running";
    case 5: return "write to the device failed";
    case 8: return "no reply in time";
    case 12: return "device not open";
    case 14: return "empty reply";
    case 15: return "gateway configuration not taken";
    case 17: return "gateway not open";
    case 18: return "gateway missing or not ready";
    case 19: return "reply refused";
    case 20: return "reply of unexpected length";
    case 22: return "item number out of range";
    case 26: return "not supported by this device model";
    case 64: return "missing argument or buffer";
    case 66: return "value not read in time";
    case 68: return "log download cancelled";
    case kLogNotReady: return "log not ready";
    default: return "";
    }
}

// One failing module of a step: a blank, its name, ": 0x" and its status as
// four upper-case hexadecimal digits, then what the status means in words
// (the code alone tells the operator nothing).
std::string ErrorLine(IModule &module, uint16_t status)
{
    char code[8];
    std::snprintf(code, sizeof code, "%04X", status);
    std::string line = " " + module.GetName() + ": 0x" + code;
    if (const std::string words = StatusWords(status); !words.empty())
        line += " (" + words + ")";
    return line;
}

// The panel of the status bar that its owner draws: paints it through the
// main window's StatusBar1DrawPanel.
class StatePanelPainter : public QObject {
public:
    StatePanelPainter(TFrmHXRMain *window, QLabel *panel) : QObject(panel), m_window(window), m_panel(panel)
    {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_panel || event->type() != QEvent::Paint)
            return false;
        QPainter painter(m_panel);
        m_window->StatusBar1DrawPanel(m_window->StatusBar1, kStatePanel, m_panel->rect(), painter);
        return true;
    }

private:
    TFrmHXRMain *m_window;
    QLabel *m_panel;
};

// MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
uint64_t SystemAvailableMemory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:")
            return static_cast<uint64_t>(kilobytes) * 1024u;
    }
    return 0;
}

// Lets the window's pending events run while a long step works.
void PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

} // namespace

void TFrmHXRMain::BuildSampleLogging()
{
    ActionLog = new QAction(MainToolBarIcons::Make(MainToolBarIcons::Icon::Sample), QStringLiteral("Sample"), this);
    ActionLog->setObjectName(QStringLiteral("ActionLog"));
    ActionLog->setCheckable(true);
    ActionLog->setToolTip(QStringLiteral("Start Sampling"));
    connect(ActionLog, &QAction::triggered, this, [this] { ActionLogExecute(ActionLog); });
    // The button shows the action: enabled whenever sampling may start (in
    // Live mode; the channel mode and the devices enable the action), checked
    // while sampling. The keys and the pendant reach ActionLogExecute
    // directly, so they still get the checks below in Replay mode.
    ActionLog->setEnabled(!Core || Core->GetChannelMode() == 1);
    if (ToolButtonSample) {
        ToolButtonSample->setDefaultAction(ActionLog);
        ToolButtonSample->setCheckable(true);
    }

    // The lamp sits in the status bar's spare last panel.
    QLabel *lampPanel = StatusPanel(3);
    GDIplusKVLabelLEDSampling = new TGDIplusKVLabelLED(lampPanel ? static_cast<QWidget *>(lampPanel) : StatusBar1);
    GDIplusKVLabelLEDSampling->setObjectName(QStringLiteral("GDIplusKVLabelLEDSampling"));
    // Set up whole and painted once (each setter would paint its gradients
    // again, before the main window first shows); that painting gives the
    // lamp the extent the sizes below start from. It paints at about the size
    // it ends with: at the constructed 150 x 80 its gradients cost ~3 ms of
    // the start, and the size it ends with follows from the LED sizes below
    // either way.
    GDIplusKVLabelLEDSampling->resize(kSamplingLampStartSize, kSamplingLampStartSize);
    GDIplusKVLabelLEDSampling->Initializing = true;
    // No editing grips here: their margin round the LED (8 pixels a side by
    // default) would make the lamp taller than the status bar's row, which
    // showed only its top edge.
    GDIplusKVLabelLEDSampling->SetGripSize(1);
    GDIplusKVLabelLEDSampling->SetGaugeShape(gshapeCircle);
    GDIplusKVLabelLEDSampling->SetColor1(0x008000);
    GDIplusKVLabelLEDSampling->SetColor2(0x00FF00);
    GDIplusKVLabelLEDSampling->Initializing = false;
    GDIplusKVLabelLEDSampling->SetShowBorder(false);
    // The lamp takes the widget's size as its own: made small enough for
    // the status bar's row (12 pixels and the grip margin), then fixed.
    GDIplusKVLabelLEDSampling->Constraints.MinWidth = 8;
    GDIplusKVLabelLEDSampling->Constraints.MinHeight = 8;
    GDIplusKVLabelLEDSampling->SetLEDWidth(12);
    GDIplusKVLabelLEDSampling->SetLEDHeight(12);
    GDIplusKVLabelLEDSampling->setFixedSize(GDIplusKVLabelLEDSampling->size());
    GDIplusKVLabelLEDSampling->SetLedState(LEDOFF);
    if (lampPanel) {
        auto *centre = new QHBoxLayout(lampPanel);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(GDIplusKVLabelLEDSampling, 0, Qt::AlignCenter);
    } else {
        StatusBar1->addWidget(GDIplusKVLabelLEDSampling);
    }

    if (QLabel *panel = StatusPanel(kStatePanel))
        new StatePanelPainter(this, panel);

    AvailableMemory = SystemAvailableMemory;
    m_sampleWatch = new QTimer(this);
    m_sampleWatch->setObjectName(QStringLiteral("SampleWatch"));
    m_sampleWatch->setInterval(kSampleWatchMs);
    connect(m_sampleWatch, &QTimer::timeout, this, [this] { WatchSampledModules(); });

    // The pendant's sample key starts and stops sampling as the button does.
    OnMessage(kPendantSampleKey, [this](WindowMessage &) {
        ActionLogExecute(nullptr);
        return 0;
    });
}

void TFrmHXRMain::ShowDynoMessage(const std::string &title, const std::string &text)
{
    const uint8_t saved = SampleState;
    SampleState = 2;
    if (QLabel *panel = StatusPanel(kStatePanel))
        panel->update();
    Trace("TFrmHXRMain: " + title + " " + text);
    {
        TFormDynoMessage message(this);
        message.Title = title;
        message.Message = text;
        message.ShowModal();
    }
    SampleState = saved;
    if (QLabel *panel = StatusPanel(kStatePanel))
        panel->update();
}

void TFrmHXRMain::ActionLogExecute(QObject *)
{
    // A click toggles the checkable action before it gets here; whatever
    // happens below (a refusal, a failed start, a run saved), the action and
    // the button show afterwards whether sampling runs.
    struct ShowState {
        TFrmHXRMain *window;
        ~ShowState()
        {
            window->ActionLog->setChecked(window->Sampling);
            if (window->ToolButtonSample)
                window->ToolButtonSample->setChecked(window->Sampling);
        }
    } showState{this};
    if (SampleState == 2) {
        // A click while a logging message or progress window is up changes
        // nothing; the button and the action show the sampling state again.
        if (ToolButtonSample)
            ToolButtonSample->setChecked(Sampling);
        ActionLog->setChecked(Sampling);
        return;
    }
    const bool live = !Core || Core->GetChannelMode() == 1;
    if (!live) {
        const uint8_t saved = SampleState;
        ShowDynoMessage("Error!", "Cannot start sampling while in \"Replay\" mode.");
        ToggleSampleIndicators(false);
        SampleState = saved;
        return;
    }
    if (Sampling) {
        StopSampling();
        return;
    }
    // Whether a drum module is connected now.
    CheckForDyno();
    if (DynoPresent && !RunConfigured) {
        ShowDynoMessage(kStartTitle, "Before sampling you must enter the run information in the log configuration dialog.");
        ToggleSampleIndicators(false);
        // The operator at the dyno is taken to that dialog; the pendant's
        // sample key accepts it there too.
        MakeRunConfiguration1Click(MakeRunConfiguration1);
        return;
    }
    if (ToolButtonDynoBrake && ToolButtonDynoBrake->isChecked()) {
        ShowDynoMessage(kStartTitle, "Cannot start sampling while brake is on.");
        ToggleSampleIndicators(false);
        return;
    }
    StartSampling();
}

void TFrmHXRMain::StartSampling()
{
    Timer1->start();
    SampleStopTime = 0;
    std::vector<GenericChannel *> channels;
    ModuleList modules;
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::ActionLogExecute");
        if (guard) {
            SampleStartTime = Core->GetMilliseconds();
            if (ChannelFactory *factory = Core->GetChannelFactory()) {
                KVListT<GenericChannel> found;
                factory->FindMatching(&found, ChannelID{}, 0);
                for (GenericChannel *c = found.First(); c; c = found.Next())
                    channels.push_back(c);
                found.Clear(false);
            }
            if (HardwareManager *hardware = Core->GetHardwareManager())
                hardware->GetModules(modules);
        }
    }

    std::string error;
    for (SmartPointer<IModule> &module : modules) {
        bool ready = false;
        const uint16_t status = module->CheckLog(&ready);
        if (status != 0 || !ready) {
            // The code shown is always 0045, whatever the module answered.
            error = "Error verifying the log." + ErrorLine(*module, kLogNotReady);
            break;
        }
    }
    if (error.empty()) {
        for (SmartPointer<IModule> &module : modules) {
            if (const uint16_t status = module->StartLog(); status != 0) {
                error = "Error starting the log." + ErrorLine(*module, status);
                for (SmartPointer<IModule> &other : modules)
                    other->StopLog();
                break;
            }
        }
    }
    if (!error.empty()) {
        ShowDynoMessage("Error!", error);
        return;
    }

    m_sampledChannels.clear();
    for (GenericChannel *channel : channels) {
        std::lock_guard lock(*channel);
        if (channel->IsLongHistory() && !channel->IsRecorded()) {
            channel->SetHistoryLimit(0);
            m_sampledChannels.push_back(channel);
        }
    }
    m_sampledModules = modules;
    Sampling = true;
    ToggleSampleIndicators(true);
    m_sampleWatch->start();
    Trace("TFrmHXRMain: sampling started");
}

void TFrmHXRMain::CollectRunSources(const char *label, std::vector<GenericChannel *> &channels,
                                    std::vector<SmartPointer<IModule>> &modules)
{
    if (Core) {
        ThreadSafeGuard guard(*Core, label);
        if (guard) {
            if (ChannelFactory *factory = Core->GetChannelFactory()) {
                KVListT<GenericChannel> found;
                factory->FindMatching(&found, ChannelID{}, 0);
                for (GenericChannel *c = found.First(); c; c = found.Next())
                    channels.push_back(c);
                found.Clear(false);
            }
            if (HardwareManager *hardware = Core->GetHardwareManager())
                hardware->GetModules(modules);
        }
    }
    // A module whose device went away has no log left to stop, download,
    // reset, wait for or write.
    std::erase_if(modules, [](const SmartPointer<IModule> &m) { return !m || !m->IsConnected(); });
    // The channels of a module that went away are retired but still hold
    // the run up to then.
    for (GenericChannel *sampled : m_sampledChannels)
        if (std::find(channels.begin(), channels.end(), sampled) == channels.end())
            channels.push_back(sampled);
}

void TFrmHXRMain::StopSampling()
{
    if (!Sampling || m_stopping)
        return;
    m_stopping = true;
    m_sampleWatch->stop();
    ToggleSampleIndicators(false);
    Timer1->stop();
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::ActionLogExecute");
        if (guard)
            SampleStopTime = Core->GetMilliseconds();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Sampling = false;

    std::vector<GenericChannel *> channels;
    ModuleList modules;
    CollectRunSources("TFrmHXRMain::ActionLogExecute", channels, modules);
    const auto loggable = [](GenericChannel *c) { return c->IsLongHistory() && !c->IsRecorded(); };
    for (GenericChannel *channel : channels) {
        std::lock_guard lock(*channel);
        if (loggable(channel))
            channel->SetFrozen(true);
    }

    // A log that did not stop (one lost answer is enough) or was not
    // downloaded must not cost the run the host recorded: the run is saved
    // without that module's records, and no module's log is reset.
    m_runLeftOut.clear();
    std::string error = "Error stopping the log.";
    for (SmartPointer<IModule> &module : modules) {
        if (const uint16_t status = module->StopLog(); status != 0) {
            error += ErrorLine(*module, status);
            m_runLeftOut.push_back(module);
        }
    }
    const auto leftOutNames = [this] {
        std::string names;
        for (const SmartPointer<IModule> &module : m_runLeftOut)
            names += (names.empty() ? "" : ", ") + module->GetName();
        return names;
    };
    const std::string keptText = "; these modules keep their logs until the next run starts.";
    // A module that left during the run has no log to stop or download.
    std::string gone;
    for (SmartPointer<IModule> &sampled : m_sampledModules)
        if (std::find(modules.begin(), modules.end(), sampled) == modules.end() || !sampled->IsConnected())
            gone += (gone.empty() ? "" : ", ") + sampled->GetName();
    if (!m_runLeftOut.empty())
        ShowDynoMessage("Error!", error + "\nThe run is saved without the logs of " + leftOutNames() + keptText);
    if (!gone.empty())
        ShowDynoMessage("Error!", "Disconnected while sampling: " + gone +
                                      ".\nWhat these modules logged on their own is lost; the run recorded up to "
                                      "then is saved.");
    ModuleList downloads;
    for (SmartPointer<IModule> &module : modules)
        if (std::find(m_runLeftOut.begin(), m_runLeftOut.end(), module) == m_runLeftOut.end())
            downloads.push_back(module);
    const bool downloadFailed = ProcessDeviceLogs(&downloads) && !ProcessCanceled;
    // Cancel stops the download, not the save of what the host recorded.
    if (ProcessCanceled && !m_runLeftOut.empty())
        ShowDynoMessage("Error!", "The run is saved without the logs of " + leftOutNames() + keptText);

    if (!m_runLeftOut.empty()) {
        SaveRunFile8();
    } else if (downloadFailed) {
        // A log that did not download must not cost the rest of the run:
        // it is saved with what did, and no module's log is reset, so
        // nothing the modules hold is lost either.
        ShowDynoMessage("Error!", "The run is saved without the logs that could not be downloaded; the modules keep "
                                  "their logs until the next run starts.");
        SaveRunFile8();
    } else if (SaveRunFile8()) {
        error = "Error resetting the log.";
        bool resetFailed = false;
        for (SmartPointer<IModule> &module : modules) {
            if (const uint16_t status = module->ResetLog(); status != 0) {
                error += ErrorLine(*module, status);
                resetFailed = true;
            }
        }
        if (resetFailed)
            ShowDynoMessage("Error!", error);
        GlobalSettings *settings = Core ? Core->GetSettings() : nullptr;
        if (settings && (settings->ShowGraph != 0 || settings->ShowLogInfo != 0))
            MakeRunConfiguration1Click(this);
    }

    for (GenericChannel *channel : channels) {
        std::lock_guard lock(*channel);
        if (loggable(channel)) {
            channel->SetLongHistory(true);
            channel->SetFrozen(false);
        }
    }
    m_sampledChannels.clear();
    // Kept until the run is saved: the save asks whether it was a dyno run.
    m_sampledModules.clear();
    m_runLeftOut.clear();
    WaitForDeviceLogs(&modules);
    m_stopping = false;
    Trace("TFrmHXRMain: sampling stopped, the run is through");
}

void TFrmHXRMain::WatchSampledModules()
{
    if (Closing || !Sampling || m_stopping || SampleState == 2)
        return;
    bool lost = false;
    for (SmartPointer<IModule> &module : m_sampledModules)
        if (module && !module->IsConnected())
            lost = true;
    // The stop says which modules went and saves the run up to now.
    if (lost) {
        StopSampling();
        return;
    }
    // Every sample of the run stays in memory until the save, which lays
    // them out once more in the file's sections. Sampling on until the
    // system has no memory left would have the program killed with the
    // whole run: it stops while the save still fits.
    if (MemoryRunsShort()) {
        Trace("TFrmHXRMain: sampling stopped, the system's memory is nearly used up");
        StopSampling();
        ShowDynoMessage("Error!", "Sampling was stopped because the computer's memory was nearly full; the run "
                                  "recorded up to then is kept. Close other programs or record shorter runs.");
    }
}

bool TFrmHXRMain::MemoryRunsShort()
{
    const uint64_t available = AvailableMemory ? AvailableMemory() : 0;
    if (available == 0)
        return false;
    uint64_t held = 0;
    for (GenericChannel *channel : m_sampledChannels) {
        std::lock_guard lock(*channel);
        if (const SampleHistory *history = channel->GetHistory())
            held += static_cast<uint64_t>(history->Size()) * GenericSample::kStoredSize;
    }
    return available < held + kStopReserveBytes;
}

bool TFrmHXRMain::ProcessDeviceLogs(std::vector<SmartPointer<IModule>> *modules)
{
    if (!modules)
        return false;
    ProcessCanceled = false;
    const uint8_t saved = SampleState;
    SampleState = 2;

    auto *progress = new TFormProgress(this);
    ProgressForm = progress;
    progress->SetCaption(QStringLiteral("Process Log"));
    progress->OnClose = [this] { CancelLogProcessing(); };
    progress->MemoStatus->clear();
    TKVGradProgressBar *bar = progress->KVGradProgressBarStatus;
    bar->SetValueMin(0);
    bar->SetRangeStart(0);
    bar->SetRangeStop(0);
    bar->SetValueMax(static_cast<int>(std::max<size_t>(modules->size(), 1)));
    progress->show();
    PumpMessages();

    bool failed = false;
    std::string error;
    uint32_t total = 0;
    ModuleList processed;
    for (SmartPointer<IModule> &module : *modules) {
        if (failed)
            break;
        const QString name = FromCp1252(module->GetName());
        progress->AddStatus(name + QStringLiteral(": Updating the log..."));
        uint32_t count = 0;
        const uint16_t status = module->UpdateLog(&count);
        progress->AddStatus(name + QStringLiteral(": Update complete."));
        if (status != 0) {
            progress->AddStatus(name + QStringLiteral(": Failed updating the log."));
            error = "Error updating the log." + ErrorLine(*module, status);
            failed = true;
        } else {
            total += count;
        }
        bar->SetRangeStop(bar->GetRangeStop() + 1);
        PumpMessages();
    }
    if (!failed && total != 0) {
        bar->SetValueMax(static_cast<int>(std::min<uint32_t>(total, 0x7FFFFFFF)));
        ProcessCanceled = false;
        for (SmartPointer<IModule> &module : *modules) {
            if (failed || ProcessCanceled)
                break;
            const QString name = FromCp1252(module->GetName());
            progress->AddStatus(name + QStringLiteral(": Processing the log..."));
            const uint16_t status =
                module->ProcessLog([this](uint32_t bytes, uint8_t *cancel) { ProcessLogProgress(this, bytes, cancel); });
            if (status != 0) {
                progress->AddStatus(name + QStringLiteral(": Failed processing the log."));
                error = "Error processing the log." + ErrorLine(*module, status);
                failed = true;
            } else {
                progress->AddStatus(name + QStringLiteral(": Processing complete."));
                processed.push_back(module);
            }
            PumpMessages();
        }
    }
    if (!failed && ProcessCanceled) {
        error = "Process Canceled";
        failed = true;
    }
    // A cancelled download leaves the logs it did not finish out of the run.
    if (ProcessCanceled)
        for (SmartPointer<IModule> &module : *modules)
            if (std::find(processed.begin(), processed.end(), module) == processed.end())
                m_runLeftOut.push_back(module);

    progress->OnClose = nullptr;
    progress->close();
    ProgressForm = nullptr;
    delete progress;
    activateWindow();
    setFocus();
    PumpMessages();
    if (failed)
        ShowDynoMessage("Error!", error);
    SampleState = saved;
    return failed;
}

void TFrmHXRMain::ProcessLogProgress(void *, uint32_t increment, uint8_t *cancel)
{
    if (cancel)
        *cancel = ProcessCanceled ? 1 : 0;
    if (auto *progress = qobject_cast<TFormProgress *>(ProgressForm)) {
        TKVGradProgressBar *bar = progress->KVGradProgressBarStatus;
        bar->SetRangeStop(static_cast<int>(std::min<int64_t>(int64_t{bar->GetRangeStop()} + increment, 0x7FFFFFFF)));
        PumpMessages();
        // A cancel pressed while the window's events ran counts at once.
        if (cancel && ProcessCanceled)
            *cancel = 1;
    }
}

void TFrmHXRMain::CancelLogProcessing() { ProcessCanceled = true; }

bool TFrmHXRMain::WaitForDeviceLogs(std::vector<SmartPointer<IModule>> *modules)
{
    if (!modules)
        return false;
    const uint8_t saved = SampleState;
    SampleState = 2;
    const uint32_t start = GetTickCount();

    auto *progress = new TFormProgress(this);
    ProgressForm = progress;
    progress->SetCaption(QStringLiteral("Reset Log"));
    progress->OnClose = [this] { CancelLogProcessing(); };
    progress->MemoStatus->clear();
    TKVGradProgressBar *bar = progress->KVGradProgressBarStatus;
    bar->SetValueMin(0);
    bar->SetValueMax(static_cast<int>(kLogWaitMs));
    bar->SetRangeStart(0);
    bar->SetRangeStop(0);
    ProcessCanceled = false;

    bool failed = false;
    std::string error;
    for (SmartPointer<IModule> &module : *modules) {
        if (failed || ProcessCanceled)
            break;
        const QString name = FromCp1252(module->GetName());
        progress->AddStatus(name + QStringLiteral(": Checking the log..."));
        uint16_t status = 0;
        bool ready = false;
        uint32_t elapsed = 0;
        do {
            status = module->CheckLog(&ready);
            if (status == 0 && !ready && !progress->isVisible())
                progress->show();
            // Unsigned arithmetic carries the tick count's wrap.
            elapsed = GetTickCount() - start;
            bar->SetRangeStop(static_cast<int>(std::min(elapsed, kLogWaitMs)));
            PumpMessages();
            if (status == 0 && !ready && elapsed < kLogWaitMs && !ProcessCanceled)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (elapsed < kLogWaitMs && !ready && status == 0 && !ProcessCanceled);
        if (elapsed >= kLogWaitMs && !ready && status == 0)
            status = kLogNotReady;
        if (status != 0) {
            progress->AddStatus(name + QStringLiteral(": Failed checking the log."));
            error = "Error checking the log." + ErrorLine(*module, status);
            failed = true;
        }
        PumpMessages();
    }
    if (!failed && ProcessCanceled) {
        error = "Process Canceled";
        failed = true;
    }

    progress->OnClose = nullptr;
    progress->close();
    ProgressForm = nullptr;
    delete progress;
    activateWindow();
    setFocus();
    PumpMessages();
    if (failed)
        ShowDynoMessage("Error!", error);
    SampleState = saved;
    return failed;
}

void TFrmHXRMain::ToggleSampleIndicators(bool on)
{
    if (!ActionLog || !ActionLog->isEnabled())
        return;
    std::vector<SmartPointer<IModule>> pendants;
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::ToggleSampleIndicators");
        HardwareManager *hardware = guard ? Core->GetHardwareManager() : nullptr;
        if (hardware)
            hardware->GetCANExtModulesByType(DevicePendant::kDeviceType, pendants);
    }
    for (SmartPointer<IModule> &module : pendants) {
        auto *pendant = dynamic_cast<DevicePendant *>(module.Get());
        if (!pendant)
            continue;
        uint8_t status[DevicePendant::kStatusSize] = {};
        if (pendant->ReadStatus(status) != 0)
            continue;
        uint8_t indicator = status[DevicePendant::kStatusIndicator];
        indicator = on ? static_cast<uint8_t>(indicator | DevicePendant::kLampSampling)
                       : static_cast<uint8_t>(indicator & ~DevicePendant::kLampSampling);
        pendant->WriteStatus(indicator);
    }
    ActionLog->setChecked(on);
    if (GDIplusKVLabelLEDSampling)
        GDIplusKVLabelLEDSampling->SetLedState(on ? LEDON : LEDOFF);
    if (QLabel *panel = StatusPanel(kStatePanel)) {
        panel->setText(on ? QStringLiteral("Sampling") : QStringLiteral("Ready"));
        panel->update();
    }
    ActionLog->setToolTip(on ? QStringLiteral("Stop Sampling") : QStringLiteral("Start Sampling"));
    SampleState = on ? 1 : 0;
    if (ToolButtonSample)
        ToolButtonSample->setChecked(on);
}

void TFrmHXRMain::StatusBar1DrawPanel(QStatusBar *statusBar, int panel, const QRect &rect, QPainter &painter)
{
    if (panel != kStatePanel)
        return;
    const QColor colour = SampleState == 1 ? QColor(0x00, 0xFF, 0x00)
                                           : (statusBar ? statusBar->palette().color(QPalette::Window)
                                                        : palette().color(QPalette::Window));
    painter.fillRect(rect, colour);
    QLabel *label = StatusPanel(kStatePanel);
    painter.setPen(label ? label->palette().color(QPalette::WindowText) : Qt::black);
    if (label)
        painter.setFont(label->font());
    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, label ? label->text() : QString());
}
