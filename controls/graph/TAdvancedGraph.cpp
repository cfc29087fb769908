/*
 * Implements the model side of the graph control: it owns the lines, keeps the lists of shown
 * lines and of lines with markers, and holds the axis ranges with their zoom stack. Setters store
 * a value and then choose how much to redo: LayOutAndInvalidate where the pane images depend on
 * it, or a plain update() where composing the face again is enough. A DrawingHold turns the first
 * kind into one deferred drawing. Lines are owned by Lines alone; the other lists hold bare
 * pointers, so a line must leave them before it is destroyed.
 */
#include "controls/graph/TAdvancedGraph.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include "core/IdentityToken.h"

namespace {

bool SameValue(double a, double b)
{
    // A NaN counts as "unchanged", so it never reaches the ranges.
    return a == b || std::isnan(a) || std::isnan(b);
}

bool ValidAxis(int axis)
{
    return axis >= 0 && axis < TAdvancedGraph::kAxisCount;
}

// Takes the pointer out of the list without destroying the line. It reads the ID through the
// pointers, so the lines in the list must still exist.
bool RemoveFirst(std::vector<TLineData *> &list, uint32_t id)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const TLineData *l) { return l->ID == id; });
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

} // namespace

TAdvancedGraph::TAdvancedGraph(QWidget *owner) : QWidget(owner)
{
    // The control paints every pixel from its own buffer: no erase, no Qt buffering needed.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Hovering shows the drag cursors and lights the axis buttons.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    for (int p = 0; p < kPaneCount; ++p)
        PaneRect[p] = Rect(0, 0, PaneBitmap[p].Width(), PaneBitmap[p].Height());
    if (QScreen *screen = QGuiApplication::primaryScreen())
        resize(screen->size());
    // The note groups find lines by id through this function, which answers null once a line is
    // gone. It captures this, so the groups must not be used beyond the control's life.
    auto lookup = [this](uint32_t id) -> const TLineData * { return FindLine(id); };
    for (int p = 0; p < kPaneCount; ++p) {
        const TRect &r = PaneRect[p];
        NoteGroups[p] = std::make_unique<GdiNoteGroup>(lookup, r.Left, r.Top, r.Width(), r.Height());
    }
    // Most fonts take part in the pane images or the layout and need both done again; the cursor
    // and key fonts below ask for a repaint alone.
    auto relayout = [this](QObject *) { LayOutAndInvalidate(); };
    auto repaintOnly = [this](QObject *) { update(); };
    MainTitleFont.OnChange = relayout;
    TopTitleFont.OnChange = relayout;
    BottomTitleFont.OnChange = relayout;
    GraphNotesFont.OnChange = relayout;
    AxisLabelsFont.OnChange = relayout;
    AxisButtonsFont.OnChange = relayout;
    CursorFont.OnChange = repaintOnly;
    KeyFont.OnChange = repaintOnly;
    YMax.fill(100);
    SetNumGraphs(1);
    // LockAxesTogether is true already, but the setter lays out without comparing, so this gives
    // the control its first layout and pane images.
    SetLockAxesTogether(true);
    PaintEnabled = true;
}

TAdvancedGraph::~TAdvancedGraph()
{
    // The fonts' handlers reach this object: unhook them before the members go.
    for (TFont *f : {&MainTitleFont, &TopTitleFont, &BottomTitleFont, &GraphNotesFont, &AxisLabelsFont,
                     &AxisButtonsFont, &CursorFont, &KeyFont})
        f->OnChange = nullptr;
}

