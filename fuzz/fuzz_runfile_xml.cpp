// An XML run file (".rf08") opened for replay: header and version check,
// every channel read on its own, then the whole run as the replay takes it.

#include <vector>

#include "documents/IORunFile8.h"
#include "documents/XMLErrors.h"
#include "fuzz/ChannelUse.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto path = fuzz::ScratchFile("input.rf08");
    fuzz::WriteFile(path, {data, size});
    IORunFile8 reader;
    reader.SetFileName(path);
    if (reader.Load() != 0)
        return 0;
    volatile double sink = 0;
    KVFileHeader header;
    reader.GetHeader(header);
    sink = sink + header.Title.size() + header.Notes.size() + header.FileType;
    try {
        double start = 0, stop = 0;
        reader.GetLogTimes(start, stop);
        sink = sink + start + stop;
        const int count = reader.GetChannelCount();
        for (int i = 0; i < count && i < 256; ++i) {
            GenericChannel channel;
            if (reader.ReadChannel(i, &channel))
                sink = sink + fuzz::UseChannel(channel);
        }
    } catch (const EXMLError &) {
        // A document error is what a reader of a damaged file reports.
    }
    double start = 0, stop = 0;
    std::vector<IORunFile8::RunChannel> channels;
    if (reader.ReadRun(start, stop, channels) == 0)
        for (auto &c : channels)
            sink = sink + fuzz::UseChannel(*c.channel) + c.samplesChecksumOk;
    return 0;
}
