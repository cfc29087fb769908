// The version record read from a program file (the about box, plug-in and
// language-library checks read it from files on disk).

#include "core/FileInfoEX.h"
#include "platform/fileinfo/FileInfo.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto path = fuzz::ScratchFile("input.so");
    fuzz::WriteFile(path, {data, size});
    volatile size_t sink = 0;
    if (const auto record = ReadVersionRecord(path)) {
        sink = sink + record->numbers[0] + record->numbers[3] + record->flags;
        for (const auto &[key, value] : record->texts)
            sink = sink + key.size() + value.size();
    }
    FileInfoEX info;
    info.Read(path.string());
    sink = sink + info.Version + info.Build + FileInfoEX::Text(info.FileVersion, FileInfoEX::kTextSize).size() +
           FileInfoEX::Text(info.Comments, FileInfoEX::kCommentsSize).size();
    return 0;
}
