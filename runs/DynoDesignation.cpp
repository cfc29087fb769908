#include "runs/DynoDesignation.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "core/GenericChannel.h"
#include "hardware/DrumConstants.h"
#include "runs/DeviceLog.h"

namespace {

// Where the drum record keeps the two drums' constants.
constexpr size_t kDrumConstantsAt[2] = {265, 397};
// The speed channels a drum module rebuilds for drum 1 and drum 2 carry these
// channel codes; only they mark a drum that ran (other modules reuse the codes).
constexpr uint32_t kDrumMark[2] = {0x4001, 0x4002};

// The maker's two-drum dynos and the single-drum models each is built from
// (either order).
struct TwoDrumModel {
    std::string_view first, second, name;
};
constexpr std::array<TwoDrumModel, 7> kTwoDrumModels{{
    {"D-250", "D-250", "D-500 AWD"},
    {"D-450", "D-450", "D-900 AWD"},
    {"D-450 Inertia", "D-450 Inertia", "D-900 AWD Inertia"},
    {"D-450 Eddy", "D-450 Eddy", "D-900 AWD Eddy"},
    {"D-450 Inertia", "D-450 Eddy", "D-900 AWD Eddy"},
    {"D-650 Eddy", "D-650 Eddy", "D-1300 AWD Eddy"},
    {"D-650 Eddy", "D-450 Eddy", "D-1100 AWD Eddy"},
}};
// Hub dynos pair with any drum, so their pairs keep both names.
constexpr std::string_view kHubFamilyMarker = "Hub";

std::string Trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string ModelOf(const DeviceLog::Record &record, int drum)
{
    const size_t at = kDrumConstantsAt[drum];
    if (record.bytes.size() < at + DrumConstants::kSize)
        return {};
    DrumConstants constants;
    constants.FromBytes(std::span<const uint8_t>(record.bytes).subspan(at, DrumConstants::kSize));
    return Trimmed(constants.model);
}

} // namespace

std::string TwoDrumDesignation(const std::string &first, const std::string &second)
{
    for (const TwoDrumModel &m : kTwoDrumModels)
        if ((m.first == first && m.second == second) || (m.first == second && m.second == first))
            return std::string(m.name);
    if (first.find(kHubFamilyMarker) != std::string::npos || second.find(kHubFamilyMarker) != std::string::npos)
        return first + "-" + second;
    return first;
}

std::string DynoDesignation(const DeviceLog &log)
{
    const std::vector<DeviceLog::Record> &drums = log.DrumRecords();
    if (drums.empty())
        return {};
    // A drum ran when a drum module rebuilt its speed channel.
    bool ran[2] = {false, false};
    for (size_t i = 0; i < log.ChannelCount(); ++i) {
        const GenericChannel *channel = log.Channel(i);
        if (!channel)
            continue;
        const bool fromDrum = std::any_of(drums.begin(), drums.end(), [&](const DeviceLog::Record &r) {
            const uint16_t position = r.Position();
            return position < log.Headers().size() && log.Headers()[position].Guid == channel->ChanID.Source &&
                   log.Headers()[position].Instance == channel->ChanID.Index;
        });
        if (!fromDrum)
            continue;
        for (int d = 0; d < 2; ++d)
            if (channel->ChanID.ParamID == kDrumMark[d])
                ran[d] = true;
    }
    const DeviceLog::Record &record = drums.front();
    if (ran[0] && ran[1])
        return TwoDrumDesignation(ModelOf(record, 0), ModelOf(record, 1));
    if (ran[0])
        return ModelOf(record, 0);
    if (ran[1])
        return ModelOf(record, 1);
    return {};
}