void TAdvancedGraph::Loaded()
{
    // Must come first, as the key places below are worked out from the pane rectangles of the
    // current layout.
    DrawGraphs();
    for (int p = 0; p < kPaneCount; ++p) {
        const TRect &pane = PaneRect[p];
        TRect &key = KeyRect[p];
        const int w = key.Width(), h = key.Height();
        // The key keeps its size and goes 5 pixels inside the corner of the plot. Its place is
        // also kept as a fraction of the plot: a pane 480 wide less an inset of 80 gives 400, so
        // KeyPosX is 5 / 400 = 0.0125.
        key.Left = pane.Left + PlotInsetLeft + 5;
        key.Top = pane.Top + PlotInsetTop + 5;
        key.Right = key.Left + w;
        key.Bottom = key.Top + h;
        const int pw = pane.Width() - PlotInsetX, ph = pane.Height() - PlotInsetY;
        if (p < NumGraphs && pw > 0 && ph > 0) {
            KeyPosX[p] = static_cast<double>(key.Left - pane.Left - PlotInsetLeft) / pw;
            KeyPosY[p] = static_cast<double>(key.Top - pane.Top - PlotInsetTop) / ph;
        } else {
            // Panes not in use, or without room for a plot, take the first pane's fractions. Pane
            // 0 comes first in the loop, so its values are ready by then.
            KeyPosX[p] = KeyPosX[0];
            KeyPosY[p] = KeyPosY[0];
        }
    }
}

void TAdvancedGraph::LayOutAndInvalidate()
{
    if (m_drawingHeld > 0) {
        m_drawPending = true;
        return;
    }
    DrawGraphs();
    update();
}

TAdvancedGraph::DrawingHold::~DrawingHold()
{
    // The count goes down on every exit, and with nested holds the outermost one does the work.
    // Nothing is laid out when no drawing was asked for meanwhile.
    if (--m_graph.m_drawingHeld > 0 || !m_graph.m_drawPending)
        return;
    m_graph.m_drawPending = false;
    m_graph.LayOut();
    // The pane images are now older than the layout; this flag has the next Paint render them.
    m_graph.m_panesStale = true;
    m_graph.update();
}

// ---- Lines ----

TLineData *TAdvancedGraph::AddLine()
{
    return AddLine(std::make_unique<TLineData>());
}

TLineData *TAdvancedGraph::AddLine(std::unique_ptr<TLineData> line)
{
    if (!line)
        line = std::make_unique<TLineData>();
    // Any ID the line brought along is replaced, so callers must use the ID of the returned line.
    // The line is not drawn until ShowLine puts it in ShownLines.
    line->ID = NewIdentityToken();
    // The address stays good when Lines grows, because the vector moves the owning pointers and
    // not the lines themselves.
    TLineData *raw = line.get();
    Lines.push_back(std::move(line));
    LineCount = static_cast<int>(Lines.size());
    LayOutAndInvalidate();
    return raw;
}

TLineData *TAdvancedGraph::FindLine(uint32_t id) const
{
    for (const auto &l : Lines)
        if (l->ID == id)
            return l.get();
    return nullptr;
}

int TAdvancedGraph::GetIdxFromID(uint32_t id) const
{
    for (size_t i = 0; i < Lines.size(); ++i)
        if (Lines[i]->ID == id)
            return static_cast<int>(i);
    return -1;
}

// The bare pointers in ShownLines and PointLines, and the notes held for the line, go before the
// erase that destroys it. An unknown id gives false and costs no more than a repaint request.
bool TAdvancedGraph::RemoveLine(uint32_t id)
{
    HideLine(id);
    const int idx = GetIdxFromID(id);
    if (idx < 0)
        return false;
    RemoveFirst(PointLines, id);
    PointsCount = static_cast<int>(PointLines.size());
    for (auto &g : NoteGroups)
        g->RemoveLine(id);
    Lines.erase(Lines.begin() + idx);
    LineCount = static_cast<int>(Lines.size());
    return true;
}

void TAdvancedGraph::RemoveAllLines()
{
    for (const auto &l : Lines) {
        HideLine(l->ID);
        RemoveFirst(PointLines, l->ID);
        for (auto &g : NoteGroups)
            g->RemoveLine(l->ID);
    }
    PointsCount = static_cast<int>(PointLines.size());
    // Cleared after the loop, since the loop still reads each line's ID and the two pointer lists
    // are searched through live lines.
    Lines.clear();
    LineCount = 0;
}

bool TAdvancedGraph::ShowLine(uint32_t id)
{
    TLineData *line = FindLine(id);
    if (!line)
        return false;
    // A line is listed once however often it is shown, and its place is the order of showing, not
    // of adding. A repeated call still lays out and draws again.
    if (std::find(ShownLines.begin(), ShownLines.end(), line) == ShownLines.end())
        ShownLines.push_back(line);
    ShownCount = static_cast<int>(ShownLines.size());
    LayOutAndInvalidate();
    return true;
}

