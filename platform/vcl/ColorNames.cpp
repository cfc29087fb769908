/*
 * Translates between colour values and their text form using one table that both directions search
 * from the top. Going to text, a value found in the table yields its name and anything else falls
 * back to a fixed-width hexadecimal form. Coming back, names are tried first without regard to
 * case, then the text is parsed as a number. Hexadecimal output therefore reads back to the same
 * 32 bits.
 */
#include "platform/vcl/ColorNames.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <strings.h>

namespace {

struct Named {
    TColor color;
    const char *name;
};

constexpr Named kNames[] = {
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
    {clNone, "clNone"}, {clDefault, "clDefault"},
    {clScrollBar, "clScrollBar"}, {clBackground, "clBackground"}, {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"}, {clMenu, "clMenu"}, {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"}, {clMenuText, "clMenuText"}, {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"}, {clActiveBorder, "clActiveBorder"}, {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"}, {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"}, {clBtnShadow, "clBtnShadow"}, {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"}, {clInactiveCaptionText, "clInactiveCaptionText"}, {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"}, {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"}, {clHotLight, "clHotLight"}, {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"}, {clMenuHighlight, "clMenuHighlight"},
    {clMenuBar, "clMenuBar"},
};

} // namespace

std::string ColorToString(TColor color)
{
    for (const Named &n : kNames)
        if (n.color == color)
            return n.name;
    char buf[16];
    // The cast to unsigned prints the raw bits, so a value with the top bit set still takes eight
    // digits: 0x123456 becomes "$00123456".
    std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(color));
    return buf;
}

bool StringToColor(const std::string &text, TColor &color)
{
    for (const Named &n : kNames)
        if (strcasecmp(n.name, text.c_str()) == 0) {
            color = n.color;
            return true;
        }
    const char *b = text.c_str();
    const char *e = b + text.size();
    int base = 10;
    if (b < e && *b == '$') {
        ++b;
        base = 16;
    } else if (e - b > 2 && b[0] == '0' && (b[1] == 'x' || b[1] == 'X')) {
        b += 2;
        base = 16;
    }
    bool negative = false;
    // A sign is accepted only on decimal text, and it is removed here because from_chars does not
    // take a minus for an unsigned type.
    if (base == 10 && b < e && *b == '-') {
        negative = true;
        ++b;
    }
    if (b == e)
        return false;
    unsigned long long v = 0;
    // Parsing into 64 bits lets the range check catch values beyond 32 bits, and comparing r.ptr
    // with e rejects trailing characters such as "12x".
    const auto r = std::from_chars(b, e, v, base);
    if (r.ec != std::errc() || r.ptr != e || v > 0xFFFFFFFFull)
        return false;
    // Negation wraps modulo 2^32, so "-1" gives the bits FFFFFFFF. "$FF000005" gives clWindow,
    // which is negative as a TColor.
    const auto u = static_cast<uint32_t>(v);
    color = static_cast<TColor>(negative ? 0u - u : u);
    return true;
}
