/*
 * Runs an editing surface for gauge widgets: it places, selects, drags, aligns and scales them,
 * and feeds them channel values from a timer. The shared state is m_gaugeData, one record per
 * child, with the logo in front, so loops that concern the gauges alone start at index 1. Adoption
 * installs mouse callbacks on a gauge, and through these the panel carries the rest of the
 * selection along with the one being dragged. Each record pairs a geometry with the panel size it
 * was taken at, and resizing scales from that pair. LoadChannels ties saved identities to names;
 * each timer pass then either resolves a gauge's names to channels or feeds it from the channels
 * already matched.
 */
#include "controls/gauges/TGDIplusEditorPanel.h"

#include <algorithm>

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>

#include "controls/gauges/TGDIplusKV7SegDisp.h"
#include "controls/gauges/TGDIplusKVGauge.h"
#include "controls/gauges/TGDIplusKVLabelLED.h"
#include "controls/gauges/TGDIplusKVMultiBar.h"
#include "controls/gauges/TGDIplusKVTrendLite.h"

#include "controls/gauges/TGDIplusKVLogo.h"
#include "core/ChannelID.h"
#include "core/GenericChannel.h"
#include "core/UnitGroup.h"
#include "core/UnitsManager.h"
#include "platform/trace/Trace.h"

namespace {

// A copy of a gauge of one of the five kinds, made by its copy constructor;
// null for any other control (the logo).
std::unique_ptr<TGDIplusKVMainGauge> CopyOf(const TGDIplusKVMainGauge *g, QWidget *owner)
{
    // The copy constructor to call depends on the concrete class, which the base pointer hides, so
    // each kind is tried in turn. A null gauge fails each cast and ends in the null result.
    if (auto *s = dynamic_cast<const TGDIplusKV7SegDisp *>(g))
        return std::make_unique<TGDIplusKV7SegDisp>(owner, s);
    if (auto *l = dynamic_cast<const TGDIplusKVLabelLED *>(g))
        return std::make_unique<TGDIplusKVLabelLED>(owner, l);
    if (auto *m = dynamic_cast<const TGDIplusKVMultiBar *>(g))
        return std::make_unique<TGDIplusKVMultiBar>(owner, m);
    if (auto *r = dynamic_cast<const TGDIplusKVGauge *>(g))
        return std::make_unique<TGDIplusKVGauge>(owner, r);
    if (auto *t = dynamic_cast<const TGDIplusKVTrendLite *>(g))
        return std::make_unique<TGDIplusKVTrendLite>(owner, t);
    return nullptr;
}

// The coordinate moved to the nearest multiple of the spacing (a remainder
// of half the spacing or more goes up).
int Snapped(int v, int spacing)
{
    // With a spacing of 10, 14 leaves 4 and goes down to 10, while 15 leaves 5 and goes up to 20.
    // The spacing must not be zero, as it is the divisor here.
    const int r = v % spacing;
    return r < spacing / 2 ? v - r : v + spacing - r;
}

} // namespace

// Sets the defaults that new gauges start from and makes the logo the first record. AddLogo,
// ClearGauges and DeleteGauges rely on it staying at index 0.
TGDIplusEditorPanel::TGDIplusEditorPanel(QWidget *parent)
    : QWidget(parent), m_refreshTimer(std::make_unique<QtRefreshTimer>())
{
    // This interval has to agree with the 100 that OnTimer adds to m_tickCounter on each pass;
    // otherwise the refresh periods of the gauges would no longer match real time.
    m_refreshTimer->SetInterval(100);
    m_refreshTimer->OnTimer = [this] { OnTimer(nullptr); };
    m_defaultLabelFont.SetName("Arial");
    m_defaultLabelFont.SetStyle(fsBold);
    m_defaultLabelFont.SetColor(0xFFFFFF);
    m_defaultLabelFont.SetHeight(24);
    m_defaultTitleFont.SetName("Times New Roman");
    m_defaultTitleFont.SetColor(0xFFFFFF);
    m_defaultTitleFont.SetHeight(18);
    m_logo = new TGDIplusKVLogo(this);
    m_logo->setParent(this);
    m_logo->setGeometry(10, 10, 120, 40);
    auto record = std::make_unique<GaugeData>();
    record->Gauge = m_logo;
    record->Width = m_logo->width();
    record->Height = m_logo->height();
    record->Left = m_logo->x();
    record->Top = m_logo->y();
    // Placed for real (AddLogo) once the panel has its first size.
    m_gaugeData.push_back(std::move(record));
    m_logo->show();
}

TGDIplusEditorPanel::~TGDIplusEditorPanel()
{
    // The gauges are child widgets and go with the panel; no refresh may
    // reach them meanwhile.
    m_refreshTimer->SetEnabled(false);
    // The callback captures this panel, so it is dropped as well as stopped.
    m_refreshTimer->OnTimer = nullptr;
    m_channels.Clear(false);
}

// Without a rectangle the gauge keeps the position and size it already has, which is what
// PasteClipboard sets before calling.
void TGDIplusEditorPanel::AddGauge(TGDIplusKVMainGauge *gauge) { AdoptGauge(gauge, nullptr); }

void TGDIplusEditorPanel::AddGauge(TGDIplusKVMainGauge *gauge, const QRect &rectangle)
{
    AdoptGauge(gauge, &rectangle);
}

// The panel takes the gauge over as its Qt parent and later deletes it by pointer, so it must come
// from new and must not be owned elsewhere. Grip settings, border state, callbacks and a fresh tag
// are given here, which brings a late arrival in line with the gauges already present.
void TGDIplusEditorPanel::AdoptGauge(TGDIplusKVMainGauge *gauge, const QRect *rectangle)
{
    if (gauge == nullptr)
        return;
    // Initializing stays set until the gauge is configured, sized and recorded; one explicit draw
    // at the end then shows the finished state.
    gauge->Initializing = true;
    m_changed = true;
    gauge->Tag = m_nextTag++;
    gauge->setParent(this);
    gauge->SetBorderActive(m_editMode);
    if (rectangle != nullptr)
        gauge->move(rectangle->topLeft());
    gauge->SetGripSize(m_gripSize);
    gauge->SetGripColor(m_gripColor);
    gauge->SetGripShape(m_gripShape);
    // The static casts in these callbacks require that a gauge passes itself as the sender.
    gauge->OnMouseDown = [this](QObject *sender, TMouseButton button, TShiftState shift, int x, int y) {
        GaugeMouseDown(static_cast<TGDIplusKVMainGauge *>(sender), button, shift, x, y);
    };
    gauge->OnMouseMove = [this](QObject *sender, TShiftState, int x, int y) {
        GaugeMouseMove(static_cast<TGDIplusKVMainGauge *>(sender), x, y);
    };
    gauge->OnMouseUp = [this](QObject *sender, TMouseButton button, TShiftState shift, int x, int y) {
        GaugeMouseUp(static_cast<TGDIplusKVMainGauge *>(sender), button, shift, x, y);
    };
    // The panel's own handler is looked up at the time of the click, so a host may set or change
    // OnGaugeClick after the gauges were added.
    gauge->OnClick = [this](QObject *sender) {
        if (OnGaugeClick)
            OnGaugeClick(sender);
    };
    gauge->OnDblClick = [this](QObject *sender) {
        if (OnGaugeDblClick)
            OnGaugeDblClick(sender);
    };
    gauge->setFocus();
    gauge->show();
    gauge->SetSelected(true);
    // A band of 5 by 5 for a gauge with minimums of 40 and 20 gives a gauge of 40 by 20, so a tiny
    // band still leaves something that can be grabbed.
    if (rectangle != nullptr)
        gauge->resize(std::max(rectangle->width(), gauge->Constraints.MinWidth),
                      std::max(rectangle->height(), gauge->Constraints.MinHeight));
    // The record is taken after the move and the resize, because it is the base that resizeEvent
    // scales from.
    auto record = std::make_unique<GaugeData>();
    record->Gauge = gauge;
    TakeGeometry(*record);
    m_gaugeData.push_back(std::move(record));
    // The new gauge would otherwise lie above the logo, which is kept on top.
    m_logo->raise();
    gauge->Initializing = false;
    gauge->DrawMainGauge();
}

