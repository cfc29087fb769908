// A map file (".k5m", ".r4m") opened in the map editor, used, saved and
// opened again.

#include "fuzz/FuzzSupport.h"
#include "fuzz/MapUse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    fuzz::SilenceMapReports();
    const auto path = fuzz::ScratchFile("input.k5m");
    fuzz::WriteFile(path, fuzz::WithContainerTrailer(data, size));
    KR5Map map;
    if (map.LoadMapFile(path) != 0)
        return 0;
    fuzz::UseMap(map);
    fuzz::SaveAndReloadMap(map);
    return 0;
}
