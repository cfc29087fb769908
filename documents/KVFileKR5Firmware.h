#pragma once

#include <cstdint>
#include <span>

#include "documents/KVFileBase.h"

// A fuel device's firmware file (container kind 2, ".k5f" for the tuning
// module, ".r4f" for the injection controller); the program only reads them.
// Section 20 is the firmware header (the compatibility level at offset 8, the
// update flag at offset 12), section 21 the image. Whether a section is
// scrambled is told by its own flag.
//
// A container of another kind answers 514 from every getter, so that a file
// of the wrong kind never gets as far as a device.
class KVFileKR5Firmware : public KVFileBase {
public:
    static constexpr uint32_t kKind = 2;
    static constexpr uint32_t kSecHeader = 20;
    static constexpr uint32_t kSecImage = 21;
    static constexpr size_t kHeaderSize = 32;
    static constexpr size_t kOffCompatLevel = 8;
    static constexpr size_t kOffUpdateFlag = 12;
    // The newest compatibility level this program installs without asking.
    static constexpr uint32_t kSupportedLevel = 1;
    // Returned by GetImage when the caller's buffer cannot hold the image.
    static constexpr uint16_t kBufferTooSmall = 25;

    // How a firmware update treats a file against the device's level.
    enum class LevelDecision {
        Unreadable, // the file gives no compatibility level: refuse
        Downgrade,  // below the device's level: refuse
        AskUser,    // newer than this program supports: ask before installing
        Accept,
    };

    // Kind 2, the kind's key, empty FileName.
    KVFileKR5Firmware();

    // 0, 521 (no header), or 514 when the header is too short to hold the
    // level or the file is of another kind; the level is unchanged unless 0.
    uint16_t GetCompatLevel(uint32_t &level) const;
    // The byte at offset 12 of the header, non-zero meaning set; a header
    // that ends before it reads as not set.
    uint16_t GetUpdateFlag(bool &flag) const;
    uint16_t GetImageSize(uint32_t &size) const;
    // Copies the image to the buffer's start; 25 and nothing copied when the
    // buffer is smaller than the image.
    uint16_t GetImage(std::span<uint8_t> buffer) const;

    // The level rule of the fuel modules' firmware update, from this file's
    // level: below the device's refused, above the supported level asked.
    LevelDecision DecideLevel(uint32_t deviceLevel) const;
    static LevelDecision DecideLevel(uint32_t fileLevel, uint32_t deviceLevel);

private:
    const KVFileSection *OwnSection(uint32_t type, uint16_t &status) const;
};