// Removes every gauge but the logo. The reference is cleared at the end because it may point to
// one of the deleted gauges.
void TGDIplusEditorPanel::ClearGauges()
{
    m_changed = true;
    m_logo->SetSelected(false);
    // The records hold plain pointers, so each gauge is deleted by hand before its record goes.
    // Stopping at one record leaves the logo.
    while (m_gaugeData.size() > 1) {
        delete m_gaugeData.back()->Gauge;
        m_gaugeData.pop_back();
    }
    m_reference = nullptr;
}

// The logo is selected too, since it can be moved and aligned like a gauge.
void TGDIplusEditorPanel::SelectAll()
{
    for (const auto &r : m_gaugeData)
        r->Gauge->SetSelected(true);
}

// The sizing mode is cleared along with the selection; a gauge left in move mode would follow the
// next drag as soon as it was selected again.
void TGDIplusEditorPanel::DeselectAll()
{
    for (const auto &r : m_gaugeData) {
        r->Gauge->SetSelected(false);
        r->Gauge->SetSizingMode(TGDIplusKVMainGauge::kSizeNone);
    }
}

// Puts the whole selection into move mode, which GaugeMouseMove demands of each gauge it carries
// along.
void TGDIplusEditorPanel::DragSelected()
{
    m_changed = true;
    for (const auto &r : m_gaugeData)
        if (r->Gauge->GetSelected())
            r->Gauge->SetSizingMode(TGDIplusKVMainGauge::kSizeMove);
}

void TGDIplusEditorPanel::SnapToGrid()
{
    m_changed = true;
    for (const auto &r : m_gaugeData) {
        TGDIplusKVMainGauge *g = r->Gauge;
        // MoveGauge takes a start and an end point, so passing the current corner and the snapped
        // one shifts the gauge by just the difference between them.
        if (g->GetSelected())
            g->MoveGauge(g->pos(), QPoint(Snapped(g->x(), m_gridSpacing), Snapped(g->y(), m_gridSpacing)));
    }
}

// Replaces the clipboard with copies of the selected gauges, so an empty selection empties it. The
// logo has no copy in CopyOf and is passed over.
void TGDIplusEditorPanel::CopySelected()
{
    ClearClipboard();
    for (const auto &r : m_gaugeData) {
        if (!r->Gauge->GetSelected())
            continue;
        // The copy gets no parent and belongs to the clipboard, so it outlives the original when
        // CutSelected deletes that one.
        std::unique_ptr<TGDIplusKVMainGauge> copy = CopyOf(r->Gauge, nullptr);
        if (copy) {
            copy->setGeometry(r->Gauge->geometry());
            copy->hide();
            m_clipboard.push_back(std::move(copy));
        }
    }
}

void TGDIplusEditorPanel::CutSelected()
{
    m_changed = true;
    // Copying has to come first, as DeleteGauges destroys the selected gauges that the copies are
    // made from.
    CopySelected();
    DeleteGauges();
}

// Pastes fresh copies and leaves the clipboard filled for the next paste. The old selection is
// dropped first; AdoptGauge selects each new gauge, so the pasted group ends up as the selection,
// ready to be dragged.
void TGDIplusEditorPanel::PasteClipboard()
{
    DeselectAll();
    for (const auto &held : m_clipboard) {
        // The held copy itself moves on, so repeated pastes form a staircase: a gauge copied at
        // (100, 50) appears at (105, 55), then at (110, 60).
        held->move(held->x() + 5, held->y() + 5);
        std::unique_ptr<TGDIplusKVMainGauge> copy = CopyOf(held.get(), this);
        if (!copy)
            continue;
        copy->setGeometry(held->geometry());
        // From here the panel owns the copy as its Qt parent, so the unique pointer must let go of
        // it.
        AddGauge(copy.release());
    }
    update();
}

void TGDIplusEditorPanel::ClearClipboard() { m_clipboard.clear(); }

