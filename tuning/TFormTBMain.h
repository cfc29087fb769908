#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/TKVForm.h"
#include "core/ChannelID.h"
#include "core/KVList.h"
#include "core/SmartPointer.h"
#include "platform/canvas/Canvas.h"
#include "platform/vcl/Color.h"

class ChannelList;
class DeviceBaseKR5;
class GenericChannel;
class HXR_Core;
class IModule;
class KR5Map;
class KR5Table;
class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TKVCustomStringGrid;
class TKVRotateLabel;
struct _POS_NODE;

// The map editor of the fuel modules: one open map, one table of it in the
// grid with the live operating point traced over it, the table tree on the
// left and the map's notes below the grid. It connects the one fuel module
// present (the controller RLX or the tuning module KR5), follows its arrival,
// removal and reconfiguration, and presents itself by the map's device type.
// User-interface thread only; the 75 ms timer never runs while a connection,
// an arrival or a map read is handled.
class TFormTBMain : public TKVForm {
    Q_OBJECT

public:
    static constexpr uint16_t kVendorID = 0x10B6;
    static constexpr uint16_t kProductRLX = 0x500;
    static constexpr uint16_t kProductKR5 = 0x502;
    static constexpr int kTimerMs = 75;
    static constexpr const char *kSettingsKey = "\\Software\\Velmora Research Inc.\\HXR\\TBMain";
    // The tuning module's error count.
    static constexpr uint8_t kErrorCountChannel = 195;
    // How long a changed error count must hold before it is reported.
    static constexpr uint32_t kErrorConfirmMs = 5000;

    explicit TFormTBMain(QWidget *owner = nullptr);
    ~TFormTBMain() override;

    // ---- life cycle and device connection
    void TryConnect();
    void InitialiseDevice();
    void RefreshChannels();
    void ReadThrottleCalibration();
    void SetThrottleScale(int closed, int open);
    void OutOfSyncPrompt();
    void SaveMapToFile(KR5Map &target);
    // Open and responding.
    bool DeviceReady() const;
    void ActionViewBikeExecute();
    void ActionViewAutoExecute();
    void ActionGetMapExecute();
    void ActionSaveMapExecute();

    // ---- settings and options
    void ReadSettings();
    void WriteSettings();
    void ActTBOptionsExecute();
    void ApplyFontSize(int size);

    // ---- table tree
    void RefreshTableTree();
    void BuildTableTree();
    QTreeWidgetItem *AddTableNode(QTreeWidgetItem *positionNode, const _POS_NODE &entry);
    static QTreeWidgetItem *FindChildNode(QTreeWidgetItem *parent, const std::string &text);
    static QTreeWidgetItem *AddChildNode(QTreeWidgetItem *parent, const std::string &text, KR5Table *data);
    std::string TableTitle(const KR5Table &table) const;
    std::string PositionName(int number) const;
    std::string TablePathText(const KR5Table *table) const;
    void ShowTablePath(QTreeWidgetItem *node);
    QTreeWidgetItem *FirstTableNode() const;
    bool IsLooptrimEnabled();
    void TreeView1MouseUp(Qt::MouseButton button, QPoint at);
    static KR5Table *TableOf(const QTreeWidgetItem *node);

    // ---- table display, trace channels, notes and layout
    void ShowTable(KR5Table *table);
    void BindTraceChannels();
    void ActionGoToCurrentCellExecute();
    void ShowMapNotes();
    void LayoutNotes();
    void MainPanelResize();

    // ---- grid colouring, cell trace and device watch
    void StringGrid1DrawCell(int col, int row, TRect rect, unsigned state);
    // The background of a value cell with the value v (before the selection tint).
    TColor ValueColor(double v) const;
    void Timer1Timer();
    void UpdateStatus();
    void FeedTrace();
    void WatchErrors();

