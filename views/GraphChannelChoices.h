#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/ChannelID.h"
#include "core/GraphSettings.h"
#include "core/KVList.h"

class GenericChannel;

// The channels a graph view's axes show, kept for the live and the replayed
// channels apart. The view's GraphSettings hold the choices of the mode it
// shows; this remembers, per mode and axis, what the user chose there, so a
// switch of mode brings back the choice made in the mode switched to. An axis
// the user chose only in the other mode takes that choice's counterpart among
// the channels now offered: the channel of the same name, else the channel of
// the same module kind and quantity (the device's own identifier, instance
// and channel code left out: a one-drum dyno's live "Speed" is the recorded
// "Speed 1").
//
// User-interface thread, under the core's lock where the view holds it; the
// channels passed in are only read (the list's cursor moves).
class GraphChannelChoices {
public:
    // Axis 0 is X, axes 1 .. 6 are the Y axes 0 .. 5.
    static constexpr size_t kAxes = 1 + GraphSettings::kYChannelCount;

    // The name a channel is matched by across the modes: a recorded channel's
    // name after its run's prefix ("RP0_Speed 1" is "Speed 1"), a live
    // channel's whole name.
    static std::string BaseName(const GenericChannel &channel);
    // An empty identity names no channel (the time item or "None").
    static bool IsEmpty(const ChannelID &id);
    // Whether a channel of identity `channel` serves the choice `chosen`:
    // the same identity, or the fuel-injection controller's two equivalent
    // channel codes 16 and 22.
    static bool Serves(const ChannelID &chosen, const ChannelID &channel);

    // Forgets both modes: the choices in the settings are the only ones.
    void Reset();

    // At every channel refresh, once the channels of the mode are fetched.
    // A switch from the other mode keeps the settings' choices as that
    // mode's and puts this mode's into them; each axis the user has not
    // chosen in this mode and whose choice no channel serves takes the
    // counterpart of the other mode's choice when one is offered. After
    // Reset the settings' choices become the own choices of the first mode
    // whose channels serve them (stored ones may come from either mode); a
    // mode whose channels do not serve one shows its counterpart meanwhile.
    void Refresh(GraphSettings &settings, bool live, KVListT<GenericChannel> &channels);
    // The user chose `channel` (null: the time item or "None") for an axis.
    void Choose(bool live, size_t axis, const ChannelID &id, const GenericChannel *channel);
    // The channel menu found `channel` serving an axis's choice: its name is
    // remembered for the other mode.
    void Seen(bool live, size_t axis, const ChannelID &id, const GenericChannel &channel);

private:
    struct Choice {
        ChannelID id;
        // The base name of the channel the choice named when last seen;
        // empty while not known.
        std::string name;
        // The user made this choice in this mode (or it was the view's
        // stored choice and a channel of this mode served it).
        bool chosen = false;
        // Taken over from the other mode at a switch: follows that mode's
        // choice to its counterpart here.
        bool carried = false;
        // The view's stored choice, which no channel of this mode served at
        // the first refresh: taken for the other mode's (the program was left
        // in it) until a channel of this mode serves it after all.
        bool stored = false;
    };
    using ModeChoices = std::array<Choice, kAxes>;

    static ChannelID &AxisOf(GraphSettings &settings, size_t axis);
    // Whether a channel of the list serves the choice as the menu matches it.
    static bool Offered(const ChannelID &id, const std::vector<GenericChannel *> &channels);
    // The counterpart of the other mode's choice; null when none is offered.
    static const GenericChannel *Counterpart(const Choice &other, const std::vector<GenericChannel *> &channels);

    std::array<ModeChoices, 2> m_modes{}; // [0] replay, [1] live
    bool m_started = false;
    bool m_live = false;
};
