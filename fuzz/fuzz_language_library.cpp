// A language library as the program finds it in its languages folder: the
// check of its bytes before the dynamic loader would be given them, and the
// string table read from them. Nothing is ever loaded: a check that let a
// damaged object through would show as a fault in the table's reading or as
// a text past its bounds, not as a fault inside the loader.

#include <cstdint>
#include <span>

#include "fuzz/FuzzSupport.h"
#include "platform/library/LibraryImage.h"
#include "platform/text/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const LibraryImage image = CheckLibraryImage(std::span<const uint8_t>(data, size));
    if (!image.refusal.empty()) {
        fuzz::Require(image.strings.empty() && !image.hasStringTable, "a refused library gives texts");
        return 0;
    }
    fuzz::Require(image.hasStringTable || image.strings.empty(), "texts without a table");
    for (const auto &[id, text] : image.strings) {
        fuzz::Require(text.size() <= kMaxLibraryTextBytes, "a text longer than the longest taken");
        fuzz::Require(text.find('\0') == std::string::npos, "a text past its end");
        // As the loaded module keeps it.
        (void)Utf8ToCp1252(text);
    }
    return 0;
}
