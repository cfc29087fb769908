#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QToolBar>
#include <QWidget>

#include "controls/gauges/GaugeRefreshTimer.h"
#include "controls/gauges/TGDIplusKVMainGauge.h"
#include "core/KVList.h"
#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Events.h"
#include "platform/vcl/Font.h"

class ChannelID;
class GenericChannel;
class TGDIplusKVLogo;
class UnitsManager;

// One gauge on the panel: the gauge and the bounds it had, with the panel's
// size, when it was placed.
struct GaugeData {
    TGDIplusKVMainGauge *Gauge = nullptr; // owned by the panel (a child widget)
    int Width = 0;
    int Height = 0;
    int Left = 0;
    int Top = 0;
    int PanelWidth = 0;
    int PanelHeight = 0;
    // The channels the gauge is fed from, one entry per shown channel (null
    // where a name found no channel); the list does not own the channels.
    // Absent until the refresh resolves the gauge's names.
    std::unique_ptr<KVListT<GenericChannel>> MatchedChannels;
    // Set once a saved channel identity of the gauge has been bound: the
    // names the layout gave are replaced only at that first binding.
    bool NamesBound = false;
    // The saved identity each of the gauge's channel names was bound from
    // (null for a name given otherwise), entry k for name k: where several
    // channels carry the name, the one with that identity is fed.
    std::vector<std::shared_ptr<ChannelID>> NameIds;
};

// What the panel settings dialog hands back when it closes with OK: the
// panel's own settings and the defaults for new gauges.
struct PanelConfig {
    TColor Background = 0xFFFFFF;
    TColor GripColor = 0xFF0000;
    TColor GridpointColor = 0;
    int GripShapeIndex = 0; // 0 circles, any other square grips
    bool EditMode = true;
    std::string GridSpacingText; // decimal texts as typed
    std::string GripSizeText;
    TFont DefaultTitleFont;
    TFont DefaultLabelFont;
    TColor DefaultBackgroundColor = 0;
    TColor DefaultShadeColor = 0xC0C0C0;
    TColor DefaultBorderColor = 0xFFFFFF;
    std::unique_ptr<TBitmap> DefaultBitmap; // null: no background picture
};

// The panel that hosts a layout of gauges and lets the user edit it: record 0
// always holds the logo (on top, never deleted), records 1 and up the gauges
// in the order they were added. Selection by click, Ctrl-click and rubber
// band, dragging the selection together, snapping to the grid, copy, cut,
// paste and delete, aligning, placing new gauges from the tool bar. Each
// record keeps the bounds a gauge had with the panel's size at that time, so
// resizing the panel rescales the layout without accumulating rounding. A
// 100 ms refresh timer feeds the gauges from the channels the gauge view hands
// to LoadChannels. User-interface thread only.
class TGDIplusEditorPanel : public QWidget {
public:
    static constexpr int kMinGridSpacing = 5;
    static constexpr int kMaxGridSpacing = 25;
    static constexpr int kMinGripSize = 5;
    static constexpr int kMaxGripSize = 15;

    explicit TGDIplusEditorPanel(QWidget *parent = nullptr);
    ~TGDIplusEditorPanel() override;
    TGDIplusEditorPanel(const TGDIplusEditorPanel &) = delete;
    TGDIplusEditorPanel &operator=(const TGDIplusEditorPanel &) = delete;

    // Adopts a gauge: the panel becomes its parent, it takes the panel's grips,
    // is selected and gets a record of its current bounds.
    void AddGauge(TGDIplusKVMainGauge *gauge);
    // Places the logo centred at the top, a quarter of the panel wide.
    void AddLogo();
    // Frees every gauge but the logo.
    void ClearGauges();
    // The bounds of every record's control, record 0 (the logo) first.
    std::vector<QRect> GaugeBounds() const;
    // Puts every record's control back at `bounds` (as GaugeBounds gave them)
    // and takes them as made for the panel's present size. A window that
    // takes its stored size after its layout was read keeps the layout's
    // pixels instead of scaling them a second time.
    void PinGaugeBounds(const std::vector<QRect> &bounds);