// Deletes the selected gauges with their records. The logo is deselected beforehand and its index
// is not visited, so it survives even after SelectAll.
void TGDIplusEditorPanel::DeleteGauges()
{
    m_changed = true;
    m_logo->SetSelected(false);
    // Counting down keeps the indices still to be visited valid while records are erased: with
    // four records the loop visits 3, 2 and 1.
    for (size_t i = m_gaugeData.size(); i-- > 1;) {
        TGDIplusKVMainGauge *g = m_gaugeData[i]->Gauge;
        if (!g->GetSelected())
            continue;
        // The reference is cleared before the delete, or AlignGauges would read the geometry of a
        // gauge that is gone.
        if (g == m_reference)
            m_reference = nullptr;
        delete g;
        m_gaugeData.erase(m_gaugeData.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // With the logo in front the second branch is the usual one: it hands the keyboard focus to
    // the logo, as the widget that had it may just have been deleted.
    if (m_gaugeData.empty())
        m_reference = nullptr;
    else
        m_gaugeData.front()->Gauge->setFocus();
}

// Finds the record by pointer identity and gives null for a gauge the panel does not hold;
// GaugeMouseDown uses that to ignore strangers.
GaugeData *TGDIplusEditorPanel::RecordOf(const TGDIplusKVMainGauge *gauge)
{
    for (const auto &r : m_gaugeData)
        if (r->Gauge == gauge)
            return r.get();
    return nullptr;
}

// Stores the gauge's place together with the panel size it belongs to. Both must be taken at the
// same moment, since resizeEvent scales by the ratio of the new panel size to this one.
void TGDIplusEditorPanel::TakeGeometry(GaugeData &record) const
{
    record.Width = record.Gauge->width();
    record.Height = record.Gauge->height();
    record.Left = record.Gauge->x();
    record.Top = record.Gauge->y();
    // A zero marks the record as having no usable base; resizeEvent then takes it afresh instead
    // of dividing by it.
    record.PanelWidth = LaidOut() ? width() : 0;
    record.PanelHeight = LaidOut() ? height() : 0;
}

// Gives the geometries in record order, logo included, so that PinGaugeBounds can put them back by
// index.
std::vector<QRect> TGDIplusEditorPanel::GaugeBounds() const
{
    std::vector<QRect> bounds;
    bounds.reserve(m_gaugeData.size());
    for (const auto &r : m_gaugeData)
        bounds.push_back(r->Gauge->geometry());
    return bounds;
}

// Restores geometries by position in the list, so no gauge may be added or removed between
// GaugeBounds and this call. When the lengths differ, the surplus on either side is ignored.
void TGDIplusEditorPanel::PinGaugeBounds(const std::vector<QRect> &bounds)
{
    const size_t count = std::min(bounds.size(), m_gaugeData.size());
    for (size_t i = 0; i < count; ++i) {
        GaugeData &record = *m_gaugeData[i];
        // The geometry is only set when it differs, but the record is taken in either case: the
        // present panel size becomes the base for later scaling.
        if (record.Gauge->geometry() != bounds[i])
            record.Gauge->setGeometry(bounds[i]);
        TakeGeometry(record);
    }
    update();
}

// A widget that was neither sized nor shown still reports a default size from Qt. Scaling from
// that would distort the layout, so it does not count as laid out.
bool TGDIplusEditorPanel::LaidOut() const
{
    return (testAttribute(Qt::WA_Resized) || isVisible()) && width() > 0 && height() > 0;
}

// Centres the logo at the top edge with a quarter of the panel's width and a height of a quarter
// of its own width: a panel 800 wide gives 200 by 50 at x 300. Needs the logo to be the first
// record.
void TGDIplusEditorPanel::AddLogo()
{
    const int w = width() / 4;
    m_logo->setGeometry(width() / 2 - w / 2, 0, w, w / 4);
    TakeGeometry(*m_gaugeData.front());
    // Placing the logo is no edit by the user, so the panel counts as unchanged afterwards.
    m_changed = false;
}

void TGDIplusEditorPanel::GaugeMouseDown(TGDIplusKVMainGauge *sender, TMouseButton button, TShiftState shift,
                                         int x, int y)
{
    if (RecordOf(sender) == nullptr)
        return;
    // A press on a gauge ends the placing of a tool.
    SelectedTool = 0;
    // The first action of the tool bar is taken as the pointer tool; checking it makes the bar
    // agree with SelectedTool being 0.
    if (m_toolBar && !m_toolBar->actions().isEmpty()) {
        QAction *pointer = m_toolBar->actions().first();
        if (pointer->isCheckable())
            pointer->setChecked(true);
    }
    if (!m_editMode)
        return;
    // A press on a grip sizes the gauge itself; only a press inside edits the selection.
    const bool onGrip = sender->GetSizingMode() != TGDIplusKVMainGauge::kSizeNone &&
                        sender->GetSizingMode() != TGDIplusKVMainGauge::kSizeMove;
    // A right press narrows the selection to the gauge under the cursor, so that a menu opened by
    // it acts on that gauge. A press on a grip leaves the selection as it is.
    if (button == TMouseButton::mbRight) {
        if (!onGrip) {
            DeselectAll();
            sender->SetSelected(true);
        }
        return;
    }
    if (button != TMouseButton::mbLeft || onGrip)
        return;
    m_moved = false;
    // The first gauge pressed after the reference was cleared becomes the one AlignGauges takes
    // its value from.
    if (m_reference == nullptr)
        m_reference = sender;
    // With Ctrl the press only adds or removes this gauge and starts no group drag. A gauge taken
    // out also loses its sizing mode, so that it does not move while unselected.
    if ((shift & ssCtrl) != 0) {
        sender->SetSelected(!sender->GetSelected());
        if (!sender->GetSelected())
            sender->SetSizingMode(TGDIplusKVMainGauge::kSizeNone);
    } else {
        // A press on a gauge already selected keeps the group, because it may be the start of a
        // group drag. If no movement follows, GaugeMouseUp narrows the selection to this gauge.
        if (sender->GetSelected()) {
            DragSelected();
        } else {
            DeselectAll();
            sender->SetSelected(true);
            sender->SetSizingMode(TGDIplusKVMainGauge::kSizeMove);
        }
        sender->raise();
        if (sender != m_logo)
            m_logo->raise();
    }
    // When one gauge is selected after the press, the pressed one replaces the old reference. With
    // several selected the earlier reference stays, so adding gauges with Ctrl does not change
    // what they are aligned to.
    int selected = 0;
    for (const auto &r : m_gaugeData)
        selected += r->Gauge->GetSelected() ? 1 : 0;
    if (selected == 1)
        m_reference = sender;
    // The event position is relative to the gauge; adding the gauge's corner gives panel
    // coordinates. A press at (10, 5) in a gauge at (100, 50) is stored as (110, 55).
    m_senderPos = sender->pos();
    m_lastMousePoint = m_senderPos + QPoint(x, y);
}

// Carries the other selected gauges along with the one under the mouse. For a gauge pressed at
// (110, 55) in the panel, an event at (13, 5) gives (113, 55) from its old corner (100, 50), so
// the others move by 3 to the right.
void TGDIplusEditorPanel::GaugeMouseMove(TGDIplusKVMainGauge *sender, int x, int y)
{
    if (!m_editMode)
        return;
    // The gauge has already followed the cursor; its event's position is
    // relative to where it stood before.
    const QPoint p = m_senderPos + QPoint(x, y);
    m_senderPos = sender->pos();
    // Events without real movement must not set m_moved, since a plain click would then look like
    // a drag to GaugeMouseUp.
    if (p == m_lastMousePoint)
        return;
    m_moved = true;
    m_changed = true;
    for (const auto &r : m_gaugeData) {
        TGDIplusKVMainGauge *g = r->Gauge;
        // The sender has moved itself already and would move twice if it were not left out.
        if (g != sender && g->GetSelected() && g->GetSizingMode() == TGDIplusKVMainGauge::kSizeMove)
            g->MoveGauge(m_lastMousePoint, p);
    }
    m_lastMousePoint = p;
}

// Ends a drag or a sizing: the sizing mode is cleared on each gauge, selected or not, so that
// later mouse moves shift nothing.
void TGDIplusEditorPanel::GaugeMouseUp(TGDIplusKVMainGauge *sender, TMouseButton button, TShiftState shift,
                                       int x, int y)
{
    if (!m_editMode || button != TMouseButton::mbLeft)
        return;
    for (const auto &r : m_gaugeData) {
        // Without fresh records the next resize of the panel would throw the gauges back to where
        // they stood before the drag.
        if (r->Gauge->GetSelected())
            TakeGeometry(*r);
        r->Gauge->SetSizingMode(TGDIplusKVMainGauge::kSizeNone);
    }
    // A plain click inside a gauge, with neither Ctrl nor movement, reduces a group to that gauge.
    // This is the choice GaugeMouseDown put off when the gauge was already selected.
    if ((shift & ssCtrl) == 0 && !m_moved && sender->rect().contains(x, y)) {
        DeselectAll();
        sender->SetSelected(true);
    }
}

QRect TGDIplusEditorPanel::BandTo(QPoint p) const
{
    // The two corners are ordered first, so the band can be drawn in any direction, then held
    // inside the panel. From (300, 200) to (100, -20) the band starts at (100, 0) and is 200 by
    // 200.
    const int x0 = std::clamp(std::min(m_pressPoint.x(), p.x()), 0, width());
    const int x1 = std::clamp(std::max(m_pressPoint.x(), p.x()), 0, width());
    const int y0 = std::clamp(std::min(m_pressPoint.y(), p.y()), 0, height());
    const int y1 = std::clamp(std::max(m_pressPoint.y(), p.y()), 0, height());
    // Right and bottom lie just outside the band, as in the class library's
    // rectangles: a band from 100 to 300 is 200 wide.
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// A left press on the bare panel clears the selection and the reference, then starts a band if the
// panel is in edit mode. As mouseReleaseEvent needs the band, new gauges can only be drawn in edit
// mode too.
void TGDIplusEditorPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPoint = event->position().toPoint();
    DeselectAll();
    m_reference = nullptr;
    m_banding = m_editMode;
    m_band = QRect();
}

void TGDIplusEditorPanel::mouseMoveEvent(QMouseEvent *event)
{
    // The comparison is for the left button alone, so the band stands still while another button
    // is held as well.
    if (!m_banding || event->buttons() != Qt::LeftButton)
        return;
    m_band = BandTo(event->position().toPoint());
    update();
}

// Finishes the band in one of two ways: with a tool chosen it becomes a new gauge, otherwise it
// selects what it touches.
void TGDIplusEditorPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_banding || event->button() != Qt::LeftButton)
        return;
    m_banding = false;
    const QRect band = BandTo(event->position().toPoint());
    m_band = QRect();
    // AddToolbarGauge reads its position and size from here, so this must be set before it is
    // called.
    m_lastRectangle = band;
    update();
    if (SelectedTool > 0) {
        AddToolbarGauge(); // the tool stays selected until a press on a gauge
        return;
    }
    // Touching is enough; a gauge need not lie wholly inside the band. A click without movement
    // gives a null rectangle, which intersects nothing, so everything stays deselected.
    for (const auto &r : m_gaugeData)
        if (r->Gauge->geometry().intersects(band))
            r->Gauge->SetSelected(true);
}

void TGDIplusEditorPanel::contextMenuEvent(QContextMenuEvent *event)
{
    // An ignored event goes on to the parent widget, which may have a menu of its own.
    if (!m_popupMenu) {
        event->ignore();
        return;
    }
    m_popupMenu->popup(event->globalPos());
    event->accept();
}

void TGDIplusEditorPanel::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (SelectedTool >= 1)
        setCursor(Qt::CrossCursor);
}

void TGDIplusEditorPanel::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    unsetCursor();
}

