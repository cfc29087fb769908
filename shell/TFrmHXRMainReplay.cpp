// The main window's run files and replay: opening and closing run files into
// replayed channels, the replay tool bar and the replay clock.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>
// After a standard header, which tells whether this is the GNU C library.
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/HXR_Core.h"
#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/DataIntercept.h"
#include "core/GenericChannel.h"
#include "core/HighResTimer.h"
#include "core/KVList.h"
#include "core/KVThreads.h"
#include "core/MessageHandler.h"
#include "core/PluginInfo.h"
#include "core/PluginManager.h"
#include "core/SampleHistory.h"
#include "documents/IORunFile8.h"
#include "documents/KVFileRunFile8.h"
#include "hardware/HardwareManager.h"
#include "platform/clock/Clock.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/vcl/DateTime.h"
#include "platform/text/Text.h"
#include "platform/trace/Trace.h"
#include "runs/DIReplay.h"
#include "runs/DeviceLog.h"
#include "runs/DynoDesignation.h"
#include "runs/PLDIReplay.h"
#include "runs/ReplayFile.h"
#include "runs/legacy/LegacyRunChannels.h"
#include "runs/legacy/Ravel32.h"
#include "shell/MainToolBarIcons.h"
#include "shell/PathText.h"
#include "shell/TFrmFileManager.h"
#include "shell/TFrmHXRMain.h"

