#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/TKVForm.h"
#include "core/ChannelID.h"
#include "core/GraphSettings.h"
#include "core/KVList.h"
#include "core/UnitsManager.h"
#include "platform/vcl/Color.h"
#include "views/GraphChannelChoices.h"
#include "views/ReplayLineBuild.h"

class GenericChannel;
class HXR_Core;
class QAction;
class QActionGroup;
class QComboBox;
class QContextMenuEvent;
class QLabel;
class QMenu;
class QTimer;
class TPreviewForm;
class TLineData;
class QToolBar;
class ReplayItem;
class TAdvancedGraph;
class TPreviewForm;
class TLineData;
class UnitsManager;

// The graph view: a document child (caption "Graph") that plots live or
// replayed channels against time or against another channel in one to three
// stacked panes, each with a left and a right Y axis (axis 2p and 2p + 1 of
// pane p). Several opened runs overlay in one colour per run. The channel
// choices and display options live in the view's GraphSettings record, which
// the core keeps with the user's settings.
//
// The window, its commands and messages are here and in TAppGraphView.cpp;
// the line builders, the live update and the labels in
// TAppGraphViewLines.cpp; the channel menu, the panes and the cursor in
// TAppGraphViewChannels.cpp; what each mode's axes were set to in
// GraphChannelChoices. User-interface thread only.
class TAppGraphView : public TKVForm {
    Q_OBJECT

public:
    static constexpr int kAxisCount = 6;
    // Points kept by each live line.
    static constexpr int kLivePoints = 75;
    static constexpr int kTimerMs = 100;
    // The time unit group: unit 6 is the millisecond, unit 1 the second.
    static constexpr int16_t kTimeGroup = 6;
    static constexpr int16_t kMillisecondUnit = 6;
    // A live constant line gets at least this much room above and below it.
    static constexpr double kMinimumLiveHalfSpan = 0.5;

    // The label modes of the "Display" items.
    enum DisplayFlags : int {
        kShowNothing = 0,
        kShowAxisName = 1,
        kShowFileName = 2,
        kShowMinMax = 4,
        kShowConditions = 8,
        kShowAUC = 16,
    };

    explicit TAppGraphView(QWidget *owner = nullptr);
    // Gives the settings record back to the core and unregisters.
    ~TAppGraphView() override;

    // Reloads the channels of the core's mode, rebuilds the channel menu and
    // all lines.
    void RefreshChannelList() override;
    // Makes the window match Settings by running the commands a user would.
    void ApplyDisplaySettings() override;

    // Commands.
    void MouseModeChange(QAction *sender);
    void LockAxesExecute();
    void CursorToggleExecute();
    void RescaleAxesExecute();
    void SmoothingComboSelect();
    void SmoothMenuClick(QAction *item);
    void LiveChannelsExecute();
    void ChannelTypeSelectorSelect();
    void BufferClick(QAction *item);
    void MnuShowNotesClick();
    void ManualScalingClick();
    void UpdateGraphQty(QAction *sender);
    void PopupMenuClick(QAction *item);
    void MnuDisplayAxisNameClick();
    void MnuDisplayFileNameClick();
    void MnuDisplayMinMaxClick();
    void MnuDisplayConditionsClick();
    void MnuDisplayNothingClick();
    void MnuAucActiveClick();
    void MnuAucMinClick();
    void MnuAucMaxClick();

    // The graph's events.
    void AdvancedGraph1XAxisButtonClicked();
    void AdvancedGraph1YAxisButtonClicked(int axis);
    void AdvancedGraph1CursorChanged(double x);
    void AdvancedGraph1GraphMouseDown(double x, double y);

    // Lines (TAppGraphViewLines.cpp).
    // A replay line of at least this many samples (a run of some minutes) is
    // built off the user-interface thread, which meanwhile paints and
    // answers; shorter ones are built at once. While any is being built, the
    // lines that follow it wait their turn, so the lines keep their order.
    static constexpr size_t kOffThreadLineSamples = 50000;
    size_t OffThreadLineSamples = kOffThreadLineSamples;
    // Whether replay lines are still being built off the thread.
    bool LinesPending() const { return !PendingLines.empty(); }
    void BuildReplayLines();
    void BuildLiveLines();
    void LiveChannelUpdateTimer();
    void UpdateLineLabels();
    // Up to 12 rows for the runs in order of first appearance among the
    // lines, a 13th for lines without a run (and runs beyond the twelfth);
    // one cell per Y axis.
    using RunRowTable = std::array<std::array<TLineData *, kAxisCount>, 13>;
    RunRowTable BuildRunRows();

