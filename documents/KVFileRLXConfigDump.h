#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "documents/KVFileBase.h"

// A saved image of the injection controller's memory and configuration
// (container kind 3, ".rrf"), read by the controller's recovery. The recovery
// writes the configuration image to device address 0 and the memory image to
// address 4096; the page image must be present but is not written.
//
// Each getter answers 0 only for a section of exactly its size in a file of
// this kind: 521 when the section is absent, 514 when it has another size or
// the file is of another kind; the buffer is then unchanged. A recovery that
// stops at the first non-zero result thus never writes a partial image.
class KVFileRLXConfigDump : public KVFileBase {
public:
    static constexpr uint32_t kKind = 3;
    static constexpr uint32_t kSecPageImage = 23;
    static constexpr uint32_t kSecMemoryImage = 24;
    static constexpr uint32_t kSecConfigImage = 25;
    static constexpr size_t kPageImageSize = 4096;
    static constexpr size_t kMemoryImageSize = 61440;
    static constexpr size_t kConfigImageSize = 32768;
    static constexpr uint32_t kMemoryImageAddress = 4096;
    static constexpr uint32_t kConfigImageAddress = 0;

    // Kind 3, the kind's key, FileName set to the path.
    explicit KVFileRLXConfigDump(const std::filesystem::path &path = {});

    uint16_t GetPageImage(std::span<uint8_t, kPageImageSize> buffer) const;
    uint16_t GetMemoryImage(std::span<uint8_t, kMemoryImageSize> buffer) const;
    uint16_t GetConfigImage(std::span<uint8_t, kConfigImageSize> buffer) const;

private:
    uint16_t GetImage(uint32_t type, std::span<uint8_t> buffer) const;
};
