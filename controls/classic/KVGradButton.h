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
    enum Look { Up, Down, Over, Disabled };
    enum Part { Face, Grad, Dark, Light, Border, Text };
    enum MouseState { msUp = 0, msPressed = 1, msHot = 2 };

    explicit TKVGradButton(QWidget *owner = nullptr);

    void SetColor(Look look, Part part, TColor c);
    TColor Color(Look look, Part part) const { return FColors[look][part]; }
    void SetColorFocusRect(TColor c);
    void SetCaption(const std::string &s);
    const std::string &Caption() const { return FCaption; }
    void SetFont(const TFont &f);
    int ModalResult = 0;
    std::function<void(QObject *)> OnClick;

    MouseState State() const { return FState; }
    // The look a paint shows now.
    Look Showing() const;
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
    bool Inside(int x, int y) const { return 0 < x && x < width() && 0 < y && y < height(); }

    TColor FColors[4][6];
    TColor FFocusColor = clCaptionText;
    TBitmap FImages[4];
    MouseState FState = msUp;
    bool FHeld = false;
    bool FFocused = false;
    std::string FCaption;
    TFont FFont;
};
