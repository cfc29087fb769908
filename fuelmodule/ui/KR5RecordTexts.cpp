/*
 * Turns raw bytes of a fuel device's identity, information and error records into display texts or
 * a small struct; the functions keep no state and rely on the caller's buffer being long enough.
 */
#include "fuelmodule/ui/KR5RecordTexts.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/bytes/Bytes.h"
#include "platform/vcl/DateTime.h"

namespace {

constexpr const char *kNoDate = "--/--/---";
// The class library's date range: 1 January 0001 to 31 December 9999.
constexpr double kFirstDate = -693593.0;
// Exclusive limit: 2958465 is 31 December 9999 itself, so a time on that day still passes.
constexpr double kDateLimit = 2958466.0;

} // namespace

std::string KR5SerialText(const uint8_t *identity)
{
    ByteReader in(identity, 10);
    char letters[7] = {};
    for (int i = 0; i < 6 && identity[i] != 0; ++i)
        letters[i] = static_cast<char>(identity[i]);
    // Skips the full letter field even when the loop stopped early, so the numbers are read from
    // bytes 6 and 8.
    in.Skip(6);
    const unsigned group = in.U16();
    const unsigned number = in.U16();
    char text[32];
    // Letters "AB", group 3 and number 42 give "AB300042".
    std::snprintf(text, sizeof text, "%.6s%.1u%.5u", letters, group, number);
    return text;
}

std::string KR5BornOnText(const uint8_t *identity)
{
    ByteReader in(identity + 16, 8);
    const double days = in.F64();
    // NaN compares false with both limits, hence the separate test.
    if (!std::isfinite(days) || days < kFirstDate || days >= kDateLimit)
        return kNoDate;
    return DateToStr(TDateTime{days});
}

std::string KR5ModelText(const uint8_t *info)
{
    const char *model = reinterpret_cast<const char *>(info + 4);
    return std::string(model, strnlen(model, 16));
}

std::string KR5MapTypeText(const uint8_t *info)
{
    ByteReader in(info + 20, 2);
    return std::to_string(in.U16());
}

KR5ErrorEntry KR5ErrorEntryAt(const uint8_t *record, int k)
{
    // For k = 3 the entry starts at 4 + 16 = 20.
    ByteReader in(record + 4 + 8 * (k - 1), 4);
    const uint32_t word = in.U32();
    KR5ErrorEntry entry;
    entry.present = (word >> 29) & 1;
    entry.code = word & 0x07FFFFFFu;
    entry.level = static_cast<uint8_t>(word >> 30);
    return entry;
}

const char *KR5ErrorLevelText(uint8_t level)
{
    switch (level & 3) {
    case 0: return "Low";
    case 1: return "Medium";
    case 2: return "High";
    default: return "Fatal";
    }
}
