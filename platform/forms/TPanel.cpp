/*
 * Keeps forms docked in panels, drags them between panels and resizes the panels with a bar. A
 * panel holds its docked forms twice: in a client list, which sets their order, and as zones in a
 * splitter. The two are matched through each form's host widget, not by index, because the
 * splitter may hold extra zones. Panels that become dock sites enter one shared list, which the
 * drag searches at each move. A drag runs Begin, Move, End over a single shared state, so one drag
 * exists at a time; its drop docks the form, moves its frame or floats it.
 */
#include "platform/forms/TPanel.h"

#include <algorithm>
#include <climits>

#include <QMouseEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include "platform/forms/DockHosts.h"

namespace {

// Entries are in the order the panels were made dock sites, which also decides ties in FindSite. A
// panel switched off and on again goes to the end.
std::vector<QPointer<TPanel>> &Sites()
{
    static std::vector<QPointer<TPanel>> sites;
    return sites;
}

// How far beyond its edges a dock site catches a drag.
constexpr int kInfluence = 10;

// Both pointers are guarded because the form or the site may be destroyed between two mouse moves.
// `accept` is the target's latest answer, and `offset` is the distance from the frame's corner to
// the pointer.
struct DragState {
    QPointer<TForm> form;
    QPointer<TPanel> target;
    QPoint offset;
    bool accept = false;
    bool active = false;
};

DragState &Drag()
{
    static DragState state;
    return state;
}

// A docked form dragged by its caption comes loose from its own panel: that
// panel catches the drag only over another of its clients (to change the
// order). Otherwise a window filling a wide panel, as the top and bottom ones
// are, would dock straight back wherever in it the caption was dropped.
bool OverAnotherClient(const TPanel *site, const TForm *form, QPoint globalPos)
{
    for (int i = 0; i < site->DockClientCount(); ++i) {
        const TForm *other = site->DockClients(i);
        if (!other || other == form || !other->Visible() || !other->HostWidget())
            continue;
        const QWidget *zone = other->HostWidget();
        if (QRect(zone->mapToGlobal(QPoint(0, 0)), zone->size()).contains(globalPos))
            return true;
    }
    return false;
}

} // namespace

TPanel::TPanel(QWidget *parent, TAlign align, const QString &name) : QFrame(parent), m_align(align)
{
    setObjectName(name);
    setMinimumSize(0, 0);
}

TPanel::~TPanel()
{
    auto &sites = Sites();
    // While this destructor body runs, guarded pointers to the panel are not cleared yet, so it
    // must be matched by address as well as by the null test.
    sites.erase(std::remove_if(sites.begin(), sites.end(), [this](const QPointer<TPanel> &p) { return !p || p == this; }),
                sites.end());
}

// Acts only on left, right and unaligned panels; for the others the call changes nothing. A
// negative width counts as 0.
void TPanel::SetWidth(int width)
{
    width = std::max(width, 0);
    switch (m_align) {
    case TAlign::alLeft:
    case TAlign::alRight:
        setFixedWidth(width);
        break;
    case TAlign::alNone:
        resize(width, height());
        break;
    default:
        break; // the layout decides
    }
}

void TPanel::SetHeight(int height)
{
    height = std::max(height, 0);
    switch (m_align) {
    case TAlign::alTop:
    case TAlign::alBottom:
        setFixedHeight(height);
        break;
    case TAlign::alNone:
        resize(width(), height);
        break;
    default:
        break;
    }
}