    void SelectAll();
    void DeselectAll();
    // Every selected gauge moves with the next drag.
    void DragSelected();
    // Moves every selected gauge's corner to the nearest grid point.
    void SnapToGrid();
    // Hidden copies of the selected gauges (never the logo) replace the clipboard.
    void CopySelected();
    void CutSelected();
    // Adds a copy of every clipboard gauge, each paste 5 pixels further right
    // and down; the pasted gauges become the selection.
    void PasteClipboard();
    void ClearClipboard();
    // Deletes the selected gauges; the logo is never deleted.
    void DeleteGauges();

    // Adopts a gauge placed in `rectangle` (panel coordinates), at least its
    // minimum size.
    void AddGauge(TGDIplusKVMainGauge *gauge, const QRect &rectangle);
    // Creates a gauge of the selected tool's kind (1 round gauge, 2 multi-bar,
    // 3 trend, 4 seven-segment display, 5 LED) with the panel's defaults and
    // adopts it in the last rubber band. Nothing for the pointer tool.
    void AddToolbarGauge();
    // Aligns the selected gauges to the reference gauge (without one: to the
    // smallest top or left, the largest height or width of the selection):
    // 1 top, 2 left, 3 height, 4 width.
    void AlignGauges(int tag);
    // Opens the settings dialog of every selected gauge with the names of
    // the panel's channels; a gauge whose dialog closes with OK is bound
    // again by the names chosen.
    void CallConfig(QObject *sender = nullptr);
    // Opens the panel settings dialog (PanelConfigDialog) and applies what it
    // hands back on OK.
    void CallPanelConfig(QObject *sender = nullptr);
    // Applies the panel settings dialog's result: colours, grips, edit mode,
    // grid and grips (unreadable numbers count as 0 and are clamped), then
    // stores the defaults for new gauges without touching existing ones.
    void ApplyPanelConfig(const PanelConfig &config);
    // The panel settings dialog: shows it for the panel, fills `config` and
    // answers true on OK. Until it is set, CallPanelConfig does nothing.
    static std::function<bool(TGDIplusEditorPanel &panel, PanelConfig &config)> PanelConfigDialog;

    // The tool bar whose first button is the pointer tool: pressed again when
    // a press on a gauge ends the placing of a tool.
    void SetButtons(QToolBar *toolBar);
    // The menu shown on a right click on the panel or one of its gauges; an
    // unowned menu becomes the panel's.
    void SetPopupMenu(QMenu *menu);
    QMenu *GetPopupMenu() const { return m_popupMenu; }

    // The tool that a rubber band on the background places: 0 pointer,
    // 1 round gauge, 2 multi-bar, 3 trend, 4 seven-segment display, 5 LED.
    // Set by the gauge view; back to 0 at a press on a gauge.
    int SelectedTool = 0;
    // Raised with the gauge as sender (also outside edit mode).
    TNotifyEvent OnGaugeClick;
    TNotifyEvent OnGaugeDblClick;

    // The panel's mouse handlers given to every adopted gauge (x, y in the
    // gauge's coordinates).
    void GaugeMouseDown(TGDIplusKVMainGauge *sender, TMouseButton button, TShiftState shift, int x, int y);
    void GaugeMouseMove(TGDIplusKVMainGauge *sender, int x, int y);
    void GaugeMouseUp(TGDIplusKVMainGauge *sender, TMouseButton button, TShiftState shift, int x, int y);

    // ---- Channel binding and refresh

    // Binds every gauge to a new set of channels (live or replayed): saved
    // channel identities become channel names, the names are looked up again,
    // the gauges are refreshed once and the refresh timer runs from then on.
    // The panel keeps the entries of `channels` (later ones found first) but
    // not the list; the caller keeps the channels alive until the next call.
    // An empty list keeps every binding. `units` may be null (values shown as
    // they come).
    void LoadChannels(KVListT<GenericChannel> *channels, UnitsManager *units);
    // The first channel of the panel's list with that name: a recorded
    // channel by the part of its name after the first "_", and only while
    // ReplayPrefix is set and is the whole key before that "_"; any other channel
    // by its full name. Null when none.
    GenericChannel *FindChannel(const std::string &name);
    // The same, preferring among the channels of that name the first with the
    // identity (null: FindChannel).
    GenericChannel *FindChannel(const std::string &name, const ChannelID *identity);
    // One refresh step (the refresh timer's handler): every gauge whose
    // refresh period divides the tick counter gets the newest value of each
    // of its channels, converted to the display unit; gauges not yet bound
    // get their channels looked up by name.
    void OnTimer(QObject *sender = nullptr);

