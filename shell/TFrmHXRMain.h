#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QStringList>

#include "core/SmartPointer.h"
#include "platform/forms/TForm.h"
#include "platform/messages/Messages.h"

class HXR_Core;
class IOTemplates;
class KVGUID;
class PluginCreator;
class HighResTimer;
class KVThreads;
class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMenu;
class QSlider;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class TControlBar;
class TDockTabSet;
class TFrmSplash;
class TGDIplusKVLabelLED;
class IModule;
class TImageList;
class TKVForm;
class TPanel;
class TSplitter;
class TTabSet;
class DIReplay;
class GenericChannel;
class IModule;
class QSaveFile;
class TGDIplusKVLabelLED;
class QPainter;
struct PluginInfo;
struct ReplayFile;

// The program's title and the main window's caption (code page 1252).
inline constexpr char kApplicationTitle[] = "Velmora\xAE: Halvexor";
// The tag of a second start's hand-over records.
inline constexpr uintptr_t kHandOverTag = 1027;

// The main window, and the owner of the order in which the whole system
// starts and ends: its first showing initialises the core and brings up the
// hardware and the plug-ins; its close request tears them down again. It
// receives the application messages through its message table.
// The frame (dock panels, dock tab sets, the document area and the window
// tab strip) and its handlers are in TFrmHXRMainDocking.cpp and
// TFrmHXRMainWindows.cpp.
// User-interface thread, except the replay clock callback.
class TFrmHXRMain : public QMainWindow, public MessageReceiver {
    Q_OBJECT

public:
    // commandLine: the program's arguments without the program itself.
    explicit TFrmHXRMain(QWidget *owner = nullptr, QStringList commandLine = {});
    ~TFrmHXRMain() override;

    // The start-up sequence; runs once, at the first showing, before the
    // window reaches the screen: up to the workspace's views, without the
    // device scan.
    void FormShow(QObject *sender);
    // The rest of the start-up, once the window has painted for the first
    // time: the splash goes, the devices are scanned and arrive into the
    // views already shown, the command line's files are queued and the
    // replay clock starts. Until it has ended, a close request waits for it.
    // While the devices are connected, status panel 1 says so.
    bool StartUpPending() const { return m_startPending || m_startingUp; }
    bool StartedUp() const { return m_startedUp; }
    // Decides whether the window may close and, when it may, tears the
    // system down. A failure to save is reported and does not stop the close.
    void FormCloseQuery(QObject *sender, bool &canClose);

    // The status bar panels, left to right (0 to 3).
    QLabel *StatusPanel(int index) const;

    HXR_Core *Core = nullptr;
    // The built-in plug-in creators, owned by this window.
    std::unique_ptr<PluginCreator> GaugeViewCreator;
    std::unique_ptr<PluginCreator> GraphViewCreator;
    std::unique_ptr<PluginCreator> HistogramViewCreator;
    std::unique_ptr<PluginCreator> TrimbayCreator;
    std::unique_ptr<PluginCreator> ReplayCreator;
    // The splash window, from the constructor to the end of the first showing.
    TFrmSplash *Splash = nullptr;
    std::unique_ptr<KVThreads> Threads;
    uint32_t ReplayClockThreadId = 0;
    uint32_t ReplayInstanceId = 0;
    std::unique_ptr<HighResTimer> ReplayStopwatch;
    // Paths at the window boundary are QStrings; a WM_OPEN_FILES post
    // carries an owned QStringList.
    QStringList PendingOpenFiles;
    QStringList LastOpenedFiles;
    QStringList OpenFileKeys;
    // The open run files in file order: a file's index is its number n, its
    // key "RP<n>" and the prefix "RP<n>_" of its replayed channels.
    std::vector<std::unique_ptr<ReplayFile>> ReplayFiles;
    // Exists while recorded logs are downloaded or processed; the window
    // refuses to close meanwhile.
    QWidget *ProgressForm = nullptr;
    bool Closing = false;
    bool LoadingWorkspace = false;
    // Read by the replay clock thread.
    std::atomic<bool> ReplayPlaying{false};
    bool ReplayLoop = false;
    std::atomic<float> ReplaySpeed{1.0f};
    double ReplayTime = 0.0;
    double RunStartTime = 0.0;
    double RunStopTime = 0.0;
    double LongestRun = 0.0;
    bool DynoPresent = false;
    bool PendantBrakeOn = false;
    bool BrakeFromHardware = false;
    uint32_t LastShortCutTick = 0;
    bool RunConfigured = false;
    uint8_t SampleState = 0;
    bool ProcessCanceled = false;
    bool Sampling = false;
    // Core clock (GetMilliseconds) when sampling started and stopped.
    uint32_t SampleStartTime = 0;
    uint32_t SampleStopTime = 0;
    bool LayoutChanged = false;
    QStatusBar *StatusBar1 = nullptr;