    // Print preview (TAppGraphViewPrint.cpp).
    void PrintPreviewExecute();
    void FillPreviewRunInfo(TPreviewForm &preview);
    // Names the dyno models the shown runs were recorded on.
    void UpdateBottomTitle();
    static TColor GetLineColor(int index);
    // A line's maximum as its label shows it ("0.##"); "N/A" when the line
    // holds no finite value (the maximum stays at -infinity).
    static std::string MaxText(double max);
    static double Interpolate(double x0, double y0, double x, double x1, double y1);
    // The Y range a live line's axis takes for its running extremes (display
    // unit): a tenth of the span each side, a tenth of the value's magnitude
    // (at least kMinimumLiveHalfSpan) for a constant line, 0 .. 100 when the
    // extremes are not usable.
    static std::pair<double, double> LiveYRange(double minimum, double maximum);

    // Cursor (TAppGraphViewChannels.cpp).
    void Timer1Timer();
    void MoveCursorToTime(WPARAM microseconds);
    void SelectReplayFile(const std::string &path);
    // A replay moment in ms kept within 0 .. the run's duration (a negative
    // or non-finite duration: within 0 .. the largest time a replay
    // position can carry).
    static double ClampCursorTime(double ms, double durationMs);
    // The WM_GRAPH_CURSOR parameter of a clamped moment: microseconds, whole,
    // never wrapped.
    static WPARAM CursorMicroseconds(double ms);

    // The manual scaling dialog's callback.
    static void SetManualScaling(void *view, bool on);

    // The menu caption of a channel: its name after the first "_", and its
    // display unit's label in brackets. The caller holds the core's lock.
    std::string ChannelCaption(GenericChannel &channel) const;
    // The X axis is a time axis while its button text says "Time".
    bool XAxisIsTime() const;
    bool LiveMode() const { return LastLiveMode; }

    // The form's components.
    QWidget *ControlBar1 = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QActionGroup *MouseModeGroup = nullptr;
    QAction *ZoomMode = nullptr;
    QAction *PanMode = nullptr;
    QAction *PointerMode = nullptr;
    QAction *LockAxes = nullptr;
    QAction *CursorToggle = nullptr;
    QAction *RescaleAxes = nullptr;
    QActionGroup *GraphQtyGroup = nullptr;
    QAction *ShowOneGraph = nullptr;
    QAction *ShowTwoGraphs = nullptr;
    QAction *ShowThreeGraphs = nullptr;
    QAction *LiveChannels = nullptr;
    QAction *PrintPreview = nullptr;
    QWidget *SmoothingPanel = nullptr;
    QLabel *SmoothingLabel = nullptr;
    QComboBox *SmoothingCombo = nullptr;
    QComboBox *ChannelTypeSelector = nullptr;
    TAdvancedGraph *AdvancedGraph1 = nullptr;
    QMenu *MnuChanlist = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *LiveChannelUpdate = nullptr;

    // The context menu and the items the commands read.
    QMenu *GraphOptionsPopup = nullptr;
    QAction *MnuZoom = nullptr;
    QAction *MnuPan = nullptr;
    QAction *MnuPointer = nullptr;
    QMenu *MnuSmoothing = nullptr;
    std::array<QAction *, 6> SmoothItems{};
    QMenu *MnuBufferSize = nullptr;
    QMenu *MnuDisplay = nullptr;
    QAction *MnuDisplayMinMax = nullptr;
    QAction *MnuDisplayConditions = nullptr;
    QAction *MnuDisplayAxisName = nullptr;
    QAction *MnuDisplayFileName = nullptr;
    QAction *MnuDisplayNothing = nullptr;
    QAction *MnuManualScaling = nullptr;
    QMenu *MnuAuc = nullptr;
    QAction *MnuAucActive = nullptr;
    QAction *MnuAucMin = nullptr;
    QAction *MnuAucMax = nullptr;
    QMenu *MnuNotes = nullptr;
    QAction *MnuShowNotes = nullptr;
    QAction *MnuAddNote = nullptr;
    QAction *MnuEditNote = nullptr;
    QAction *MnuLiveChannels = nullptr;
    QAction *MnuCursor = nullptr;
    QAction *MnuRescale = nullptr;
    QAction *MnuLockAxes = nullptr;
    std::array<QAction *, 3> MnuGraphCount{};

