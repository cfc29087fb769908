#include "platform/vcl/Color.h"

#include <array>

namespace {

// The classic desktop scheme, indexed by system colour number.
constexpr std::array<TColor, 31> kSystemColors = {
    RGBColor(200, 200, 200), // scroll bar
    RGBColor(0, 128, 128),   // desktop
    RGBColor(0, 84, 227),    // active caption
    RGBColor(122, 150, 223), // inactive caption
    RGBColor(240, 240, 240), // menu
    RGBColor(255, 255, 255), // window
    RGBColor(100, 100, 100), // window frame
    RGBColor(0, 0, 0),       // menu text
    RGBColor(0, 0, 0),       // window text
    RGBColor(255, 255, 255), // caption text
    RGBColor(180, 180, 180), // active border
    RGBColor(244, 247, 252), // inactive border
    RGBColor(171, 171, 171), // application work space
    RGBColor(0, 120, 215),   // highlight
    RGBColor(255, 255, 255), // highlight text
    RGBColor(240, 240, 240), // button face
    RGBColor(160, 160, 160), // button shadow
    RGBColor(109, 109, 109), // grey text
    RGBColor(0, 0, 0),       // button text
    RGBColor(0, 0, 0),       // inactive caption text
    RGBColor(255, 255, 255), // button highlight
    RGBColor(105, 105, 105), // 3-D dark shadow
    RGBColor(227, 227, 227), // 3-D light
    RGBColor(0, 0, 0),       // info text
    RGBColor(255, 255, 225), // info background
    RGBColor(0, 0, 0),       // (unused number)
    RGBColor(0, 102, 204),   // hot light
    RGBColor(185, 209, 234), // gradient of the active caption
    RGBColor(215, 228, 242), // gradient of the inactive caption
    RGBColor(51, 153, 255),  // menu highlight
    RGBColor(240, 240, 240), // menu bar
};

} // namespace

TColor ColorToRGB(TColor color)
{
    if (color == clNone || color == clDefault)
        return clBlack;
    if ((static_cast<uint32_t>(color) & 0xFF000000u) == 0xFF000000u) {
        const uint32_t index = static_cast<uint32_t>(color) & 0xFFu;
        return index < kSystemColors.size() ? kSystemColors[index] : clBlack;
    }
    return color & 0xFFFFFF;
}

QColor ToQColor(TColor color, int alpha)
{
    const TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb), alpha);
}

TColor FromQColor(const QColor &color)
{
    return RGBColor(color.red(), color.green(), color.blue());
}
