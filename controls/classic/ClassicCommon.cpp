/*
 * Holds the averaging, the dashed readout, the child placement and the font scaling of the classic
 * gauges. In ScaledFonts a font's own change arrives in FontChanged through the handlers of
 * BindFonts, is stored as a fraction of FontScaleSize and ends in FontsChanged.
 */
#include "controls/classic/ClassicCommon.h"

#include <QWidget>

namespace classic {

double PushAverage(double (&history)[kAveragingMax], double v, int count)
{
    // Runs from the oldest entry to the front, so no entry is overwritten before it has moved on.
    for (int i = kAveragingMax - 1; i > 0; --i)
        history[i] = history[i - 1];
    history[0] = v;
    // A count out of range leaves the newest value unaveraged.
    if (count < 1 || count > kAveragingMax)
        count = 1;
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += history[i];
    return sum / count;
}

void DrawNoValue(const DigitalDisp &readout, TCanvas &canvas)
{
    const int w = readout.GetPixelWidth();
    const int h = readout.GetPixelHeight();
    if (w <= 0 || h <= 0 || !readout.IsBuilt())
        return;
    const int left = readout.GetCenterX() - w / 2;
    const int top = readout.GetCenterY() - h / 2;
    canvas.Brush.Color = readout.GetColorBkgnd();
    canvas.Brush.Style = bsSolid;
    canvas.Pen.Color = readout.GetColorBorder();
    canvas.Pen.Width = std::max(1, readout.GetDigit().GetThickness());
    canvas.Pen.Style = psSolid;
    canvas.Rectangle(left, top, left + w, top + h);
    const SingleDigit &digit = readout.GetDigit();
    const int margin = digit.GetMargin();
    const int step = std::max(1, digit.GetDigitWidth());
    // Places are laid from the right while a whole one fits: with left 0, w 100, margin 5 and step
    // 30 the dashes start at 65, 35 and 5. The step of at least 1 makes the loop end.
    for (int x = left + w - margin - step; x >= left + margin; x -= step)
        digit.DrawMinus(canvas, x, top + margin);
}

void KeepChildrenInside(QWidget &parent, const TRect &r)
{
    for (QObject *o : parent.children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || w->isWindow())
            continue;
        QRect g = w->geometry();
        if (g.top() < r.Top)
            g.moveTop(r.Top);
        if (g.height() > r.Height())
            g.setHeight(std::max(0, r.Height()));
        w->setGeometry(g);
    }
}

void ScaledFonts::BindFonts(bool bind)
{
    LabelValueFont.OnChange = bind ? TNotifyEvent([this](QObject *) { FontChanged(&LabelValueFont); }) : nullptr;
    TitleFont.OnChange = bind ? TNotifyEvent([this](QObject *) { FontChanged(&TitleFont); }) : nullptr;
}

void ScaledFonts::FontChanged(const TFont *sender)
{
    if (sender == &LabelValueFont)
        FLabelFontFrac = LabelValueFont.GetHeight() / FontScaleSize();
    if (sender == &TitleFont)
        FTitleFontFrac = TitleFont.GetHeight() / FontScaleSize();
    FontsChanged();
}

void ScaledFonts::AssignFont(TFont &font, const TFont &f)
{
    // With the handlers off the assignment stays silent; the one FontChanged call below then does
    // the update.
    BindFonts(false);
    font = f;
    BindFonts(true);
    FontChanged(&font);
}

} // namespace classic