namespace {

constexpr int kPlayImage = 1;
constexpr int kPauseImage = 5;
constexpr int kSpeedLabelMs = 200;

struct OpenPlugins {
    KVListT<PluginInfo> list;
    ~OpenPlugins() { list.Clear(true); }
};

// The status of an open that a close of the program stopped: the file is
// dropped without a message.
constexpr uint16_t kOpenCancelled = 68;

// Of a file named in the message of files not opened, the characters shown
// at its start and at its end.
constexpr qsizetype kShownNameHead = 120;
constexpr qsizetype kShownNameTail = 60;

// Whether the path names a regular file, links followed. Asked without
// opening it: a pipe or a device named like a run would hold the reading
// thread in its open or read for ever.
bool IsRegularFile(const std::string &bytes)
{
    struct stat st {};
    return !bytes.empty() && bytes.find('\0') == std::string::npos && ::stat(bytes.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

// Whether two paths name the same file: the same bytes, or (links, "..",
// another spelling) the same file on the same device.
bool SameFile(const std::string &a, const std::string &b)
{
    if (a == b)
        return true;
    struct stat sa {};
    struct stat sb {};
    return a.find('\0') == std::string::npos && b.find('\0') == std::string::npos && ::stat(a.c_str(), &sa) == 0 &&
           ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A file time as the class library's date-time text, in local time.
std::string FileTimeText(const struct statx_timestamp &time)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(time.tv_sec * 1000 + time.tv_nsec / 1000000);
    const QDate d = local.date();
    const QTime t = local.time();
    return DateTimeToStr(EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()));
}

// The file's creation time (its last write where the file system keeps
// none) and last-write time as the file information shows them, as the
// older runs get theirs; left empty when the file cannot be asked.
void ReadFileTimeTexts(ReplayFile &file)
{
    struct statx st {};
    if (file.path.empty() || file.path.find('\0') != std::string::npos ||
        ::statx(AT_FDCWD, file.path.c_str(), 0, STATX_MTIME | STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_MTIME))
        return;
    file.modificationTimeText = FileTimeText(st.stx_mtime);
    file.creationTimeText = FileTimeText((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime);
}

// Why a file did not open, told by what is at its path now.
enum class NotOpened { Missing, NotAFile, Unreadable, OtherVersion };

NotOpened NotOpenedReason(const QString &path)
{
    const std::string bytes = PathBytes(path);
    struct stat st {};
    if (bytes.empty() || bytes.find('\0') != std::string::npos || ::stat(bytes.c_str(), &st) != 0)
        return NotOpened::Missing;
    return S_ISREG(st.st_mode) ? NotOpened::Unreadable : NotOpened::NotAFile;
}

QString ReasonText(NotOpened reason)
{
    switch (reason) {
    case NotOpened::Missing: return QStringLiteral("The file does not exist");
    case NotOpened::NotAFile: return QStringLiteral("It is not a file of data (a folder, a pipe or a device)");
    case NotOpened::OtherVersion:
        return QStringLiteral("The version of the file you are trying to open does not match the interface version");
    case NotOpened::Unreadable: break;
    }
    return QStringLiteral("The data is unreadable");
}

// A file's name as the message shows it: on one line, and a name longer
// than a message can show cut in its middle.
QString ShownName(const QString &path)
{
    QString shown = path;
    for (QChar &c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QChar(u'?');
    if (shown.size() > kShownNameHead + kShownNameTail + 3)
        shown = shown.left(kShownNameHead) + QStringLiteral("...") + shown.right(kShownNameTail);
    return shown;
}

// The replay speeds the arrows step through.
constexpr float kSpeeds[] = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};

// "RP_" or "RP<n>_" at the start of a replayed channel's name: the prefix of
// an earlier numbering, which a renaming replaces.
size_t ReplayPrefixLength(const std::string &name)
{
    if (name.size() < 3 || name[0] != 'R' || name[1] != 'P')
        return 0;
    size_t i = 2;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9')
        ++i;
    return i < name.size() && name[i] == '_' ? i + 1 : 0;
}

// Recorded samples moved to run time, in time order.
void MoveToRunTime(std::vector<GenericSample> &samples, double runStart)
{
    for (GenericSample &s : samples)
        s.time -= runStart;
    // A recording is oldest first already; only a damaged one needs sorting.
    const auto earlier = [](const GenericSample &a, const GenericSample &b) { return a.time < b.time; };
    if (!std::is_sorted(samples.begin(), samples.end(), earlier))
        std::stable_sort(samples.begin(), samples.end(), earlier);
}

// Every sample of the channel's history, oldest first, moved to run time.
std::vector<GenericSample> RunTimeSamples(GenericChannel &channel, double runStart)
{
    std::vector<GenericSample> samples;
    const SampleHistory *history = channel.GetHistory();
    samples.reserve(history->Size());
    history->ForEachRun([&](const GenericSample *first, size_t n) {
        samples.insert(samples.end(), first, first + n);
    });
    MoveToRunTime(samples, runStart);
    return samples;
}

} // namespace

QString TFrmHXRMain::ReplayTimeText(int64_t ms)
{
    const int64_t minutes = ms / 60000;
    const int64_t seconds = ms / 1000 - minutes * 60;
    return QStringLiteral("%1:%2.%3").arg(minutes).arg(seconds).arg(ms % 1000);
}

void TFrmHXRMain::BuildReplayControls()
{
    ReplayCreator = std::make_unique<PLC_DIReplay>();

    ReplayToolBar = new QToolBar(QStringLiteral("Replay"), this);
    ReplayToolBar->setObjectName(QStringLiteral("ReplayToolBar"));
    ReplayToolBar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, ReplayToolBar);

    using MainToolBarIcons::Icon;
    auto makeAction = [this](const char *name, const QString &hint, const QIcon &icon, bool checkable) {
        auto *action = new QAction(icon, hint, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setToolTip(hint);
        action->setCheckable(checkable);
        return action;
    };
    ActionStop = makeAction("ActionStop", QStringLiteral("Stop"), MainToolBarIcons::Make(Icon::ReplayStop), false);
    ActionPlay = makeAction("ActionPlay", QStringLiteral("Play"), MainToolBarIcons::Make(Icon::ReplayPlay), false);
    ActionLoop = makeAction("ActionLoop", QStringLiteral("Loop Playback"), MainToolBarIcons::Make(Icon::ReplayLoop), true);
    ActionInterpolate = makeAction("ActionInterpolate", QStringLiteral("Interpolate Playback"),
                                   MainToolBarIcons::Make(Icon::ReplayInterpolate), true);
    ActionInterpolate->setChecked(true);
    ActionStop->setEnabled(false);
    connect(ActionStop, &QAction::triggered, this, [this] { ActionStopExecute(this); });
    connect(ActionPlay, &QAction::triggered, this, [this] { ActionPlayExecute(this); });
    connect(ActionLoop, &QAction::triggered, this, [this] { ActionLoopExecute(this); });
    connect(ActionInterpolate, &QAction::triggered, this, [this] { ActionInterpolateExecute(this); });

    auto makeButton = [this](const char *name, QAction *action) {
        auto *button = new QToolButton(ReplayToolBar);
        button->setObjectName(QString::fromLatin1(name));
        button->setDefaultAction(action);
        button->setAutoRaise(true);
        ReplayToolBar->addWidget(button);
        return button;
    };
    ToolButtonStop = makeButton("ToolButtonStop", ActionStop);
    ToolButtonPlay = makeButton("ToolButtonPlay", ActionPlay);
    ToolButtonLoop = makeButton("ToolButtonLoop", ActionLoop);
    ToolButtonInterpolate = makeButton("ToolButtonInterpolate", ActionInterpolate);

    ReplayScroll = new QSlider(Qt::Horizontal, ReplayToolBar);
    ReplayScroll->setObjectName(QStringLiteral("ReplayScroll"));
    ReplayScroll->setTickPosition(QSlider::NoTicks);
    ReplayScroll->setRange(0, 0);
    ReplayScroll->setEnabled(false);
    ReplayScroll->setMinimumWidth(240);
    ReplayScroll->setSingleStep(100);
    ReplayScroll->setPageStep(1000);
    connect(ReplayScroll, &QSlider::valueChanged, this, [this](int value) { ReplayScrollChange(value); });
    ReplayToolBar->addWidget(ReplayScroll);

    // Two arrows, one above the other, that step the replay speed.
    UpDownSpeed = new QWidget(ReplayToolBar);
    UpDownSpeed->setObjectName(QStringLiteral("UpDownSpeed"));
    UpDownSpeed->setToolTip(QStringLiteral("Replay Speed"));
    auto *arrows = new QVBoxLayout(UpDownSpeed);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    for (bool up : {true, false}) {
        auto *arrow = new QToolButton(UpDownSpeed);
        arrow->setObjectName(up ? QStringLiteral("UpDownSpeedUp") : QStringLiteral("UpDownSpeedDown"));
        arrow->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
        arrow->setFixedSize(18, 11);
        arrow->setAutoRaise(true);
        connect(arrow, &QToolButton::clicked, this, [this, up] { UpDownSpeedClick(up); });
        arrows->addWidget(arrow);
    }
    UpDownSpeed->setEnabled(false);
    m_upDownSpeedEntry = ReplayToolBar->addWidget(UpDownSpeed);
    m_upDownSpeedEntry->setVisible(false);

    LabelReplaySpeed = new QLabel(this);
    LabelReplaySpeed->setObjectName(QStringLiteral("LabelReplaySpeed"));
    LabelReplaySpeed->setFixedWidth(46);
    LabelReplaySpeed->setAlignment(Qt::AlignCenter);
    QFont bold = LabelReplaySpeed->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 4);
    LabelReplaySpeed->setFont(bold);
    LabelReplaySpeed->setAutoFillBackground(true);
    LabelReplaySpeed->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(this); });

    // While a file is being opened these wait, posted again once it is in.
    auto afterFileWork = [this](LRESULT (TFrmHXRMain::*handler)(WindowMessage &)) {
        return [this, handler](WindowMessage &m) -> LRESULT {
            if (m_fileWork > 0) {
                AfterFileWork([this, copy = m] {
                    PostMessage(Handle(), copy.message, copy.wParam, copy.lParam, copy.data);
                });
                return 0;
            }
            return (this->*handler)(m);
        };
    };
    OnMessage(WM_OPEN_FILES, afterFileWork(&TFrmHXRMain::OnOpenFiles));
    OnMessage(WM_CLOSE_FILE, afterFileWork(&TFrmHXRMain::OnCloseFile));
    OnMessage(WM_REOPEN_FILES, afterFileWork(&TFrmHXRMain::OnReopenFiles));
    OnMessage(WM_REPLAY_POSITION, [this](WindowMessage &m) { return OnReplayPosition(m); });
    OnMessage(WM_TOGGLE_CHANNEL_MODE, [this](WindowMessage &) { return ToggleLiveChannelsButton(), 0; });
    for (QWidget *control : std::initializer_list<QWidget *>{ToolButtonStop, ToolButtonPlay, ToolButtonLoop,
                                                              ToolButtonInterpolate, ReplayScroll})
        control->setEnabled(false);
}

