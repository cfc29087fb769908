/*
 * Shows a scrollable grid of text cells with fixed header rows and columns, a range selection and
 * an in-place editor. ResizeStore fits the cell store, the sizes and the positions to the row and
 * column counts. Mouse and keys lead to FocusCell, which commits an open edit before it moves the
 * current cell. The scroll bars hold the position, and scrollContentsBy copies it to m_leftCol and
 * m_topRow, from which ColumnX and RowY derive the layout. Painting goes to m_paintImage first and
 * from there to the viewport.
 */
#include "platform/grids/StringGrid.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "platform/text/Text.h"

namespace {

TShiftState ShiftOf(Qt::KeyboardModifiers m, Qt::MouseButtons b = Qt::NoButton)
{
    TShiftState s = 0;
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    if (b & Qt::LeftButton)
        s |= ssLeft;
    if (b & Qt::RightButton)
        s |= ssRight;
    if (b & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

TMouseButton ButtonOf(Qt::MouseButton b)
{
    // Any button other than right or middle is reported as left.
    return b == Qt::RightButton ? TMouseButton::mbRight
                                : (b == Qt::MiddleButton ? TMouseButton::mbMiddle : TMouseButton::mbLeft);
}

// The window system's virtual-key number of a Qt key; 0 when it has none here.
int VirtualKey(const QKeyEvent *e)
{
    const int k = e->key();
    const bool pad = e->modifiers() & Qt::KeypadModifier;
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return pad ? vk::Numpad0 + (k - Qt::Key_0) : '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12)
        return 112 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return vk::Back;
    case Qt::Key_Tab: return vk::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_PageUp: return vk::Prior;
    case Qt::Key_PageDown: return vk::Next;
    case Qt::Key_End: return vk::End;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Insert: return vk::Insert;
    case Qt::Key_Delete: return vk::Delete;
    case Qt::Key_Minus: return pad ? vk::Subtract : vk::OemMinus;
    case Qt::Key_Period: return pad ? vk::Decimal : vk::OemPeriod;
    case Qt::Key_Space: return 32;
    default: return 0;
    }
}

} // namespace

// The canvas is given the address of m_paintImage; later images are assigned to that same member,
// so the pointer stays good.
TStringGrid::TStringGrid(QWidget *owner)
    : QAbstractScrollArea(owner)
    , m_canvas(std::make_unique<TCanvas>(&m_paintImage))
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent covers the whole viewport, so Qt need not clear it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    m_paintImage = QImage(1, 1, QImage::Format_RGB32);
    ResizeStore();
    resize(320, 120);
}

TStringGrid::~TStringGrid() = default;

// Cells are stored by column, then row. Growing keeps the present text and sizes and gives new
// columns and rows the defaults; shrinking drops what lies outside.
void TStringGrid::ResizeStore()
{
    m_cells.resize(m_colCount);
    for (auto &column : m_cells)
        column.resize(m_rowCount);
    m_colWidths.resize(m_colCount, m_defaultColWidth);
    m_rowHeights.resize(m_rowCount, m_defaultRowHeight);
    // At least one column stays scrollable. The wanted number is kept apart, so it comes back when
    // the grid grows: 2 wanted fixed columns are 1 in a grid of 2 and 2 again in a grid of 5.
    m_fixedCols = std::min(m_wantFixedCols, m_colCount - 1);
    m_fixedRows = std::min(m_wantFixedRows, m_rowCount - 1);
    // std::clamp needs its lower bound not above the upper one; the fixed counts just set are at
    // most count - 1, so that holds.
    auto clampCol = [&](int c) { return std::clamp(c, m_fixedCols, m_colCount - 1); };
    auto clampRow = [&](int r) { return std::clamp(r, m_fixedRows, m_rowCount - 1); };
    m_col = clampCol(m_col);
    m_row = clampRow(m_row);
    m_anchorCol = clampCol(m_anchorCol);
    m_anchorRow = clampRow(m_anchorRow);
    m_leftCol = clampCol(m_leftCol);
    m_topRow = clampRow(m_topRow);
    m_selection = TGridRect{clampCol(m_selection.Left), clampRow(m_selection.Top), clampCol(m_selection.Right),
                            clampRow(m_selection.Bottom)};
    UpdateScrollBars();
    viewport()->update();
}