    // Whether a channel has the saved identity: module kind, both 16-bit keys
    // and the first 32-bit key (the source identifier and the file key play no
    // part); the fuel-injection controller's keys 16 and 22 stand for each other.
    static bool ChannelMatches(const ChannelID &channel, const ChannelID &saved);
    // The name a gauge is bound by: a recorded channel's name without its file
    // prefix (up to and including the first "_"), any other channel's whole name.
    static std::string BindingName(const GenericChannel &channel);

    KVListT<GenericChannel> &GetChannels() { return m_channels; }
    UnitsManager *GetUnitsManager() const { return m_unitsManager; }
    // Elapsed refresh milliseconds in steps of 100, from 100 to 60000.
    int GetTickCounter() const { return m_tickCounter; }
    GaugeRefreshTimer &GetRefreshTimer() { return *m_refreshTimer; }
    // Replaces the refresh timer (tests give a ManualRefreshTimer); the new
    // one takes the period and the enabled state of the old.
    void SetRefreshTimer(std::unique_ptr<GaugeRefreshTimer> timer);

    // The file prefix of the replayed run whose channels the gauges show
    // (set by the gauge view); empty: recorded channels are not shown.
    std::string ReplayPrefix;
    // Whether the view offers live channels (the panel does not read it).
    bool LiveChannels = false;

    TGDIplusKVMainGauge *GetReferenceGauge() const { return m_reference; }
    int ClipboardCount() const { return static_cast<int>(m_clipboard.size()); }
    bool DidItChange() const { return m_changed; }
    void SetChanged(bool value) { m_changed = value; }
    // The last rubber band, in panel coordinates.
    QRect GetLastRectangle() const { return m_lastRectangle; }

    const std::vector<std::unique_ptr<GaugeData>> &GetGaugeData() const { return m_gaugeData; }
    GaugeData &Record(int index) { return *m_gaugeData[static_cast<size_t>(index)]; }
    int GaugeCount() const { return static_cast<int>(m_gaugeData.size()); }
    TGDIplusKVLogo *GetLogo() const { return m_logo; }

    // The panel size the layout was made for.
    void SetOldSizeValues();
    int GetReferenceWidth() const { return m_referenceWidth; }
    int GetReferenceHeight() const { return m_referenceHeight; }
    static int RoundFloat(float value) { return static_cast<int>(value + 0.5F); }

    // The background with its grid points, 1.5 times the panel's size so that
    // moderate growth needs no new one; Draw makes it afresh.
    void Draw();
    const TBitmap &GetGridBitmap() const { return m_gridBitmap; }
    bool GetShowGridpoints() const { return m_showGridpoints; }
    void SetGridpoints(bool value);

    // Defaults given to new gauges; each setter also applies to the gauges on
    // the panel (the settings dialog's "Apply To Current Gauges").
    TColor GetDefaultBorderColor() const { return m_defaultBorderColor; }
    void SetDefaultBorderColor(TColor value);
    TColor GetDefaultBackgroundColor() const { return m_defaultBackgroundColor; }
    void SetDefaultBackgroundColor(TColor value);
    TColor GetDefaultShadeColor() const { return m_defaultShadeColor; }
    void SetDefaultShadeColor(TColor value);
    const TFont &GetDefaultTitleFont() const { return m_defaultTitleFont; }
    void SetDefaultTitleFont(const TFont &font);
    const TFont &GetDefaultLabelFont() const { return m_defaultLabelFont; }
    void SetDefaultLabelFont(const TFont &font);
    const TBitmap *GetDefaultBitmap() const { return m_defaultBitmap.get(); }
    // Null removes the picture.
    void SetDefaultBitmap(const TBitmap *bitmap);