void TFrmHXRMain::ShowReplaySpeedArrows(bool show)
{
    if (m_upDownSpeedEntry->isVisible() == show)
        return;
    // The replay bar has a fixed width: the arrows take their room from the
    // scroll bar, which would otherwise be pushed behind the bar's extension
    // button and could be neither seen nor dragged.
    const int room = UpDownSpeed->sizeHint().width();
    if (ReplayScroll->minimumWidth() == ReplayScroll->maximumWidth())
        ReplayScroll->setFixedWidth(std::max(0, ReplayScroll->maximumWidth() + (show ? -room : room)));
    m_upDownSpeedEntry->setVisible(show);
}

void TFrmHXRMain::ToggleLiveChannelsButton()
{
    uint8_t mode = 1;
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::ToggleLiveChannelsButton");
        if (guard)
            Core->SetChannelMode(Core->GetChannelMode() == 1 ? 0 : 1);
        mode = Core->GetChannelMode();
    }
    const bool live = mode == 1;
    for (QWidget *control : std::initializer_list<QWidget *>{ToolButtonStop, ToolButtonPlay, ToolButtonLoop,
                                                              ToolButtonInterpolate, ReplayScroll})
        control->setEnabled(!live);
    if (!live)
        RunConfigured = false;
    StatusPanel(0)->setText(live ? QStringLiteral("Channel Mode: Live") : QStringLiteral("Channel Mode: Replay"));
    ShowChannelMode(live);
    // Replayed channels are never controlled: load control goes off.
    if (!live) {
        if (ActionLoadControl)
            ActionLoadControl->setChecked(false);
        OnLoadControlState(0);
    }
}

void TFrmHXRMain::OpenRequestedFiles(const QStringList &requested)
{
    // A workspace or a gauge layout opens as what it is; the rest are runs.
    QStringList paths;
    for (const QString &path : requested)
        if (!OpenDocumentFile(path))
            paths.append(path);
    if (paths.isEmpty())
        return;
    PostMessage(Handle(), WM_OPEN_FILES, 0, 0, paths);
    // After the request above has been handled (and its files are in).
    QMetaObject::invokeMethod(
        this,
        [this] {
            AfterFileWork([this] {
                if (Core && Core->GetChannelMode() == 1 && !ReplayFiles.empty()) {
                    ToggleLiveChannelsButton();
                    if (MessageHandler *handler = Core->GetMessageHandler())
                        handler->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
                }
            });
        },
        Qt::QueuedConnection);
}

TFrmHXRMain::FileWorkScope::FileWorkScope(TFrmHXRMain &w) : window(w)
{
    if (window.m_fileWork++ == 0)
        window.m_fileWorkCancel = false;
}

TFrmHXRMain::FileWorkScope::~FileWorkScope()
{
    if (--window.m_fileWork > 0)
        return;
    std::vector<std::function<void()>> pending;
    pending.swap(window.m_afterFileWork);
    // A close that came meanwhile (while a message box was up) has torn the
    // system down: nothing more is opened or switched.
    if (window.Closing)
        return;
    for (const auto &f : pending)
        f();
}

void TFrmHXRMain::AfterFileWork(std::function<void()> f)
{
    if (m_fileWork > 0)
        m_afterFileWork.push_back(std::move(f));
    else
        f();
}

bool TFrmHXRMain::RunWhileServingEvents(const std::function<void()> &work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (m_readingOffThread || !app) {
        work();
        return true;
    }
    m_readingOffThread = true;
    std::atomic<bool> done{false};
    bool completed = true;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    // The worker wakes the wait below through the dispatcher, which is made
    // for other threads and allocates nothing: a posted call would be built
    // on the worker and freed here, a hand-over inside Qt's own locks that
    // the thread sanitizer cannot see.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(app->thread());
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            // Nothing crosses the thread: the caller learns that it failed.
            completed = false;
        }
#ifdef __GLIBC__
        // A read's buffers (the file's bytes, the records it was parsed
        // into) are several times the run's size and are freed by now: the
        // allocator keeps such memory resident unless it is handed back.
        malloc_trim(0);
#endif
        done = true;
        if (dispatcher)
            dispatcher->wakeUp();
        else
            QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
    });
    // A close stops the read at its next check; a read that has not stopped
    // kReadGiveUpMs after the close asked (a file read very slowly, a reader
    // that cannot check) is not waited for: the program ends without it.
    // The timer wakes this wait while a close is pending.
    QTimer wake;
    wake.setInterval(100);
    double cancelledAt = -1.0;
    bool gaveUp = false;
    while (!done.load()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!m_fileWorkCancel.load() || done.load() || !EndProcess || gaveUp)
            continue;
        if (cancelledAt < 0.0) {
            cancelledAt = ClockMs();
            wake.start();
        } else if (ClockMs() - cancelledAt >= kReadGiveUpMs) {
            // Once: when the user keeps the program (an unsaved map), the
            // close waits for the read after all.
            gaveUp = true;
            wake.stop();
            EndWithTheReadRunning();
        }
    }
    worker.join();
    QGuiApplication::restoreOverrideCursor();
    m_readingOffThread = false;
    return completed;
}