    // The replay tool bar: the position in ms from the runs' start, and the
    // speed, shown for a moment in LabelReplaySpeed when it changes.
    QToolBar *ReplayToolBar = nullptr;
    QSlider *ReplayScroll = nullptr;
    QAction *ActionStop = nullptr;
    QAction *ActionPlay = nullptr;
    QAction *ActionLoop = nullptr;
    QAction *ActionInterpolate = nullptr;
    QToolButton *ToolButtonStop = nullptr;
    QToolButton *ToolButtonPlay = nullptr;
    QToolButton *ToolButtonLoop = nullptr;
    QToolButton *ToolButtonInterpolate = nullptr;
    QWidget *UpDownSpeed = nullptr;
    QLabel *LabelReplaySpeed = nullptr;
    // Shows the sampling time while a sample log runs.
    QTimer *Timer1 = nullptr;

    // The frame. Dock panels: Tag 0 for the side panels (they grow in width),
    // 1 for the top and bottom ones (they grow in height).
    TDockTabSet *LeftDockTabSet = nullptr;
    TDockTabSet *RightDockTabSet = nullptr;
    TPanel *LeftPanel = nullptr;
    TPanel *RightPanel = nullptr;
    TPanel *TopPanel = nullptr;
    TPanel *BottomMainPanel = nullptr;
    TPanel *BottomPanel = nullptr;
    TPanel *Panel1 = nullptr;
    TSplitter *LeftSplitter = nullptr;
    TSplitter *RightSplitter = nullptr;
    TSplitter *TopSplitter = nullptr;
    TSplitter *BottomSplitter = nullptr;
    QMdiArea *MDIClient = nullptr;
    // The window list: one tab per open view window, its caption as text and
    // its icon as image (TabImages, owned by this window).
    TTabSet *TabSet1 = nullptr;
    TImageList *TabImages = nullptr;
    QMenu *TabSetPopupMenu = nullptr;
    // Frees view windows closed by the user once their deadline has passed.
    QTimer *FormCleanUpTimer = nullptr;

    // Tool-window toggle actions (auto-checking) and the view commands.
    QAction *FileManager = nullptr;
    QAction *DeviceManager = nullptr;
    QAction *TreeView = nullptr;
    QAction *ActTableView = nullptr;
    QAction *ActionLoadControlConfig = nullptr;
    QAction *ReplayAndLog = nullptr;
    QAction *NewGaugeView = nullptr;
    QAction *NewGraphView = nullptr;
    QAction *NewHistogramView = nullptr;
    QAction *NewTrimbay = nullptr;
    QAction *NextWindow = nullptr;
    QAction *PreviousWindow = nullptr;
    QAction *CloseWindow = nullptr;
    QAction *WindowCascade1 = nullptr;
    QAction *WindowTileHorizontal1 = nullptr;
    QAction *WindowTileVertical1 = nullptr;
    QAction *WindowMinimizeAll1 = nullptr;
    QAction *RenameTab = nullptr;
    QAction *MinimizeOne = nullptr;
    QAction *Maximize1 = nullptr;
    // The about box and the settings window.
    QAction *ActHXRAbout = nullptr;
    QAction *MenuItemEnvironmentOptions = nullptr;
    // Menu items tied to the open map-tuning window.
    QAction *MenuItemOpenMap = nullptr;
    QAction *MenuItemSaveMap = nullptr;
    QAction *MenuItemTrimbayOptions = nullptr;
    QAction *MenuItemRecoverRLX = nullptr;

    // Tool windows, owned by this window, created at the first showing (the
    // file manager, run-folder tree and load-control window as they land).
    QWidget *ConfigForm = nullptr;
    TKVForm *TreeViewForm = nullptr;
    TKVForm *FileManagerForm = nullptr;
    TKVForm *DeviceManagerForm = nullptr;
    TKVForm *TableViewForm = nullptr;
    TKVForm *LoadControlForm = nullptr;