// Scales each gauge from its record, not from its current geometry, and leaves the record
// unchanged. Rounding therefore does not add up over many resizes: a width of 200 recorded at a
// panel width of 800 becomes 150 at 600, and 200 again at 800.
void TGDIplusEditorPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The background is redrawn only when it has become too small. Draw makes it half as large
    // again as the panel, so small steps of a resize reuse it.
    if (m_gridBitmap.Width() < width() || m_gridBitmap.Height() < height())
        Draw();
    // Painting is held back until the gauges are in place, so the half-moved layout is not shown.
    setUpdatesEnabled(false);
    for (const auto &r : m_gaugeData) {
        // A record taken before the panel was laid out has no size to scale
        // from: it is taken afresh instead.
        if (r->PanelWidth <= 0 || r->PanelHeight <= 0) {
            if (r->Gauge == m_logo && LaidOut()) {
                AddLogo();
                SetOldSizeValues(); // the size the layout is first made for
            }
            else
                TakeGeometry(*r);
            continue;
        }
        // The axes scale separately, so a gauge changes its proportions along with the panel. The
        // results are cut to whole pixels.
        const double sx = static_cast<double>(width()) / r->PanelWidth;
        const double sy = static_cast<double>(height()) / r->PanelHeight;
        r->Gauge->setGeometry(static_cast<int>(sx * r->Left), static_cast<int>(sy * r->Top),
                              static_cast<int>(r->Width * sx), static_cast<int>(r->Height * sy));
    }
    setUpdatesEnabled(true);
    m_logo->raise();
    update();
}

void TGDIplusEditorPanel::SetEditMode(bool value)
{
    if (value == m_editMode)
        return;
    m_editMode = value;
    // Index 0 is passed over, so the logo gets no active border. The background is redrawn below
    // because the grid points show only in edit mode.
    for (size_t i = 1; i < m_gaugeData.size(); ++i)
        m_gaugeData[i]->Gauge->SetBorderActive(value);
    Draw();
    update();
}

void TGDIplusEditorPanel::SetGridSpacing(int value)
{
    // ApplyPanelConfig passes 0 for a text without a number, so the clamp is what keeps Draw and
    // Snapped away from a spacing they cannot use.
    m_gridSpacing = std::clamp(value, kMinGridSpacing, kMaxGridSpacing);
    Draw();
    update();
}

void TGDIplusEditorPanel::SetClrGridpoint(TColor value)
{
    if (value == m_gridColor)
        return;
    m_gridColor = value;
    Draw();
    update();
}

void TGDIplusEditorPanel::SetClrBkgrnd(TColor value)
{
    if (value == m_color)
        return;
    m_color = value;
    Draw();
    update();
}

void TGDIplusEditorPanel::SetGripSize(int value)
{
    // Clamping before the comparison means that a value beyond the limit counts as unchanged when
    // the limit is already in force. AdoptGauge passes the stored size to gauges added later.
    value = std::clamp(value, kMinGripSize, kMaxGripSize);
    if (value == m_gripSize)
        return;
    m_gripSize = value;
    for (size_t i = 1; i < m_gaugeData.size(); ++i)
        m_gaugeData[i]->Gauge->SetGripSize(m_gripSize);
}

void TGDIplusEditorPanel::SetGripColor(TColor value)
{
    if (value == m_gripColor)
        return;
    m_gripColor = value;
    for (size_t i = 1; i < m_gaugeData.size(); ++i)
        m_gaugeData[i]->Gauge->SetGripColor(value);
}

void TGDIplusEditorPanel::SetGripShape(TGripShape value)
{
    if (value == m_gripShape)
        return;
    m_gripShape = value;
    for (size_t i = 1; i < m_gaugeData.size(); ++i)
        m_gaugeData[i]->Gauge->SetGripShape(value);
}

void TGDIplusEditorPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Covers the area the stored image does not reach; the image itself is then laid over this
    // from the top left corner.
    if (m_gridBitmap.Empty() || m_gridBitmap.Width() < width() || m_gridBitmap.Height() < height())
        painter.fillRect(rect(), ToQColor(m_color)); // before the first Draw
    if (!m_gridBitmap.Empty())
        painter.drawImage(0, 0, m_gridBitmap.Image());
    if (m_banding && !m_band.isNull()) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel outline covers one pixel more than the rectangle's width. Taking one off
        // makes a band 200 wide from 100 cover the pixels 100 to 299.
        painter.drawRect(m_band.adjusted(0, 0, -1, -1));
    }
}

void TGDIplusEditorPanel::Draw()
{
    // A panel of 800 by 600 gets an image of 1200 by 900, the reserve that lets resizeEvent skip
    // redraws. At least one pixel is kept each way, so there is an image to paint on even for an
    // empty panel.
    const int w = static_cast<int>(width() * 1.5);
    const int h = static_cast<int>(height() * 1.5);
    m_gridBitmap.SetSize(std::max(w, 1), std::max(h, 1));
    QImage &image = m_gridBitmap.Image();
    image.fill(ToQColor(m_color));
    // The spacing is the step of both loops below; at zero or less they would not end.
    if (!m_showGridpoints || !m_editMode || m_gridSpacing <= 0)
        return;
    QPainter painter(&image);
    painter.setPen(QPen(ToQColor(m_gridColor), 2));
    // The points start at the panel's origin and lie on multiples of the spacing, the same
    // positions that Snapped moves gauges to.
    for (int y = 0; y < image.height(); y += m_gridSpacing)
        for (int x = 0; x < image.width(); x += m_gridSpacing)
            painter.drawPoint(x, y);
}

void TGDIplusEditorPanel::SetGridpoints(bool value)
{
    if (value == m_showGridpoints)
        return;
    m_showGridpoints = value;
    Draw();
    update();
}

void TGDIplusEditorPanel::SetOldSizeValues()
{
    m_referenceWidth = width();
    m_referenceHeight = height();
}

// ---------------------------------------------------------------- tool bar, alignment, settings

// Defined beside the dialog (dialogs/PanelConfigDialog.cpp).

void TGDIplusEditorPanel::SetButtons(QToolBar *toolBar) { m_toolBar = toolBar; }

void TGDIplusEditorPanel::SetPopupMenu(QMenu *menu)
{
    // The old menu is deleted only if this panel is its parent. A menu that belongs to another
    // object is merely let go, and setting the same menu again must not destroy it.
    if (m_popupMenu && m_popupMenu->parent() == this && m_popupMenu != menu)
        delete m_popupMenu.data();
    m_popupMenu = menu;
    // A menu without a parent is adopted, so it goes with the panel. Its window flags are passed
    // along because setParent without them would turn the popup into an ordinary child widget.
    if (menu != nullptr && menu->parent() == nullptr)
        menu->setParent(this, menu->windowFlags());
}

// Gives a new gauge the panel's default look through the setters of its own class. The round
// gauge, the multi-bar and the trend take colours, fonts and the bitmap if there is one; the
// seven-segment display and the LED take only the border colour and the title font.
void TGDIplusEditorPanel::ApplyDefaults(TGDIplusKVMainGauge *gauge) const
{
    // The label font gives the scale numbers its colour, name and style; their
    // size follows the gauge.
    const auto labelLike = [this](TFont font) {
        // The font comes in by value from the gauge and is changed in three respects, so the
        // height it had there is kept.
        font.SetColor(m_defaultLabelFont.GetColor());
        font.SetName(m_defaultLabelFont.GetName());
        font.SetStyle(m_defaultLabelFont.GetStyle());
        return font;
    };
    if (auto *round = dynamic_cast<TGDIplusKVGauge *>(gauge)) {
        round->SetColorBackground(m_defaultBackgroundColor);
        round->SetColorShadeto(m_defaultShadeColor);
        round->SetColorBorder(m_defaultBorderColor);
        round->SetTtlUprFont(&m_defaultTitleFont);
        round->SetTtlLwrFont(&m_defaultTitleFont);
        const TFont numbers = labelLike(round->GetLabelValueFont());
        round->SetLblValFont(&numbers);
        if (m_defaultBitmap) {
            round->SetBackgroundBitmap(*m_defaultBitmap);
            round->SetBackgroundAsBitmap(true);
        }
    } else if (auto *bar = dynamic_cast<TGDIplusKVMultiBar *>(gauge)) {
        bar->SetFColorInside(m_defaultBackgroundColor);
        bar->SetShadeColor(m_defaultShadeColor);
        bar->SetColorBorder(m_defaultBorderColor);
        bar->SetFTitleFont(m_defaultTitleFont);
        bar->SetFLabelValueFont(labelLike(bar->GetLabelValueFont()));
        if (m_defaultBitmap) {
            bar->SetBackgroundBitmap(*m_defaultBitmap);
            bar->SetBackgroundAsBitmap(true);
        }
    } else if (auto *trend = dynamic_cast<TGDIplusKVTrendLite *>(gauge)) {
        trend->SetFColorInside(m_defaultBackgroundColor);
        trend->SetShadeColor(m_defaultShadeColor);
        trend->SetColorBorder(m_defaultBorderColor);
        trend->SetFTitleFont(m_defaultTitleFont);
        trend->SetFLabelValueFont(labelLike(trend->GetLabelValueFont()));
        if (m_defaultBitmap) {
            trend->SetBackgroundBitmap(*m_defaultBitmap);
            trend->SetBackgroundAsBitmap(true);
        }
    } else if (auto *seg = dynamic_cast<TGDIplusKV7SegDisp *>(gauge)) {
        seg->SetColorBorder(m_defaultBorderColor);
        seg->SetLabelFont(m_defaultTitleFont);
    } else if (auto *led = dynamic_cast<TGDIplusKVLabelLED *>(gauge)) {
        led->SetColorBorder(m_defaultBorderColor);
        led->SetLabelFont(m_defaultTitleFont);
    }
}