bool TAdvancedGraph::HideLine(uint32_t id)
{
    const bool removed = RemoveFirst(ShownLines, id);
    ShownCount = static_cast<int>(ShownLines.size());
    update();
    return removed;
}

// Markers are listed apart from the shown lines, so this does not put the line itself in
// ShownLines.
bool TAdvancedGraph::ShowPoints(uint32_t id)
{
    TLineData *line = FindLine(id);
    if (!line)
        return false;
    if (std::find(PointLines.begin(), PointLines.end(), line) == PointLines.end())
        PointLines.push_back(line);
    PointsCount = static_cast<int>(PointLines.size());
    LayOutAndInvalidate();
    return true;
}

bool TAdvancedGraph::HidePoints(uint32_t id)
{
    const bool removed = RemoveFirst(PointLines, id);
    PointsCount = static_cast<int>(PointLines.size());
    update();
    return removed;
}

// ---- Panes and axes ----

void TAdvancedGraph::SetNumGraphs(int n)
{
    if (n < 1 || n > kPaneCount || n == NumGraphs)
        return;
    NumGraphs = n;
    // Calls DrawGraphs directly, so a DrawingHold does not put this change off.
    DrawGraphs();
    update();
    // repaint() paints before returning instead of waiting for the event loop, and is skipped
    // while the control is hidden or still being constructed.
    if (PaintEnabled && isVisible())
        repaint();
}

void TAdvancedGraph::SetPercent(double &field, double v)
{
    // Written as a negated range test so that a NaN, which fails both comparisons, is turned away
    // along with values outside 0..1.
    if (v == field || !(v >= 0 && v <= 1))
        return;
    field = v;
    LayOutAndInvalidate();
}

void TAdvancedGraph::SetGraph1PercentH(double v)
{
    SetPercent(Graph1Percent, v);
}

void TAdvancedGraph::SetGraph2PercentH(double v)
{
    SetPercent(Graph2Percent, v);
}

void TAdvancedGraph::SetGraph3PercentH(double v)
{
    SetPercent(Graph3Percent, v);
}

void TAdvancedGraph::SetLockAxesTogether(bool v)
{
    LockAxesTogether = v;
    LayOutAndInvalidate();
}

double TAdvancedGraph::GetYMin(int axis) const
{
    return ValidAxis(axis) ? YMin[axis] : 0.0;
}

double TAdvancedGraph::GetYMax(int axis) const
{
    return ValidAxis(axis) ? YMax[axis] : 0.0;
}

void TAdvancedGraph::SetAxisValue(double &field, double v)
{
    if (SameValue(v, field))
        return;
    field = v;
    // With HoldUpdates set the value is stored and nothing else happens: the zoom levels stay, and
    // whoever set the flag has to ask for the layout afterwards.
    if (HoldUpdates)
        return;
    // The saved levels lead back from the range just replaced, so an explicit new range drops
    // them.
    ClearZoomLevels();
    LayOutAndInvalidate();
}

void TAdvancedGraph::SetXMin(double v)
{
    SetAxisValue(XMin, v);
}

void TAdvancedGraph::SetXMax(double v)
{
    SetAxisValue(XMax, v);
}

void TAdvancedGraph::SetYMin(int axis, double v)
{
    if (ValidAxis(axis))
        SetAxisValue(YMin[axis], v);
}

void TAdvancedGraph::SetYMax(int axis, double v)
{
    if (ValidAxis(axis))
        SetAxisValue(YMax[axis], v);
}

void TAdvancedGraph::SaveZoomLevel()
{
    // With four levels A, B, C, D saved, the oldest is dropped and the others move down, so the
    // new level E gives B, C, D, E.
    if (ZoomLevelCount >= kMaxZoomLevels) {
        std::move(ZoomLevels.begin() + 1, ZoomLevels.begin() + kMaxZoomLevels, ZoomLevels.begin());
        ZoomLevelCount = kMaxZoomLevels - 1;
    }
    ZoomLevel &z = ZoomLevels[ZoomLevelCount++];
    z.XMin = XMin;
    z.XMax = XMax;
    z.YMin = YMin;
    z.YMax = YMax;
}