void TFrmHXRMain::EndWithTheReadRunning()
{
    // Unsaved map edits are offered for saving first, as at every close.
    if (!MapEditorsMayClose())
        return;
    TraceWarning("TFrmHXRMain: a run file's read did not stop when the program was closed; the program ends "
                 "without waiting for it");
    // What the close saves, in its order, without tearing down anything the
    // read may still use: the process ends right after.
    QString workspacePath;
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::EndWithTheReadRunning");
        if (guard)
            workspacePath = LastWorkspacePath();
    }
    if (QString failure; !workspacePath.isEmpty() && !SaveWorkspace(workspacePath, QStringLiteral("lastWorkspace"), &failure))
        TraceWarning("TFrmHXRMain: " + failure.toStdString());
    SaveToolBarLayout();
    if (Threads)
        Threads->StopAll();
    if (Core && Core->IsValid()) {
        // The modules' channel choices and the settings, as the core saves
        // them when it goes.
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::EndWithTheReadRunning");
        if (HardwareManager *hardware = guard ? Core->GetHardwareManager() : nullptr) {
            HardwareManager::ModuleList modules;
            hardware->GetModules(modules);
            HardwareManager::ModuleList dynoModules;
            hardware->GetCANExtModules(dynoModules);
            modules.insert(modules.end(), dynoModules.begin(), dynoModules.end());
            for (SmartPointer<IModule> &module : modules)
                if (module && module->IsConnected())
                    hardware->UpdateSaveChanInfo(module.Get());
        }
        if (guard)
            if (const uint16_t status = Core->SaveUserSettings(); status != 0)
                TraceWarning("TFrmHXRMain: the settings could not be saved (" + std::to_string(status) + ")");
    }
    EndProcess();
}

bool TFrmHXRMain::WithReplay(const char *label, const std::function<void(DIReplay &)> &f, bool tryOnly)
{
    if (!Core || !ReplayCreator)
        return false;
    PluginInfo info;
    {
        ThreadSafeGuard guard(*Core, label, tryOnly ? 1 : 0);
        if (!guard || !Core->GetPluginManager())
            return false;
        OpenPlugins open;
        Core->GetPluginManager()->EnumerateOpenByGUID(&open.list, ReplayCreator->info.identifier);
        PluginInfo *first = open.list.First();
        if (!first)
            return false;
        info = *first;
    }
    // The core's lock is released before the plug-in's is taken.
    ThreadSafeGuard replayGuard(info.guard, label);
    DataIntercept *intercept = nullptr;
    if (!replayGuard || !info.guard.Get(intercept))
        return false;
    auto *replay = dynamic_cast<DIReplay *>(intercept);
    if (!replay)
        return false;
    f(*replay);
    return true;
}

// ---- Run files ---------------------------------------------------------

void TFrmHXRMain::ReportRunFileNotOpened(const QString &path, uint16_t status)
{
    ReportRunFilesNotOpened({path}, status == IOBase::kVersionMismatch ? QStringList{path} : QStringList{});
}

void TFrmHXRMain::ReportRunFilesNotOpened(const QStringList &paths, const QStringList &otherVersion)
{
    if (paths.isEmpty())
        return;
    const auto reasonOf = [&](const QString &path) {
        return otherVersion.contains(path) ? NotOpened::OtherVersion : NotOpenedReason(path);
    };
    QString text;
    if (paths.size() == 1) {
        // Which file, and whether it is missing, not a file, damaged or of
        // another version.
        const NotOpened reason = reasonOf(paths.front());
        text = reason == NotOpened::Unreadable || reason == NotOpened::OtherVersion
                   ? QStringLiteral("Unable to open file. %1.\r\n%2").arg(ReasonText(reason), ShownName(paths.front()))
                   : QStringLiteral("Unable to open file. %1:\r\n%2").arg(ReasonText(reason), ShownName(paths.front()));
    } else {
        // However many there are, one message of a size that fits a screen.
        text = QStringLiteral("Unable to open %1 files:").arg(paths.size());
        for (qsizetype i = 0; i < std::min<qsizetype>(paths.size(), kNotOpenedListed); ++i)
            text += QStringLiteral("\r\n%1: %2").arg(ReasonText(reasonOf(paths[i])), ShownName(paths[i]));
        if (paths.size() > kNotOpenedListed)
            text += QStringLiteral("\r\nand %1 more.").arg(paths.size() - kNotOpenedListed);
    }
    QString line = text;
    TraceWarning("TFrmHXRMain: " + line.replace(QStringLiteral("\r\n"), QStringLiteral(" | ")).toStdString());
    MessageBox(Handle(), ToCp1252(text), "Error!", MB_OK);
}

void TFrmHXRMain::HandOverBegins() { ++m_handOvers; }

void TFrmHXRMain::HandOverEnds()
{
    if (m_handOvers > 0 && --m_handOvers > 0)
        return;
    QStringList paths;
    paths.swap(m_handedOver);
    if (!paths.isEmpty() && !Closing)
        OpenRequestedFiles(paths);
}

void TFrmHXRMain::HandedOver(const QString &path)
{
    if (m_handOvers > 0)
        m_handedOver.append(path);
    else if (!Closing)
        OpenRequestedFiles(QStringList{path});
}

