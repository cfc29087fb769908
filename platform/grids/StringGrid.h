#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QImage>

#include "platform/canvas/Canvas.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Events.h"
#include "platform/vcl/Font.h"

class QLineEdit;
class QMenu;

// A block of cells: columns Left..Right and rows Top..Bottom, all inclusive.
struct TGridRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Contains(int col, int row) const { return col >= Left && col <= Right && row >= Top && row <= Bottom; }
    bool operator==(const TGridRect &o) const = default;
};

using TGridDrawState = unsigned;
constexpr TGridDrawState gdSelected = 1u << 0;
constexpr TGridDrawState gdFocused = 1u << 1;
constexpr TGridDrawState gdFixed = 1u << 2;

using TGridOptions = unsigned;
constexpr TGridOptions goFixedVertLine = 1u << 0;
constexpr TGridOptions goFixedHorzLine = 1u << 1;
constexpr TGridOptions goVertLine = 1u << 2;
constexpr TGridOptions goHorzLine = 1u << 3;
constexpr TGridOptions goRangeSelect = 1u << 4;
constexpr TGridOptions goDrawFocusSelected = 1u << 5;
constexpr TGridOptions goEditing = 1u << 6;
constexpr TGridOptions goTabs = 1u << 7;
constexpr TGridOptions goAlwaysShowEditor = 1u << 8;

// Virtual-key numbers the grid's key events carry (as the window system's).
namespace vk {
constexpr int Back = 8, Tab = 9, Return = 13, Escape = 27, Prior = 33, Next = 34, End = 35, Home = 36, Left = 37,
              Up = 38, Right = 39, Down = 40, Insert = 45, Delete = 46, Numpad0 = 96, Subtract = 109, Decimal = 110,
              F2 = 113, OemMinus = 189, OemPeriod = 190;
}

// The class library's string grid over a Qt scroll area: Cells[col][row]
// texts in code page 1252, fixed header rows and columns that stay while the
// rest scrolls, per-column widths and per-row heights, a range selection with
// a focused cell, an in-place editor, and an owner-draw event for every cell.
//
// Painting goes through a canvas (Canvas()) on an off-screen picture of the
// client area that is shown in one step; OnDrawCell gets that canvas during
// painting. Coordinates are client pixels of the cell area. Events follow the
// class library: OnSelectCell may refuse a cell, OnSetEditText fires on every
// change of the editor's text, OnKeyDown may consume a key by setting it to 0.
// User-interface thread only.
class TStringGrid : public QAbstractScrollArea {
public:
    using TDrawCellEvent = std::function<void(QObject *sender, int col, int row, TRect rect, TGridDrawState state)>;
    using TSelectCellEvent = std::function<void(QObject *sender, int col, int row, bool &canSelect)>;
    using TSetEditEvent = std::function<void(QObject *sender, int col, int row, const std::string &value)>;

    class CellRef {
    public:
        CellRef(TStringGrid *grid, int col, int row) : m_grid(grid), m_col(col), m_row(row) {}
        operator std::string() const { return m_grid->GetCell(m_col, m_row); }
        std::string Str() const { return m_grid->GetCell(m_col, m_row); }
        CellRef &operator=(const std::string &text)
        {
            m_grid->SetCell(m_col, m_row, text);
            return *this;
        }
        bool operator==(const std::string &text) const { return Str() == text; }

    private:
        TStringGrid *m_grid;
        int m_col, m_row;
    };
    class ColumnRef {
    public:
        ColumnRef(TStringGrid *grid, int col) : m_grid(grid), m_col(col) {}
        CellRef operator[](int row) const { return CellRef(m_grid, m_col, row); }

    private:
        TStringGrid *m_grid;
        int m_col;
    };
    class CellsAccess {
    public:
        explicit CellsAccess(TStringGrid *grid) : m_grid(grid) {}
        ColumnRef operator[](int col) const { return ColumnRef(m_grid, col); }

    private:
        TStringGrid *m_grid;
    };

    explicit TStringGrid(QWidget *owner = nullptr);
    ~TStringGrid() override;

    // Cells[col][row]; cells outside the grid read empty and ignore writes.
    CellsAccess Cells{this};
    std::string GetCell(int col, int row) const;
    void SetCell(int col, int row, const std::string &text);
    void ClearRow(int row); // the class library's Rows[row]->Clear()

