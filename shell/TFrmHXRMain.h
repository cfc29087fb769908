#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QStringList>

#include "platform/forms/TForm.h"
#include "platform/messages/Messages.h"

class HXR_Core;
class PluginCreator;
class HighResTimer;
class KVThreads;
class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QStatusBar;
class QTimer;
class TDockTabSet;
class TFrmSplash;
class TImageList;
class TKVForm;
class TPanel;
class TSplitter;
class TTabSet;
struct PluginInfo;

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

    // The start-up sequence; runs once, at the first showing.
    void FormShow(QObject *sender);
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
    double SampleStartTime = 0.0;
    double SampleStopTime = 0.0;
    bool LayoutChanged = false;
    QStatusBar *StatusBar1 = nullptr;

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
    void MinimizeOneClick(QObject *sender);
    void Maximize1Click(QObject *sender);
    void RenameClick(QObject *sender);
    void FormCleanUpTimerTimer(QObject *sender);
    void SetTBMenuItems(bool tie);
    // The window of an open type-1 plug-in while its guard holds; null once
    // the plug-in is closed. The plug-in's guarded slot holds its TKVForm.
    static TKVForm *PluginWindow(PluginInfo &info);

signals:
    // The close was granted and the system is torn down: the program start
    // ends its message loop.
    void Closed();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The replay clock, on "FormHXRMain-Thread" every 100 ms.
    bool ReplayClockTick();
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

    bool m_tabDragCursor = false;
    std::vector<QMetaObject::Connection> m_mapMenuLinks;

    QStringList m_commandLine;
    std::array<QLabel *, 4> m_statusPanels{};
    bool m_shown = false;
};