// The splitter is built at the first switch-on and kept from then on. Switching off only takes the
// panel off the list that drags search; docked clients stay where they are.
void TPanel::SetDockSite(bool dockSite)
{
    if (dockSite == m_dockSite)
        return;
    m_dockSite = dockSite;
    auto &sites = Sites();
    if (dockSite) {
        if (!m_splitter) {
            auto *layout = new QVBoxLayout(this);
            layout->setContentsMargins(0, 0, 0, 0);
            // Without this the layout would impose its contents' minimum size on the panel, which
            // could then not collapse to a pixel or so.
            layout->setSizeConstraint(QLayout::SetNoConstraint);
            // Top and bottom panels set their zones side by side, the others stack them.
            const bool across = m_align == TAlign::alTop || m_align == TAlign::alBottom;
            m_splitter = new QSplitter(across ? Qt::Horizontal : Qt::Vertical, this);
            m_splitter->setObjectName(objectName() + QStringLiteral("Zones"));
            m_splitter->setChildrenCollapsible(false);
            m_splitter->setHandleWidth(3);
            m_splitter->setMinimumSize(0, 0);
            layout->addWidget(m_splitter);
        }
        sites.push_back(this);
    } else {
        sites.erase(std::remove(sites.begin(), sites.end(), QPointer<TPanel>(this)), sites.end());
    }
}

// Null means either an index out of range or a client whose form has been destroyed, so callers
// must test the result even for a valid index.
TForm *TPanel::DockClients(int index) const
{
    return index >= 0 && index < DockClientCount() ? m_clients[static_cast<size_t>(index)].data() : nullptr;
}

int TPanel::IndexOfClient(const TForm *form) const
{
    for (size_t i = 0; i < m_clients.size(); ++i)
        if (m_clients[i] == form)
            return static_cast<int>(i);
    return -1;
}

int TPanel::VisibleDockClientCount() const
{
    return static_cast<int>(std::count_if(m_clients.begin(), m_clients.end(),
                                          [](const QPointer<TForm> &f) { return f && f->Visible(); }));
}

// The result stays parallel to the client list: a client without a zone in the splitter gives 0.
// With splitter sizes 0, 200, 100, where the first zone belongs to a form that has left, two
// clients give 200, 100.
std::vector<int> TPanel::ClientSizes() const
{
    std::vector<int> sizes;
    if (!m_splitter)
        return sizes;
    const QList<int> all = m_splitter->sizes();
    for (const QPointer<TForm> &form : m_clients) {
        const int at = form && form->HostWidget() ? m_splitter->indexOf(form->HostWidget()) : -1;
        sizes.push_back(at >= 0 && at < all.size() ? all[at] : 0);
    }
    return sizes;
}

void TPanel::SetClientSizes(const std::vector<int> &sizes)
{
    if (!m_splitter)
        return;
    // Starting from the current sizes lets zones that match no client, or have no entry in
    // `sizes`, keep theirs. QSplitter then scales the whole list to the space it has.
    QList<int> all = m_splitter->sizes();
    for (size_t i = 0; i < m_clients.size() && i < sizes.size(); ++i) {
        const TForm *form = m_clients[i];
        const int at = form ? m_splitter->indexOf(form->HostWidget()) : -1;
        if (at >= 0 && at < all.size())
            all[at] = sizes[i];
    }
    m_splitter->setSizes(all);
}

std::vector<TPanel *> TPanel::DockSites()
{
    std::vector<TPanel *> sites;
    for (const QPointer<TPanel> &p : Sites())
        if (p)
            sites.push_back(p);
    return sites;
}

void TPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (OnResize)
        OnResize(this);
}

void TPanel::InsertClient(TForm *form, int index)
{
    if (!m_splitter)
        SetDockSite(true);
    // The splitter's widgets include zones of forms that just left and wait
    // to be deleted; place the new zone before the client it goes before.
    int at = -1;
    if (index >= 0 && index < DockClientCount() && m_clients[static_cast<size_t>(index)])
        at = m_splitter->indexOf(m_clients[static_cast<size_t>(index)]->HostWidget());
    // Created without a parent; the splitter takes ownership when the zone is added.
    auto *zone = new TDockZone(nullptr, form, false);
    if (at >= 0)
        m_splitter->insertWidget(at, zone);
    else
        m_splitter->addWidget(zone);
    // An index equal to the count is still a valid insertion point: with two clients, 2 inserts at
    // the end, while -1 or 5 appends.
    if (index < 0 || index > DockClientCount())
        m_clients.emplace_back(form);
    else
        m_clients.insert(m_clients.begin() + index, QPointer<TForm>(form));
    form->m_dockSite = this;
    form->AttachHost(zone);
}

