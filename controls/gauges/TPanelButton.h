#pragma once

#include <functional>
#include <string>

#include <QPoint>
#include <QWidget>

#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Bevel.h"
#include "platform/vcl/Color.h"
#include "platform/vcl/Events.h"
#include "platform/vcl/Font.h"

class QMenu;
class QMouseEvent;

enum TPanelButtonStyle { pbsButton = 0, pbsCheck = 1, pbsDropDown = 2, pbsDrag = 3, pbsCodeControl = 4 };

// A flat owner-drawn button on a panel: no frame at rest, a raised bevel
// while the pointer is over it, lowered while pressed or Down; the caption is
// centred at any angle (Orientation, tenths of a degree counter-clockwise).
// Five styles: push button, toggle (pbsCheck), drop-down menu, drag handle
// that moves the control itself, and a frame the program sets (pbsCodeControl).
// Transparent shows only the caption over what lies behind; a disabled
// button is cross-hatched.
//
// The mouse operations are virtual so that derived boxes can replace them;
// the Qt event handlers only translate to them. OnClick fires on a left
// release inside the button only. OnMouseDown and OnMouseUp (the class
// library's events) fire after the button's own handling of every left press
// and release. User-interface thread only.
class TPanelButton : public QWidget {
public:
    using TStartDragEvent = std::function<void(QObject *sender)>;
    using TEndDragEvent = std::function<void(QObject *sender, QObject *target, int x, int y)>;

    explicit TPanelButton(QWidget *owner = nullptr);
    ~TPanelButton() override;

    bool GetDown() const { return Down; }
    void SetDown(bool value);
    int GetOrientation() const { return Orientation; }
    void SetOrientation(int tenthsOfDegree);
    bool GetTransparent() const { return Transparent; }
    void SetTransparent(bool value);
    const TFont &GetFont() const { return m_font; }
    void SetFont(const TFont &font);
    // Caption in code page 1252.
    const std::string &GetCaption() const { return Caption; }
    void SetCaption(const std::string &caption);
    TColor GetColor() const { return Color; }
    void SetColor(TColor value);
    TBevelCut GetBevelOuter() const { return BevelOuter; }
    void SetBevelOuter(TBevelCut value);
    TBevelCut GetBevelInner() const { return BevelInner; }
    void SetBevelInner(TBevelCut value);
    int GetBevelWidth() const { return BevelWidth; }
    void SetBevelWidth(int value);
    int GetBorderWidth() const { return BorderWidth; }
    void SetBorderWidth(int value);
    bool IsMouseCaptured() const { return MouseCaptured; }
    bool IsPressed() const { return Pressed; }

    TPanelButtonStyle Style = pbsButton;
    QMenu *DropdownMenu = nullptr; // not owned
    QMenu *PopupMenu = nullptr;    // not owned

    TNotifyEvent OnCtrlClick;
    TNotifyEvent OnRightClick;
    TNotifyEvent OnMove;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseExit;
    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TStartDragEvent OnStartDrag;
    TEndDragEvent OnEndDrag;

    // End of loading from a window description.
    virtual void Loaded();
    // The caption's extent at its angle, in the canvas font.
    int CaptionWidth() const;
    int CaptionHeight() const;
    // The same picture on another canvas at the control's bounds within its parent.
    void PaintToCanvas(TCanvas &canvas);
    // Repaints what lies behind a transparent button, then the button.
    void ReDisplay();
    static int GrayScale(TColor color);

    // The mouse operations (client coordinates; keys as TShiftState).
    virtual void WMMouseMove(int x, int y, TShiftState keys);
    virtual void WMLButtonDown(int x, int y, TShiftState keys);
    virtual void WMLButtonUp(int x, int y, TShiftState keys);
    virtual void WMRButtonUp(int x, int y, TShiftState keys);
    virtual void WMMove();

protected:
    // Paints the whole button on a canvas of the client's size.
    virtual void Paint(TCanvas &canvas);
    // Frames, fill and disabled hatch in `r` (shrunk to the inner area); the
    // caption at offset (dx, dy).
    void PaintBody(TCanvas &canvas, TRect &r, bool fillWholeHatch);
    void PaintCaption(TCanvas &canvas, const TRect &clip, int dx, int dy);
    void SetBevelState(TBevelCut value);

    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;

    TBitmap HatchBitmap;
    bool Down = false;
    bool MouseCaptured = false;
    bool Pressed = false;
    bool Transparent = false;
    int Orientation = 0;
    std::string Caption;
    TColor Color = clBtnFace;
    TBevelCut BevelOuter = bvNone;
    TBevelCut BevelInner = bvNone;
    int BevelWidth = 1;
    int BorderWidth = 0;
    TFont m_font;

private:
    bool m_movingSelf = false;    // a drag-handle press is moving the control
    QPoint m_dragGrab;            // where the press grabbed it, client pixels
};

// The shift keys and mouse buttons held during a mouse event.
TShiftState KeysOf(const QMouseEvent *event);
