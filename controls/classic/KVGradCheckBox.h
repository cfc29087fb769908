#pragma once

#include "controls/classic/KVGradCustomControl.h"

// A check box or radio button with its caption over the gradient background.
// A click toggles it; a grayed box becomes checked.
class TKVGradCheckBox : public TKVGradCustomControl {
    Q_OBJECT
public:
    enum CheckBoxLayout { cbRight, cbLeft };
    enum CheckBoxState { cbUnchecked, cbChecked, cbGrayed };
    enum CheckBoxStyle { cbRadio, cbCheck };

    explicit TKVGradCheckBox(QWidget *owner = nullptr);

    bool GetChecked() const { return Checked; }
    void SetChecked(bool b);
    CheckBoxState GetState() const { return State; }
    void SetState(CheckBoxState s);
    void SetLayout(CheckBoxLayout l);
    void SetStyle(CheckBoxStyle s);
    void BuildBmp(TBitmap &b) override;
    void Render(TCanvas &c);
    const TBitmap &Background() const { return FBackground; }
    // The box's rectangle for the current layout.
    TRect Box() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    TBitmap FBackground;
    bool Checked = false;
    bool FPressed = false;
    CheckBoxLayout Layout = cbLeft;
    CheckBoxState State = cbUnchecked;
    CheckBoxStyle Style = cbCheck;
};