// Drops only the list entry, along with those of destroyed forms, so later indices may shift by
// more than one. The zone in the splitter is not touched here.
void TPanel::RemoveClient(TForm *form)
{
    m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                   [form](const QPointer<TForm> &f) { return !f || f == form; }),
                    m_clients.end());
}

// A drop goes before the first visible client whose middle lies beyond the point. In a side panel
// with zones at 0 to 99 and 103 to 202, the middles are 49 and 152: a drop at 120 gives 1, one at
// 160 gives -1, the end.
int TPanel::DropIndex(QPoint pos) const
{
    const bool across = m_align == TAlign::alTop || m_align == TAlign::alBottom;
    for (int i = 0; i < DockClientCount(); ++i) {
        const TForm *form = m_clients[static_cast<size_t>(i)];
        if (!form || !form->Visible())
            continue;
        const QRect r = form->HostWidget()->geometry();
        // Zone geometry is relative to the splitter, while `pos` is relative to the panel.
        const QPoint mid = m_splitter->mapTo(this, r.center());
        if ((across && pos.x() < mid.x()) || (!across && pos.y() < mid.y()))
            return i;
    }
    return -1;
}

// Replaces whatever state an earlier drag left, without telling its target. A null form leaves the
// drag inactive, so Move and End then do nothing.
void TDockDrag::Begin(TForm *form, QPoint grabOffset)
{
    DragState &s = Drag();
    s = DragState{};
    s.form = form;
    s.offset = grabOffset;
    s.active = form != nullptr;
}

bool TDockDrag::Active()
{
    return Drag().active;
}

TPanel *TDockDrag::Target()
{
    return Drag().target;
}

TPanel *TDockDrag::FindSite(TForm *form, QPoint globalPos)
{
    TPanel *best = nullptr;
    int bestDistance = INT_MAX;
    for (TPanel *site : TPanel::DockSites()) {
        if (!site->isVisible())
            continue;
        const QRect rect(site->mapToGlobal(QPoint(0, 0)), site->size());
        QRect influence = rect.adjusted(-kInfluence, -kInfluence, kInfluence, kInfluence);
        bool canDock = true;
        // The site's handler may reshape the influence rectangle or refuse the form, so it has to
        // run before the hit test.
        if (site->OnGetSiteInfo)
            site->OnGetSiteInfo(site, form, influence, site->mapFromGlobal(globalPos), canDock);
        if (!canDock || !influence.contains(globalPos))
            continue;
        if (site == form->HostPanel() && !OverAnotherClient(site, form, globalPos))
            continue;
        // Distance is taken from the panel itself, not from its influence. For a panel spanning x
        // 100 to 299 and a pointer at x 92 within its height, dx is 8 and dy 0. Inside the panel
        // both are 0, so a site under the pointer beats a neighbour whose margin overlaps it.
        const int dx = std::max({rect.left() - globalPos.x(), 0, globalPos.x() - rect.right()});
        const int dy = std::max({rect.top() - globalPos.y(), 0, globalPos.y() - rect.bottom()});
        if (dx + dy < bestDistance) {
            bestDistance = dx + dy;
            best = site;
        }
    }
    return best;
}

void TDockDrag::Move(QPoint globalPos)
{
    DragState &s = Drag();
    if (!s.active || !s.form)
        return;
    TPanel *site = FindSite(s.form, globalPos);
    if (site != s.target) {
        // A target destroyed during the drag reads as null here and gets no leave call.
        if (TPanel *old = s.target) {
            // A copy, since the answer to a leave is not used.
            bool accept = s.accept;
            if (old->OnDockOver)
                old->OnDockOver(old, s.form, old->mapFromGlobal(globalPos), TDragState::dsDragLeave, accept);
        }
        s.target = site;
        s.accept = false;
        if (site) {
            // Acceptance is the default: a site without a handler takes the form, and a handler
            // has to clear the flag to refuse it.
            bool accept = true;
            if (site->OnDockOver)
                site->OnDockOver(site, s.form, site->mapFromGlobal(globalPos), TDragState::dsDragEnter, accept);
            s.accept = accept;
        }
    } else if (site) {
        bool accept = true;
        if (site->OnDockOver)
            site->OnDockOver(site, s.form, site->mapFromGlobal(globalPos), TDragState::dsDragMove, accept);
        s.accept = accept;
    }
}