LRESULT TFrmHXRMain::OnOpenFiles(WindowMessage &msg)
{
    // Once the program closes nothing opens.
    if (Closing)
        return 0;
    FileWorkScope work(*this);
    const auto *paths = std::any_cast<QStringList>(&msg.data);
    LastOpenedFiles = paths ? *paths : QStringList{};
    // A file that failed leaves no record, so only the files that opened get
    // a row in the file manager: its rows stay in step with ReplayFiles.
    QStringList opened;
    QStringList failed;
    QStringList otherVersion;
    // A run that is open already is not read again (a second copy was drawn
    // over the first and listed twice); its row is selected instead.
    int alreadyOpen = -1;
    {
        // A start-up scan that waited for the reads runs next, after what
        // this request still does (or beside its message).
        struct Reading {
            TFrmHXRMain &window;
            explicit Reading(TFrmHXRMain &w) : window(w) { ++window.m_readingFiles; }
            ~Reading()
            {
                if (--window.m_readingFiles == 0 && window.m_scanWaitsForReads)
                    QTimer::singleShot(0, &window, [w = &window] { w->ScanWhenFilesRead(); });
            }
        } reading(*this);
        for (const QString &path : LastOpenedFiles) {
            if (FileWorkCancelled())
                break;
            if (const int index = OpenFileIndex(path); index >= 0) {
                alreadyOpen = index;
                Trace("TFrmHXRMain: already open as RP" + std::to_string(index) + ": " + path.toStdString());
                continue;
            }
            const uint16_t status = OpenFile(path);
            if (status == 0) {
                opened.append(path);
                Trace("TFrmHXRMain: opened " + path.toStdString() + " as RP" + std::to_string(ReplayFiles.size() - 1));
            } else if (status != kOpenCancelled) {
                failed.append(path);
                if (status == IOBase::kVersionMismatch)
                    otherVersion.append(path);
            }
        }
    }
    if (Core) {
        if (MessageHandler *handler = Core->GetMessageHandler()) {
            handler->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
            handler->PostMessageNow(WM_OPEN_FILES_LIST, 0, 0, opened);
            handler->PostMessageNow(WM_OPEN_FILE_NAMES, 0, 0, OpenFileKeys);
            // The row of the last file added, which the selection below
            // names too (the request's own count would pick an older file
            // while others are open); none when nothing opened.
            // A request of runs that were all open already selects the last
            // of them.
            const bool reselect = opened.isEmpty() && alreadyOpen >= 0 &&
                                  alreadyOpen < static_cast<int>(ReplayFiles.size()) &&
                                  alreadyOpen < OpenFileKeys.size();
            const WPARAM row = !opened.isEmpty() ? static_cast<WPARAM>(ReplayFiles.size() - 1)
                               : reselect        ? static_cast<WPARAM>(alreadyOpen)
                                                 : static_cast<WPARAM>(-1);
            handler->PostMessageNow(WM_SELECT_OPEN_FILE, row, 0);
            // A request of which nothing opened selects nothing new: the
            // views keep the file they show (they used to name the file
            // that failed as the one selected).
            if (!opened.isEmpty() || reselect) {
                ReplayFileSelection selection;
                selection.path = reselect ? ToCp1252(PathText(ReplayFiles[static_cast<size_t>(alreadyOpen)]->path))
                                          : ToCp1252(opened.last());
                selection.key = reselect ? ToCp1252(OpenFileKeys[alreadyOpen]) : ToCp1252(OpenFileKeys.last());
                handler->PostMessageNow(WM_REPLAY_FILE_SELECTED, 0, 0, selection);
            }
        }
    }
    UpDownSpeed->setEnabled(!ReplayFiles.empty());
    ShowReplaySpeedArrows(!ReplayFiles.empty());
    // The scroll bar was put back to 0 without a change when it already was
    // there: hand the position to the replay, so the views show the opened
    // runs' values at once.
    if (!ReplayFiles.empty())
        ReplayScrollChange(ReplayScroll->value());
    // Last, with the window in its new state: the box runs an event loop,
    // in which the program may even be closed.
    if (!FileWorkCancelled())
        ReportRunFilesNotOpened(failed, otherVersion);
    return 0;
}

int TFrmHXRMain::OpenFileIndex(const QString &path) const
{
    const std::string bytes = PathBytes(path);
    for (size_t i = 0; i < ReplayFiles.size(); ++i)
        if (SameFile(ReplayFiles[i]->path, bytes))
            return static_cast<int>(i);
    return -1;
}

uint16_t TFrmHXRMain::OpenFile(const QString &path)
{
    FileWorkScope work(*this);
    // The reader gets the name's own bytes, and only a regular file.
    const std::string bytes = PathBytes(path);
    if (!IsRegularFile(bytes)) {
        Trace("TFrmHXRMain: no regular file, not opened: " + path.toStdString());
        return KVFileBase::kFileMissing;
    }
    auto owned = std::make_unique<ReplayFile>();
    ReplayFile &file = *owned;
    file.path = bytes;
    ReplayFiles.push_back(std::move(owned));

    ReplayScroll->setMinimum(0);
    ReplayScroll->setValue(0);

    // The extension from the last "." of the name on, compared exactly: a
    // "RUN.KVL" is a run of the older software.
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? name.mid(dot) : QString();
    uint16_t status = 0;
    if (extension == QLatin1String(".kvl"))
        status = OpenRunFile8(file);
    else if (extension == QLatin1String(".rf08"))
        status = OpenXMLFile(file);
    else
        status = OpenOldFile(file);

    if (status != 0) {
        // A failed file leaves nothing behind, so that the list, the keys
        // and the replayed channels stay in step. It is found by its
        // address: a run saved meanwhile may have come after it.
        WithReplay("TFrmHXRMain::OpenFile", [&](DIReplay &replay) { replay.RemoveFileChannels(file.token); });
        Trace("TFrmHXRMain: unable to open " + path.toStdString() + " (" + std::to_string(status) + ")");
        std::erase_if(ReplayFiles, [&](const std::unique_ptr<ReplayFile> &f) { return f.get() == &file; });
    }
    ReplayScroll->setMaximum(static_cast<int>(std::clamp(LongestRun, 0.0, 2147483647.0)));
    if (status == 0)
        RenameReplayChannels();
    return status;
}

