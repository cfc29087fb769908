#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/TKVForm.h"
#include "controls/gauges/TKVCustomStringGrid.h"
#include "core/KVList.h"
#include "views/HistogramTable.h"

class GenericChannel;
class HXR_Core;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolBar;
class ReplayItem;
class TKVGradPanel;
class TPanelButton;
struct ReplayFile;

// The histogram view: a document child (caption "Histogram") that shows how
// a replayed run visits a table of cells spanned by an X and a Y channel of
// the selected run file. Each replay step drops the current operating point
// into its cell, which shows the mean of the data channel's values seen there
// or the number of visits; "Show All" accumulates the whole file at once; the
// axes can be taken from the table the map editor shows. Opened and closed
// through the histogram-view plug-in. The table, its axes and the
// accumulation are in TAppHistogramViewTable.cpp.
// User-interface thread only; the channels and their recordings are read
// under the core's lock.
class TAppHistogramView : public TKVForm {
    Q_OBJECT

public:
    // The map editor's table properties dialog lives in a library after this
    // one; the main window sets this at start-up to make one (owner given).
    // Unset, "Table Properties" says there is no table to edit.
    static std::function<TForm *(QWidget *owner)> MakeTablePropertiesDialog;

    explicit TAppHistogramView(QWidget *owner = nullptr);
    ~TAppHistogramView() override;

    void RefreshChannelList() override;
    // WM_REPLAY_FILE_SELECTED: the file whose channels the table uses.
    void SelectFile(const std::string &path);

    // Handlers of the form's components.
    void XAxisButtonMouseUp();
    void YAxisButtonMouseUp();
    void DataButtonMouseUp();
    void ChannelPopupPopup();
    void ChannelMenuItemClick(QAction *item);
    void ClearDataToolClick() { ClearData(); }
    void ButtonShowAllClick() { AccumulateAll(); }
    void ButtonUseTBAxesClick();
    void PercentEditChange();
    void PercentRangeClick();
    void CellFrequencyToolClick() { ShowCells(); }
    void StepComboSelect(QComboBox *combo);
    void ActionCopyExecute();
    void ActionTablePropertiesExecute();

    // The table (TAppHistogramViewTable.cpp).
    void BuildHistogram();
    void AddCurrentSample();
    void AccumulateAll();
    void ClearData();
    void ShowCells();
    void KVCustomStringGrid1DrawCell(int col, int row, TRect rect, TGridDrawState state);

    // The channel pop-up as it stands; where the pop-up shows at the mouse,
    // tests may replace the showing (it gets the menu).
    std::function<void(QMenu *menu)> ShowChannelPopup;

    // The display name of a channel: its name after the first "_", with
    // " (" + the unit label of its group's display unit + ")" when it has one.
    std::string DisplayName(const GenericChannel &channel) const;

    HXR_Core *core = nullptr;
    std::string selectedFile;
    // The recorded channels of every open run file at the last refresh; the
    // channels are the factory's.
    std::unique_ptr<KVListT<GenericChannel>> channels;
    GenericChannel *dataChannel = nullptr;
    GenericChannel *xChannel = nullptr;
    GenericChannel *yChannel = nullptr;
    // The view's own "Time" channel: value = time of each data sample.
    std::unique_ptr<GenericChannel> timeChannel;
    int chooseFor = 2;
    int dataIndex = -1;
    int xIndex = -1;
    int yIndex = -1;
    int percent = 90;
    double xStep = 0.0;
    double yStep = 0.0;
    int cellColumns = 0;
    int cellRows = 0;
    // [column][row], (grid column - 1, grid row - 1).
    std::vector<std::vector<int>> cellCounts;
    std::vector<std::vector<double>> cellMeans;
    int maxCount = 20;
    int mouseDownX = 0;
    int mouseDownY = 0;

    // The form's components.
    QWidget *ControlBar1 = nullptr;
    QPushButton *ButtonUseTBAxes = nullptr;
    QPushButton *ButtonShowAll = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QAction *ClearDataTool = nullptr;
    QAction *PercentRange = nullptr;
    QAction *CellFrequencyTool = nullptr;
    QWidget *Panel2 = nullptr;
    QLabel *PercentLabel = nullptr;
    QLineEdit *PercentEdit = nullptr;
    QLabel *FileSelectedLabel = nullptr;
    QWidget *XRangeDivisorPanel = nullptr;
    QWidget *YRangeDivisorPanel = nullptr;
    QComboBox *XStepCombo = nullptr;
    QComboBox *YStepCombo = nullptr;
    TKVGradPanel *KVGradPanel1 = nullptr;
    QWidget *Panel1 = nullptr;
    TPanelButton *XAxisButton = nullptr;
    TPanelButton *YAxisButton = nullptr;
    TPanelButton *DataButton = nullptr;
    TKVCustomStringGrid *KVCustomStringGrid1 = nullptr;
    QMenu *ChannelPopup = nullptr;
    QMenu *GridPopup = nullptr;
    QAction *ActionCopy = nullptr;
    QAction *ActionPaste = nullptr;
    QAction *ActionTableProperties = nullptr;

protected:
    void FormResize() override;

private:
    void BuildForm();
    void BuildGrid();
    void SetButtonCaption(TPanelButton *button, const std::string &caption);
    // The value of a channel value in the display unit of its group (raw
    // when it has none or the conversion fails).
    double Display(const GenericChannel &channel, double raw, double fallback) const;
    double AxisValue(const GenericChannel &channel, double raw) const;
    double DataValue(const GenericChannel &channel, double raw) const;
    double HeaderValue(const GenericChannel &channel, double raw) const;
    double TimeValue(double timeMs) const;
    // Headers, step and grid lines of one axis from its channel's recording.
    void BuildAxis(bool xAxis, GenericChannel &channel, double runLength);
    void MakeCellTable();
    void DeleteCellTable();
    // Puts one sample into its cell (headers parsed by the caller). The
    // cell's text is written at once, or its flag in `changed` (column-major,
    // cellRows a column) is set for the caller to write it.
    void PlaceSample(double x, double y, double v, const HistogramTable::Headers &columns,
                     const HistogramTable::Headers &rows, std::vector<char> *changed = nullptr);
    // The cell's count or rounded mean, as the frequency tool says.
    void WriteCell(int col, int row);
    HistogramTable::Headers ColumnHeaders() const;
    HistogramTable::Headers RowHeaders() const;
    std::string CellText(int column, int row) const;
    // Column widths a paint found too narrow, applied after the paint.
    void WidenColumnsLater(int col, int width);
    void ApplyPendingWidths();
    void RepaintGrid();

    std::unique_ptr<ReplayItem> m_timeItem;
    std::unique_ptr<ReplayFile> m_timeFile;
    std::map<int, int> m_pendingWidths;
    bool m_widenPosted = false;
};
