#pragma once

#include <cstdint>

#include <QPointer>
#include <QRect>
#include <QString>
#include <QMdiSubWindow>
#include <QWidget>

class QEventLoop;
class QMdiArea;

class TDockTabSet;
class TPanel;

// System commands of a window's system menu and caption buttons.
constexpr unsigned SC_MINIMIZE = 0xF020;
constexpr unsigned SC_MAXIMIZE = 0xF030;
constexpr unsigned SC_CLOSE = 0xF060;
constexpr unsigned SC_RESTORE = 0xF120;
// The window messages that carry a form's moves and system commands.
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

enum class TFormStyle { fsNormal, fsMDIChild, fsStayOnTop };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
// The states of a dock drag over one dock site.
enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };

// A form of the class library: a top-level window with an owner that can
// also live as a document child of the program's multiple-document area, be
// docked into a dock site (a TPanel) or folded into a dock tab set, or float
// in a small tool frame of its own. Wherever it lives, the object is the same:
// showing, hiding and the bounds act on the frame that holds it (its host).
// User-interface thread only.
class TForm : public QWidget {
    Q_OBJECT

public:
    explicit TForm(QWidget *owner = nullptr);
    ~TForm() override;

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString &caption);

    TFormStyle FormStyle() const { return m_style; }
    // fsMDIChild makes the form a document child of the program's area (when
    // one is set) at once, as the class library does at creation.
    void SetFormStyle(TFormStyle style);
    // The dialog border: a caption with its system menu and close box, no
    // minimise or maximise buttons (a dialog has nothing to maximise and
    // must not be lost behind its owner as an icon).
    void SetDialogBorder();
    bool IsMDIChild() const { return m_mdiHost != nullptr; }
    QMdiSubWindow *MDIHost() const { return m_mdiHost; }

    // Dockable forms float in their own tool frame rather than a plain window,
    // so that they can be dragged by its grip into a dock site.
    bool Dockable() const { return m_dockable; }
    void SetDockable(bool dockable);

    // The dock site holding the form (a TPanel or a TDockTabSet), or null.
    QWidget *HostDockSite() const { return m_dockSite; }
    TPanel *HostPanel() const;
    TDockTabSet *HostTabSet() const;
    bool Floating() const;

    // The size the form takes when it floats; until set, its current size.
    int UndockWidth() const { return m_undockWidth >= 0 ? m_undockWidth : width(); }
    int UndockHeight() const { return m_undockHeight >= 0 ? m_undockHeight : height(); }
    void SetUndockWidth(int width) { m_undockWidth = width; }
    void SetUndockHeight(int height) { m_undockHeight = height; }

    // Docks the form into a dock site at the given position among its clients
    // (-1: last), first asking the current site to let it go (its OnUnDock),
    // then telling the new one (its OnDockDrop). False when the current site
    // refused.
    bool ManualDock(TPanel *site, int index = -1);
    bool ManualDock(TDockTabSet *tabSet);
    // Takes the form out of its dock site into its own tool frame at the given
    // screen rectangle.
    bool ManualFloat(const QRect &screenRect);

    // Whether the form is shown where it lives (not whether its window is on
    // screen now: a form docked in a hidden panel is still visible).
    bool Visible() const;
    void BringToFront();

    TWindowState WindowState() const;
    void SetWindowState(TWindowState state);

    // The bounds of the frame that holds the form, in its parent's coordinates
    // (the document area for a document child, the screen for a window).
    QRect BoundsRect() const;
    void SetBounds(int left, int top, int width, int height);

    // Shows the form modally and answers its modal result (mrCancel when it
    // was closed by its close box).
    int ShowModal();
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result);

    // A command of the form's system menu or caption buttons, as the window
    // would receive it: goes to WMSysCommand.
    void SysCommand(unsigned command) { WMSysCommand(command); }
    // The form's own question before it goes (FormCloseQuery), as a main
    // window asks it of a document child before the program ends: true when
    // the form may go.
    bool CloseQuery()
    {
        bool canClose = true;
        FormCloseQuery(canClose);
        return canClose;
    }

    // Takes the form out of whatever holds it (document area, dock site, tool
    // frame); it is then a hidden window of its owner. Done for every form a
    // main window holds before that window goes.
    void LeaveHost() { Detach(); }

    // The frame holding the form: its document-child frame, dock zone or tool
    // frame, or the form itself.
    QWidget *HostWidget() const;

    // The multiple-document area of the program's main window; document
    // children go there. Set by the main window.
    static void SetMDIArea(QMdiArea *area);
    static QMdiArea *MDIArea();

    void setVisible(bool visible) override;

protected:
    // The form's events, in the class library's names.
    virtual void FormShow() {}
    virtual void FormClose() {}
    virtual void FormActivate() {}
    virtual void FormCloseQuery(bool &canClose) {}
    virtual void FormResize() {}
    // WM_MOVE: the form's frame moved.
    virtual void WMMove() {}
    // WM_SYSCOMMAND: the usual handling is DefaultSysCommand.
    virtual void WMSysCommand(unsigned command) { DefaultSysCommand(command); }
    void DefaultSysCommand(unsigned command);

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Escape in a window of its own presses its Cancel or Close button.
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TPanel;
    friend class TDockTabSet;
    friend class TDockDrag;
    friend class TFloatFrame;

    // Takes the form out of whatever holds it; it is then a hidden window.
    void Detach();
    void AttachHost(QWidget *host);
    void BecomeMDIChild();
    void FloatAt(const QRect &screenRect);
    bool AskUndock(QWidget *newTarget);
    void FixUndockSize();
    // The first show of a form that was given no place: a window of its own
    // is centred on its owner's window (a floating tool window goes beside
    // it), a document child is kept inside the document area.
    void PlaceFirstShow(QWidget *host);
    void KeepInsideArea();

    TFormStyle m_style = TFormStyle::fsNormal;
    bool m_dockable = false;
    QPointer<QMdiSubWindow> m_mdiHost;
    QPointer<QWidget> m_dockSite;  // TPanel or TDockTabSet
    QPointer<QWidget> m_host;      // the zone or the tool frame
    QPointer<QWidget> m_owner;
    int m_undockWidth = -1;
    int m_undockHeight = -1;
    int m_modalResult = mrNone;
    QEventLoop *m_modalLoop = nullptr;
    bool m_settingVisible = false;
    bool m_placed = false; // given a place (SetBounds, a float rectangle) or placed at its first show
};
