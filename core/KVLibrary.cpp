/*
 * Prepares the information block a library receives, writing each stored form into a temporary
 * buffer and copying it to its offset.
 */
#include "core/KVLibrary.h"

#include <algorithm>

#include "core/FileInfoEX.h"
#include "core/KVGUID.h"
#include "platform/bytes/Bytes.h"

// The identifier ends at 324 + 56 = 380, leaving four zero bytes before the version record at 384.
static_assert(KVLibrary::kGuidOffset + KVGUID::kStoredSize <= KVLibrary::kFileInfoOffset);
static_assert(KVLibrary::kFileInfoOffset + FileInfoEX::kStoredSize <= KVLibrary::kInformationBlockSize);

void ClearInformationBlock(KVLibrary::InformationBlock &block)
{
    block.fill(0);
    ByteWriter guid;
    KVGUID().WriteStored(guid);
    std::copy(guid.Data().begin(), guid.Data().end(), block.begin() + KVLibrary::kGuidOffset);
    ByteWriter info;
    FileInfoEX().WriteStored(info);
    std::copy(info.Data().begin(), info.Data().end(), block.begin() + KVLibrary::kFileInfoOffset);
}

KVLibrary::KVLibrary() { ClearInformationBlock(m_block); }
