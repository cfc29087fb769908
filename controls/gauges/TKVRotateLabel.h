#pragma once

#include <string>

#include <QWidget>

#include "platform/vcl/Color.h"
#include "platform/vcl/Font.h"

// A label whose caption is drawn turned by Orientation (tenths of a degree,
// counter-clockwise; 900 runs upwards) and centred in the control. The font
// is the label's canvas font: a later font change keeps the turn only when
// Orientation is positive. User-interface thread only.
class TKVRotateLabel : public QWidget {
public:
    explicit TKVRotateLabel(QWidget *owner = nullptr);

    int GetOrientation() const { return Orientation; }
    void SetOrientation(int tenthsOfDegree);
    const TFont &GetFont() const { return m_font; }
    void SetFont(const TFont &font);
    // Caption in code page 1252.
    const std::string &GetCaption() const { return Caption; }
    void SetCaption(const std::string &caption);
    bool GetTransparent() const { return Transparent; }
    void SetTransparent(bool value);
    TColor GetColor() const { return Color; }
    void SetColor(TColor value);

    void Loaded() {}
    void FormResize(QObject *sender) {}

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int Orientation = 0;
    std::string Caption;
    bool Transparent = false;
    TColor Color = clBtnFace;
    TFont m_font;
};
