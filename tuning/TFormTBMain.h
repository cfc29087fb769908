#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/TKVForm.h"
#include "core/ChannelID.h"
#include "core/KVList.h"
#include "core/SmartPointer.h"
#include "platform/canvas/Canvas.h"
#include "platform/messages/Messages.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Events.h"

class ChannelList;
class DeviceBaseKR5;
class GenericChannel;
class HXR_Core;
class IModule;
class KR5Map;
class KR5Table;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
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
struct axisInfo_t;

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
    // Saves one position of the map to a file the user names; true when a
    // file was written. A failed write is reported and leaves mapChanged set.
    bool SaveMapToFile(KR5Map &target);
    // The open map has no unsaved edits now (read from the device or a
    // file): what each of its positions holds is what a save compares with.
    void RememberUnchangedPositions();
    // Open and responding.
    bool DeviceReady() const;
    void ActionViewBikeExecute();
    void ActionViewAutoExecute();
    // Get Map as the user asks for it: with unsaved edits it first asks
    // whether the device's map may replace them.
    void ActionGetMapExecute();
    void ActionSaveMapExecute();
    void ActionSendMapExecute();
    // A click into the window while its last focused control lost the focus
    // (to another docked window) activates the window.
    void FormMouseActivate();

    // ---- the closed-loop trims the device's configuration asks for
    // Some trim table (kinds 9, 76) holds a cell that is not 0.
    bool HasTrims() const;
    // Folds every trim table into the fuel tables of its sub-kind whose
    // value channel is 82 above the trim's: ((1 + t/100)(1 + f/100) - 1) x 100.
    void ApplyAllTrims();
    // Zeroes the cells of every trim and closed-loop work table.
    void ClearAllTrims();
    // The apply-trims question with the text: "Accept" applies all trims;
    // then, whatever the answer, all trims are cleared.
    void PromptApplyTrims(const std::string &text);
    // Before a tuning-module map is sent with Looptrim enabled on the
    // device: the map is reduced to position 1 and, where it needs it,
    // converted or given its Looptrim tables. Any such change marks the
    // layout changed, so the map is written whole.
    void CheckLooptrimSupport();
    void ActionApplySelectedTrimsExecute();
    void ActionClearSelectedTrimsExecute();
    void ActionApplyAllTrimsExecute();
    void ActionClearAllTrimsExecute();
    void ActExitExecute();

    // ---- map and table transfer (TFormTBMainTransfer.cpp)
    void ActionSendTableExecute();
    void ActionGetTableExecute();
    // The device's map for combining positions; null when it cannot be read.
    std::unique_ptr<KR5Map> ReadDeviceMap();
    // The open map's position count does not fit the device's map switch.
    bool PositionsDisagree();
    // Removes position 1 or 2 from the map in the holder (which may end empty).
    void DropMapPosition(std::unique_ptr<KR5Map> &target, int32_t position);
    // The map position dialog: mode 0 position select, 1 map select; 0 for
    // no choice or any other mode.
    int32_t ChooseMapPosition(int mode, const KR5Map *target);
    // The controller's full write calls it once its boot loader was left.
    void MarkDeviceChanged();
    // A map transfer is running: the actions and the grid are disabled, and
    // messages that would change the map wait until it ends.
    bool TransferRunning() const { return transferRunning; }

    // ---- map files (TFormTBMainFiles.cpp)
    void ActionOpenMapExecute();
    // Test hooks in place of the file dialogs: given the filter, the chosen
    // path or an empty text for Cancel.
    std::function<QString(const QString &filter)> ChooseOpenFile;
    std::function<QString(const QString &filter)> ChooseSaveFile;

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

    // ---- grid editing, clipboard and edit-selected (TFormTBMainEdit.cpp)
    enum class PasteOp { Add, Subtract, Multiply, PercentOf };
    // The trim tables (kinds 9 and 76) are not edited by typing, keys or pasting.
    static bool IsReadOnlyTable(const KR5Table *table);
    // The value as the table may hold it: within the table's limits (a
    // target-lambda table also takes 0). A value beyond them becomes the
    // nearer limit; false for a value that is not a finite number.
    bool CheckCellValue(const KR5Table &table, double &value) const;
    // Stores a value into the shown table at grid row and column (from 1),
    // held within the table's limits, and shows the cell as the map now
    // holds it, so the grid and the map agree. Sets mapChanged. False when
    // the value was refused (not finite) and nothing was stored.
    bool StoreCell(int row, int column, double value);
    // Every selected data cell, column by column, top to bottom.
    std::vector<std::pair<int, int>> SelectedCells() const;
    void StringGrid1KeyDown(int &key, TShiftState shift);
    void StringGrid1KeyUp(int &key, TShiftState shift);
    void StringGrid1SetEditText(int col, int row, const std::string &text);
    void StringGrid1EditDone(int col, int row, const std::string &text);
    void StringGrid1MouseDown(TMouseButton button, int x, int y);
    void StringGrid1MouseMove(TShiftState shift, int x, int y);
    void ActionCopyExecute();
    void ActionPasteExecute();
    void PasteArithmetic(PasteOp op);
    void ActionSelectAllExecute();
    void ActionEditSelectedExecute();
    void ButtonDoItClick();
    // Reads the clipboard into the paste buffer; false when there is nothing
    // to paste into the grid (the text went to a notes box, or no grid focus).
    bool ParsePaste(const std::string &text);
    // One operator ("+", "-", "*", "/") and operand on every selected cell.
    // Throws EConvertError for a cell that is not a number; refuses (false,
    // nothing stored) a result that is not finite, a division by 0 among them.
    bool EditSelected(const std::string &op, double operand, bool percent);

    // ---- smoothing and interpolation (TFormTBMainEdit.cpp)
    void ActionSmoothVirtExecute();
    void ActionSmoothHorizExecute();
    void ActionSmoothSelectedExecute();
    void ActionInterpHorizExecute();
    void ActionInterpVirtExecute();
    void ActionInterpSelectedExecute();

    // ---- table properties (TFormTBMainAxes.cpp)
    void ActionTablePropertiesExecute();

    // ---- advance/demote map and controller recovery (TFormTBMainTools.cpp)
    QAction *ActionRecoverRLX = nullptr;
    void ActTuneConfigurationExecute();
    void ActionRecoverRLXExecute();
    // From the constructor: the two actions after the others, their pop-up
    // entry once the grid's menu exists.
    void BuildToolActions();
    void AddToolActionsToPopup();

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
    QAction *ActionApplyAllTrims = nullptr;
    QAction *ActionClearAllTrims = nullptr;
    QAction *ActExit = nullptr;
    QAction *ActionCopy = nullptr;
    QAction *ActionPaste = nullptr;
    QAction *ActionPastePlus = nullptr;
    QAction *ActionPasteMinus = nullptr;
    QAction *ActionPasteMult = nullptr;
    QAction *ActionPercentOf = nullptr;
    QAction *ActionSelectAll = nullptr;
    QAction *ActionEditSelected = nullptr;
    QAction *ActionShowToolBar = nullptr;
    QAction *ActionSmoothVirt = nullptr;
    QAction *ActionSmoothHoriz = nullptr;
    QAction *ActionSmoothSelected = nullptr;
    QAction *ActionInterpHoriz = nullptr;
    QAction *ActionInterpVirt = nullptr;
    QAction *ActionInterpSelected = nullptr;
    QAction *ActionTableProperties = nullptr;
    QToolBar *ControlBar3 = nullptr;
    QLineEdit *EditSelectedBy = nullptr;
    QComboBox *ComboBoxOp = nullptr;
    QCheckBox *CheckBoxPercent = nullptr;
    QPushButton *ButtonDoIt = nullptr;
    QMenu *PopupMenu1 = nullptr;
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
    // The warning about several fuel devices was shown and not yet followed
    // by a state with at most one.
    bool tooManyDevicesWarned = false;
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
    // Paste buffer: pasteCells[column][row], kEmptyPaste where nothing goes.
    static constexpr double kEmptyPaste = -1.7976931348623157e308;
    std::vector<std::vector<double>> pasteCells;
    int pasteRowCapacity = 0;
    int pasteColumnCapacity = 0;
    int pasteRows = 0;
    int pasteColumns = 0;
    int mouseDownX = 0;
    int mouseDownY = 0;
    // The table a typed value belongs to until the editor closes.
    KR5Table *editTable = nullptr;
    // Ends the cell editing: a typed value still pending is stored once (in
    // every selected cell), the editor closes and a focus it had goes to the
    // grid. Every way out of a cell comes here or through the editor's own
    // close: Enter, Tab, the grid's keys, a press anywhere else, a shortcut,
    // the commands that read or write the map.
    void CommitCellEdit();

    // The error count waiting for its confirmation, and since when.
    bool errorPending = false;
    double pendingErrorCount = 0;
    uint32_t pendingSince = 0;
    // Test hook: the tick count the error watch measures with.
    uint32_t (*TickCount)() = nullptr;

    // A Send Map or Get Map is running, and the messages that arrived meanwhile.
    bool transferRunning = false;
    // The user chose not to save at the close: the destructor asks no more.
    bool m_closeAnswered = false;
    // What each position of a two-position map held when it last had no
    // unsaved edits: saved to a file, or just read from the device or a file.
    std::array<std::string, 2> m_savedPositions;
    std::vector<WindowMessage> deferredMessages;

