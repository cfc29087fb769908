#pragma once

// A dyno module connected over a frame transport and run pass by pass as
// its 50 ms task runs it, on the caller's thread: every channel chosen, the
// passes made, then the channels read as the views read them. The module's
// own task thread finds nothing to do, so each frame the transport hands
// over goes to the pass that asked for it, in the caller's order.

#include <functional>
#include <mutex>
#include <type_traits>

#include "core/ChannelFactory.h"
#include "core/GenericChannel.h"
#include "core/KVList.h"
#include "core/SmartPointer.h"
#include "hardware/DevicePass.h"
#include "hardware/ModuleDrum.h"
#include "fuzz/ChannelUse.h"
#include "fuzz/FramePass.h"

namespace fuzz {

// Set while the caller's thread runs a pass.
inline thread_local bool t_callerPass = false;

template <class M> class PassOnCaller : public M {
protected:
    ~PassOnCaller() override = default;
    void TaskPass() override
    {
        if (t_callerPass)
            M::TaskPass();
    }
};

// Connects the module, makes passes while `another` answers true, reads the
// channels back and disconnects. Answers a sum of what the channels hold.
template <class M>
double RunModule(DevicePass &pass, ChannelFactory &factory, const std::function<bool()> &another)
{
    double sum = 0;
    SmartPointer<PassOnCaller<M>> module(new PassOnCaller<M>());
    const CANExtFrame announcement = Announcement(M::kDeviceType);
    module->SetAnnouncement(&announcement);
    module->SetTransport(&pass);
    if (module->Connect() == 0) {
        // Every channel of the module chosen, as when each is on a gauge.
        KVListT<GenericChannel> channels;
        ChannelID filter;
        filter.FileKey = module->GetIdentityToken();
        factory.FindMatching(&channels, filter, 0);
        for (GenericChannel *c = channels.First(); c; c = channels.Next()) {
            std::lock_guard<GenericChannel> lock(*c);
            c->SetActive(true);
        }
        module->ChannelsChanged();
        t_callerPass = true;
        while (another())
            module->PollTask();
        t_callerPass = false;
        for (GenericChannel *c = channels.First(); c; c = channels.Next()) {
            std::lock_guard<GenericChannel> lock(*c);
            sum += UseChannel(*c);
        }
        channels.Clear(false);
        if constexpr (std::is_same_v<M, ModuleDrum>) {
            float pair[2] = {};
            ModuleDrum::GetRpmAndCorrection(module.Get(), pair);
            sum += pair[0] + pair[1];
        }
    }
    // The task stops before the transport goes.
    module->Disconnect();
    module->SetTransport(nullptr);
    return sum;
}

} // namespace fuzz
