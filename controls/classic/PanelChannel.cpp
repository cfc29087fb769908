/*
 * Builds a row from child widgets and lays them out by which of them exist. The label is made once
 * and kept, while SetType creates or deletes the LCD and the lamp so that at most one of them is
 * present. The other methods test those pointers rather than ChannelType, so a deleted child must
 * be set to null at once. SetType does no layout of its own; PanelChannelResize does it, on
 * construction, on resizing and when the orientation or the format changes.
 */
#include "controls/classic/PanelChannel.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <regex>

#include <QEvent>
#include <QPainter>

#include "controls/classic/IAeverLiquidIndicator.h"
#include "controls/classic/IAgaloLED.h"
#include "controls/classic/KVGradLabel.h"

TPanelChannel::TPanelChannel(QWidget *owner) : QWidget(owner)
{
    // ChannelType is already 0, but the call is needed to create the LCD and the label. It has to
    // come before the layout, which would otherwise find nothing to place.
    SetType(0);
    PanelChannelResize();
}

// event() tests the handler before calling it, so emptying it here keeps the owner from being
// called with a row that is being destroyed.
TPanelChannel::~TPanelChannel() { OnVisibleChange = nullptr; }

void TPanelChannel::MakeLabel()
{
    // Every branch of SetType calls this, so an existing label must survive with its caption and
    // font.
    if (FLabel)
        return;
    FLabel = new TKVGradLabel(this);
    FLabel->SetTransparent(false);
    FLabel->SetAlignment(TKVGradLabel::taLeftJustify);
    // Qt leaves a child hidden if it is added to a parent that is already visible, hence the
    // explicit show.
    FLabel->show();
}

void TPanelChannel::SetType(int t)
{
    if (t == 1) {
        ChannelType = 1;
        if (!FLED) {
            FLED = new TIAgaloLED(this);
            FLED->show();
        }
        MakeLabel();
        delete FLCD;
        FLCD = nullptr;
    } else if (t == 2) {
        ChannelType = 2;
        delete FLED;
        FLED = nullptr;
        delete FLCD;
        FLCD = nullptr;
        MakeLabel();
    } else {
        // Any type other than 1 or 2 lands here and is stored as 0: SetType(7) makes GetType
        // return 0. An LCD that already exists is kept, along with its text.
        ChannelType = 0;
        delete FLED;
        FLED = nullptr;
        if (!FLCD) {
            FLCD = new TIAeverLiquidIndicator(this);
            FLCD->SETNumberBackColor(0x303030);
            FLCD->SETNumberForeColor(0x00FF00);
            FLCD->SETNumberForeColor1(0x0000FF);
            FLCD->SETOuterBevel(TIAeverLiquidIndicator::bkNone);
            FLCD->SETInnerBevel(TIAeverLiquidIndicator::bkNone);
            FLCD->SETSignNumber(3);
            FLCD->resize(FLCD->width(), FLCD->width() / 5);
            FLCD->SETBackColor(0);
            FLCD->show();
        }
        MakeLabel();
    }
}

void TPanelChannel::SetOrientation(int o)
{
    if ((o != 0 && o != 1) || o == Orientation)
        return;
    Orientation = o;
    PanelChannelResize();
}

// The leading space becomes part of the caption, and GetChannelName returns the caption without
// stripping it.
void TPanelChannel::SetChannelName(const std::string &s) { FLabel->SetCaption(" " + s); }
std::string TPanelChannel::GetChannelName() const { return FLabel ? FLabel->Caption() : std::string(); }

bool TPanelChannel::ValidFloat(double x) { return std::isfinite(x); }

// Rounds to a multiple of step, with exact halves going down: for step 2, 7.4 gives q = 3.7 and so
// 8, while 5 gives q = 2.5 and so 4. The step must not be zero.
double TPanelChannel::RoundNumber(double x, double step)
{
    const double q = x / step;
    const double g = std::floor(q) * step;
    return q - std::floor(q) > 0.5 ? g + step : g;
}

std::string TPanelChannel::FormatValue(const std::string &format, float x)
{
    // Only one floating-point conversion, with plain text around it, is taken:
    // the pattern never reaches printf with anything it could misread.
    static const std::regex safe(R"(([^%]|%%)*%[-+ 0#]*[0-9]{0,2}(\.[0-9]{1,2})?[fFeEgG]([^%]|%%)*)");
    // A pattern such as "%5.1f V" passes and turns 3.14 into "  3.1 V". "%d" fails the match and
    // is replaced, since it would read the double argument as an int.
    const std::string &f = std::regex_match(format, safe) ? format : std::string("%3.0f");
    char buf[128];
    // snprintf cuts the text to 127 characters: "%.99f" of 1e30 would need 131.
    std::snprintf(buf, sizeof buf, f.c_str(), static_cast<double>(x));
    return buf;
}

