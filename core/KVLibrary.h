#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

// Abstract loader of one dynamic library. The information block is handed to
// the library when it is attached; what the library writes into it is its
// own, and the program reads nothing back.
class KVLibrary {
public:
    static constexpr size_t kInformationBlockSize = 1216;
    // Where the block holds the library's identifier and its version record.
    static constexpr size_t kGuidOffset = 324;
    static constexpr size_t kFileInfoOffset = 384;

    using InformationBlock = std::array<uint8_t, kInformationBlockSize>;

    KVLibrary();
    virtual ~KVLibrary() = default;
    KVLibrary(const KVLibrary &) = delete;
    KVLibrary &operator=(const KVLibrary &) = delete;

    virtual bool Load(const std::filesystem::path &path) = 0;
    virtual bool Unload() = 0;
    virtual bool IsLoaded() const = 0;

    InformationBlock &GetInformationBlock() { return m_block; }
    const InformationBlock &GetInformationBlock() const { return m_block; }

private:
    InformationBlock m_block;
};

// Resets the information block: the stored forms of a null identifier and of
// an empty version record at their offsets, zeros everywhere else.
void ClearInformationBlock(KVLibrary::InformationBlock &block);