// Turns the last band into a gauge of the kind chosen by SelectedTool, 1 to 5. Any other number
// creates nothing.
void TGDIplusEditorPanel::AddToolbarGauge()
{
    TGDIplusKVMainGauge *gauge = nullptr;
    switch (SelectedTool) {
    case 1: gauge = new TGDIplusKVGauge(this); break;
    case 2: gauge = new TGDIplusKVMultiBar(this); break;
    case 3: gauge = new TGDIplusKVTrendLite(this); break;
    case 4: gauge = new TGDIplusKV7SegDisp(this); break;
    case 5: gauge = new TGDIplusKVLabelLED(this); break;
    default: return;
    }
    gauge->setParent(this);
    // The default fonts are heights for the gauge as it is drawn: it takes
    // the drawn size first, so that its font ratios keep those heights
    // (applied at the constructor's size they would grow with the resize).
    gauge->resize(std::max(m_lastRectangle.width(), gauge->Constraints.MinWidth),
                  std::max(m_lastRectangle.height(), gauge->Constraints.MinHeight));
    ApplyDefaults(gauge);
    // AdoptGauge works out the same size from the same rectangle and constraints, so the fonts
    // just applied are not scaled again.
    AddGauge(gauge, m_lastRectangle);
}

// Tag 1 lines up the tops and 2 the left edges, 3 makes the heights equal and 4 the widths. The
// value comes from the reference gauge, or from the selection when there is none.
void TGDIplusEditorPanel::AlignGauges(int tag)
{
    if (tag < 1 || tag > 4)
        return;
    m_changed = true;
    std::vector<TGDIplusKVMainGauge *> selected;
    for (const auto &r : m_gaugeData)
        if (r->Gauge->GetSelected())
            selected.push_back(r->Gauge);
    if (selected.empty())
        return;
    int value = 0;
    if (m_reference != nullptr) {
        const QRect ref = m_reference->geometry();
        value = tag == 1 ? ref.top() : tag == 2 ? ref.left() : tag == 3 ? ref.height() : ref.width();
    } else if (tag == 1 || tag == 2) {
        // Without a reference the topmost or leftmost gauge decides: tops at 60 and 40 give 40.
        // The panel's own size is only the starting point for the search.
        value = tag == 1 ? height() : width();
        for (const TGDIplusKVMainGauge *g : selected)
            value = std::min(value, tag == 1 ? g->y() : g->x());
    } else {
        // Without a reference both sizes take the largest of the selection.
        for (const TGDIplusKVMainGauge *g : selected)
            value = std::max(value, tag == 3 ? g->height() : g->width());
    }
    for (TGDIplusKVMainGauge *g : selected) {
        // moveTop and moveLeft shift the rectangle and keep its size, where setTop or setLeft
        // would stretch it. The size cases keep the corner and respect each gauge's own minimum,
        // so a gauge may stay larger than the common value.
        QRect b = g->geometry();
        switch (tag) {
        case 1: b.moveTop(value); break;
        case 2: b.moveLeft(value); break;
        case 3: b.setHeight(std::max(value, g->Constraints.MinHeight)); break;
        case 4: b.setWidth(std::max(value, g->Constraints.MinWidth)); break;
        }
        g->setGeometry(b);
    }
    if (tag == 3)
        repaint();
}

// Opens the settings of each selected gauge in turn, offering the names of the loaded channels. A
// gauge whose ShowConfig returns false keeps its binding.
void TGDIplusEditorPanel::CallConfig(QObject *)
{
    TStringList names;
    for (int i = 0, n = m_channels.Count(); i < n; ++i) {
        const GenericChannel *c = m_channels.Get(i);
        if (c == nullptr)
            continue;
        const std::string name = BindingName(*c);
        // Recorded channels from different files can shorten to the same name, and such a name is
        // offered once.
        if (std::find(names.Items().begin(), names.Items().end(), name) == names.Items().end())
            names.Add(name);
    }
    // With no channels loaded, null is passed instead of an empty list, which lets the gauge tell
    // the two apart.
    const TStringList *offered = m_channels.Count() > 0 ? &names : nullptr;
    for (const auto &r : m_gaugeData) {
        if (!r->Gauge->GetSelected())
            continue;
        if (!r->Gauge->ShowConfig(this, offered))
            continue;
        // The names chosen are the binding now: saved identities the gauge
        // still waited for no longer stand for them.
        r->MatchedChannels.reset();
        // Without matched channels the next timer pass resolves the new names. The remembered
        // identities must go too, or ResolveNames would fall back on the old channel for a name it
        // cannot find.
        r->NameIds.clear();
        r->NamesBound = true;
        for (std::shared_ptr<ChannelID> &id : r->Gauge->ChannelIds)
            id.reset();
    }
}

namespace {

// The leading decimal number of a text, 0 when there is none.
int LeadingNumber(const std::string &text)
{
    // Skips blanks, takes one sign, then reads digits up to the first other character: " 12px"
    // gives 12, "-7" gives -7 and "px" gives 0.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long v = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        // The value is capped after each digit, so a very long row of digits cannot overflow and
        // ends at 1000000.
        v = std::min<long long>(v * 10 + (text[i] - '0'), 1000000);
    }
    return any ? static_cast<int>(negative ? -v : v) : 0;
}

} // namespace

// The dialog works on a copy of the settings, which is applied only when it returns true;
// otherwise the panel stays as it was. Without a dialog function nothing happens.
void TGDIplusEditorPanel::CallPanelConfig(QObject *)
{
    if (!PanelConfigDialog)
        return;
    PanelConfig config;
    config.Background = m_color;
    config.GripColor = m_gripColor;
    config.GridpointColor = m_gridColor;
    // Index 0 stands for the circle and 1 for any other shape; ApplyPanelConfig turns it back.
    config.GripShapeIndex = m_gripShape == gsCircle ? 0 : 1;
    config.EditMode = m_editMode;
    config.GridSpacingText = std::to_string(m_gridSpacing);
    config.GripSizeText = std::to_string(m_gripSize);
    config.DefaultTitleFont = m_defaultTitleFont;
    config.DefaultLabelFont = m_defaultLabelFont;
    config.DefaultBackgroundColor = m_defaultBackgroundColor;
    config.DefaultShadeColor = m_defaultShadeColor;
    config.DefaultBorderColor = m_defaultBorderColor;
    if (m_defaultBitmap)
        config.DefaultBitmap = std::make_unique<TBitmap>(*m_defaultBitmap);
    if (PanelConfigDialog(*this, config))
        ApplyPanelConfig(config);
}

