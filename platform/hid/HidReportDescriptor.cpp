#include "platform/hid/HidReportDescriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

struct GlobalState {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

enum ReportType { kInput = 0, kOutput = 1, kFeature = 2 };

// Bits of one report type and id; kept wide so a hostile descriptor cannot wrap.
using BitTable = std::map<std::pair<int, uint8_t>, uint64_t>;

uint32_t ItemValue(std::span<const uint8_t> data)
{
    uint32_t v = 0;
    for (size_t i = 0; i < data.size(); ++i)
        v |= static_cast<uint32_t>(data[i]) << (8 * i);
    return v;
}

} // namespace

HidReportLayout ParseHidReportDescriptor(std::span<const uint8_t> descriptor)
{
    HidReportLayout layout;
    GlobalState state;
    std::vector<GlobalState> stack;
    BitTable bits;
    bool numbered = false;

    size_t pos = 0;
    while (pos < descriptor.size()) {
        const uint8_t prefix = descriptor[pos];
        if (prefix == 0xFE) { // long item: size, tag, data
            if (pos + 3 > descriptor.size())
                return layout;
            const size_t size = descriptor[pos + 1];
            if (pos + 3 + size > descriptor.size())
                return layout;
            pos += 3 + size;
            continue;
        }
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (pos + 1 + size > descriptor.size())
            return layout;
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
            if (reportType >= 0)
                bits[{reportType, state.reportId}] += static_cast<uint64_t>(state.reportSize) * state.reportCount;
        } else if (type == 1) { // global
            switch (tag) {
            case 7:
                state.reportSize = value;
                break;
            case 8:
                state.reportId = static_cast<uint8_t>(value);
                numbered = true;
                break;
            case 9:
                state.reportCount = value;
                break;
            case 10:
                stack.push_back(state);
                break;
            case 11:
                if (stack.empty())
                    return layout;
                state = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
        }
    }

    uint64_t longest[3] = {0, 0, 0};
    for (const auto &[key, count] : bits) {
        const uint64_t bytes = (count + 7) / 8;
        if (bytes > 0)
            longest[key.first] = std::max(longest[key.first], bytes + 1);
    }
    auto clamp = [](uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, 0xFFFF)); };
    layout.Caps.InputReportByteLength = clamp(longest[kInput]);
    layout.Caps.OutputReportByteLength = clamp(longest[kOutput]);
    layout.Caps.FeatureReportByteLength = clamp(longest[kFeature]);
    layout.NumberedReports = numbered;
    layout.Ok = true;
    return layout;
}
