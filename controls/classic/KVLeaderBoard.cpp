/*
 * Draws a ranked board into a cached bitmap and copies that bitmap to the screen. Setters that go
 * through Rebuild redraw the cache at once, while a change of size is picked up at the next paint.
 * DrawCacheBmp paints gradient and bevels, takes the boxes from ComputeLayout and hands them to
 * the part-drawing methods, whose texts all end in DrawText, where the font size is fitted to the
 * box.
 */
#include "controls/classic/KVLeaderBoard.h"

#include <algorithm>

#include <QPainter>

#include "controls/gauges/DrawingUtils.h"

// FPlaces must hold as many entries as NumPlaces says, since index checks throughout use
// NumPlaces; the 5 here matches that field's initial value.
TKVLeaderBoard::TKVLeaderBoard(QWidget *owner) : QWidget(owner), FPlaces(5)
{
    resize(150, 100);
    // Qt then skips erasing the background, which is fine because paintEvent covers the whole
    // widget with the cache.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FontHeader.SetColor(clRed);
    FontTitle.SetColor(clBlue);
    for (TFont *f : {&FontPlace, &FontName, &FontCompany, &FontScoreValue, &FontScoreUnit})
        f->SetColor(clWhite);
}

TKVLeaderBoard::~TKVLeaderBoard() = default;

void TKVLeaderBoard::Rebuild()
{
    // The cache has to be redrawn before the repaint is requested: paintEvent compares sizes only
    // and would otherwise copy the old picture.
    DrawCacheBmp();
    update();
}

void TKVLeaderBoard::SetNumPlaces(int n)
{
    if (n < 1)
        return; // a board has at least one place; the rows divide by their count
    NumPlaces = n;
    // Changing the count, even to the same number, discards every entry, so the places must be
    // filled again afterwards.
    FPlaces.assign(static_cast<size_t>(n), PLACE_DATA{});
    Rebuild();
}

void TKVLeaderBoard::SetTitle(const std::string &t)
{
    if (t == Title)
        return;
    Title = t;
    Rebuild();
}

void TKVLeaderBoard::SetFontHeader(const TFont &f)
{
    FontHeader = f;
    Rebuild();
}

void TKVLeaderBoard::SetColour(TColor &field, TColor c)
{
    if (field == c)
        return;
    field = c;
    Rebuild();
}

void TKVLeaderBoard::SetPlaceData(int index, const std::string &name, const std::string &desc,
                                  const std::string &value, const std::string &unit)
{
    if (index < 0 || index >= NumPlaces)
        return;
    FPlaces[static_cast<size_t>(index)] = {name, desc, value, unit};
    Rebuild();
}

std::string TKVLeaderBoard::GetPlaceName(int i) const
{
    return i >= 0 && i < NumPlaces ? FPlaces[static_cast<size_t>(i)].Name : std::string();
}
std::string TKVLeaderBoard::GetPlaceDesc(int i) const
{
    return i >= 0 && i < NumPlaces ? FPlaces[static_cast<size_t>(i)].Desc : std::string();
}
std::string TKVLeaderBoard::GetPlaceValue(int i) const
{
    return i >= 0 && i < NumPlaces ? FPlaces[static_cast<size_t>(i)].Value : std::string();
}
std::string TKVLeaderBoard::GetPlaceUnit(int i) const
{
    return i >= 0 && i < NumPlaces ? FPlaces[static_cast<size_t>(i)].Unit : std::string();
}

TKVLeaderBoard::Layout TKVLeaderBoard::ComputeLayout() const
{
    const int W = width(), H = height();
    Layout l;
    // Margins are a fiftieth of each side. At 150 x 100 the content is 3..147 by 2..98, the header
    // ends at 11, the title spans 12..20, the message starts at 90, and the five places share the
    // 70 pixels between, 14 each.
    l.Content = Rect(W / 50, H / 50, W - W / 25 + W / 50, H - H / 25 + H / 50);
    const TRect &A = l.Content;
    const int hA = A.Height();
    l.Header = Rect(A.Left, A.Top, A.Right, static_cast<int>(A.Top + hA * 0.1));
    const int titleTop = l.Header.Bottom + H / 100;
    l.Title = Rect(A.Left, titleTop, A.Right, static_cast<int>(titleTop + hA * 0.085));
    l.Message = Rect(A.Left, static_cast<int>(A.Bottom - hA * 0.075), A.Right, A.Bottom);
    l.Places = Rect(A.Left, l.Title.Bottom, A.Right, l.Message.Top);
    // Whole-pixel division: up to NumPlaces - 1 leftover pixels stay empty above the message.
    const int rowH = l.Places.Height() / NumPlaces;
    for (int i = 0; i < NumPlaces; ++i)
        l.Rows.push_back(PlaceBoxesOf(
            Rect(l.Places.Left, l.Places.Top + i * rowH, l.Places.Right, l.Places.Top + (i + 1) * rowH)));
    return l;
}

TKVLeaderBoard::PlaceBoxes TKVLeaderBoard::PlaceBoxesOf(const TRect &R)
{
    PlaceBoxes b;
    b.Row = R;
    const int w = R.Width(), h = R.Height();
    // The upper half holds rank, name and score side by side, the lower half the description. A
    // row 144 wide and 14 high at (3, 20) gets its name in 17..103 by 20..27, rank to the left,
    // score to the right.
    b.Name = Rect(R.Left + w / 10, R.Top + h / 20, static_cast<int>(R.Left + w * 0.7), static_cast<int>(R.Top + h * 0.5));
    b.Rank = Rect(R.Left, b.Name.Top, b.Name.Left, b.Name.Bottom);
    b.Score = Rect(b.Name.Right, b.Name.Top, R.Right, b.Name.Bottom);
    b.Desc = Rect(b.Name.Left, b.Name.Bottom, R.Right, R.Bottom - h / 10);
    return b;
}