    bool GetEditMode() const { return m_editMode; }
    void SetEditMode(bool value);
    int GetGridpointSpacing() const { return m_gridSpacing; }
    void SetGridSpacing(int value);
    TColor GetGridpointColor() const { return m_gridColor; }
    void SetClrGridpoint(TColor value);
    TColor GetColor() const { return m_color; }
    void SetClrBkgrnd(TColor value);
    int GetGripSize() const { return m_gripSize; }
    void SetGripSize(int value);
    TColor GetGripColor() const { return m_gripColor; }
    void SetGripColor(TColor value);
    TGripShape GetGripShape() const { return m_gripShape; }
    void SetGripShape(TGripShape value);

    // Whether the gauge view shows its top tool bar.
    bool TopToolbarShown = true;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void AdoptGauge(TGDIplusKVMainGauge *gauge, const QRect *rectangle);
    void ApplyDefaults(TGDIplusKVMainGauge *gauge) const;
    GaugeData *RecordOf(const TGDIplusKVMainGauge *gauge);
    void BindSavedIdentities(GaugeData &record);
    // The first offered channel with this identity, or null.
    GenericChannel *FindByIdentity(const ChannelID &identity);
    // Whether a channel's name carries ReplayPrefix as its whole file key.
    bool OfReplayedFile(const GenericChannel &channel) const;
    // The channel of the replayed file (ReplayPrefix) that shows what the
    // live channel of that identity shows: the same module kind and quantity
    // code (first 16-bit key), preferably the same item and instance. Null
    // when none.
    GenericChannel *FindReplayedCounterpart(const ChannelID &live);
    void ResolveNames(GaugeData &record, int count);
    void Feed(GaugeData &record, int count, int refreshRate);
    // The newest value of a channel in its display unit; `minimum` when there
    // is no channel or no sample (`sampled` tells which).
    double ValueOf(GenericChannel *channel, double minimum, bool *sampled = nullptr) const;
    void TakeGeometry(GaugeData &record) const;
    // Whether the panel has been given its size (a child's size before that is a placeholder).
    bool LaidOut() const;
    QRect BandTo(QPoint p) const;

    std::vector<std::unique_ptr<TGDIplusKVMainGauge>> m_clipboard;
    TGDIplusKVMainGauge *m_reference = nullptr;
    QPoint m_pressPoint;
    QPoint m_lastMousePoint;
    QPoint m_senderPos; // where the pressed gauge stood when its last mouse event was made
    QRect m_lastRectangle;
    QRect m_band;
    bool m_banding = false;
    bool m_moved = false;
    bool m_changed = false;
    std::vector<std::unique_ptr<GaugeData>> m_gaugeData;
    TGDIplusKVLogo *m_logo = nullptr;
    int m_nextTag = 1;
    bool m_editMode = true;
    int m_gridSpacing = 10;
    TColor m_gridColor = 0;
    TColor m_color = 0xFFFFFF;
    int m_gripSize = 8;
    TColor m_gripColor = 0xFF0000;
    TGripShape m_gripShape = gsCircle;
    bool m_showGridpoints = true;
    int m_referenceWidth = 0;
    int m_referenceHeight = 0;
    TBitmap m_gridBitmap;
    std::unique_ptr<TBitmap> m_defaultBitmap;
    TColor m_defaultBackgroundColor = 0;
    TColor m_defaultShadeColor = 0xC0C0C0;
    TColor m_defaultBorderColor = 0xFFFFFF;
    TFont m_defaultLabelFont;
    TFont m_defaultTitleFont;
    QPointer<QToolBar> m_toolBar;
    QPointer<QMenu> m_popupMenu;

    KVListT<GenericChannel> m_channels; // refers to the channels, never deletes them
    UnitsManager *m_unitsManager = nullptr;
    std::unique_ptr<GaugeRefreshTimer> m_refreshTimer;
    int m_tickCounter = 100;
};