    // Docking sizes: the last size above 1 pixel of each dock panel, and the
    // panel size remembered when a drag first enters a panel.
    int LeftPanelWidth = 0;
    int RightPanelWidth = 0;
    int TopPanelHeight = 0;
    int BottomPanelHeight = 0;
    int SideDockWidth = 0;
    int TopBottomDockHeight = 0;
    // The window's bounds and client size as of the previous resize, and the
    // bounds it has when not maximised.
    int LastWidth = 0;
    int LastHeight = 0;
    int LastTop = 0;
    int LastLeft = 0;
    int LastClientWidth = 0;
    int LastClientHeight = 0;
    int NormalWidth = 0;
    int NormalHeight = 0;
    int NormalTop = 0;
    int NormalLeft = 0;
    // Tab dragging in the window list.
    bool TabDragging = false;
    int TabDragSource = -1;
    int TabDragTarget = -1;
    int TabMouseDownX = 0;
    int TabMouseDownY = 0;

    // Docking frame and tool windows.
    void SidePanelDockOver(TPanel *sender, TForm *source, QPoint pos, TDragState state, bool &accept);
    void TopOrBottomPanelDockOver(TPanel *sender, TForm *source, QPoint pos, TDragState state, bool &accept);
    void SidePanelDockDrop(TPanel *sender, TForm *source, QPoint pos);
    void ToporBottomPanelDockDrop(TPanel *sender, TForm *source, QPoint pos);
    void SidePanelUnDock(TPanel *sender, TForm *client, QWidget *newTarget, bool &allow);
    void TopOrBottomPanelUnDock(TPanel *sender, TForm *client, QWidget *newTarget, bool &allow);
    void TopOrBottomPanelGetSiteInfo(TPanel *sender, TForm *client, QRect &influence, QPoint pos, bool &canDock);
    void PanelResize(TPanel *sender);
    void ToolFormActionExecute(QAction *action);
    void SideDockTabSetTabAdded(TDockTabSet *sender);
    void SideDockTabSetTabRemoved(TDockTabSet *sender);
    void FormResize(QObject *sender);
    void OnToolWindowClosed(const std::string &name);
    void DockToTabSet(TKVForm *form, const std::string &tabSetName);
    void UncheckHiddenToolWindows();
    // Adopts a tool window: it becomes dockable and gets this window and the
    // action that toggles it (none for the channel table).
    void AdoptToolWindow(TKVForm *form, QAction *toggleAction);
    // The tool window a toggle action shows, or null.
    TKVForm *ToolWindowOf(QAction *action) const;

    // The about box, shown modally and freed; the settings window, shown
    // modally, after which every window reloads its channel lists.
    void ActHXRAboutExecute(QObject *sender);
    void MenuItemEnvironmentOptionsClick(QObject *sender);

