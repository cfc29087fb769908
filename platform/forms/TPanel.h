#pragma once

#include <functional>
#include <vector>

#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include "platform/forms/TForm.h"

class QSplitter;

// How a panel sits in its parent: the edge it clings to (its width or height
// is its own, the other dimension the layout's) or the whole rest (alClient).
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// A panel of the class library, and optionally a dock site. A panel aligned
// to a side keeps the width (left, right) or height (top, bottom) set on it,
// down to 1 pixel; a dock site holds its docked forms one after the other
// (stacked downwards in a side panel, side by side in a top or bottom one)
// with splitters between them. `Tag` is free for the owner (the main window
// uses it to say which dimension grows when a docked form is shown).
class TPanel : public QFrame {
    Q_OBJECT

public:
    using DockOverEvent = std::function<void(TPanel *sender, TForm *source, QPoint pos, TDragState state, bool &accept)>;
    using DockDropEvent = std::function<void(TPanel *sender, TForm *source, QPoint pos)>;
    using UnDockEvent = std::function<void(TPanel *sender, TForm *client, QWidget *newTarget, bool &allow)>;
    using GetSiteInfoEvent = std::function<void(TPanel *sender, TForm *client, QRect &influence, QPoint pos, bool &canDock)>;
    using NotifyEvent = std::function<void(TPanel *sender)>;

    TPanel(QWidget *parent, TAlign align, const QString &name);
    ~TPanel() override;

    TAlign Align() const { return m_align; }
    int Tag = 0;

    // The extent along the panel's own dimension is what these set; the other
    // dimension (and both, for alClient) follows the layout.
    int Width() const { return width(); }
    int Height() const { return height(); }
    void SetWidth(int width);
    void SetHeight(int height);

    bool DockSite() const { return m_dockSite; }
    void SetDockSite(bool dockSite);

    int DockClientCount() const { return static_cast<int>(m_clients.size()); }
    TForm *DockClients(int index) const;
    int IndexOfClient(const TForm *form) const;
    int VisibleDockClientCount() const;
    // The splitter sizes of the clients' zones, in client order.
    std::vector<int> ClientSizes() const;
    void SetClientSizes(const std::vector<int> &sizes);

    DockOverEvent OnDockOver;
    DockDropEvent OnDockDrop;
    UnDockEvent OnUnDock;
    GetSiteInfoEvent OnGetSiteInfo;
    NotifyEvent OnResize;

    // Every live dock site, in creation order.
    static std::vector<TPanel *> DockSites();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class TForm;
    friend class TDockDrag;

    // The form moves into a new zone at `index` (-1: last).
    void InsertClient(TForm *form, int index);
    void RemoveClient(TForm *form);
    // The client position a drop at a point inside the panel takes.
    int DropIndex(QPoint pos) const;

    TAlign m_align;
    bool m_dockSite = false;
    QSplitter *m_splitter = nullptr;
    std::vector<QPointer<TForm>> m_clients;
};

// The drag of a docked or floating form by its grip: it finds the dock site
// under the pointer (a site's influence reaches 10 pixels beyond it, so a
// collapsed 1-pixel panel can be hit), tells the sites when the drag enters,
// moves over and leaves them, and on release docks the form into the site
// that accepted it, or floats it where it was dropped.
class TDockDrag {
public:
    static void Begin(TForm *form, QPoint grabOffset);
    static void Move(QPoint globalPos);
    static void End(QPoint globalPos, bool drop = true);
    static bool Active();
    static TPanel *Target();
    // The site a drag of `form` at `globalPos` would reach, or null.
    static TPanel *FindSite(TForm *form, QPoint globalPos);
};

// A splitter bar beside a side, top or bottom panel: dragging it changes the
// panel's width or height.
class TSplitter : public QWidget {
    Q_OBJECT

public:
    TSplitter(QWidget *parent, TPanel *panel, const QString &name);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<TPanel> m_panel;
    QPoint m_pressPos;
    int m_pressExtent = 0;
    bool m_dragging = false;
};