void TDockDrag::End(QPoint globalPos, bool drop)
{
    DragState &s = Drag();
    if (!s.active)
        return;
    // Brings target and acceptance up to the release point, which may differ from the last mouse
    // move.
    if (drop)
        Move(globalPos);
    // Copied out because the shared state is cleared before the form is docked or floated;
    // handlers run by that step then find no active drag.
    const QPointer<TForm> form = s.form;
    const QPointer<TPanel> target = s.target;
    const bool accept = s.accept;
    const QPoint offset = s.offset;
    // A drop is not a leave: the site keeps the size it opened to.
    const bool docking = drop && target && accept;
    if (target && !docking && target->OnDockOver) {
        bool ignored = accept;
        target->OnDockOver(target, form, target->mapFromGlobal(globalPos), TDragState::dsDragLeave, ignored);
    }
    s = DragState{};
    if (!drop || !form)
        return;
    if (target && accept) {
        form->ManualDock(target, target->DropIndex(target->mapFromGlobal(globalPos)));
    } else if (form->Floating() && form->HostWidget() != form.data()) {
        // Already in a frame of its own, so only the frame moves. Released at (500, 300) with an
        // offset of (20, 10), its corner lands at (480, 290).
        form->HostWidget()->move(globalPos - offset);
    } else {
        // Also reached when a docked form is dropped on a site that refused it.
        form->ManualFloat(QRect(globalPos - offset, QSize(form->UndockWidth(), form->UndockHeight())));
    }
}

TSplitter::TSplitter(QWidget *parent, TPanel *panel, const QString &name) : QWidget(parent), m_panel(panel)
{
    setObjectName(name);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0x61, 0x61, 0x61));
    setPalette(palette);
    // A bar without a panel comes out vertical, and its mouse handlers ignore it.
    const bool across = panel && (panel->Align() == TAlign::alTop || panel->Align() == TAlign::alBottom);
    if (across) {
        setFixedHeight(3);
        setCursor(Qt::SplitVCursor);
    } else {
        setFixedWidth(3);
        setCursor(Qt::SplitHCursor);
    }
}

void TSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_panel)
        return;
    // Screen coordinates are needed because the bar itself moves as the panel resizes, which would
    // shift local ones under a still pointer.
    m_pressPos = event->globalPosition().toPoint();
    const bool across = m_panel->Align() == TAlign::alTop || m_panel->Align() == TAlign::alBottom;
    m_pressExtent = across ? m_panel->Height() : m_panel->Width();
    m_dragging = true;
}

void TSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !m_panel)
        return;
    // Each move is measured from the press, not from the previous move, so going past the limit
    // and back does not accumulate error.
    const QPoint delta = event->globalPosition().toPoint() - m_pressPos;
    switch (m_panel->Align()) {
    case TAlign::alLeft:
        m_panel->SetWidth(std::max(1, m_pressExtent + delta.x()));
        break;
    case TAlign::alRight:
        // A right or bottom panel grows against the axis: from 200, a move of 30 to the left gives
        // 200 - (-30) = 230. The floor of 1 keeps the panel from vanishing.
        m_panel->SetWidth(std::max(1, m_pressExtent - delta.x()));
        break;
    case TAlign::alTop:
        m_panel->SetHeight(std::max(1, m_pressExtent + delta.y()));
        break;
    case TAlign::alBottom:
        m_panel->SetHeight(std::max(1, m_pressExtent - delta.y()));
        break;
    default:
        break;
    }
}

// The release of any button ends the drag, not only the left one.
void TSplitter::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
}