    // View windows and window tabs.
    void NewFormExecute(QAction *action);
    void TabSet1Change(TTabSet *sender, int newTab, bool &allowChange);
    void TabSet1MouseDown(TTabSet *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void TabSet1MouseMove(TTabSet *sender, Qt::KeyboardModifiers shift, int x, int y);
    void TabSet1MouseUp(TTabSet *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void NextWindowExecute(QObject *sender);
    void PreviousWindowExecute(QObject *sender);
    void CloseWindowClick(QObject *sender);
    // Cascades the shown view windows inside the document area, each at a
    // size it can be read at; the active one stays in front.
    void WindowCascade1Execute(QObject *sender);
    // Moves and, when it is larger, shrinks a view window into the document
    // area (a maximised or minimised one is left as it is).
    void KeepInsideDocumentArea(TKVForm &form);
    // Whether the user changed the gauges of a gauge view since its layout
    // was last loaded or saved (false for any other window).
    static bool GaugeLayoutEdited(TKVForm &form);
    void MinimizeOneClick(QObject *sender);
    void Maximize1Click(QObject *sender);
    void RenameClick(QObject *sender);
    void FormCleanUpTimerTimer(QObject *sender);
    void SetTBMenuItems(bool tie);
    // The window of an open type-1 plug-in while its guard holds; null once
    // the plug-in is closed. The plug-in's guarded slot holds its TKVForm.
    static TKVForm *PluginWindow(PluginInfo &info);
    // Each open map editor's own close question, asked while everything
    // still stands; false when one is to stay (Cancel, or a save that was
    // cancelled or failed): the program then stays open.
    bool MapEditorsMayClose();

    // Run files (TFrmHXRMainReplay.cpp). Each answers 0 when the file was
    // read, else the status of the reader used.
    uint16_t OpenFile(const QString &path);
    // The index in ReplayFiles of the open run at that path (another spelling
    // of it or a link to it included), or -1.
    int OpenFileIndex(const QString &path) const;
    // Called on the reading thread as a run file's read begins; empty
    // normally. Tests hold an open in flight there.
    std::function<void()> BeforeFileRead;
    // Tells the user that a run file did not open: which file, missing,
    // damaged or of another version (OpenFile's status tells the last).
    void ReportRunFileNotOpened(const QString &path, uint16_t status);
    // One message for all of a request's files that did not open: which
    // ones (the first kNotOpenedListed), and whether each is missing, not a
    // file, damaged or, for those also in otherVersion, of another version.
    void ReportRunFilesNotOpened(const QStringList &paths, const QStringList &otherVersion);
    static constexpr int kNotOpenedListed = 20;
    // A second start's hand-over (the instance channel's hooks): the files
    // handed over between the two open as one request.
    void HandOverBegins();
    void HandOverEnds();
    // Ends the process when a run file's read has held up the program's
    // close for kReadGiveUpMs: what the close saves is saved first. The
    // program start sets it; empty, the close waits for the read.
    std::function<void()> EndProcess;
    static constexpr double kReadGiveUpMs = 3000.0;

    // The run configuration and log options (TFrmHXRMainRunConfig.cpp).
    // From the menu item the dialog shows its pages only and may load the
    // logging workspace; from anything else (after a saved run) it shows
    // what the settings ask for between runs.
    void MakeRunConfiguration1Click(QObject *sender);
    void ToolButtonLogOptionsClick(QObject *sender);
    void MenuItemOpenLogClick(QObject *sender);
    // What File > Open > Log does with the chosen file.
    void OpenLogFile(const QString &path);
    uint16_t SetPlugFires(uint16_t value);
    uint16_t SetTireSpeed(float speed);
    // The speed limited to the smallest known drum maximum; a maximum of 0
    // (no constants file read) limits nothing.
    static float LimitedTireSpeed(float speed, const std::vector<float> &maxSpeeds);
    uint16_t SetLogResolution(uint8_t index);
    void BuildRunConfigActions(QMenu *tools, QMenu *open);
    // The logging workspace of the run configuration, after the question
    // whether to save the current one.
    void LoadRunWorkspace(const QString &name);
    QAction *MakeRunConfiguration1 = nullptr;
    QAction *MenuItemOpenLog = nullptr;
    uint16_t OpenRunFile8(ReplayFile &file);
    uint16_t OpenXMLFile(ReplayFile &file);
    uint16_t OpenOldFile(ReplayFile &file);
    void CloseFile(int index);
    // Closes open file `index` together with its file manager row and key,
    // at once: the file was replaced by a run saved over it.
    void CloseReplacedFile(int index);

    // The replay controls and clock.
    void ReplayScrollChange(int position);
    void ActionPlayExecute(QObject *sender);
    void ActionStopExecute(QObject *sender);
    void ActionLoopExecute(QObject *sender);
    void ActionInterpolateExecute(QObject *sender);
    void UpDownSpeedClick(bool up);
    void Timer1Timer(QObject *sender);
    // The replay clock, on "FormHXRMain-Thread" every 100 ms: measures the
    // time since the last tick and posts the advance to AdvanceReplay.
    bool ReplayClockTick();
    // Moves the position by an advance of the replay clock (ms of replay
    // time); user-interface thread.
    void AdvanceReplay(double ms);
    // Applies the clock's advances added up since the last call. The clock
    // thread queues it by name, so the call carries nothing the clock thread
    // allocated (a queued lambda's captures were read here without any
    // synchronisation the thread sanitizer could see).
    Q_INVOKABLE void ApplyPendingAdvance();
    // Flips the core's channel mode between Live and Replay and sets the
    // replay controls and the mode's status text for the new mode.
    // Shows or hides the replay speed arrows, keeping the replay bar's width.
    void ShowReplaySpeedArrows(bool show);
    void ToggleLiveChannelsButton();
    // m:s.ms without leading zeros: 65012 ms is "1:5.12".
    static QString ReplayTimeText(int64_t ms);

    // Workspaces (TFrmHXRMainWorkspaces.cpp). SaveWorkspace answers true when
    // the workspace and every gauge layout were written; otherwise `failure`
    // says what was not, and the layout still counts as changed.
    bool SaveWorkspace(const QString &path, const QString &name, QString *failure = nullptr);
    void LoadWorkspace(const QString &path);
    void LoadAvailableTemplates();
    QString GaugeLayoutPath(const QString &name, int index) const;
    void WorkspaceSelectorSelect(QObject *sender);
    void SaveWorkspaceClick(QObject *sender);
    void MenuItemLoadWorkspaceClick(QObject *sender);
    void RememberUndockSizes();
    void RestoreUndockSizes();
    // What a workspace asked of a hidden floating tool window before its
    // docking was read: shown (visible) in that window state, once it stays
    // floating.
    struct DeferredShow {
        bool pending = false;
        bool visible = false;
        uint16_t state = 0;
    };
    void RestoreToolWindow(IOTemplates &document, TKVForm *form, const KVGUID &guid, DeferredShow &deferred);
    void ShowDeferredToolWindow(TKVForm *form, const DeferredShow &deferred);
    void MatchOpenViewCount(IOTemplates &document, const KVGUID &guid);
    void SaveToolWindows(IOTemplates &document);
    // The program folder and its "Templates" folder; empty without the core
    // or its lock.
    QString ProgramFolder() const;
    // The program folder's "lastWorkspace.kvwksp"; empty without the core.
    QString LastWorkspacePath() const;
    // Replaces the file-open dialog of File > Open > Workspace (tests): gets
    // the start folder, answers the chosen file or an empty text.
    std::function<QString(const QString &folder)> ChooseWorkspaceFile;
    QComboBox *TemplateSelector = nullptr;
    QAction *SaveCurrentWorkspace = nullptr;
    QAction *MenuItemLoadWorkspace = nullptr;
    QLabel *LoadingPanel = nullptr;
    int FileManagerUndockWidth = 0;
    int FileManagerUndockHeight = 0;
    int DeviceManagerUndockWidth = 0;
    int DeviceManagerUndockHeight = 0;
    int TreeViewUndockWidth = 0;
    int TreeViewUndockHeight = 0;
    int TableViewUndockWidth = 0;
    int TableViewUndockHeight = 0;

    // Tool bars on ControlBar1, the channel-mode button and the help and
    // exit commands (TFrmHXRMainToolBars.cpp). The layout of the bars is kept
    // in the registry; a bar's menu item carries its shown mark.
    void LoadToolBarLayout();
    void SaveToolBarLayout();
    void ActionShowToolBarToolWindowsExecute(QObject *sender);
    void ActionShowToolBarDataWindowsExecute(QObject *sender);
    void ActionShowToolBarWorkspaceExecute(QObject *sender);
    void ActionShowToolBarWindowControlsExecute(QObject *sender);
    void ActionShowToolBarReplayExecute(QObject *sender);
    void ActionShowToolBarDynoControlsExecute(QObject *sender);
    void ActionShowToolBarOtherExecute(QObject *sender);
    void TbnLiveChannelsClick(QObject *sender);
    void ActHXRHelpExecute(QObject *sender);
    void Exit1Click(QObject *sender);
    TControlBar *ControlBar1 = nullptr;
    QToolBar *ToolBarToolWindows = nullptr;
    QToolBar *ToolBarDataWindows = nullptr;
    QToolBar *ToolBarWorkspace = nullptr;
    QToolBar *ToolBarWindowControls = nullptr;
    QToolBar *ToolBarReplay = nullptr;
    QToolBar *ToolBarDynoControls = nullptr;
    QToolBar *ToolBarOther = nullptr;
    QAction *MenuItemShowToolBarToolWindows = nullptr;
    QAction *MenuItemShowToolBarDataWindows = nullptr;
    QAction *MenuItemShowToolBarWorkspace = nullptr;
    QAction *MenuItemShowToolBarWindowControls = nullptr;
    QAction *MenuItemShowToolBarReplay = nullptr;
    QAction *MenuItemShowToolBarDyno = nullptr;
    QAction *MenuItemShowToolBarOther = nullptr;
    // Buttons whose commands are built elsewhere carry no action until then
    // and stay disabled.
    QToolButton *ToolButtonSample = nullptr;
    QToolButton *ToolButtonLoadControl = nullptr;
    QToolButton *ToolButtonDynoBrake = nullptr;
    QToolButton *ToolButtonTrimbay = nullptr;
    QToolButton *ToolButtonLogOptions = nullptr;
    QToolButton *ToolButtonLiveChannels = nullptr;
    QAction *ActHXRHelp = nullptr;
    QAction *Exit1 = nullptr;

    // Sample logging (TFrmHXRMainLogging.cpp) and saving the recorded run
    // (TFrmHXRMainSaveRun.cpp). ActionLogExecute is the Sample action, also
    // run by the Enter key and the pendant's sample key (sender null);
    // StopSampling also ends a log when the brake is applied. The module
    // steps answer true when they failed or were cancelled.
    void ActionLogExecute(QObject *sender);
    void StartSampling();
    void StopSampling();
    bool ProcessDeviceLogs(std::vector<SmartPointer<IModule>> *modules);
    void ProcessLogProgress(void *context, uint32_t increment, uint8_t *cancel);
    void CancelLogProcessing();
    bool WaitForDeviceLogs(std::vector<SmartPointer<IModule>> *modules);
    void ToggleSampleIndicators(bool on);
    void StatusBar1DrawPanel(QStatusBar *statusBar, int panel, const QRect &rect, QPainter &painter);
    // Writes the run; true once it is in a file that opened again. Until
    // then the modules' logs are kept.
    bool SaveRunFile8();
    // Every channel and every connected module, under the core's lock, plus
    // the sampled channels of modules that went away during the run.
    void CollectRunSources(const char *label, std::vector<GenericChannel *> &channels,
                           std::vector<SmartPointer<IModule>> &modules);
    // Shows a message in the dyno message dialog and waits for it; the
    // sample state is Busy meanwhile.
    void ShowDynoMessage(const std::string &title, const std::string &text);
    // Replace the save dialog (tests): get the start folder and proposed
    // name, answer the chosen file or an empty text.
    std::function<QString(const QString &folder, const QString &name)> ChooseRunFile;
    // The memory the system can still give the program, in bytes (0: not
    // known); replaceable for tests. Read by the sampling watch.
    std::function<uint64_t()> AvailableMemory;
    QAction *ActionLog = nullptr;
    TGDIplusKVLabelLED *GDIplusKVLabelLEDSampling = nullptr;

    // The device tools menu, the brake and dyno checks, load control and the
    // shortcut keys (TFrmHXRMainDeviceTools.cpp). Each device tools entry
    // (direct, or one sub-entry per module) keeps a reference to its module;
    // a module gone from the hardware manager by the time of the click is
    // not asked.
    void MenuItemDeviceToolsClick(QObject *sender);
    void MenuItemInfoClick(QObject *sender);
    void MenuItemConfigClick(QObject *sender);
    void MenuItemCalibClick(QObject *sender);
    void MenuItemUpdateFirmwareClick(QObject *sender);
    void MenuItemErrorStatusClick(QObject *sender);
    void MenuItemClearErrorsClick(QObject *sender);
    // The module an entry or sub-entry names, if it still has one.
    SmartPointer<IModule> DeviceToolModule(QAction *entry) const;
    void CheckForDyno();
    void CheckHWBrake();
    void ActionBrakeExecute(QObject *sender);
    void SetBrake(bool apply);
    void ActionLoadControlExecute(QObject *sender);
    // Key: a Qt key code; handled is set when the key ran an action.
    void FormShortCut(int key, bool &handled);
    // The device sequence of an arrival (brake check) or removal, also the
    // start-up's dyno check.
    void DevicesChanged(bool arrived);
    // Load control on (state non-zero) or off: the load-control window, the
    // pendant's lamp, the action and the lamp of this window. It is on only
    // when asked while load control is usable (a dyno in Live mode).
    void OnLoadControlState(uint32_t state, uint32_t unused = 0);
    void MenuItemDrumInformationClick(QObject *sender);
    void MenuItemSystemInfoClick(QObject *sender);
    // Lets go of the modules the device tools entries keep (before the
    // hardware goes at close).
    void ClearDeviceToolsEntries();
    QMenu *MenuItemDeviceTools = nullptr;
    QAction *MenuItemInfo = nullptr;
    QAction *MenuItemConfig = nullptr;
    QAction *MenuItemCalib = nullptr;
    QAction *MenuItemUpdateFirmware = nullptr;
    QAction *MenuItemErrorStatus = nullptr;
    QAction *MenuItemClearErrors = nullptr;
    QAction *MenuItemDrumInformation = nullptr;
    QAction *MenuItemSystemInfo = nullptr;
    QAction *ActionBrake = nullptr;
    QAction *ActionLoadControl = nullptr;
    QAction *ActionLogOptions = nullptr;
    TGDIplusKVLabelLED *GDIplusDJLabelLEDBrake = nullptr;
    TGDIplusKVLabelLED *GDIplusKVLabelLEDLoad = nullptr;

Q_SIGNALS:
    // The close was granted and the system is torn down: the program start
    // ends its message loop.
    void Closed();
    // The start-up has run to its end: FormShow, and after the first paint
    // the device scan and the rest (ConnectDevices).
    void StartUpDone();
    // Right before the device scan after the first paint, on the
    // user-interface thread: what only the scan needs can be made ready here.
    void StartingUp();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    LRESULT OnChannelsChanged(WindowMessage &msg);
    LRESULT OnCopyData(WindowMessage &msg);
    void ShowCloseFailure(const std::string &text);
    // Builds the dock panels, tab sets, splitters, document area, window tab
    // strip, actions and menus (TFrmHXRMainDocking.cpp).
    void BuildFrame();
    // Remembers a panel's size above 1 pixel, then sets it to 1 pixel; the
    // bottom panel also resets its parent to the tab strip's row.
    void CollapsePanel(TPanel *panel);
    // Reopens every panel with visible docked windows to its remembered size.
    void ReopenPanels();
    void FreeToolWindows();
    // Creates the settings window and the tool windows that exist so far,
    // in the start-up's order, and gives them their toggle actions.
    void CreateToolWindows();
    LRESULT OnToolWindowClosedMessage(WindowMessage &msg);
    // The device tools entries, the dyno buttons' actions, the lamps, the
    // shortcut keys and the device messages (TFrmHXRMainDeviceTools.cpp).
    void BuildDeviceTools(QMenu *deviceTools);
    void BuildDynoControls();
    void RebuildDeviceToolsMenu();
    void RunDeviceTool(QObject *sender, uint16_t (IModule::*operation)(QWidget *));
    // An entry or sub-entry of the device tools menu and its module.
    struct DeviceToolEntry {
        QAction *entry = nullptr;
        SmartPointer<IModule> module;
    };
    std::vector<DeviceToolEntry> m_deviceToolEntries;
    // The replay tool bar and the run-file messages (TFrmHXRMainReplay.cpp).
    void BuildReplayControls();
    // The control bar with the seven tool bars, the workspace commands and
    // the menu items of this file's commands (TFrmHXRMainToolBars.cpp).
    void BuildToolBars();
    // Sets the channel-mode button and the dyno buttons for the mode.
    void ShowChannelMode(bool live);
    // The workspace loading once the document has been read and checked.
    void ApplyWorkspace(IOTemplates &document, const QString &path);
    LRESULT OnOpenFiles(WindowMessage &msg);
    LRESULT OnCloseFile(WindowMessage &msg);
    LRESULT OnReopenFiles(WindowMessage &msg);
    LRESULT OnReplayPosition(WindowMessage &msg);
    // Files the program was asked to open itself (its command line, a second
    // start) show at once: Replay mode when they opened and Live is on.
    void OpenRequestedFiles(const QStringList &paths);
    // A workspace (".kvwksp") or gauge layout (".kvgauge") among them opens
    // as such, after the present message: true for those, false for others.
    bool OpenDocumentFile(const QString &path);
    // Runs f with the open replay plug-in's intercept under the plug-in's
    // lock; false, f not run, when there is none or the core's lock is
    // refused (tryOnly: not waited for).
    bool WithReplay(const char *label, const std::function<void(DIReplay &)> &f, bool tryOnly = false);
    // Numbers the files by their place in the list, renames their replayed
    // channels "RP<n>_..." and rebuilds OpenFileKeys.
    void RenameReplayChannels();
    // Runs work on a thread of its own while this thread goes on serving
    // its events (painting, input, timers, posted messages), and returns
    // once the work is done: false when it threw. Nested inside another such
    // wait, work runs here directly. The work touches no window and no
    // channel of the core.
    bool RunWhileServingEvents(const std::function<void()> &work);
    // Whether a close asked for the file work in progress to stop: what it
    // read is then dropped.
    bool FileWorkCancelled() const { return m_fileWorkCancel.load(); }
    // Keeps the messages and requests that change the list of open files
    // until no file is being opened, so that each one meets the list whole;
    // run when the last file work ends.
    struct FileWorkScope {
        explicit FileWorkScope(TFrmHXRMain &w);
        ~FileWorkScope();
        TFrmHXRMain &window;
    };
    void AfterFileWork(std::function<void()> f);
    int m_fileWork = 0;
    bool m_readingOffThread = false;
    std::atomic<bool> m_fileWorkCancel{false};
    std::vector<std::function<void()>> m_afterFileWork;
    // What the close saves, then EndProcess: a read that does not stop is
    // never waited for, and nothing it may use is torn down.
    void EndWithTheReadRunning();
    // A handed-over file: opened at once, or during a hand-over kept for
    // its end.
    void HandedOver(const QString &path);
    int m_handOvers = 0;
    QStringList m_handedOver;

    // Sample logging: the Sample action, the LED and the owner-drawn state
    // panel; the check that the modules of a running log are still there.
    void BuildSampleLogging();
    void WatchSampledModules();
    // True when what the system can still give would no longer hold the
    // sampled channels' copy a save makes, with room for the rest of the stop.
    bool MemoryRunsShort();
    // The loggable channels when sampling started: a module that goes away
    // meanwhile retires its channels, which stay allocated and are still
    // written with the run.
    std::vector<GenericChannel *> m_sampledChannels;
    std::vector<SmartPointer<IModule>> m_sampledModules;
    QTimer *m_sampleWatch = nullptr;
    bool m_stopping = false;
    // Modules whose on-device logs could not be stopped or downloaded: the
    // run is saved without their records, and they keep their logs.
    std::vector<SmartPointer<IModule>> m_runLeftOut;

    bool m_tabDragCursor = false;
    std::vector<QMetaObject::Connection> m_mapMenuLinks;

    QStringList m_commandLine;
    std::array<QLabel *, 4> m_statusPanels{};
    // Opens the command line's files, then runs ConnectDevices once, after
    // the first paint (or the fallback time).
    void StartAfterFirstPaint();
    // Maps the floating tool windows shown before this window reached the
    // screen once more, now that it is there (see the definition).
    void ShowFloatingToolWindowsAgain();
    // ConnectDevices and the start-up's end, once no file is being read.
    void ScanWhenFilesRead();
    void ConnectDevices();
    void RemoveSplash();
    // Requests whose files are being read (OnOpenFiles up to its message),
    // and whether the start-up's scan waits for them.
    int m_readingFiles = 0;
    bool m_scanWaitsForReads = false;
    bool m_firstPainted = false;
    // Arrival notices the start-up posted for the devices its scan found:
    // this window has run their device sequence already.
    int m_startUpArrivals = 0;

    bool m_shown = false;
    // The replay position with the fraction of a millisecond the scroll bar
    // cannot hold, so that slow speeds lose no time.
    double m_replayExact = 0.0;
    // Replay clock advances not yet applied on the user-interface thread.
    std::atomic<double> m_pendingAdvance{0.0};
    std::mutex m_stopwatchLock;
    // The tool bar's entry of UpDownSpeed: a tool-bar widget is shown and
    // hidden through it.
    QAction *m_upDownSpeedEntry = nullptr;
    // Set while the start-up loads the last workspace: a damaged one falls
    // back to the first-start arrangement.
    bool m_workspaceFallback = false;
    // Renames the refused last workspace aside and marks its gauge layouts as
    // not loaded; the sentences that tell the user so.
    QString KeepRefusedLastWorkspace(const QString &path);
    // Whether a workspace that reads well holds only what a save writes
    // (WorkspaceCheck.h), with the window kinds the plug-in manager makes
    // and this window's panels; false with the reason.
    bool CheckWorkspace(IOTemplates &document, std::string &problem);
    // Gauge layout files that exist but were not loaded (refused by their
    // view, or saved with a refused last workspace): no save writes over them.
    std::set<QString> m_unloadedGaugeLayouts;
    // The refused last workspace could not be renamed aside: the close does
    // not save over it.
    bool m_lastWorkspaceStands = false;
    bool m_startPending = false;
    bool m_startingUp = false;
    bool m_startedUp = false;
};
