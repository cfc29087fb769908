#pragma once

#include <functional>

#include <QWidget>

#include "platform/canvas/Bitmap.h"

// A button of three pictures (rest, pressed, hot), drawn see-through over the
// parent: the colour of each picture's bottom-left pixel is left out. A click
// is a left release inside the button after a press on it.
class TKVBmpButton : public QWidget {
    Q_OBJECT
public:
    enum State { stUp = 0, stPressed = 1, stHot = 2 };

    explicit TKVBmpButton(QWidget *owner = nullptr);

    bool AutoSize = true;
    void SetGlyphUp(const TBitmap &b);
    void SetGlyphDown(const TBitmap &b);
    void SetGlyphOver(const TBitmap &b);
    const TBitmap &GlyphUp() const { return FUp; }
    const TBitmap &GlyphDown() const { return FDown; }
    const TBitmap &GlyphOver() const { return FOver; }
    State GetState() const { return FState; }
    std::function<void(QObject *)> OnClick;

    // What a paint shows, on a see-through picture the size of the button.
    QImage Rendered() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    void Refresh();
    TBitmap FUp, FDown, FOver;
    State FState = stUp;
    bool FInside = false;
    bool FPressed = false;
};
