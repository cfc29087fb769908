/*
 * Keeps a check mark and a three-valued state in step, and draws them as a box or a circle beside
 * the caption. SetChecked and SetState call each other, and the equality test at the top of each
 * ends the exchange. Painting goes through PaintThroughImage to Render, which lays down the
 * background, then the caption, then the box.
 */
#include "controls/classic/KVGradCheckBox.h"

#include <QMouseEvent>

#include "controls/gauges/DrawingUtils.h"

TKVGradCheckBox::TKVGradCheckBox(QWidget *owner) : TKVGradCustomControl(owner) { resize(120, 25); }

void TKVGradCheckBox::SetChecked(bool b)
{
    if (b == Checked)
        return;
    Checked = b;
    // SetState calls back with the same value, which returns at once because Checked is already
    // stored.
    SetState(b ? cbChecked : cbUnchecked);
    update();
}

void TKVGradCheckBox::SetState(CheckBoxState s)
{
    if (s == State)
        return;
    State = s;
    // Graying leaves Checked as it was, so a grayed box can still carry its mark, drawn in gray.
    if (s == cbUnchecked)
        SetChecked(false);
    else if (s == cbChecked)
        SetChecked(true);
    update();
}

void TKVGradCheckBox::SetLayout(CheckBoxLayout l)
{
    if (l != Layout)
        Layout = l, update();
}

void TKVGradCheckBox::SetStyle(CheckBoxStyle s)
{
    if (s != Style)
        Style = s, update();
}

void TKVGradCheckBox::BuildBmp(TBitmap &b)
{
    if (!FTransparent)
        TKVGradCustomControl::BuildBmp(b);
}

TRect TKVGradCheckBox::Box() const
{
    const int W = width(), H = height();
    // The box is a square set by the height: at 120 by 25 it spans x 5 to 20 on the left, or 100
    // to 115 on the right.
    return Layout == cbLeft ? Rect(5, 5, H - 5, H - 5) : Rect(W - H + 5, 5, W - 5, H - 5);
}

void TKVGradCheckBox::Render(TCanvas &c)
{
    const int W = width(), H = height();
    if (!FTransparent) {
        BuildBmp(FBackground);
        c.Draw(0, 0, FBackground.Image());
    }
    c.Brush.Style = bsClear;
    c.Font = FFont;
    if (Layout == cbLeft)
        c.TextOut(H + 5, 5, FCaption);
    else
        c.TextOut(W - (c.TextWidth(FCaption) + H + 5), c.TextHeight(FCaption) / 2, FCaption);
    const TColor ink = State == cbGrayed ? RGBColor(128, 128, 128) : clBlack;
    c.Brush.Style = bsSolid;
    c.Brush.Color = clWhite;
    c.Pen.Style = psSolid;
    c.Pen.Color = ink;
    TRect b = Box();
    if (Style == cbCheck) {
        c.Rectangle(b);
        if (Checked) {
            c.Pen.Width = 2;
            if (Layout == cbLeft) {
                c.MoveTo(7, 7), c.LineTo(H - 8, H - 8);
                c.MoveTo(7, H - 8), c.LineTo(H - 8, 7);
            } else {
                c.MoveTo(W - H + 8, 7), c.LineTo(W - 8, H - 8);
                c.MoveTo(W - 8, 7), c.LineTo(W - H + 8, H - 8);
            }
            c.Pen.Width = 1;
        }
    } else {
        c.Ellipse(b.Left, b.Top, b.Right, b.Bottom);
        if (Checked) {
            b = InflateRectBy(b, -2);
            c.Brush.Color = ink;
            c.Ellipse(b.Left, b.Top, b.Right, b.Bottom);
        }
    }
    c.Pen.Color = clBlack;
}

void TKVGradCheckBox::paintEvent(QPaintEvent *)
{
    PaintThroughImage(this, [this](TCanvas &c) { Render(c); });
}

void TKVGradCheckBox::mousePressEvent(QMouseEvent *e)
{
    // A press of another button clears the flag, so the release that follows is no click.
    FPressed = e->button() == Qt::LeftButton;
}

void TKVGradCheckBox::mouseReleaseEvent(QMouseEvent *e)
{
    const bool click = FPressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    FPressed = false;
    if (!click || !isEnabled())
        return;
    SetChecked(State == cbGrayed ? true : !Checked);
    // A grayed box whose Checked was already true makes SetChecked return early, so the state
    // still has to be moved here.
    if (State == cbGrayed)
        SetState(cbChecked);
    if (OnClick)
        OnClick(this);
}
