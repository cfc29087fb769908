#include "core/KVLibrary.h"

#include <algorithm>

namespace {

// The null identifier (16 zero bytes) and the empty version record (768 zero
// bytes) are all zeros in their stored forms.
constexpr size_t kGuidSize = 16;
constexpr size_t kFileInfoSize = 768;

void WriteNullGuidAndEmptyFileInfo(KVLibrary::InformationBlock &block)
{
    std::fill_n(block.begin() + KVLibrary::kGuidOffset, kGuidSize, uint8_t{0});
    std::fill_n(block.begin() + KVLibrary::kFileInfoOffset, kFileInfoSize, uint8_t{0});
}

} // namespace

void ClearInformationBlock(KVLibrary::InformationBlock &block)
{
    block.fill(0);
    WriteNullGuidAndEmptyFileInfo(block);
}

KVLibrary::KVLibrary() { ClearInformationBlock(m_block); }