std::string TStringGrid::GetCell(int col, int row) const
{
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount)
        return {};
    return m_cells[col][row];
}

void TStringGrid::SetCell(int col, int row, const std::string &text)
{
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount)
        return;
    if (m_cells[col][row] == text)
        return;
    m_cells[col][row] = text;
    viewport()->update();
}

void TStringGrid::ClearRow(int row)
{
    for (int c = 0; c < m_colCount; ++c)
        SetCell(c, row, std::string());
}

void TStringGrid::SetColCount(int count)
{
    // A grid has at least one column, which the clamping in ResizeStore relies on.
    m_colCount = std::max(1, count);
    ResizeStore();
}

void TStringGrid::SetRowCount(int count)
{
    m_rowCount = std::max(1, count);
    ResizeStore();
}

void TStringGrid::SetFixedCols(int count)
{
    m_wantFixedCols = std::max(0, count);
    ResizeStore();
}

void TStringGrid::SetFixedRows(int count)
{
    m_wantFixedRows = std::max(0, count);
    ResizeStore();
}

void TStringGrid::SetDefaultColWidth(int width)
{
    m_defaultColWidth = std::max(0, width);
    // Overwrites widths set one by one as well.
    std::fill(m_colWidths.begin(), m_colWidths.end(), m_defaultColWidth);
    UpdateScrollBars();
    viewport()->update();
}

void TStringGrid::SetDefaultRowHeight(int height)
{
    m_defaultRowHeight = std::max(0, height);
    std::fill(m_rowHeights.begin(), m_rowHeights.end(), m_defaultRowHeight);
    UpdateScrollBars();
    viewport()->update();
}

int TStringGrid::GetColWidth(int col) const
{
    return col >= 0 && col < m_colCount ? m_colWidths[col] : 0;
}

void TStringGrid::SetColWidth(int col, int width)
{
    if (col < 0 || col >= m_colCount || m_colWidths[col] == std::max(0, width))
        return;
    m_colWidths[col] = std::max(0, width);
    UpdateScrollBars();
    viewport()->update();
}

int TStringGrid::GetRowHeight(int row) const
{
    return row >= 0 && row < m_rowCount ? m_rowHeights[row] : 0;
}

void TStringGrid::SetRowHeight(int row, int height)
{
    if (row < 0 || row >= m_rowCount || m_rowHeights[row] == std::max(0, height))
        return;
    m_rowHeights[row] = std::max(0, height);
    UpdateScrollBars();
    viewport()->update();
}

// Takes corners in any order and limits them to the scrollable cells. Unlike FocusCell it neither
// asks OnSelectCell nor scrolls.
void TStringGrid::SetSelection(const TGridRect &selection)
{
    TGridRect s = selection;
    s.Left = std::clamp(std::min(selection.Left, selection.Right), m_fixedCols, m_colCount - 1);
    s.Right = std::clamp(std::max(selection.Left, selection.Right), m_fixedCols, m_colCount - 1);
    s.Top = std::clamp(std::min(selection.Top, selection.Bottom), m_fixedRows, m_rowCount - 1);
    s.Bottom = std::clamp(std::max(selection.Top, selection.Bottom), m_fixedRows, m_rowCount - 1);
    // Must come before m_col and m_row change, since HideEditor reports the edit for the cell they
    // name.
    HideEditor(true);
    m_selection = s;
    m_col = m_anchorCol = s.Left;
    m_row = m_anchorRow = s.Top;
    viewport()->update();
}

// The left edge in viewport pixels, or -1 for a column that does not exist or is scrolled away
// behind the fixed ones; a column past the right edge still gets its position. With one fixed
// column, all widths 50, line width 1 and m_leftCol 3, column 4 starts at 51 + 51 = 102.
int TStringGrid::ColumnX(int col) const
{
    if (col < 0 || col >= m_colCount)
        return -1;
    int x = 0;
    for (int c = 0; c < m_fixedCols; ++c) {
        if (c == col)
            return x;
        x += m_colWidths[c] + m_lineWidth;
    }
    if (col < m_leftCol)
        return -1;
    for (int c = m_leftCol; c < col; ++c)
        x += m_colWidths[c] + m_lineWidth;
    return x;
}