void TPanelChannel::SetChannelValue(float x)
{
    if (!FLCD)
        return;
    // NaN and infinity become dashes. GetChannelValue cannot parse those as a number, so it
    // reports FLT_MAX for them.
    FLCD->SETIndicatorString(ValidFloat(x) ? FormatValue(ChannelFormat, x) : "-----");
}

float TPanelChannel::GetChannelValue() const
{
    if (!FLCD)
        return FLT_MAX;
    // The number is read back from the displayed text, so it carries only the precision of the
    // format: 3.7 shown through "%3.0f" returns 4. Trailing spaces are accepted, but a unit such
    // as " V" makes the result FLT_MAX.
    const std::string &s = FLCD->Indicatorstring();
    char *end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    while (end && *end == ' ')
        ++end;
    if (s.empty() || end == s.c_str() || (end && *end) || !std::isfinite(v))
        return FLT_MAX;
    return static_cast<float>(v);
}

void TPanelChannel::SetChannelFormat(const std::string &s)
{
    ChannelFormat = s;
    if (FLCD) {
        // The digit count drives the LCD's width in PanelChannelResize: at height 40, five digits
        // take 100 pixels where three took 60.
        FLCD->SETSignNumber(5);
        const int w = (FLCD->height() / 2) * FLCD->SignNumber();
        FLCD->setGeometry(((width() - FLabel->x() + FLabel->width()) / 2) - w / 2, FLCD->y(), w, FLCD->height());
    }
    PanelChannelResize();
}

void TPanelChannel::SetLEDValue(bool on, TColor colour)
{
    if (!FLED)
        return;
    FLED->SetLedPlasticColor(colour);
    FLED->SetLedOn(on);
    FLED->SetLedClass(TIAgaloLED::ialcRound);
}

void TPanelChannel::SetColor(TColor c)
{
    FColor = c;
    update();
}

void TPanelChannel::PanelChannelResize()
{
    const int H = height(), W = width();
    if (Orientation == 0) {
        if (FLabel) {
            TFont f = FLabel->Font();
            f.SetHeight(static_cast<int>(H * 0.25f));
            FLabel->SetFont(f);
            FLabel->SetAlignment(TKVGradLabel::taCenter);
            FLabel->setGeometry(0, 0, W, static_cast<int>(H * 0.25f));
        }
        const int below = FLabel ? FLabel->y() + FLabel->height() : 0;
        if (FLED) {
            FLED->move(W / 2 - FLED->width() / 2, below);
        } else if (FLCD) {
            FLCD->show();
            // Stacked layout: with H = 80 the label takes the top 20 pixels and the LCD the 60
            // below. Each digit is half as wide as it is high, so three digits make 90 pixels,
            // centred in the row.
            const int h = static_cast<int>(H * 0.75f);
            const int w = (h / 2) * FLCD->SignNumber();
            FLCD->setGeometry(W / 2 - w / 2, below, w, h);
        }
    } else if (Orientation == 1) {
        if (FLED) {
            const int m = static_cast<int>(std::ceil(H * 0.05f));
            // With H = 50 the margin is 3 and the lamp 44 pixels square. In a row 1 pixel high the
            // margin alone exceeds the height, and the max keeps the side from going negative.
            const int side = std::max(0, H - 2 * m);
            FLED->SetInnerBorderStyle(TIAgaloLED::iablsUp);
            FLED->SetHeight(side);
            FLED->SetWidth(side);
            FLED->move(W - m - FLED->width(), m);
        } else if (FLCD) {
            FLCD->show();
            const int w = (H / 2) * FLCD->SignNumber();
            FLCD->setGeometry(W - w, 0, w, H);
        }
        // The label comes last because it gets the width the LCD leaves: for W = 200 and H = 40 a
        // three-digit LCD takes 60 and the label 140.
        if (FLabel) {
            FLabel->SetAlignment(TKVGradLabel::taLeftJustify);
            FLabel->setGeometry(0, 0, FLCD ? W - FLCD->width() : W, H);
        }
    }
}

void TPanelChannel::resizeEvent(QResizeEvent *) { PanelChannelResize(); }

void TPanelChannel::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), ToQColor(FColor));
}

bool TPanelChannel::event(QEvent *e)
{
    // These two events follow the row's own show and hide state, not that of its ancestors. The
    // event still goes on to QWidget afterwards.
    if ((e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent) && OnVisibleChange)
        OnVisibleChange(this);
    return QWidget::event(e);
}