    int GetColCount() const { return m_colCount; }
    void SetColCount(int count);
    int GetRowCount() const { return m_rowCount; }
    void SetRowCount(int count);
    int GetFixedCols() const { return m_fixedCols; }
    void SetFixedCols(int count);
    int GetFixedRows() const { return m_fixedRows; }
    void SetFixedRows(int count);
    int GetDefaultColWidth() const { return m_defaultColWidth; }
    void SetDefaultColWidth(int width); // resets every column
    int GetDefaultRowHeight() const { return m_defaultRowHeight; }
    void SetDefaultRowHeight(int height); // resets every row
    int GetColWidth(int col) const;
    void SetColWidth(int col, int width);
    int GetRowHeight(int row) const;
    void SetRowHeight(int row, int height);
    int GetGridLineWidth() const { return m_lineWidth; }

    TColor Color = clWindow;
    TColor FixedColor = clBtnFace;
    TGridOptions Options = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
    bool DefaultDrawing = true;
    TFont &Font() { return m_font; }
    QMenu *PopupMenu = nullptr; // not owned; opened by a right click

    // The focused cell and the selected block (which contains it).
    int GetCol() const { return m_col; }
    int GetRow() const { return m_row; }
    void SetCol(int col) { FocusCell(col, m_row, false); }
    void SetRow(int row) { FocusCell(m_col, row, false); }
    TGridRect GetSelection() const { return m_selection; }
    void SetSelection(const TGridRect &selection);
    int GetLeftCol() const { return m_leftCol; }
    int GetTopRow() const { return m_topRow; }

    bool GetEditorMode() const;
    void SetEditorMode(bool on);

    // The cell's rectangle in client pixels; empty when it is not visible.
    TRect CellRect(int col, int row) const;
    // The cell under a client point; -1 and -1 when there is none.
    void MouseToCell(int x, int y, int &col, int &row) const;

    // The canvas OnDrawCell and Paint draw on.
    TCanvas &Canvas() { return *m_canvas; }
    // The ordinary picture of the grid (every visible cell) onto `canvas`.
    void PaintGrid(TCanvas &canvas);
    void Invalidate() { viewport()->update(); }
    void Repaint() { viewport()->repaint(); }

    TDrawCellEvent OnDrawCell;
    TSelectCellEvent OnSelectCell;
    TSetEditEvent OnSetEditText;
    // The in-place editor closed and kept its text (Enter, another cell,
    // leaving editing): the cell and the text it ended with.
    TSetEditEvent OnEditDone;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnClick;

protected:
    // Paints the client area on Canvas(); the default is PaintGrid(Canvas()).
    virtual void Paint();
    // One cell: the default drawing (when DefaultDrawing), then OnDrawCell.
    virtual void DrawCell(int col, int row, TRect rect, TGridDrawState state);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The picture Paint draws on (client-sized while painting).
    QImage m_paintImage;

private:
    void ResizeStore();
    void UpdateScrollBars();
    bool FocusCell(int col, int row, bool extend);
    void ScrollIntoView(int col, int row);
    void ShowEditor(const std::string *startText);
    void HideEditor(bool keep);
    void PlaceEditor();
    int ColumnX(int col) const; // left pixel, or -1 when scrolled away
    int RowY(int row) const;

    std::vector<std::vector<std::string>> m_cells; // [col][row]
    std::vector<int> m_colWidths;
    std::vector<int> m_rowHeights;
    int m_colCount = 5;
    int m_rowCount = 5;
    int m_fixedCols = 1; // in effect: never all columns (rows)
    int m_fixedRows = 1;
    int m_wantFixedCols = 1; // as set: comes back when the grid grows again
    int m_wantFixedRows = 1;
    int m_defaultColWidth = 64;
    int m_defaultRowHeight = 24;
    int m_lineWidth = 1;
    int m_col = 1;
    int m_row = 1;
    int m_anchorCol = 1;
    int m_anchorRow = 1;
    int m_leftCol = 1;
    int m_topRow = 1;
    bool m_selecting = false;
    TGridRect m_selection{1, 1, 1, 1};
    TFont m_font;
    std::unique_ptr<TCanvas> m_canvas;
    QLineEdit *m_editor = nullptr; // child of the viewport
    std::string m_editOriginal;
};