// The same for rows, measured from m_topRow.
int TStringGrid::RowY(int row) const
{
    if (row < 0 || row >= m_rowCount)
        return -1;
    int y = 0;
    for (int r = 0; r < m_fixedRows; ++r) {
        if (r == row)
            return y;
        y += m_rowHeights[r] + m_lineWidth;
    }
    if (row < m_topRow)
        return -1;
    for (int r = m_topRow; r < row; ++r)
        y += m_rowHeights[r] + m_lineWidth;
    return y;
}

TRect TStringGrid::CellRect(int col, int row) const
{
    const int x = ColumnX(col);
    const int y = RowY(row);
    if (x < 0 || y < 0 || x >= viewport()->width() || y >= viewport()->height())
        return TRect{};
    return Rect(x, y, x + m_colWidths[col], y + m_rowHeights[row]);
}

void TStringGrid::MouseToCell(int x, int y, int &col, int &row) const
{
    col = row = -1;
    for (int c = 0; c < m_colCount; ++c) {
        const int cx = ColumnX(c);
        // The line to the right of a cell counts as part of it, so there are no dead pixels
        // between cells.
        if (cx >= 0 && x >= cx && x < cx + m_colWidths[c] + m_lineWidth) {
            col = c;
            break;
        }
    }
    for (int r = 0; r < m_rowCount; ++r) {
        const int ry = RowY(r);
        if (ry >= 0 && y >= ry && y < ry + m_rowHeights[r] + m_lineWidth) {
            row = r;
            break;
        }
    }
    // A point beside the cells in one direction misses in both, so callers can test either number.
    if (col < 0 || row < 0)
        col = row = -1;
}

void TStringGrid::UpdateScrollBars()
{
    // The last scroll position shows the last column (row) at the right (bottom) edge.
    auto lastStart = [](const std::vector<int> &sizes, int fixed, int count, int room, int line) {
        // Walks back from the last column while the sizes fit. With room 200, one fixed and four
        // more columns of 50 and line width 1: the fixed one uses 51, columns 4 and 3 bring it to
        // 153, column 2 would need 204, so start is 3.
        int used = 0;
        for (int i = 0; i < fixed; ++i)
            used += sizes[i] + line;
        int start = count - 1;
        int span = 0;
        for (int i = count - 1; i >= fixed; --i) {
            span += sizes[i] + line;
            if (used + span > room)
                break;
            start = i;
        }
        return std::max(fixed, start);
    };
    const int maxLeft = lastStart(m_colWidths, m_fixedCols, m_colCount, viewport()->width(), m_lineWidth);
    const int maxTop = lastStart(m_rowHeights, m_fixedRows, m_rowCount, viewport()->height(), m_lineWidth);
    // Bar values count columns and rows from the first scrollable one, not pixels.
    horizontalScrollBar()->setRange(0, maxLeft - m_fixedCols);
    verticalScrollBar()->setRange(0, maxTop - m_fixedRows);
    m_leftCol = std::clamp(m_leftCol, m_fixedCols, maxLeft);
    m_topRow = std::clamp(m_topRow, m_fixedRows, maxTop);
    horizontalScrollBar()->setValue(m_leftCol - m_fixedCols);
    verticalScrollBar()->setValue(m_topRow - m_fixedRows);
}

// Replaces the base class's handling: one step of a bar is a whole column or row, so the pixel
// deltas are ignored and the bar values read instead.
void TStringGrid::scrollContentsBy(int, int)
{
    m_leftCol = m_fixedCols + horizontalScrollBar()->value();
    m_topRow = m_fixedRows + verticalScrollBar()->value();
    PlaceEditor();
    viewport()->update();
}

void TStringGrid::ScrollIntoView(int col, int row)
{
    if (col >= m_fixedCols && col < m_leftCol)
        horizontalScrollBar()->setValue(col - m_fixedCols);
    if (row >= m_fixedRows && row < m_topRow)
        verticalScrollBar()->setValue(row - m_fixedRows);
    // Steps one column at a time until the right edge fits. setValue runs scrollContentsBy, which
    // updates m_leftCol and so what ColumnX returns in the next test. The first condition ends the
    // loop when the column is leftmost, even if it is wider than the view.
    while (col > m_leftCol && (ColumnX(col) < 0 || ColumnX(col) + m_colWidths[col] > viewport()->width()) &&
           horizontalScrollBar()->value() < horizontalScrollBar()->maximum())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + 1);
    while (row > m_topRow && (RowY(row) < 0 || RowY(row) + m_rowHeights[row] > viewport()->height()) &&
           verticalScrollBar()->value() < verticalScrollBar()->maximum())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
}