    // ---- components
    TKVCustomStringGrid *StringGrid1 = nullptr;
    QTimer *Timer1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    std::array<QLabel *, 2> StatusPanels{};
    QTreeWidget *TreeView1 = nullptr;
    QLabel *lblTreePath = nullptr;
    TKVRotateLabel *KVRotateLabelXAxis = nullptr;
    TKVRotateLabel *KVRotateLabelYAxis = nullptr;
    QPlainTextEdit *MemoNotes1 = nullptr;
    QPlainTextEdit *MemoNotes2 = nullptr;
    QLabel *LabelNotesTitle1 = nullptr;
    QLabel *LabelNotesTitle2 = nullptr;
    QWidget *MainPanel = nullptr;
    QWidget *GridPanel = nullptr;
    QWidget *LeftPanel = nullptr;
    QWidget *ButtonPanel = nullptr;
    std::array<QPushButton *, 6> Buttons{};
    QWidget *TreePanel = nullptr;
    QWidget *LogoPanel = nullptr;
    QLabel *Logo = nullptr;
    QToolBar *ControlBar1 = nullptr;
    QToolBar *ControlBar2 = nullptr;
    QAction *ActionViewBike = nullptr;
    QAction *ActionViewAuto = nullptr;
    QAction *ActTuneConfiguration = nullptr;
    QAction *ActTBOptions = nullptr;
    QAction *ActionGetMap = nullptr;
    QAction *ActionSendMap = nullptr;
    QAction *ActionSendTable = nullptr;
    QAction *ActionGetTable = nullptr;
    QAction *ActionOpenMap = nullptr;
    QAction *ActionSaveMap = nullptr;
    QAction *ActionGoToCurrentCell = nullptr;
    QAction *ActionApplySelectedTrims = nullptr;
    QAction *ActionClearSelectedTrims = nullptr;
    QString OpenFilter;
    QString SaveFilter;
    QString OpenFileName;
    QString SaveFileName;

    // ---- members
    SmartPointer<IModule> module;
    SmartPointer<DeviceBaseKR5> device;
    KR5Table *currentTable = nullptr;
    std::unique_ptr<KR5Map> map;
    std::vector<uint8_t> deviceInfo;
    int currentTableIndex = 0;
    std::array<bool, 4> layoutChanged{};
    std::shared_ptr<ChannelList> channelList;
    double sgMinVal = -100;
    double sgMidVal = 0;
    double sgMaxVal = 100;
    TColor sgMinColor = 0x5353FF;
    TColor sgMidMinColor = 0x84FFFF;
    TColor sgMidColor = 0xFFFFFF;
    TColor sgMidMaxColor = 0x97FF97;
    TColor sgMaxColor = 0xFF6262;
    HXR_Core *core = nullptr;
    int statusHoldMs = 0;
    int tpClosedCounts = 0;
    int tpSpanCounts = 1023;
    int saveOnExit = 0;
    int fontSize = 1;
    bool showSendConfirmation = false;
    bool getMapOnConnect = true;
    bool mapChanged = false;
    int deviceErrorCount = 0;
    bool connecting = false;
    bool deviceChanged = false;
    std::string deviceLabel = "Device";
    bool confirmSend = true;
    bool showNotes = true;
    bool showCellColors = true;
    bool showCellTrace = false;
    KVListT<GenericChannel> channels;
    ChannelID xTraceChannel;
    ChannelID yTraceChannel;
    bool configWritten = false;
    bool looptrimMode = false;

    // The error count waiting for its confirmation, and since when.
    bool errorPending = false;
    double pendingErrorCount = 0;
    uint32_t pendingSince = 0;
    // Test hook: the tick count the error watch measures with.
    uint32_t (*TickCount)() = nullptr;

protected:
    void FormShow() override;
    void FormClose() override;
    void FormActivate() override;
    void FormResize() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildForm();
    void BuildActions();
    void ApplyPresentation(bool kr5);
    void SetStatus(const std::string &word, const std::string &text);
    void OnDeviceArrived();
    void OnDeviceRemoved(WPARAM vendor, LPARAM product);
    void OnLooptrimSwitched(WPARAM enabled, LPARAM changed);
    void ReleaseTraceChannels(bool &changed);
    bool TableShowable(const KR5Table &table) const;
    void ClearCoreAxes();
    void SetEditorFocus(bool on);
    uint32_t Ticks() const;
};