void TFrmHXRMain::RenameReplayChannels()
{
    for (size_t n = 0; n < ReplayFiles.size(); ++n)
        ReplayFiles[n]->fileNumber = static_cast<int32_t>(n);
    if (Core) {
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::OpenFile");
        ChannelFactory *factory = guard ? Core->GetChannelFactory() : nullptr;
        if (factory) {
            KVListT<GenericChannel> recorded;
            factory->FindMatching(&recorded, ChannelID{}, ChannelFactory::kMaskFromFile);
            for (GenericChannel *channel = recorded.First(); channel; channel = recorded.Next()) {
                std::lock_guard lock(*channel);
                for (const auto &file : ReplayFiles) {
                    if (file->token != channel->ChanID.FileKey)
                        continue;
                    const std::string key = "RP" + std::to_string(file->fileNumber);
                    channel->Name = key + "_" + channel->Name.substr(ReplayPrefixLength(channel->Name));
                    channel->Abbreviation = key;
                    break;
                }
            }
            recorded.Clear(false);
        }
    }
    OpenFileKeys.clear();
    for (const auto &file : ReplayFiles)
        OpenFileKeys.append(QStringLiteral("RP%1").arg(file->fileNumber));
}

uint16_t TFrmHXRMain::OpenRunFile8(ReplayFile &file)
{
    // What is read off this thread: the container, its channels (their
    // samples side by side, moved to run time where they lie) and the
    // modules' records rebuilt into channels.
    struct Read {
        KVFileRunFile8 run;
        uint16_t status = 0;
        bool valid = false;
        double start = 0.0, stop = 0.0;
        std::vector<std::unique_ptr<GenericChannel>> channels;
        std::vector<std::vector<GenericSample>> samples;
        DeviceLog log;
    } read;
    read.run.FileName = std::filesystem::u8path(file.path);
    read.log.correctionStandard = Core ? Core->GetCorrectionStandard() : 1;
    const bool completed = RunWhileServingEvents([&] {
        if (BeforeFileRead)
            BeforeFileRead();
        // One pass: the channel sections decode straight into new channels
        // and their samples into the rows the replay keeps.
        read.status = read.run.LoadChannels(read.channels, read.samples);
        // An unsupported run header opens as a file without channels.
        if (read.status != 0 || !(read.valid = read.run.IsValidVersion()))
            return;
        if (uint16_t times = read.run.GetLogTimes(read.start, read.stop); times != 0) {
            read.status = times;
            return;
        }
        // A damaged channel section leaves no half-opened file: nothing is
        // published unless every channel was read.
        for (size_t i = 0; i < read.channels.size(); ++i) {
            if (!read.channels[i]) {
                GenericChannel probe;
                const uint16_t status = read.run.ReadChannel(static_cast<uint16_t>(i), probe);
                read.status = status != 0 ? status : 514;
                return;
            }
        }
        for (std::vector<GenericSample> &samples : read.samples) {
            if (FileWorkCancelled())
                return;
            MoveToRunTime(samples, read.start);
        }
        // What the dyno modules recorded on their own (records and buffers),
        // rebuilt into channels; its status is not examined: a run without
        // module records still opens with its channels.
        read.log.Load(&read.run);
    });
    if (FileWorkCancelled())
        return kOpenCancelled;
    if (!completed)
        return KVFileBase::kLoadError;
    if (read.status != 0 || !read.valid)
        return read.status;
    const double start = read.start, stop = read.stop;
    RunStartTime = start;
    RunStopTime = stop;
    file.startTime = static_cast<int32_t>(start);
    file.stopTime = static_cast<int32_t>(stop);
    LongestRun = std::max(LongestRun, RunStopTime - RunStartTime);
    DeviceLog &log = read.log;
    file.altitude = 0.0;
    file.dynoDesignation = DynoDesignation(log);
    const bool published = WithReplay("TFrmHXRMain::OpenRunFile8", [&](DIReplay &replay) {
        replay.startTime = start;
        replay.stopTime = stop;
        for (size_t i = 0; i < read.channels.size(); ++i)
            replay.AddChannel(read.channels[i].get(), &file, std::move(read.samples[i]));
        log.Publish(replay, file);
    });
    if (!published) {
        file.airPressure = log.AirPressure();
        file.vapourPressure = log.VapourPressure();
        file.airTemperature = log.AirTemperature();
        file.humidity = log.Humidity();
        file.correctionFactor = log.CorrectionFactor();
    }
    // The run's own texts, as the older runs carry theirs; a run saved
    // without them keeps empty texts.
    read.run.GetTitle(file.title);
    read.run.GetNotes(file.notes);
    ReadFileTimeTexts(file);
    return 0;
}

uint16_t TFrmHXRMain::OpenXMLFile(ReplayFile &file)
{
    uint16_t status = 0;
    double start = 0.0, stop = 0.0;
    std::vector<IORunFile8::RunChannel> channels;
    std::vector<std::vector<GenericSample>> samples;
    const std::filesystem::path path = std::filesystem::u8path(file.path);
    const bool completed = RunWhileServingEvents([&] {
        if (BeforeFileRead)
            BeforeFileRead();
        IORunFile8 reader;
        // Not from this thread: the window's one message names the version
        // instead, beside the file.
        reader.ShowVersionMessage = false;
        reader.SetFileName(path);
        if ((status = reader.Load()) != 0)
            return;
        // All or nothing: a value that cannot be read opens no channel at all.
        if ((status = reader.ReadRun(start, stop, channels)) != 0)
            return;
        samples.reserve(channels.size());
        for (IORunFile8::RunChannel &item : channels) {
            samples.push_back(RunTimeSamples(*item.channel, start));
            // The replay keeps the copy; the channel is only its pattern from
            // here on, so the run is never held twice.
            item.channel->GetHistory()->Clear();
        }
    });
    if (FileWorkCancelled())
        return kOpenCancelled;
    if (!completed)
        return KVFileBase::kLoadError;
    if (status != 0)
        return status;
    RunStartTime = start;
    RunStopTime = stop;
    file.startTime = static_cast<int32_t>(start);
    file.stopTime = static_cast<int32_t>(stop);
    LongestRun = std::max(LongestRun, RunStopTime - RunStartTime);
    WithReplay("TFrmHXRMain::OpenXMLFile", [&](DIReplay &replay) {
        replay.startTime = start;
        replay.stopTime = stop;
        for (size_t i = 0; i < channels.size(); ++i)
            replay.AddChannel(channels[i].channel.get(), &file, std::move(samples[i]));
    });
    ReadFileTimeTexts(file);
    return 0;
}

