/*
 * Walks a HID report descriptor item by item and works out the longest input, output and feature
 * report in bytes. Global items update a running state that push and pop save and restore, and
 * each main data item adds size times count bits to a total kept per report type and id. Once the
 * items end with collections balanced, the totals are rounded up to bytes and the largest of each
 * type is kept. The first broken rule ends the walk with a layout that carries only the failure
 * status.
 */
#include "platform/hid/HidReportDescriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// The kernel's limits (HID_MAX_IDS, HID_GLOBAL_STACK_SIZE, HID_MAX_USAGES,
// HID_MAX_BUFFER_SIZE and its largest report size).
constexpr uint32_t kMaxReportId = 255;
constexpr size_t kMaxPushDepth = 4;
constexpr uint32_t kMaxReportSize = 256;
constexpr uint32_t kMaxReportCount = 12288;
// Also keeps the final casts to 16 bits lossless: 131064 bits are 16383 bytes, 16384 with the id.
constexpr uint64_t kMaxReportBits = (16384 - 1) * 8; // one byte left for the id

struct GlobalState {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

// The values index the array of longest lengths at the end of the parse, so they must stay 0 to 2.
enum ReportType { kInput = 0, kOutput = 1, kFeature = 2 };

// Bits of one report type and id.
using BitTable = std::map<std::pair<int, uint8_t>, uint64_t>;

// Assembles the value least significant byte first: 01 01 gives 257, and an item with no data
// gives 0. Callers pass at most four bytes, so the shift stays below 32.
uint32_t ItemValue(std::span<const uint8_t> data)
{
    uint32_t v = 0;
    for (size_t i = 0; i < data.size(); ++i)
        v |= static_cast<uint32_t>(data[i]) << (8 * i);
    return v;
}

HidReportLayout Refused(HidDescriptorStatus status)
{
    HidReportLayout layout;
    layout.Status = status;
    return layout;
}

} // namespace

const char *HidDescriptorStatusText(HidDescriptorStatus status)
{
    switch (status) {
    case HidDescriptorStatus::Ok:
        return "ok";
    case HidDescriptorStatus::NotRead:
        return "not read";
    case HidDescriptorStatus::Truncated:
        return "ends inside an item";
    case HidDescriptorStatus::PopWithoutPush:
        return "pop without push";
    case HidDescriptorStatus::PushTooDeep:
        return "pushed too deep";
    case HidDescriptorStatus::InvalidReportId:
        return "invalid report id";
    case HidDescriptorStatus::ReportSizeTooLarge:
        return "report size too large";
    case HidDescriptorStatus::ReportCountTooLarge:
        return "report count too large";
    case HidDescriptorStatus::UnbalancedCollection:
        return "unbalanced collection";
    case HidDescriptorStatus::ReportTooLong:
        return "report too long";
    }
    return "unknown";
}

HidReportLayout ParseHidReportDescriptor(std::span<const uint8_t> descriptor)
{
    GlobalState state;
    std::vector<GlobalState> stack;
    size_t openCollections = 0;
    BitTable bits;
    bool numbered = false;

    size_t pos = 0;
    while (pos < descriptor.size()) {
        const uint8_t prefix = descriptor[pos];
        if (prefix == 0xFE) { // long item: size, tag, data
            // All three header bytes must be present before the size byte is read; the data is
            // then skipped uninterpreted.
            if (pos + 3 > descriptor.size())
                return Refused(HidDescriptorStatus::Truncated);
            const size_t size = descriptor[pos + 1];
            if (pos + 3 + size > descriptor.size())
                return Refused(HidDescriptorStatus::Truncated);
            pos += 3 + size;
            continue;
        }
        // Two bits encode the data length, where 3 stands for four bytes: prefix 0x75 has size
        // code 1, type 1 and tag 7.
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (pos + 1 + size > descriptor.size())
            return Refused(HidDescriptorStatus::Truncated);
        const uint32_t value = ItemValue(descriptor.subspan(pos + 1, size));
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        pos += 1 + size;

        if (type == 0) { // main
            int reportType = -1;
            if (tag == 8)
                reportType = kInput;
            else if (tag == 9)
                reportType = kOutput;
            else if (tag == 11)
                reportType = kFeature;
            if (reportType >= 0) {
                // The first use of a type and id starts at zero; later items with the same pair
                // add to it, even when other reports come between.
                uint64_t &reportBits = bits[{reportType, state.reportId}];
                // Widened before multiplying; checking the total after each addition keeps it far
                // from overflow.
                reportBits += static_cast<uint64_t>(state.reportSize) * state.reportCount;
                if (reportBits > kMaxReportBits)
                    return Refused(HidDescriptorStatus::ReportTooLong);
            } else if (tag == 10) {
                ++openCollections;
            } else if (tag == 12) {
                // The counter is unsigned, so closing at zero would wrap round.
                if (openCollections == 0)
                    return Refused(HidDescriptorStatus::UnbalancedCollection);
                --openCollections;
            }
        } else if (type == 1) { // global
            switch (tag) {
            case 7:
                if (value > kMaxReportSize)
                    return Refused(HidDescriptorStatus::ReportSizeTooLarge);
                state.reportSize = value;
                break;
            case 8:
                // The whole value is the id: a two-byte 257 is not report 1.
                if (value == 0 || value > kMaxReportId)
                    return Refused(HidDescriptorStatus::InvalidReportId);
                state.reportId = static_cast<uint8_t>(value);
                numbered = true;
                break;
            case 9:
                if (value > kMaxReportCount)
                    return Refused(HidDescriptorStatus::ReportCountTooLarge);
                state.reportCount = value;
                break;
            case 10:
                if (stack.size() == kMaxPushDepth)
                    return Refused(HidDescriptorStatus::PushTooDeep);
                stack.push_back(state);
                break;
            case 11:
                if (stack.empty())
                    return Refused(HidDescriptorStatus::PopWithoutPush);
                // Restores the report id along with size and count, while the numbered flag stays
                // set.
                state = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
        }
    }
    if (openCollections != 0)
        return Refused(HidDescriptorStatus::UnbalancedCollection);

    uint64_t longest[3] = {0, 0, 0};
    for (const auto &[key, count] : bits) {
        // Partial bytes round up: 12 bits take 2 bytes, giving a length of 3 with the id byte.
        // Reports without bits are passed over, so a type with no data keeps length 0, not 1.
        const uint64_t bytes = (count + 7) / 8;
        if (bytes > 0)
            longest[key.first] = std::max(longest[key.first], bytes + 1);
    }
    HidReportLayout layout;
    layout.Caps.InputReportByteLength = static_cast<uint16_t>(longest[kInput]);
    layout.Caps.OutputReportByteLength = static_cast<uint16_t>(longest[kOutput]);
    layout.Caps.FeatureReportByteLength = static_cast<uint16_t>(longest[kFeature]);
    layout.NumberedReports = numbered;
    layout.Status = HidDescriptorStatus::Ok;
    return layout;
}
