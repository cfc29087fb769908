/*
 * Keeps the axis channels of a graph apart for live and replayed data and carries choices between
 * the two. Choose and Seen record an axis's channel for one mode. Refresh compares the mode with
 * that of the previous call, swaps the identities in the settings if it changed, and then looks
 * for a serving channel or a counterpart for each axis without a choice of its own. After Reset,
 * the next Refresh starts again from the settings.
 */
#include "views/GraphChannelChoices.h"

#include "core/GenericChannel.h"

namespace {

constexpr uint16_t kInjectionControllerKind = 2;

// Only Kind and ParamID are compared here; the other parts of the identity play no role. The test
// works in both directions.
bool EquivalentPair(const ChannelID &a, const ChannelID &b)
{
    return a.Kind == kInjectionControllerKind && b.Kind == kInjectionControllerKind &&
           ((a.ParamID == 16 && b.ParamID == 22) || (a.ParamID == 22 && b.ParamID == 16));
}

// Internal channels (negative first 32-bit key) are never offered.
bool Internal(const GenericChannel &channel) { return static_cast<int32_t>(channel.ChanID.ParamID) < 0; }

} // namespace

std::string GraphChannelChoices::BaseName(const GenericChannel &channel)
{
    if (!channel.IsRecorded())
        return channel.Name;
    // Only the part up to the first underscore is dropped: "RP0_Oil_Temp" becomes "Oil_Temp".
    const size_t underscore = channel.Name.find('_');
    return underscore == std::string::npos ? channel.Name : channel.Name.substr(underscore + 1);
}

bool GraphChannelChoices::IsEmpty(const ChannelID &id)
{
    return id.Kind == 0 && id.TypeID == 0 && id.Index == 0 && id.ParamID == 0 && id.Source.IsNull();
}

bool GraphChannelChoices::Serves(const ChannelID &chosen, const ChannelID &channel)
{
    // An empty choice means no channel, so it must not match even a channel whose own identity is
    // empty.
    if (IsEmpty(chosen))
        return false;
    return chosen.Equals(channel) || EquivalentPair(chosen, channel);
}

void GraphChannelChoices::Reset()
{
    m_modes = {};
    m_started = false;
}

ChannelID &GraphChannelChoices::AxisOf(GraphSettings &settings, size_t axis)
{
    return axis == 0 ? settings.XChannel : settings.YChannels[axis - 1];
}

bool GraphChannelChoices::Offered(const ChannelID &id, const std::vector<GenericChannel *> &channels)
{
    for (const GenericChannel *channel : channels)
        if (!Internal(*channel) && Serves(id, channel->ChanID))
            return true;
    return false;
}

const GenericChannel *GraphChannelChoices::Counterpart(const Choice &other,
                                                       const std::vector<GenericChannel *> &channels)
{
    if (IsEmpty(other.id))
        return nullptr;
    // A match by name wins whatever the channel's kind; the scoring below runs only when the name
    // is unknown or not offered.
    if (!other.name.empty())
        for (const GenericChannel *channel : channels)
            if (!Internal(*channel) && BaseName(*channel) == other.name)
                return channel;
    // The same quantity of the same kind of module; among several, the one
    // of the same instance, then of the same channel code, then the first.
    const GenericChannel *best = nullptr;
    // Scores run from 0 to 3, and the same instance (2) outweighs the same channel code (1).
    // Starting at -1 lets a channel that scores 0 be taken, and the strict comparison keeps the
    // first of equals.
    int bestScore = -1;
    for (const GenericChannel *channel : channels) {
        const ChannelID &id = channel->ChanID;
        if (Internal(*channel) || id.Kind != other.id.Kind || id.TypeID != other.id.TypeID)
            continue;
        const int score = (id.Index == other.id.Index ? 2 : 0) + (id.ParamID == other.id.ParamID ? 1 : 0);
        if (score > bestScore) {
            best = channel;
            bestScore = score;
        }
    }
    return best;
}

void GraphChannelChoices::Refresh(GraphSettings &settings, bool live, KVListT<GenericChannel> &channels)
{
    ModeChoices &here = m_modes[live ? 1 : 0];
    ModeChoices &other = m_modes[live ? 0 : 1];
    // It is not yet known which mode the stored choices belong to, so they start neither chosen
    // nor carried; the last loop decides.
    if (!m_started) {
        for (size_t axis = 0; axis < kAxes; ++axis)
            here[axis] = Choice{AxisOf(settings, axis), std::string(), false, false};
    } else if (live != m_live) {
        // The settings still hold the choices of the mode just left. They must be saved there
        // before this mode's identities overwrite them.
        for (size_t axis = 0; axis < kAxes; ++axis) {
            ChannelID &id = AxisOf(settings, axis);
            Choice &left = other[axis];
            // The remembered name belongs to the old identity. Kept after a change, it would lead
            // Counterpart to the wrong channel.
            if (!left.id.Equals(id))
                left.name.clear();
            left.id = id;
            if (here[axis].chosen) {
                id = here[axis].id;
            } else {
                here[axis] = Choice{left.id, left.name, false, true};
                id = left.id;
            }
        }
    }
    m_started = true;
    m_live = live;

    std::vector<GenericChannel *> offered;
    offered.reserve(static_cast<size_t>(channels.Count()));
    // The pointers are copied once, because the searches below go through the channels several
    // times and the list has a single cursor.
    for (GenericChannel *channel = channels.First(); channel; channel = channels.Next())
        offered.push_back(channel);
    for (size_t axis = 0; axis < kAxes; ++axis) {
        Choice &choice = here[axis];
        if (choice.chosen)
            continue;
        ChannelID &id = AxisOf(settings, axis);
        if (Offered(id, offered)) {
            // A stored choice this mode's channels serve is this mode's.
            if ((!choice.carried || choice.stored) && !IsEmpty(id)) {
                choice.chosen = true;
                choice.carried = false;
                choice.stored = false;
            }
            continue;
        }
        if (!choice.carried && !IsEmpty(id) && !other[axis].chosen && IsEmpty(other[axis].id)) {
            // A stored choice no channel here serves is taken for the other
            // mode's: the program was left there, and this mode's own choice
            // went with it. It showed "None" here until a switch there and
            // back (a graph of Power 1 over RPM came back empty in Live).
            other[axis] = Choice{id, std::string(), false, false};
            choice.carried = true;
            choice.stored = true;
        }
        if (!choice.carried)
            continue;
        if (const GenericChannel *counterpart = Counterpart(other[axis], offered)) {
            id = counterpart->ChanID;
            id.FileKey = 0;
            // The axis stays unchosen, so a later switch back to this mode works out the
            // counterpart afresh from what the other mode then shows.
            choice = Choice{id, BaseName(*counterpart), false, true, false};
        }
    }
}

void GraphChannelChoices::Choose(bool live, size_t axis, const ChannelID &id, const GenericChannel *channel)
{
    if (axis >= kAxes)
        return;
    // An empty identity counts as a choice too: with chosen set, Refresh does not replace "None"
    // by a counterpart. The settings are not changed here.
    m_modes[live ? 1 : 0][axis] = Choice{id, channel ? BaseName(*channel) : std::string(), true, false};
}

void GraphChannelChoices::Seen(bool live, size_t axis, const ChannelID &id, const GenericChannel &channel)
{
    if (axis >= kAxes)
        return;
    // The flags are left alone, so seeing a carried channel in the menu does not make it the
    // user's own choice.
    Choice &choice = m_modes[live ? 1 : 0][axis];
    choice.id = id;
    choice.name = BaseName(channel);
}