uint16_t TFrmHXRMain::OpenOldFile(ReplayFile &file)
{
    if (!Core || !Core->GetRavel())
        return Ravel32::kStatusOpen;
    // What the read takes from the core and the registry is taken here; the
    // read and the computations then run off this thread without a lock, on
    // records of their own, and only the publishing comes back here.
    int32_t standard = 0;
    {
        ThreadSafeGuard guard(*Core, "TFrmHXRMain::OpenOldFile");
        if (!guard)
            return Ravel32::kStatusOpen;
        standard = Core->GetCorrectionStandard();
    }
    const bool filtering = Core->advancedRPMFiltering;
    const LegacyRunChannels::Options options = LegacyRunChannels::ReadOptions();
    LegacyRunChannels channels(Core, Core->GetRavel(), nullptr);
    ReplayFile read;
    read.path = file.path;
    RunSpan span{RunStartTime, RunStopTime, LongestRun};
    uint16_t status = Ravel32::kStatusOpen;
    const bool completed = RunWhileServingEvents([&] {
        if (BeforeFileRead)
            BeforeFileRead();
        status = channels.ReadOldFile(read, span, filtering, standard, options,
                                      [this] { return FileWorkCancelled(); });
    });
    if (FileWorkCancelled())
        return kOpenCancelled;
    if (!completed)
        return Ravel32::kStatusOpen;
    if (status != 0)
        return status;
    // The run's details, under the file's own path, key and number.
    read.path = file.path;
    read.token = file.token;
    read.fileNumber = file.fileNumber;
    file = read;
    // Without the replay plug-in the run was read all the same.
    WithReplay("TFrmHXRMain::OpenOldFile", [&](DIReplay &replay) { channels.PublishComputed(replay, file); });
    RunStartTime = span.runStartTime;
    RunStopTime = span.runStopTime;
    LongestRun = span.longestRun;
    return 0;
}

LRESULT TFrmHXRMain::OnCloseFile(WindowMessage &msg)
{
    CloseFile(static_cast<int>(msg.wParam));
    return 0;
}

void TFrmHXRMain::CloseFile(int index)
{
    if (index < 0 || index >= static_cast<int>(ReplayFiles.size()))
        return;
    if (ReplayFiles.size() == 1) {
        ReplayScroll->setMinimum(0);
        ReplayScroll->setMaximum(0);
        RunStartTime = RunStopTime = LongestRun = 0.0;
        UpDownSpeed->setEnabled(false);
    }
    const uint32_t token = ReplayFiles[static_cast<size_t>(index)]->token;
    WithReplay("TFrmHXRMain::CloseFile", [&](DIReplay &replay) {
        replay.RemoveFileChannels(token);
        ReplayFiles.erase(ReplayFiles.begin() + index);
    });
}

void TFrmHXRMain::CloseReplacedFile(int index)
{
    if (index < 0 || index >= static_cast<int>(ReplayFiles.size()))
        return;
    // The row and key go at once with the file, not through a posted close:
    // the run opened next must find the list without it.
    if (auto *files = qobject_cast<TFrmFileManager *>(FileManagerForm))
        files->TakeRow(index);
    CloseFile(index);
    RenameReplayChannels();
}

LRESULT TFrmHXRMain::OnReopenFiles(WindowMessage &)
{
    PendingOpenFiles.clear();
    for (const auto &file : ReplayFiles)
        PendingOpenFiles.append(PathText(file->path));
    if (auto *files = qobject_cast<TFrmFileManager *>(FileManagerForm)) {
        // Its close-all takes its rows away with the files; the closes it
        // posts come before the reopening posted below.
        files->CloseAllFilesMenuClick();
    } else {
        for (int i = static_cast<int>(ReplayFiles.size()) - 1; i >= 0; --i)
            CloseFile(i);
    }
    PostMessage(Handle(), WM_OPEN_FILES, 0, 0, PendingOpenFiles);
    return 0;
}

LRESULT TFrmHXRMain::OnReplayPosition(WindowMessage &msg)
{
    if (msg.lParam == reinterpret_cast<LPARAM>(this))
        return 0;
    ReplayScroll->setValue(static_cast<int>(msg.wParam));
    return 0;
}

// ---- Replay controls ---------------------------------------------------

void TFrmHXRMain::ReplayScrollChange(int position)
{
    if (ReplayPlaying && position >= ReplayScroll->maximum()) {
        if (ReplayLoop) {
            m_replayExact = 0.0;
            if (ReplayScroll->value() != 0) {
                ReplayScroll->setValue(0); // runs this handler for 0
                return;
            }
        } else {
            ActionStopExecute(this);
            if (ReplayScroll->value() != 0) {
                ReplayScroll->setValue(0);
                return;
            }
        }
        position = ReplayScroll->value();
    }
    if (static_cast<int64_t>(m_replayExact) != position)
        m_replayExact = position;
    ReplayTime = position;
    StatusPanel(2)->setText(ReplayTimeText(position));
    const double time = ReplayTime;
    WithReplay("TFrmHXRMain::ReplayScrollChange", [time](DIReplay &replay) { replay.SetReplayTime(time); }, true);
    if (Core)
        if (MessageHandler *handler = Core->GetMessageHandler())
            handler->PostMessageNow(WM_REPLAY_PLAYING, ReplayPlaying ? 1 : 0, 0);
}

