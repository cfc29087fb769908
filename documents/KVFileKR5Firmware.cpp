/*
 * Serves a firmware update from a loaded container: the compatibility level, the update flag, the
 * image with its size, and the decision whether the level may be installed. Each getter fetches
 * its section through OwnSection, which also checks the container's kind. DecideLevel builds on
 * GetCompatLevel and turns any failure there into Unreadable.
 */
#include "documents/KVFileKR5Firmware.h"

#include <algorithm>
#include <cstring>

#include "core/ObfuscationConstants.h"
#include "platform/bytes/Bytes.h"

KVFileKR5Firmware::KVFileKR5Firmware()
{
    SetKind(kKind);
    SetKey(obfuscation::kObfuscationKeyFirmwareFile);
}

// The lookup comes before the kind check, so a missing section answers 521 whatever the file's
// kind. The result is null exactly when status is not 0.
const KVFileSection *KVFileKR5Firmware::OwnSection(uint32_t type, uint16_t &status) const
{
    const KVFileSection *s = Section(type, ZeroSectionName(), 0);
    if (!s)
        status = kSectionNotFound;
    else if (GetKind() != kKind)
        status = kLoadError;
    else
        status = kOk;
    return status == kOk ? s : nullptr;
}

uint16_t KVFileKR5Firmware::GetCompatLevel(uint32_t &level) const
{
    uint16_t rc = kOk;
    const KVFileSection *s = OwnSection(kSecHeader, rc);
    if (!s)
        return rc;
    // A partly stored level would be a made-up number: the update would
    // compare it with the device's.
    if (s->Data.size() < kOffCompatLevel + 4)
        return kLoadError;
    level = GetU32LE(s->Data, kOffCompatLevel);
    return kOk;
}

uint16_t KVFileKR5Firmware::GetUpdateFlag(bool &flag) const
{
    uint16_t rc = kOk;
    const KVFileSection *s = OwnSection(kSecHeader, rc);
    if (!s)
        return rc;
    // The size test comes first to guard the index: a 12-byte header still holds a level but reads
    // as flag not set, with result 0.
    flag = s->Data.size() > kOffUpdateFlag && s->Data[kOffUpdateFlag] != 0;
    return kOk;
}

uint16_t KVFileKR5Firmware::GetImageSize(uint32_t &size) const
{
    uint16_t rc = kOk;
    const KVFileSection *s = OwnSection(kSecImage, rc);
    if (!s)
        return rc;
    size = s->Length();
    return kOk;
}

uint16_t KVFileKR5Firmware::GetImage(std::span<uint8_t> buffer) const
{
    uint16_t rc = kOk;
    const KVFileSection *s = OwnSection(kSecImage, rc);
    if (!s)
        return rc;
    if (buffer.size() < s->Data.size())
        return kBufferTooSmall;
    // An empty vector may hand out a null pointer, which memcpy must not get even for zero bytes.
    if (!s->Data.empty())
        std::memcpy(buffer.data(), s->Data.data(), s->Data.size());
    return kOk;
}

KVFileKR5Firmware::LevelDecision KVFileKR5Firmware::DecideLevel(uint32_t fileLevel, uint32_t deviceLevel)
{
    // The device's level is compared first: file level 2 on a device at 3 is a Downgrade, though 2
    // is also above the supported 1. On a device at 1 the same file gives AskUser.
    if (fileLevel < deviceLevel)
        return LevelDecision::Downgrade;
    if (fileLevel > kSupportedLevel)
        return LevelDecision::AskUser;
    return LevelDecision::Accept;
}

KVFileKR5Firmware::LevelDecision KVFileKR5Firmware::DecideLevel(uint32_t deviceLevel) const
{
    uint32_t level = 0;
    if (GetCompatLevel(level) != kOk)
        return LevelDecision::Unreadable;
    return DecideLevel(level, deviceLevel);
}
