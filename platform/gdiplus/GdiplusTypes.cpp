/*
 * Keeps the process-wide set of open GDI+ start-up tokens and converts class-library colours to
 * GDI+ ones. Start-up adds a token, shut-down removes it, and the count is the size of the set;
 * one mutex guards the set and the counter.
 */
#include "platform/gdiplus/GdiplusTypes.h"

#include <mutex>
#include <set>

namespace Gdiplus {

namespace {
std::mutex g_mutex;
std::set<ULONG_PTR> g_tokens;
// Counts up from 1, so a zero-initialised token variable does not match the first tokens handed
// out.
ULONG_PTR g_nextToken = 1;
} // namespace

Color ColorFromTColor(TColor color, BYTE alpha)
{
    const TColor rgb = ColorToRGB(color);
    return Color(alpha, BYTE(GetRValue(rgb)), BYTE(GetGValue(rgb)), BYTE(GetBValue(rgb)));
}

Status GdiplusStartup(ULONG_PTR *token, const GdiplusStartupInput *input, void *)
{
    if (!token || !input)
        return InvalidParameter;
    if (input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    std::lock_guard lock(g_mutex);
    *token = g_nextToken++;
    g_tokens.insert(*token);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token)
{
    std::lock_guard lock(g_mutex);
    g_tokens.erase(token); // an unknown or repeated token changes nothing
}

int GdiplusStartupCount()
{
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_tokens.size());
}

} // namespace Gdiplus
