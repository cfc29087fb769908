/*
 * Puts a module's device header and one record of N bytes into a run file at the same position,
 * the record through whichever setter the caller passes.
 */
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "documents/KVFileRunFile8.h"
#include "hardware/DeviceFileHeader.h"
#include "hardware/DynoModuleHost.h"

template <size_t N>
uint16_t DynoModuleHost::WriteModuleRecords(uint16_t position, KVFileRunFile8 *file, const std::vector<uint8_t> &record,
                                            void (KVFileRunFile8::*setRecord)(uint16_t, std::span<const uint8_t, N>))
{
    if (!file)
        return 64;
    const std::vector<uint8_t> header = DeviceFileHeader::FromModule(*this).Write();
    /* Both sizes are checked before either setter runs: a fixed-extent span built from another
       length is undefined behaviour, and a refusal leaves the file unchanged. */
    if (header.size() != KVFileRunFile8::kDeviceFileHeaderSize || record.size() != N)
        return 20;
    file->SetModuleInfo(position,
                        std::span<const uint8_t, KVFileRunFile8::kDeviceFileHeaderSize>(header.data(), header.size()));
    (file->*setRecord)(position, std::span<const uint8_t, N>(record.data(), record.size()));
    return 0;
}