void TAdvancedGraph::UnZoom()
{
    if (ZoomLevelCount == 0)
        return;
    // The entry stays in the array after the count drops, so the reference remains valid. The
    // ranges are written straight to the fields because SetXMin and the like would clear the
    // levels still on the stack.
    const ZoomLevel &z = ZoomLevels[--ZoomLevelCount];
    XMin = z.XMin;
    XMax = z.XMax;
    YMin = z.YMin;
    YMax = z.YMax;
    LayOutAndInvalidate();
}

// ---- Display ----

void TAdvancedGraph::SetShowCursor(bool v)
{
    if (v != ShowCursor) {
        ShowCursor = v;
        update();
    }
}

void TAdvancedGraph::SetShowAUC(bool v)
{
    if (v != ShowAUC) {
        ShowAUC = v;
        update();
    }
}

void TAdvancedGraph::SetShowKey(bool v)
{
    if (v != ShowKey) {
        ShowKey = v;
        update();
    }
}

void TAdvancedGraph::SetKeyStyle(TKeyStyle v)
{
    if (v != KeyStyle) {
        KeyStyle = v;
        update();
    }
}

// Marks the cursor as placed even when the value is the same, and does not call OnCursorChanged,
// so a handler that sets the cursor is not called back from here.
void TAdvancedGraph::SetCursorVal(double v)
{
    CursorVal = v;
    CursorPlaced = true;
    // The cursor is drawn over the panes when the face is composed: a
    // replay step lays out and repaints without rendering them again.
    LayOut();
    update();
}

// The pane images are rendered with the colour in them, so a repaint alone would show the old one.
void TAdvancedGraph::SetBGColor(TColor c)
{
    if (c != BGColor) {
        BGColor = c;
        LayOutAndInvalidate();
    }
}

void TAdvancedGraph::SetFadeColor(TColor c)
{
    if (c != FadeColor) {
        FadeColor = c;
        LayOutAndInvalidate();
    }
}

// Titles are drawn while Paint composes the face, outside the pane images, so a repaint is enough.
void TAdvancedGraph::SetMainTitle(const std::string &s)
{
    MainTitle = s;
    update();
}

void TAdvancedGraph::SetTopTitle(const std::string &s)
{
    TopTitle = s;
    update();
}

void TAdvancedGraph::SetBottomTitle(const std::string &s)
{
    BottomTitle = s;
    update();
}

void TAdvancedGraph::SetGraphNotes(const std::string &s)
{
    GraphNotes = s;
    update();
}

void TAdvancedGraph::SetXAxisButtonText(const std::string &s)
{
    if (s != XAxisButtonText) {
        XAxisButtonText = s;
        update();
    }
}

void TAdvancedGraph::SetYAxisButtonsText(const TStringList &lines)
{
    // GetYAxisButtonsText hands out the list itself, so a caller may edit it and pass it back; the
    // copy is then skipped and the repaint still asked for.
    if (&lines != &YAxisButtonsText)
        YAxisButtonsText.Assign(lines);
    update();
}

void TAdvancedGraph::SetAxisButtonsFont(const TFont &f)
{
    AxisButtonsFont.Assign(f);
    LayOutAndInvalidate();
}

void TAdvancedGraph::SetNotesVisible(bool v)
{
    if (v != NotesVisible) {
        NotesVisible = v;
        LayOutAndInvalidate();
    }
}

// ---- Qt hooks ----

void TAdvancedGraph::paintEvent(QPaintEvent *)
{
    // Leaves the widget untouched until the constructor has finished its set-up and turned
    // painting on.
    if (!PaintEnabled)
        return;
    // Paint composes the whole face into Buffer first, so the widget receives one finished image
    // and no half-drawn state shows.
    Paint();
    QPainter p(this);
    p.drawImage(0, 0, Buffer.Image());
}

void TAdvancedGraph::resizeEvent(QResizeEvent *event)
{
    // The panes are rendered for the new size before Qt's paint event arrives, with no regard to a
    // DrawingHold.
    DrawGraphs();
    QWidget::resizeEvent(event);
}