// Takes the dialog's values over through the setters, which clamp the sizes and redraw the
// background where needed.
void TGDIplusEditorPanel::ApplyPanelConfig(const PanelConfig &config)
{
    SetClrBkgrnd(config.Background);
    SetGripColor(config.GripColor);
    SetClrGridpoint(config.GridpointColor);
    SetGripShape(config.GripShapeIndex != 0 ? gsSquare : gsCircle);
    SetEditMode(config.EditMode);
    SetGridSpacing(LeadingNumber(config.GridSpacingText));
    SetGripSize(LeadingNumber(config.GripSizeText));
    // The setters return early when the panel's value is unchanged, so this loop also brings
    // gauges whose grips differ from the panel's back into line.
    for (size_t i = 1; i < m_gaugeData.size(); ++i) {
        TGDIplusKVMainGauge *g = m_gaugeData[i]->Gauge;
        g->SetGripColor(m_gripColor);
        g->SetGripShape(m_gripShape);
        g->SetGripSize(m_gripSize);
    }
    // The defaults are stored directly and not through the SetDefault methods, so gauges already
    // on the panel keep their look and only new ones from the tool bar take these values.
    m_defaultTitleFont = config.DefaultTitleFont;
    m_defaultLabelFont = config.DefaultLabelFont;
    m_defaultBackgroundColor = config.DefaultBackgroundColor;
    m_defaultShadeColor = config.DefaultShadeColor;
    m_defaultBorderColor = config.DefaultBorderColor;
    // The bitmap is copied because the configuration is const and keeps its own. No bitmap there
    // clears the default.
    m_defaultBitmap = config.DefaultBitmap ? std::make_unique<TBitmap>(*config.DefaultBitmap) : nullptr;
    update();
}

// The defaults applied to the gauges on the panel.

void TGDIplusEditorPanel::SetDefaultBorderColor(TColor value)
{
    m_defaultBorderColor = value;
    // The border colour is set through the base class, so the kinds need not be told apart here as
    // in the setters below.
    for (size_t i = 1; i < m_gaugeData.size(); ++i)
        m_gaugeData[i]->Gauge->SetColorBorder(value);
}

// Stores the colour for new gauges and passes it to those present. The seven-segment display and
// the LED are left alone, as in ApplyDefaults.
void TGDIplusEditorPanel::SetDefaultBackgroundColor(TColor value)
{
    m_defaultBackgroundColor = value;
    for (size_t i = 1; i < m_gaugeData.size(); ++i) {
        TGDIplusKVMainGauge *g = m_gaugeData[i]->Gauge;
        if (auto *round = dynamic_cast<TGDIplusKVGauge *>(g))
            round->SetColorBackground(value);
        else if (auto *bar = dynamic_cast<TGDIplusKVMultiBar *>(g))
            bar->SetFColorInside(value);
        else if (auto *trend = dynamic_cast<TGDIplusKVTrendLite *>(g))
            trend->SetFColorInside(value);
    }
    update();
}

void TGDIplusEditorPanel::SetDefaultShadeColor(TColor value)
{
    m_defaultShadeColor = value;
    for (size_t i = 1; i < m_gaugeData.size(); ++i) {
        TGDIplusKVMainGauge *g = m_gaugeData[i]->Gauge;
        if (auto *round = dynamic_cast<TGDIplusKVGauge *>(g))
            round->SetColorShadeto(value);
        else if (auto *bar = dynamic_cast<TGDIplusKVMultiBar *>(g))
            bar->SetShadeColor(value);
        else if (auto *trend = dynamic_cast<TGDIplusKVTrendLite *>(g))
            trend->SetShadeColor(value);
    }
    update();
}

// Unlike the background and shade colours, this reaches all five kinds: the seven-segment display
// and the LED use the title font for their label.
void TGDIplusEditorPanel::SetDefaultTitleFont(const TFont &font)
{
    m_defaultTitleFont = font;
    for (size_t i = 1; i < m_gaugeData.size(); ++i) {
        TGDIplusKVMainGauge *g = m_gaugeData[i]->Gauge;
        if (auto *round = dynamic_cast<TGDIplusKVGauge *>(g)) {
            round->SetTtlUprFont(&m_defaultTitleFont);
            round->SetTtlLwrFont(&m_defaultTitleFont);
        } else if (auto *bar = dynamic_cast<TGDIplusKVMultiBar *>(g)) {
            bar->SetFTitleFont(m_defaultTitleFont);
        } else if (auto *trend = dynamic_cast<TGDIplusKVTrendLite *>(g)) {
            trend->SetFTitleFont(m_defaultTitleFont);
        } else if (auto *seg = dynamic_cast<TGDIplusKV7SegDisp *>(g)) {
            seg->SetLabelFont(m_defaultTitleFont);
        } else if (auto *led = dynamic_cast<TGDIplusKVLabelLED *>(g)) {
            led->SetLabelFont(m_defaultTitleFont);
        }
    }
    update();
}

void TGDIplusEditorPanel::SetDefaultLabelFont(const TFont &font)
{
    m_defaultLabelFont = font;
    // Only colour, name and style are taken over. Numbers with a height of 11 stay at 11 although
    // the default font has another height.
    const auto labelLike = [this](TFont f) {
        f.SetColor(m_defaultLabelFont.GetColor());
        f.SetName(m_defaultLabelFont.GetName());
        f.SetStyle(m_defaultLabelFont.GetStyle());
        return f;
    };
    for (size_t i = 1; i < m_gaugeData.size(); ++i) {
        TGDIplusKVMainGauge *g = m_gaugeData[i]->Gauge;
        if (auto *round = dynamic_cast<TGDIplusKVGauge *>(g)) {
            const TFont numbers = labelLike(round->GetLabelValueFont());
            round->SetLblValFont(&numbers);
        } else if (auto *bar = dynamic_cast<TGDIplusKVMultiBar *>(g)) {
            bar->SetFLabelValueFont(labelLike(bar->GetLabelValueFont()));
        } else if (auto *trend = dynamic_cast<TGDIplusKVTrendLite *>(g)) {
            trend->SetFLabelValueFont(labelLike(trend->GetLabelValueFont()));
        }
    }
    update();
}

// Keeps a copy, so the caller's bitmap may go afterwards. Null removes the default and makes the
// gauges stop using a bitmap as background.
void TGDIplusEditorPanel::SetDefaultBitmap(const TBitmap *bitmap)
{
    m_defaultBitmap = bitmap != nullptr ? std::make_unique<TBitmap>(*bitmap) : nullptr;
    for (size_t i = 1; i < m_gaugeData.size(); ++i) {
        TGDIplusKVMainGauge *g = m_gaugeData[i]->Gauge;
        // A generic lambda lets the same two calls run on three different classes. With no default
        // bitmap the gauge's stored picture is not replaced, only its use is switched off.
        const auto apply = [this](auto *gauge) {
            if (m_defaultBitmap)
                gauge->SetBackgroundBitmap(*m_defaultBitmap);
            gauge->SetBackgroundAsBitmap(m_defaultBitmap != nullptr);
        };
        if (auto *round = dynamic_cast<TGDIplusKVGauge *>(g))
            apply(round);
        else if (auto *bar = dynamic_cast<TGDIplusKVMultiBar *>(g))
            apply(bar);
        else if (auto *trend = dynamic_cast<TGDIplusKVTrendLite *>(g))
            apply(trend);
    }
    update();
}

// ---------------------------------------------------------------- channel binding and refresh

namespace {

// How many channels the refresh feeds a gauge with: one for the round gauge,
// the seven-segment display and the LED, NumChannels (at most five) for the
// multi-bar and the trend, none for anything else (the logo).
int ChannelCountOf(const TGDIplusKVMainGauge *g)
{
    if (dynamic_cast<const TGDIplusKVGauge *>(g) != nullptr || dynamic_cast<const TGDIplusKV7SegDisp *>(g) != nullptr ||
        dynamic_cast<const TGDIplusKVLabelLED *>(g) != nullptr)
        return 1;
    if (dynamic_cast<const TGDIplusKVMultiBar *>(g) != nullptr || dynamic_cast<const TGDIplusKVTrendLite *>(g) != nullptr)
        return std::clamp(g->GetNumChannels(), 0, 5);
    return 0;
}

constexpr uint16_t kFuelInjectionController = 2;
// A run rebuilt from a module's own log numbers each channel with the live
// module's item above this code ("Speed 1" 0x4001 for the drum's item 1).
constexpr uint32_t kRecordedCodeBase = 0x4000;

} // namespace