bool TStringGrid::FocusCell(int col, int row, bool extend)
{
    // Lets the key handlers pass m_col - 1 or m_row + 10 without a range check; at the edge the
    // cell stays where it is.
    col = std::clamp(col, m_fixedCols, m_colCount - 1);
    row = std::clamp(row, m_fixedRows, m_rowCount - 1);
    bool canSelect = true;
    if (OnSelectCell)
        OnSelectCell(this, col, row, canSelect);
    if (!canSelect)
        return false;
    // Closes the edit while m_col and m_row still name the edited cell.
    HideEditor(true);
    m_col = col;
    m_row = row;
    // When extending, the anchor stays and the selection spans from it to the new cell: anchor (3,
    // 2) and cell (1, 4) give columns 1 to 3 and rows 2 to 4.
    if (!extend || !(Options & goRangeSelect)) {
        m_anchorCol = col;
        m_anchorRow = row;
    }
    m_selection = TGridRect{std::min(m_anchorCol, col), std::min(m_anchorRow, row), std::max(m_anchorCol, col),
                            std::max(m_anchorRow, row)};
    ScrollIntoView(col, row);
    viewport()->update();
    return true;
}

void TStringGrid::DrawCell(int col, int row, TRect rect, TGridDrawState state)
{
    TCanvas &c = Canvas();
    if (DefaultDrawing) {
        c.Font = m_font;
        c.Brush.Style = bsSolid;
        // The focused cell keeps its normal colours unless goDrawFocusSelected is set; fixed cells
        // have their own.
        const bool showSelected =
            (state & gdSelected) && !(state & gdFixed) && (!(state & gdFocused) || (Options & goDrawFocusSelected));
        if (state & gdFixed) {
            c.Brush.Color = FixedColor;
        } else if (showSelected) {
            c.Brush.Color = clHighlight;
            c.Font.SetColor(clHighlightText);
        } else {
            c.Brush.Color = Color;
        }
        c.FillRect(rect);
        c.TextRect(rect, rect.Left + 2, rect.Top + 2, m_cells[col][row]);
    }
    if (OnDrawCell) {
        // Undoes the highlight text colour, so a handler starts from the grid's own font.
        c.Font = m_font;
        OnDrawCell(this, col, row, rect, state);
    }
}

void TStringGrid::PaintGrid(TCanvas &canvas)
{
    // Points the grid's canvas at the target's image for the length of the paint and puts it back
    // at the end, so the grid can also be drawn into another canvas.
    QImage *keep = m_canvas->Image();
    m_canvas->SetImage(canvas.Image());
    TCanvas &c = *m_canvas;
    const int w = viewport()->width();
    const int h = viewport()->height();
    c.Brush.Color = Color;
    c.Brush.Style = bsSolid;
    c.FillRect(Rect(0, 0, w, h));
    // While editing, the focus is in the line edit, yet the grid still counts as focused.
    const bool focused = hasFocus() || (m_editor && m_editor->hasFocus());
    for (int row = 0; row < m_rowCount; ++row) {
        const int y = RowY(row);
        // -1 means scrolled away, and later rows can still show; past the bottom edge none can.
        if (y < 0)
            continue;
        if (y >= h)
            break;
        for (int col = 0; col < m_colCount; ++col) {
            const int x = ColumnX(col);
            if (x < 0)
                continue;
            if (x >= w)
                break;
            const bool fixed = col < m_fixedCols || row < m_fixedRows;
            const TRect r = Rect(x, y, x + m_colWidths[col], y + m_rowHeights[row]);
            TGridDrawState state = 0;
            if (fixed)
                state |= gdFixed;
            else if (m_selection.Contains(col, row))
                state |= gdSelected;
            if (!fixed && focused && col == m_col && row == m_row)
                state |= gdFocused;
            c.ClearClip();
            // Keeps a cell's drawing inside its own rectangle; the lines lie outside it, so the
            // clip goes before they are drawn.
            c.SetClipRect(r);
            DrawCell(col, row, r, state);
            c.ClearClip();
            // The lines to the right of and below the cell.
            const bool vert = fixed ? (Options & goFixedVertLine) : (Options & goVertLine);
            const bool horz = fixed ? (Options & goFixedHorzLine) : (Options & goHorzLine);
            c.Brush.Style = bsSolid;
            c.Brush.Color = fixed ? clBlack : clSilver;
            // Both lines take in the corner, so neither has gaps when the other kind is switched
            // off.
            if (vert)
                c.FillRect(Rect(r.Right, r.Top, r.Right + m_lineWidth, r.Bottom + m_lineWidth));
            if (horz)
                c.FillRect(Rect(r.Left, r.Bottom, r.Right + m_lineWidth, r.Bottom + m_lineWidth));
        }
    }
    m_canvas->SetImage(keep);
}

