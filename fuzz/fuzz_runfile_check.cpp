// A file in a run folder as the folder tree and the newest-run search look at
// it: the first-line check that tells the older software's run files from
// other files (a ".kvl" run goes by its name alone), on any bytes.

#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "runs/RunFileNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto startsWith = [&](std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; };

    const auto numbered = fuzz::ScratchFile("run.001");
    fuzz::WriteFile(numbered, bytes);
    const uint16_t status = CheckRunFile(numbered.c_str());
    fuzz::Require(status == 0 || status == 2, "a file that is there is neither a run file nor another file");

    // A whole first line of the older software makes a run file, whatever
    // follows it; a first line beginning "MH70" does when it ends within the
    // characters the check reads.
    const size_t lineEnd = text.find('\n');
    if (startsWith("M301\r\n") || startsWith("MH100\r\n") || (startsWith("MH70") && lineEnd < 77))
        fuzz::Require(status == 0, "a run file of the older software is not recognised");
    // Nothing else is one.
    if (status == 0)
        fuzz::Require(startsWith("M301\r\n") || startsWith("MH100\r\n") || startsWith("MH70"),
                      "a file without a first line of the older software is taken for a run file");

    // The bytes decide for any other name, the name alone for a ".kvl" run.
    const auto other = fuzz::ScratchFile("notes.txt");
    fuzz::WriteFile(other, bytes);
    fuzz::Require(CheckRunFile(other.c_str()) == status, "the answer depends on the name");
    const auto binary = fuzz::ScratchFile("pull.kvl");
    fuzz::WriteFile(binary, bytes);
    fuzz::Require(CheckRunFile(binary.c_str()) == 0, "a .kvl file is not taken by its name");
    fuzz::Require(CheckRunFile(nullptr) == 1 && CheckRunFile(fuzz::ScratchFile("missing.001").c_str()) == 1,
                  "no file is taken for one");
    return 0;
}