// Compares identities field by field and ignores the name, so a channel that was renamed is still
// recognised.
bool TGDIplusEditorPanel::ChannelMatches(const ChannelID &channel, const ChannelID &saved)
{
    if (channel.Kind != saved.Kind || channel.TypeID != saved.TypeID || channel.Index != saved.Index)
        return false;
    if (channel.ParamID == saved.ParamID)
        return true;
    // The fuel-injection controller publishes one quantity under key 16 or 22
    // depending on its firmware; a layout made with either binds to both.
    return channel.Kind == kFuelInjectionController &&
           ((channel.ParamID == 16 && saved.ParamID == 22) || (channel.ParamID == 22 && saved.ParamID == 16));
}

// Gives the name a gauge is bound by, free of the file key of a recording: "RP1_Oil_Temp" becomes
// "Oil_Temp", cut at the first underscore only. A live channel keeps its name whole, underscores
// included.
std::string TGDIplusEditorPanel::BindingName(const GenericChannel &channel)
{
    if (!channel.IsRecorded())
        return channel.Name;
    const size_t cut = channel.Name.find('_');
    return cut == std::string::npos ? channel.Name : channel.Name.substr(cut + 1);
}

// Swaps the timer while keeping its interval and whether it ran. The old one is stopped and loses
// its callback before it is destroyed, and the new one is switched on last, when its callback is
// in place. Null is ignored.
void TGDIplusEditorPanel::SetRefreshTimer(std::unique_ptr<GaugeRefreshTimer> timer)
{
    if (!timer)
        return;
    const bool enabled = m_refreshTimer->GetEnabled();
    m_refreshTimer->SetEnabled(false);
    m_refreshTimer->OnTimer = nullptr;
    timer->SetInterval(m_refreshTimer->GetInterval());
    m_refreshTimer = std::move(timer);
    m_refreshTimer->OnTimer = [this] { OnTimer(nullptr); };
    m_refreshTimer->SetEnabled(enabled);
}

// Replaces the channel list and binds the gauges anew. The timer is off meanwhile, so no refresh
// can run on a half-filled list.
void TGDIplusEditorPanel::LoadChannels(KVListT<GenericChannel> *channels, UnitsManager *units)
{
    m_refreshTimer->SetEnabled(false);
    m_channels.Clear(false);
    if (channels != nullptr)
        for (int i = 0, n = channels->Count(); i < n; ++i)
            m_channels.AddFirst(channels->Get(i)); // so the later entries are found first
    // Old matches point into the previous list and must go before the next feed. With an empty
    // list they stay, but OnTimer does not read them until a later filled list has cleared them
    // here.
    if (m_channels.Count() > 0)
        for (const auto &r : m_gaugeData)
            r->MatchedChannels.reset();
    for (const auto &r : m_gaugeData)
        BindSavedIdentities(*r);
    // The units manager must be set before the pass below, since ValueOf converts with it. That
    // first pass resolves names; the values follow with later ticks.
    m_unitsManager = units;
    if (m_channels.Count() > 0)
        OnTimer(nullptr);
    m_refreshTimer->SetEnabled(true);
}

void TGDIplusEditorPanel::BindSavedIdentities(GaugeData &record)
{
    TGDIplusKVMainGauge *g = record.Gauge;
    // The identities wait until one of them binds; then all of them become
    // the gauge's binding at once, each slot in its place, and a slot whose
    // channel is still absent binds when it comes (ResolveNames).
    int slotCount = 0;
    bool any = false;
    for (size_t k = 0; k < g->ChannelIds.size(); ++k) {
        if (!g->ChannelIds[k])
            continue;
        // Counts up to the last saved identity, gaps included: identities in slots 0 and 2 give
        // three slots.
        slotCount = static_cast<int>(k) + 1;
        any = any || FindByIdentity(*g->ChannelIds[k]) != nullptr;
    }
    if (!any)
        return; // kept for a later call
    // The names a layout gives are placeholders until the first binding.
    slotCount = std::max(slotCount, record.NamesBound && g->ChannelNames ? g->ChannelNames->Count() : g->GetNumChannels());
    auto names = std::make_unique<TStringList>();
    record.NameIds.resize(static_cast<size_t>(slotCount));
    for (int k = 0; k < slotCount; ++k) {
        const size_t slot = static_cast<size_t>(k);
        // The identity moves out of ChannelIds into NameIds, so a later LoadChannels finds nothing
        // waiting and does not overwrite the binding.
        std::shared_ptr<ChannelID> id = slot < g->ChannelIds.size() ? std::move(g->ChannelIds[slot]) : nullptr;
        const bool kept = record.NamesBound && g->ChannelNames && k < g->ChannelNames->Count();
        const GenericChannel *match = id ? FindByIdentity(*id) : nullptr;
        // The name of the channel found comes first, then a name from an earlier binding, then a
        // placeholder. If slot 0 finds "Speed" and the others are absent and were not bound
        // before, the names become "Speed", "Title1" and "Title2".
        names->Add(match != nullptr ? BindingName(*match)
                   : kept           ? (*g->ChannelNames)[k]
                                    : "Title" + std::to_string(k));
        if (id)
            record.NameIds[slot] = std::move(id);
    }
    // The old list is replaced only now because the loop above still reads names from it.
    g->ChannelNames = std::move(names);
    record.NamesBound = true;
    g->SetNumChannels(slotCount);
}

// Returns the first match in list order; as LoadChannels puts later entries in front, the newest
// of several equal channels wins.
GenericChannel *TGDIplusEditorPanel::FindByIdentity(const ChannelID &identity)
{
    for (int i = 0, n = m_channels.Count(); i < n; ++i) {
        GenericChannel *c = m_channels.Get(i);
        if (c != nullptr && ChannelMatches(c->ChanID, identity))
            return c;
    }
    return nullptr;
}

GenericChannel *TGDIplusEditorPanel::FindChannel(const std::string &name) { return FindChannel(name, nullptr); }

// Looks a channel up by name and uses the identity only to choose among several of that name. If
// none of them fits the identity, the first one with the name is returned.
GenericChannel *TGDIplusEditorPanel::FindChannel(const std::string &name, const ChannelID *identity)
{
    GenericChannel *first = nullptr;
    for (int i = 0, n = m_channels.Count(); i < n; ++i) {
        GenericChannel *c = m_channels.Get(i);
        if (c == nullptr)
            continue;
        // A live channel must carry the name exactly. A recorded one counts only if it belongs to
        // the file being replayed, and is compared without its prefix.
        const bool named = c->IsRecorded() ? OfReplayedFile(*c) && BindingName(*c) == name : c->Name == name;
        if (!named)
            continue;
        if (identity == nullptr || ChannelMatches(c->ChanID, *identity))
            return c;
        if (first == nullptr)
            first = c;
    }
    return first;
}

// For the prefix "RP1" the name "RP1_Speed" belongs to the file, as an underscore follows the key.
// With an empty prefix no file is being replayed and nothing belongs. The length is tested first,
// so the character after the prefix exists.
bool TGDIplusEditorPanel::OfReplayedFile(const GenericChannel &channel) const
{
    // The prefix is a whole file key: "RP1" is never found in "RP10_".
    return !ReplayPrefix.empty() && channel.Name.size() > ReplayPrefix.size() &&
           channel.Name.compare(0, ReplayPrefix.size(), ReplayPrefix) == 0 && channel.Name[ReplayPrefix.size()] == '_';
}

GenericChannel *TGDIplusEditorPanel::FindReplayedCounterpart(const ChannelID &live)
{
    if (live.Kind == 0)
        return nullptr; // the empty identity stands for no channel
    GenericChannel *best = nullptr;
    // Starting below zero lets a channel that shares only kind and quantity, with a score of 0,
    // still be chosen when there is nothing better.
    int bestScore = -1;
    for (int i = 0, n = m_channels.Count(); i < n; ++i) {
        GenericChannel *c = m_channels.Get(i);
        if (c == nullptr || !c->IsRecorded() || !OfReplayedFile(*c) || c->ChanID.Kind != live.Kind ||
            c->ChanID.TypeID != live.TypeID)
            continue;
        // Among the module's channels of that quantity (a drum's cell torque
        // and its engine torque share one), the one of the live item and
        // module instance first.
        const bool sameItem = c->ChanID.ParamID == live.ParamID ||
                              (live.ParamID < kRecordedCodeBase && c->ChanID.ParamID == kRecordedCodeBase + live.ParamID);
        // The item weighs 2 and the module instance 1, so the right item on another instance beats
        // a wrong item on the same one. For live item 1, recorded code 0x4001 counts as the same
        // item; with an equal index it scores 3. On a tie the earlier channel stays.
        const int score = (sameItem ? 2 : 0) + (c->ChanID.Index == live.Index ? 1 : 0);
        if (score > bestScore) {
            best = c;
            bestScore = score;
        }
    }
    return best;
}

