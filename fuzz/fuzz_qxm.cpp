// A ".qxm" map of the other tuning product imported, used, saved as a map
// file and opened again.

#include "fuzz/FuzzSupport.h"
#include "fuzz/MapUse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceMapReports();
    const auto path = fuzz::ScratchFile("input.qxm");
    fuzz::WriteFile(path, {data, size});
    KR5Map map;
    if (map.LoadQxmFile(path) != 0)
        return 0;
    fuzz::UseMap(map);
    fuzz::SaveAndReloadMap(map);
    return 0;
}
