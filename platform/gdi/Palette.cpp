/*
 * Keeps palettes in one process-wide map from handle to entries. The public functions hold g_lock
 * around their use of the map and copy results out, so callers never hold a pointer into it.
 */
#include "platform/gdi/Palette.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct Palette {
    uint16_t version = 0;
    std::vector<PALETTEENTRY> entries;
};

std::mutex g_lock;
std::map<HPALETTE, Palette> g_palettes;
HPALETTE g_next = 1;

// The caller must hold g_lock, and may use the pointer only until it lets go. Locking here again
// would deadlock, as std::mutex is not recursive.
const Palette *Find(HPALETTE h)
{
    const auto it = g_palettes.find(h);
    return it == g_palettes.end() ? nullptr : &it->second;
}

} // namespace

HPALETTE CreatePalette(uint16_t version, const std::vector<PALETTEENTRY> &entries)
{
    if (entries.empty() || entries.size() > kMaxPaletteEntries)
        return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    HPALETTE h = g_next++;
    if (g_next == 0)
        g_next = 1;
    // Once the counter has wrapped, its next values may still be in use; the loop steps past those
    // and past 0, which names no palette.
    while (h == 0 || g_palettes.count(h))
        h = g_next++;
    g_palettes[h] = Palette{version, entries};
    return h;
}

int GetPaletteEntries(HPALETTE palette, int start, int count, PALETTEENTRY *entries)
{
    std::lock_guard<std::mutex> guard(g_lock);
    const Palette *p = Find(palette);
    if (!p || !entries || start < 0 || count <= 0 || start >= static_cast<int>(p->entries.size()))
        return 0;
    // With 16 entries, start 10 and count 20 copy 6.
    const int n = std::min(count, static_cast<int>(p->entries.size()) - start);
    std::copy_n(p->entries.begin() + start, n, entries);
    return n;
}

int GetPaletteSize(HPALETTE palette)
{
    std::lock_guard<std::mutex> guard(g_lock);
    const Palette *p = Find(palette);
    return p ? static_cast<int>(p->entries.size()) : 0;
}

uint16_t GetPaletteVersion(HPALETTE palette)
{
    std::lock_guard<std::mutex> guard(g_lock);
    const Palette *p = Find(palette);
    return p ? p->version : 0;
}

bool DeletePalette(HPALETTE palette)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_palettes.erase(palette) > 0;
}