// One pass over the gauges: those with matched channels are fed when their period is due, those
// with only names have them resolved and are fed from a later tick on.
void TGDIplusEditorPanel::OnTimer(QObject *)
{
    const bool enabled = m_refreshTimer->GetEnabled();
    // The timer is off during the pass, so a slow pass is not overtaken by the next one. Its
    // former state comes back at the end, which keeps it off when LoadChannels calls here.
    m_refreshTimer->SetEnabled(false);
    if (m_channels.Count() > 0) {
        for (size_t i = 1; i < m_gaugeData.size(); ++i) {
            GaugeData &r = *m_gaugeData[i];
            const int count = ChannelCountOf(r.Gauge);
            if (count == 0)
                continue; // the logo, or a control that shows no value
            if (r.MatchedChannels && r.MatchedChannels->Count() > 0) {
                // A period that is not positive would divide by zero: the
                // gauge is refreshed at the default period instead.
                int rate = r.Gauge->GetRefreshRate();
                if (rate <= 0)
                    rate = TGDIplusKVMainGauge::kDefaultRefreshRate;
                // With a rate of 500 the gauge is fed at 500, 1000 and so on, every fifth tick. A
                // rate of 250 is met only where the counter is a multiple of both 100 and 250,
                // which is every 500 as well.
                if (m_tickCounter % rate == 0)
                    Feed(r, count, rate);
            } else if (r.Gauge->ChannelNames && r.Gauge->ChannelNames->Count() > 0) {
                ResolveNames(r, count);
            }
        }
    }
    m_tickCounter += 100;
    // The counter runs from 100 to 60000 and starts over, so it cannot overflow however long the
    // panel runs.
    if (m_tickCounter > 60000)
        m_tickCounter = 100;
    m_refreshTimer->SetEnabled(enabled);
}

void TGDIplusEditorPanel::ResolveNames(GaugeData &record, int count)
{
    record.MatchedChannels = std::make_unique<KVListT<GenericChannel>>();
    const TStringList &names = *record.Gauge->ChannelNames;
    const int n = std::min(count, names.Count());
    for (int k = 0; k < n; ++k) {
        const size_t slot = static_cast<size_t>(k);
        // NameIds may be shorter than the list of names, for instance when the names were just
        // chosen in CallConfig.
        const ChannelID *identity = slot < record.NameIds.size() ? record.NameIds[slot].get() : nullptr;
        GenericChannel *c = FindChannel(names[k], identity);
        // A slot whose channel came back under another name (or waited under
        // a placeholder) binds again by its identity. A replayed channel is
        // shown without becoming the binding: back in Live, the gauge's own
        // channel is found again.
        if (c == nullptr && identity != nullptr) {
            c = FindByIdentity(*identity);
            if (c != nullptr && !c->IsRecorded())
                (*record.Gauge->ChannelNames)[k] = BindingName(*c);
        }
        // A replayed run may name the channel otherwise than the live module
        // ("Speed 1" for a one-drum dyno's "Speed"): the run's channel of the
        // same module kind and quantity stands in.
        if (c == nullptr) {
            // The remembered identity is preferred. One still in ChannelIds is used when
            // BindSavedIdentities found no channel for the gauge and left its identities waiting.
            const ChannelID *live = identity != nullptr ? identity
                                    : slot < record.Gauge->ChannelIds.size() ? record.Gauge->ChannelIds[slot].get()
                                                                              : nullptr;
            if (live != nullptr && (c = FindReplayedCounterpart(*live)) != nullptr)
                Trace("TGDIplusEditorPanel: gauge \"" + record.Gauge->GetTitle() + "\" shows the replayed \"" +
                      c->Name + "\" for \"" + names[k] + "\"");
        }
        // The slot remembers what it is bound to, for a save while the channel is away.
        if (c != nullptr && identity == nullptr && !c->IsRecorded()) {
            // The list only grows here, so identities of other slots are not cut off.
            record.NameIds.resize(std::max(record.NameIds.size(), slot + 1));
            record.NameIds[slot] = std::make_shared<ChannelID>(c->ChanID);
        }
        // A null is added as well, so that position k in the list stays slot k of the gauge;
        // ValueOf shows the minimum for it.
        record.MatchedChannels->Add(c);
    }
}

// Reads the latest sample and converts it to the unit its group is displayed in. Without a channel
// or a sample it returns the minimum, and sampled tells the caller whether the value is a real
// one.
double TGDIplusEditorPanel::ValueOf(GenericChannel *channel, double minimum, bool *sampled) const
{
    if (sampled != nullptr)
        *sampled = false;
    if (channel == nullptr)
        return minimum;
    // The value and unit are copied under the lock and the sample is not touched afterwards, so
    // the conversion does not hold up whoever writes to the channel.
    channel->Lock();
    const GenericSample *s = channel->LastSample();
    const bool has = s != nullptr;
    const double v = has ? s->value : 0.0;
    const uint32_t unit = channel->Unit;
    channel->Unlock();
    if (!has)
        return minimum;
    if (sampled != nullptr)
        *sampled = true;
    if (m_unitsManager == nullptr)
        return v;
    const UnitGroup *group = m_unitsManager->FindGroup(static_cast<int32_t>(unit));
    if (group == nullptr)
        return v;
    const int32_t target = UnitsManager::MakeUnitId(group->GetGroup(), static_cast<int16_t>(group->GetDisplayUnit()));
    double converted = v;
    // If the conversion fails, the value is shown in the channel's own unit, as it is when there
    // is no units manager or no group for the unit.
    return m_unitsManager->Convert(v, static_cast<int32_t>(unit), converted, target) ? converted : v;
}

// Passes the current values to the gauge through its own class. The caller must have resolved the
// channels, as the matched list is used without a test.
void TGDIplusEditorPanel::Feed(GaugeData &record, int count, int refreshRate)
{
    KVListT<GenericChannel> &matched = *record.MatchedChannels;
    TGDIplusKVMainGauge *g = record.Gauge;
    const double minimum = g->GetMinimumValue();
    if (auto *round = dynamic_cast<TGDIplusKVGauge *>(g)) {
        round->SetValue(ValueOf(matched.Get(0), minimum));
    } else if (auto *seg = dynamic_cast<TGDIplusKV7SegDisp *>(g)) {
        seg->SetDispVal(ValueOf(matched.Get(0), minimum));
    } else if (auto *led = dynamic_cast<TGDIplusKVLabelLED *>(g)) {
        led->SetDisplayValue(ValueOf(matched.Get(0), minimum));
    } else if (auto *bar = dynamic_cast<TGDIplusKVMultiBar *>(g)) {
        // Every bar but the last stores its value; the last redraws them all.
        for (int i = 0; i < count; ++i) {
            // With three bars the redraw is deferred for 0 and 1 and takes place at 2; with a
            // single bar it is not deferred at all.
            bar->DeferRedraw = i != count - 1;
            bar->SetCurValue(i, ValueOf(matched.Get(i), minimum));
        }
        bar->DeferRedraw = false;
    } else if (auto *trend = dynamic_cast<TGDIplusKVTrendLite *>(g)) {
        bool any = false;
        // Here the redraw is deferred for every curve, the last included, and released before
        // SetTimeIndex is called.
        trend->DeferRedraw = true;
        for (int i = 0; i < count; ++i) {
            bool sampled = false;
            trend->SetCurValue(i, ValueOf(matched.Get(i), minimum, &sampled));
            any = any || sampled;
        }
        trend->DeferRedraw = false;
        // Time moves on only if at least one channel had a sample, so the trend stands still
        // without data. The rate is turned from milliseconds into seconds: 500 adds 0.5.
        if (any)
            trend->SetTimeIndex(trend->GetTimeIndex() + refreshRate * 0.001);
    }
}
