/*
 * Declares a button that keeps its colours in a table of look by part and one ready picture per
 * look. The colour setters all go through SetColor, which updates one table cell and the one
 * picture it affects. Showing combines the enabled flag with the mouse state to choose the picture
 * for a paint.
 */
#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "platform/canvas/Bitmap.h"
#include "platform/vcl/Font.h"

// A push button drawn by itself: a top-to-bottom gradient face, a frame, an
// inner bevel, a shadowed caption and a rounded focus frame, in four looks
// (up, pressed, hot, disabled) cached as pictures. A click can close a modal
// form with a result.
class TKVGradButton : public QWidget {
    Q_OBJECT
public:
    // These values index the rows of FColors and the entries of FImages, and RebuildAll loops from
    // Up to Disabled. A new look needs larger arrays, a row of default colours and a place inside
    // that range.
    enum Look { Up, Down, Over, Disabled };
    // Column numbers of FColors, in the order the default colours are written in the constructor.
    enum Part { Face, Grad, Dark, Light, Border, Text };
    // Mouse state alone; the disabled look has no counterpart here because it comes from the
    // widget's enabled flag.
    enum MouseState { msUp = 0, msPressed = 1, msHot = 2 };

    explicit TKVGradButton(QWidget *owner = nullptr);

    void SetColor(Look look, Part part, TColor c);
    TColor Color(Look look, Part part) const { return FColors[look][part]; }
    // The look setters one by one, as a form sets them.
    void SetColorUpFace(TColor c) { SetColor(Up, Face, c); }
    void SetColorUpGrad(TColor c) { SetColor(Up, Grad, c); }
    void SetColorUpDark(TColor c) { SetColor(Up, Dark, c); }
    void SetColorUpLight(TColor c) { SetColor(Up, Light, c); }
    void SetColorUpBorder(TColor c) { SetColor(Up, Border, c); }
    void SetColorUpText(TColor c) { SetColor(Up, Text, c); }
    void SetColorDownFace(TColor c) { SetColor(Down, Face, c); }
    void SetColorDownGrad(TColor c) { SetColor(Down, Grad, c); }
    void SetColorDownDark(TColor c) { SetColor(Down, Dark, c); }
    void SetColorDownLight(TColor c) { SetColor(Down, Light, c); }
    void SetColorDownBorder(TColor c) { SetColor(Down, Border, c); }
    void SetColorDownText(TColor c) { SetColor(Down, Text, c); }
    void SetColorOverFace(TColor c) { SetColor(Over, Face, c); }
    void SetColorOverGrad(TColor c) { SetColor(Over, Grad, c); }
    void SetColorOverDark(TColor c) { SetColor(Over, Dark, c); }
    void SetColorOverLight(TColor c) { SetColor(Over, Light, c); }
    void SetColorOverBorder(TColor c) { SetColor(Over, Border, c); }
    void SetColorOverText(TColor c) { SetColor(Over, Text, c); }
    void SetColorDisabledFace(TColor c) { SetColor(Disabled, Face, c); }
    void SetColorDisabledGrad(TColor c) { SetColor(Disabled, Grad, c); }
    void SetColorDisabledDark(TColor c) { SetColor(Disabled, Dark, c); }
    void SetColorDisabledLight(TColor c) { SetColor(Disabled, Light, c); }
    void SetColorDisabledBorder(TColor c) { SetColor(Disabled, Border, c); }
    void SetColorDisabledText(TColor c) { SetColor(Disabled, Text, c); }
    void SetColorFocusRect(TColor c);
    void SetCaption(const std::string &s);
    const std::string &Caption() const { return FCaption; }
    void SetFont(const TFont &f);
    // Handed to the enclosing TForm on a click as it stands, zero included.
    int ModalResult = 0;
    // Called last in a click, with the button itself as argument; it may be left empty.
    std::function<void(QObject *)> OnClick;

    MouseState State() const { return FState; }
    // The look a paint shows now.
    Look Showing() const;
    // The cached picture as last built, which after a resize can still have the old size.
    const TBitmap &Image(Look look) const { return FImages[look]; }
    void BuildLook(Look look);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void Become(MouseState s);
    void RebuildAll();
    // The bounds are strict, so the outermost row and column at the top and left do not count: at
    // 100 by 25, x runs from 1 to 99 and y from 1 to 24.
    bool Inside(int x, int y) const { return 0 < x && x < width() && 0 < y && y < height(); }

    // Has no initialiser of its own; the constructor fills every cell.
    TColor FColors[4][6];
    TColor FFocusColor = clCaptionText;
    TBitmap FImages[4];
    MouseState FState = msUp;
    // True from a left press until the left release, even while the pointer is outside and FState
    // is msUp.
    bool FHeld = false;
    bool FFocused = false;
    std::string FCaption;
    TFont FFont;
};