void TStringGrid::Paint()
{
    PaintGrid(Canvas());
}

void TStringGrid::paintEvent(QPaintEvent *)
{
    const QSize size = viewport()->size();
    if (size.isEmpty())
        return;
    if (m_paintImage.size() != size)
        m_paintImage = QImage(size, QImage::Format_RGB32);
    m_canvas->SetImage(&m_paintImage);
    m_canvas->ClearClip();
    Paint();
    QPainter p(viewport());
    p.drawImage(0, 0, m_paintImage);
}

void TStringGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
    PlaceEditor();
}

void TStringGrid::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) {
        int col, row;
        MouseToCell(p.x(), p.y(), col, row);
        if (col >= m_fixedCols && row >= m_fixedRows) {
            const bool extend = event->modifiers() & Qt::ShiftModifier;
            if (FocusCell(col, row, extend))
                m_selecting = true;
        }
    }
    // Called for each button and after the selection has moved, so the handler sees the new cell.
    if (OnMouseDown)
        OnMouseDown(this, ButtonOf(event->button()), ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TStringGrid::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (m_selecting && (event->buttons() & Qt::LeftButton) && (Options & goRangeSelect)) {
        int col, row;
        MouseToCell(p.x(), p.y(), col, row);
        // Without the comparison each small move inside a cell would ask OnSelectCell again.
        if (col >= m_fixedCols && row >= m_fixedRows && (col != m_col || row != m_row))
            FocusCell(col, row, true);
    }
    if (OnMouseMove)
        OnMouseMove(this, ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TStringGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    // Read before the flag is cleared; OnClick comes after OnMouseUp, and just when the press
    // selected a cell.
    const bool wasSelecting = m_selecting && event->button() == Qt::LeftButton;
    if (event->button() == Qt::LeftButton)
        m_selecting = false;
    if (OnMouseUp)
        OnMouseUp(this, ButtonOf(event->button()), ShiftOf(event->modifiers(), event->buttons()), p.x(), p.y());
    if (wasSelecting && OnClick)
        OnClick(this);
    if (event->button() == Qt::RightButton && PopupMenu)
        PopupMenu->popup(viewport()->mapToGlobal(p));
}

void TStringGrid::keyPressEvent(QKeyEvent *event)
{
    int key = VirtualKey(event);
    const TShiftState shift = ShiftOf(event->modifiers());
    if (OnKeyDown)
        OnKeyDown(this, key, shift);
    if (key == 0)
        return; // consumed by the handler
    const bool extend = shift & ssShift;
    switch (key) {
    case vk::Left: FocusCell(m_col - 1, m_row, extend); return;
    case vk::Right: FocusCell(m_col + 1, m_row, extend); return;
    case vk::Up: FocusCell(m_col, m_row - 1, extend); return;
    case vk::Down: FocusCell(m_col, m_row + 1, extend); return;
    case vk::Home: FocusCell(m_fixedCols, m_row, extend); return;
    case vk::End: FocusCell(m_colCount - 1, m_row, extend); return;
    // Page keys move ten rows, whatever the height of the view.
    case vk::Prior: FocusCell(m_col, m_row - 10, extend); return;
    case vk::Next: FocusCell(m_col, m_row + 10, extend); return;
    case vk::Tab:
        if (Options & goTabs) {
            FocusCell(m_col + 1, m_row, false);
            return;
        }
        break;
    case vk::F2:
    case vk::Return:
        if (Options & goEditing) {
            ShowEditor(nullptr);
            return;
        }
        break;
    default:
        break;
    }
    const QString text = event->text();
    // A printable key opens the editor with that character in place of the cell's text; control
    // characters go to the base class.
    if ((Options & goEditing) && !text.isEmpty() && text.at(0).isPrint()) {
        const std::string typed = ToCp1252(text);
        ShowEditor(&typed);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TStringGrid::keyReleaseEvent(QKeyEvent *event)
{
    int key = VirtualKey(event);
    if (OnKeyUp)
        OnKeyUp(this, key, ShiftOf(event->modifiers()));
}

bool TStringGrid::GetEditorMode() const
{
    return m_editor && m_editor->isVisible();
}

void TStringGrid::SetEditorMode(bool on)
{
    if (on && (Options & goEditing))
        ShowEditor(nullptr);
    else if (!on)
        HideEditor(true);
}

void TStringGrid::ShowEditor(const std::string *startText)
{
    // Created at the first edit and reused. As a child of the viewport it shares the coordinates
    // of CellRect and is deleted with it.
    if (!m_editor) {
        m_editor = new QLineEdit(viewport());
        m_editor->setFrame(false);
        // Each edit goes straight into the cell, so closing with keep has nothing left to copy.
        QObject::connect(m_editor, &QLineEdit::textEdited, this, [this](const QString &text) {
            const std::string value = ToCp1252(text);
            m_cells[m_col][m_row] = value;
            if (OnSetEditText)
                OnSetEditText(this, m_col, m_row, value);
        });
        m_editor->installEventFilter(this);
        QObject::connect(m_editor, &QLineEdit::returnPressed, this, [this] {
            HideEditor(true);
            setFocus();
        });
    }
    // Saved before the first change, for HideEditor(false).
    m_editOriginal = m_cells[m_col][m_row];
    m_editor->setFont(m_font.ToQFont());
    m_editor->setText(FromCp1252(m_editOriginal));
    PlaceEditor();
    m_editor->show();
    m_editor->setFocus();
    if (startText) {
        m_editor->setText(FromCp1252(*startText));
        // setText does not raise textEdited, so it is sent by hand; otherwise the typed character
        // would show but not reach the cell or OnSetEditText.
        Q_EMIT m_editor->textEdited(m_editor->text());
    } else {
        m_editor->selectAll();
    }
}

void TStringGrid::HideEditor(bool keep)
{
    // Does nothing when no edit is open, so FocusCell and SetSelection need not check.
    if (!m_editor || !m_editor->isVisible())
        return;
    if (!keep)
        m_cells[m_col][m_row] = m_editOriginal;
    // Hidden before OnEditDone is called, so a handler that moves the cell does not end the same
    // edit twice.
    m_editor->hide();
    viewport()->update();
    if (keep && OnEditDone)
        OnEditDone(this, m_col, m_row, m_cells[m_col][m_row]);
}

void TStringGrid::PlaceEditor()
{
    if (!m_editor)
        return;
    // Worked out again on scrolling and resizing, since the cell's place in the viewport changes.
    const TRect r = CellRect(m_col, m_row);
    m_editor->setGeometry(r.ToQRect());
}

bool TStringGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Escape in the editor gives the cell its text from before the editing.
    if (watched == m_editor && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Returning true keeps the key from the line edit; OnEditDone is not called for a
        // cancelled edit.
        HideEditor(false);
        setFocus();
        return true;
    }
    // Tab in the editor keeps the edit and moves on: to the next cell where
    // the grid tabs between cells, else to the next control.
    if (watched == m_editor && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab &&
        !(static_cast<QKeyEvent *>(event)->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
        // Shift+Tab and Ctrl+Tab do not come here. In the last column FocusCell clamps, so the
        // same cell stays current.
        HideEditor(true);
        setFocus();
        if (Options & goTabs)
            FocusCell(m_col + 1, m_row, false);
        else
            focusNextChild();
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}