    // The view's state.
    int SmoothingLevel = 5;
    KVListT<GenericChannel> MenuChannels;
    std::array<GenericChannel *, kAxisCount> LiveAxisChannels{};
    // Line id and Y axis of every line the view built and has not removed.
    std::vector<std::pair<uint32_t, int>> LineAxisMap;
    GenericChannel *TimeSourceChannel = nullptr;
    GenericChannel *XAxisChannel = nullptr;
    int SelectingYAxis = 0;
    int XMenuIndex = -1;
    int CurrentAxis = 0;
    int LiveBufferSeconds = 5;
    int DisplayMode = kShowAxisName;
    std::array<int, kAxisCount> YMenuIndex{-1, -1, -1, -1, -1, -1};
    bool CursorBusy = false;
    HXR_Core *core = nullptr;
    bool LastLiveMode = false;
    double MouseDownX = 0.0;
    double MouseDownY = 0.0;
    GraphSettings Settings;
    bool ManualScaling = false;
    // Whether Settings is in one of the core's slots.
    bool SettingsRegistered = false;

protected:
    void FormClose() override;
    void FormResize() override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // A replay line on its way: where it goes and what it is drawn with.
    struct PendingLine {
        int axis = 0;
        TColor colour = 0;
        std::string name, path;
        GenericChannel *channel = nullptr;
        ReplayItem *item = nullptr;
        // The X channel and its item, when X is no time axis.
        GenericChannel *xChannel = nullptr;
        ReplayItem *xItem = nullptr;
        // Its run was selected while it was being built.
        bool selected = false;
        // Its samples are copied and it is with the builder.
        bool submitted = false;
        std::shared_ptr<ReplayLineJob> job;
    };
    // Puts a built line into the graph; a null line (no samples) is left out.
    void AddReplayLine(const PendingLine &pending, std::unique_ptr<TLineData> line);
    // Copies the samples of the first pending line not yet submitted and
    // hands it to the builder: one line per call, between events, as the
    // copy of an hour's samples takes milliseconds.
    void SubmitPendingLine();
    // Once every pending line is built: all go into the graph in order, the
    // labels and the scales follow.
    void CommitPendingLines();
    // The pending lines of `axis` (all for -1) are given up.
    void DropPendingLines(int axis);
    std::vector<PendingLine> PendingLines;
    // A call of SubmitPendingLine waits: one at a time, so that each copy
    // is an event of its own and the timers and the painting get between.
    bool SubmitScheduled = false;
    std::unique_ptr<ReplayLineBuilder> LineBuilder;
    // The axes' choices of the live and the replay mode, kept apart.
    GraphChannelChoices m_channelChoices;

    void BuildForm();
    void BuildPopup();
    void RegisterMessages();
    void UpdateGraphNotes();
    void Rescale();
    void RebuildAxis(int axis);
    // Removes the lines of `axis` from the graph and the map.
    void RemoveAxisLines(int axis);
    // The reference line of the axis for a channel (10 .. 18, a line at 13
    // for an air/fuel ratio).
    void ApplyReferenceLine(const GenericChannel &channel);
    // Whether `channel` serves the choice `chosen`.
    static bool Serves(const ChannelID &chosen, const ChannelID &channel);
    // Display value of a channel's stored value; the value itself on failure.
    double ToDisplay(const GenericChannel &channel, double value) const;
    // The conversions behind ToDisplay and TimeToDisplay, looked up once.
    UnitsManager::Conversion DisplayConversion(const GenericChannel &channel) const;
    UnitsManager::Conversion TimeDisplayConversion() const;
    double FromDisplay(const GenericChannel &channel, double value) const;
    double TimeToDisplay(double ms) const;
    double TimeFromDisplay(double value) const;
    // The longest duration in ms of the runs drawn, -1 without one.
    double RunDuration() const;
    void SetDisplayMode(int mode, QAction *item);
    void PostCursorTime(double ms);
    void ShowChannelMenu(bool timeEnabled);
};