void TFrmHXRMain::ActionPlayExecute(QObject *)
{
    {
        std::lock_guard lock(m_stopwatchLock);
        ReplayStopwatch->Start();
    }
    if (ReplayScroll->maximum() <= 0)
        return;
    if (ReplayPlaying) {
        ReplayPlaying = false;
        ActionPlay->setIcon(MainToolBarIcons::Make(MainToolBarIcons::Icon::ReplayPlay));
        ActionPlay->setProperty("ImageIndex", kPlayImage);
        ActionPlay->setToolTip(QStringLiteral("Play"));
        ActionStop->setEnabled(true);
    } else {
        ReplayPlaying = true;
        ActionPlay->setIcon(MainToolBarIcons::Make(MainToolBarIcons::Icon::ReplayPause));
        ActionPlay->setProperty("ImageIndex", kPauseImage);
        ActionPlay->setToolTip(QStringLiteral("Pause"));
        ActionStop->setEnabled(true);
        if (Core)
            if (MessageHandler *handler = Core->GetMessageHandler())
                handler->PostMessageNow(WM_REPLAY_STARTED, 0, 0);
    }
}

void TFrmHXRMain::ActionStopExecute(QObject *)
{
    ReplayPlaying = false;
    ActionPlay->setIcon(MainToolBarIcons::Make(MainToolBarIcons::Icon::ReplayPlay));
    ActionPlay->setProperty("ImageIndex", kPlayImage);
    ActionPlay->setToolTip(QStringLiteral("Play"));
    {
        std::lock_guard lock(m_stopwatchLock);
        ReplayStopwatch->Stop();
        ReplayStopwatch->Reset();
    }
    m_pendingAdvance = 0.0;
    ReplayScroll->setValue(0);
    StatusPanel(2)->setText(QStringLiteral("0:0.0"));
    ActionPlay->setEnabled(true);
    ActionStop->setEnabled(false);
    if (Core)
        if (MessageHandler *handler = Core->GetMessageHandler())
            handler->PostMessageNow(WM_REPLAY_STOPPED, 0, 0);
}

void TFrmHXRMain::ActionLoopExecute(QObject *) { ReplayLoop = ActionLoop->isChecked(); }

void TFrmHXRMain::ActionInterpolateExecute(QObject *)
{
    const bool on = ActionInterpolate->isChecked();
    WithReplay("TFrmHXRMain::ActionInterpolateExecute", [on](DIReplay &replay) { replay.interpolate = on; });
}

void TFrmHXRMain::UpDownSpeedClick(bool up)
{
    const float current = ReplaySpeed;
    const auto *at = std::find(std::begin(kSpeeds), std::end(kSpeeds), current);
    if (at == std::end(kSpeeds))
        return;
    if (up && at + 1 != std::end(kSpeeds))
        ++at;
    else if (!up && at != std::begin(kSpeeds))
        --at;
    ReplaySpeed = *at;
    LabelReplaySpeed->move((width() - LabelReplaySpeed->width()) / 2, height() / 2 - 23);
    LabelReplaySpeed->setText(QStringLiteral("x") + QString::number(static_cast<double>(*at)));
    LabelReplaySpeed->raise();
    LabelReplaySpeed->show();
    // Shown for a moment without holding up the window.
    QTimer::singleShot(kSpeedLabelMs, LabelReplaySpeed, &QLabel::hide);
}

void TFrmHXRMain::Timer1Timer(QObject *)
{
    if (!Sampling || !Core)
        return;
    ThreadSafeGuard guard(*Core, "TFrmHXRMain::Timer1Timer");
    if (!guard)
        return;
    const double elapsed = Core->GetTimeMs() - SampleStartTime;
    StatusPanel(2)->setText(ReplayTimeText(static_cast<int64_t>(elapsed)));
}

bool TFrmHXRMain::ReplayClockTick()
{
    if (!ReplayPlaying)
        return true;
    double elapsed = 0.0;
    {
        std::lock_guard lock(m_stopwatchLock);
        if (ReplayStopwatch->IsRunning() && ReplayStopwatch->IsValid()) {
            ReplayStopwatch->Stop();
            elapsed = ReplayStopwatch->ElapsedMs();
        }
        if (ReplayStopwatch->IsValid())
            ReplayStopwatch->Start();
    }
    const double advance = static_cast<double>(ReplaySpeed.load()) * elapsed;
    if (advance <= 0.0)
        return true;
    // The scroll bar, the status bar and the replay belong to the
    // user-interface thread: the advance is posted there. Advances that
    // arrive while one is pending add up in it.
    double pending = m_pendingAdvance.load();
    while (!m_pendingAdvance.compare_exchange_weak(pending, pending + advance)) {
    }
    if (pending == 0.0)
        QMetaObject::invokeMethod(this, "ApplyPendingAdvance", Qt::QueuedConnection);
    return true;
}

void TFrmHXRMain::ApplyPendingAdvance() { AdvanceReplay(m_pendingAdvance.exchange(0.0)); }

void TFrmHXRMain::AdvanceReplay(double ms)
{
    if (!ReplayPlaying || ms <= 0.0)
        return;
    const double maximum = ReplayScroll->maximum();
    m_replayExact = std::min(m_replayExact + ms, maximum);
    const int position = static_cast<int>(m_replayExact);
    if (position != ReplayScroll->value())
        ReplayScroll->setValue(position);
    else if (position >= ReplayScroll->maximum())
        ReplayScrollChange(position); // at the end already: loop or stop now
}
