#pragma once

#include <memory>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QWidget>

#include "controls/gauges/TGDIplusKVMainGauge.h"
#include "platform/vcl/Color.h"

class TGDIplusKVLogo;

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
};

// The panel that hosts a layout of gauges and lets the user edit it: record 0
// always holds the logo (on top, never deleted), records 1 and up the gauges
// in the order they were added. Selection by click, Ctrl-click and rubber
// band, dragging the selection together, snapping to the grid, copy, cut,
// paste and delete. Each record keeps the bounds a gauge had with the panel's
// size at that time, so resizing the panel rescales the layout without
// accumulating rounding. User-interface thread only.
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

    // The panel's mouse handlers given to every adopted gauge (x, y in the
    // gauge's coordinates).
    void GaugeMouseDown(TGDIplusKVMainGauge *sender, TMouseButton button, TShiftState shift, int x, int y);
    void GaugeMouseMove(TGDIplusKVMainGauge *sender, int x, int y);
    void GaugeMouseUp(TGDIplusKVMainGauge *sender, TMouseButton button, TShiftState shift, int x, int y);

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

private:
    GaugeData *RecordOf(const TGDIplusKVMainGauge *gauge);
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
};