protected:
    class MouseActivateFilter;
    std::unique_ptr<MouseActivateFilter> mouseActivateFilter;

    void FormShow() override;
    void FormClose() override;
    // Unsaved edits are offered for saving while the window still stands;
    // Cancel, or a save that was cancelled or failed, keeps the window open.
    void FormCloseQuery(bool &canClose) override;
    // A document child's close box hides it at once: the question comes first.
    void WMSysCommand(unsigned command) override;
    void FormActivate() override;
    void FormResize() override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildForm();
    void BuildActions();
    void BuildEditing();
    void BuildTransferActions();
    void BuildTrimActions();
    // The open map was replaced (combined, read, converted, loaded): the
    // table shown and the trace are bound again to the new map's tables.
    void MapReplaced();
    // Marks the map's structure as differing from the device's.
    void MarkLayoutChanged();
    // While a transfer runs, a message that could change the map is kept
    // and handled once it ends; true when it was kept.
    bool DeferDuringTransfer(const WindowMessage &message);
    void RunDeferredMessages();
    // The range check of the shown table before a send; false (reported)
    // when a cell is out of range.
    bool ShownTableInRange();
    // Runs one smoothing or interpolation over the selection; a cell that is
    // not a number stops it (the conversion error) before anything is stored.
    void RunCellAction(void (*action)(TFormTBMain &));
    void SmoothLines(bool vertical);
    void InterpolateLines(bool vertical);
    void StoreAll(const std::vector<std::pair<std::pair<int, int>, double>> &values);
    // Whether every table on the axis still fits its cell block with count values.
    bool AxisFitsTables(const axisInfo_t &axis, int count, bool xAxis) const;
    // New break points for an axis record: every table on it is resampled
    // onto them (its changed flag set), then the record takes them.
    void ChangeAxis(axisInfo_t &axis, const std::vector<double> &points);
    void ApplyPresentation(bool kr5);
    void SetStatus(const std::string &word, const std::string &text);
    // Only an arrival of one of the fuel modules concerns the editor.
    void OnDeviceArrived(WPARAM vendor, LPARAM product);
    // Reads the device's map into the editor, replacing the open one.
    void GetMapFromDevice();
    void OnDeviceRemoved(WPARAM vendor, LPARAM product);
    void OnLooptrimSwitched(WPARAM enabled, LPARAM changed);
    // WM_APPLY_TRIMS (apply) and WM_CLEAR_TRIMS: only a map with trims is
    // changed and sent, without the trims question of Send Map.
    void SendWithTrims(bool apply);
    // WM_SINGLE_MAP_POSITION: nothing in the program posts it; it changes nothing.
    void KeepFirstPosition();
    void ActivateWindow();
    void ReleaseTraceChannels(bool &changed);
    bool TableShowable(const KR5Table &table) const;
    void ClearCoreAxes();
    void SetEditorFocus(bool on);
    uint32_t Ticks() const;
    // While a typed value is pending, every event of the program passes
    // here first (an application event filter), so that a press outside the
    // cell editor, a shortcut or the editor's loss of focus commits it
    // before anything else acts on the map.
    void WatchTypedValue(bool on);
    bool TypedValueEvent(QObject *watched, QEvent *event);
    bool IsCellEditor(const QObject *object) const;
    bool m_watchingTypedValue = false;
    bool m_committingCell = false;
    // What the device holds after the last Send Map it accepted: a copy of
    // the map sent and the identity of the device it went to. A return of
    // that device while the open map is still that map needs neither a read
    // nor the out-of-synch question. Forgotten when the program changes the
    // device otherwise (configuration, calibration, firmware, Looptrim).
    void RememberSentMap();
    void ForgetSentMap();
    bool DeviceHoldsOpenMap() const;
    std::unique_ptr<KR5Map> m_sentMap;
    std::vector<uint8_t> m_sentDeviceInfo;
};