int TKVLeaderBoard::FitFontSize(const std::function<int(int)> &heightAt, const std::function<int(int)> &widthAt,
                                int maxHeight, int maxWidth)
{
    // The size is counted here rather than read back from the font, and the
    // search ends at maxHeight points or once the height has stopped growing
    // for a few steps, so a font whose sizes snap cannot hold it forever.
    constexpr int kStalledSteps = 4;
    int size = 1;
    int height = heightAt(size);
    int stalled = 0;
    while (height < maxHeight && size < std::max(1, maxHeight) && stalled < kStalledSteps) {
        ++size;
        const int h = heightAt(size);
        stalled = h > height ? 0 : stalled + 1;
        height = h;
    }
    // The growing loop normally stops on the first size that is too tall, so one step back gives
    // the last that fitted. If heights were size + 2 and maxHeight 14, it stops at 12 and keeps
    // 11.
    if (size > 1)
        --size;
    while (size > 1) {
        const int w = widthAt(size);
        // Asks for a twentieth of spare width: text 100 wide needs a box of at least 105.
        if (w + w / 20 <= maxWidth)
            break;
        --size;
    }
    return size;
}

int TKVLeaderBoard::CalcMaxFontSize(TCanvas &c, const std::string &text, int maxHeight, int maxWidth)
{
    if (text.empty())
        return c.Font.GetSize();
    auto heightAt = [&](int s) {
        c.Font.SetSize(s);
        return c.TextHeight(text);
    };
    auto widthAt = [&](int s) {
        c.Font.SetSize(s);
        return c.TextWidth(text);
    };
    const int size = FitFontSize(heightAt, widthAt, maxHeight, maxWidth);
    // Measuring leaves the font at the last size tried, which can differ from the result, for
    // instance when the search steps down to 1 without measuring it.
    c.Font.SetSize(size);
    return size;
}

void TKVLeaderBoard::DrawText(TCanvas &c, const TFont &font, const std::string &text, const TRect &box, bool centred)
{
    if (text.empty())
        return;
    c.Brush.Style = bsClear;
    // Must come before the fit, which replaces the size this font brings along.
    c.Font = font;
    CalcMaxFontSize(c, text, box.Height(), box.Width());
    const int tw = c.TextWidth(text), th = c.TextHeight(text);
    const int x = centred ? box.Left + (box.Width() - tw) / 2 : box.Left;
    c.TextOut(x, box.Top + (box.Height() - th) / 2, text);
}

void TKVLeaderBoard::DrawHeader(TCanvas &c, const TRect &box) { DrawText(c, FontHeader, Caption, box, true); }
void TKVLeaderBoard::DrawTitle(TCanvas &c, const TRect &box) { DrawText(c, FontTitle, Title, box, true); }
void TKVLeaderBoard::DrawTime(TCanvas &c, const TRect &box) { DrawText(c, FontTitle, Message, box, true); }

void TKVLeaderBoard::DrawPlaces(TCanvas &c, const TRect &box)
{
    // Repeats the row split of ComputeLayout, so a change to one has to be made in the other for
    // Rows to match the picture.
    const int rowH = box.Height() / NumPlaces;
    for (int i = 0; i < NumPlaces; ++i)
        DrawPlace(i, c, Rect(box.Left, box.Top + i * rowH, box.Right, box.Top + (i + 1) * rowH));
}

void TKVLeaderBoard::DrawPlace(int index, TCanvas &c, const TRect &row)
{
    // A place without a name stays blank as a whole, even if it has a score or description.
    if (index < 0 || index >= NumPlaces || FPlaces[static_cast<size_t>(index)].Name.empty())
        return;
    const PlaceBoxes b = PlaceBoxesOf(row);
    const PLACE_DATA &p = FPlaces[static_cast<size_t>(index)];
    DrawText(c, FontPlace, std::to_string(index + 1) + ".", b.Rank, true);
    DrawText(c, FontName, p.Name, b.Name, false);
    // Value and unit are fitted as one string and therefore share one size.
    DrawText(c, FontScoreValue, p.Value + " " + p.Unit, b.Score, true);
    DrawText(c, FontCompany, p.Desc, b.Desc, false);
}

void TKVLeaderBoard::DrawCacheBmp()
{
    const int W = width(), H = height();
    FCache.SetSize(W, H);
    TCanvas &c = FCache.Canvas();
    FillGradientVertical(c, Rect(0, 0, W, H), ColorFace, ColorGrad);
    const TRect whole = InflateRectBy(Rect(0, 0, W, H), 0);
    DrawBevel(c, whole.Left, whole.Top, whole.Right, whole.Bottom, ColorDark, ColorLight);
    // The second bevel sits one pixel further in with dark and light swapped, which makes the edge
    // look like a raised or sunken frame line.
    const TRect inner = InflateRectBy(whole, -1);
    DrawBevel(c, inner.Left, inner.Top, inner.Right, inner.Bottom, ColorLight, ColorDark);
    const Layout l = ComputeLayout();
    DrawHeader(c, l.Header);
    DrawTitle(c, l.Title);
    DrawTime(c, l.Message);
    DrawPlaces(c, l.Places);
    // DrawText leaves the brush clear; the canvas lives on with the cache, so it is put back to
    // solid for the next redraw.
    c.Brush.Style = bsSolid;
}

void TKVLeaderBoard::paintEvent(QPaintEvent *)
{
    // Also covers the first paint when nothing has built the cache at the widget's size yet.
    if (FCache.Width() != width() || FCache.Height() != height())
        DrawCacheBmp();
    QPainter p(this);
    p.drawImage(0, 0, FCache.Image());
}
