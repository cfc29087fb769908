/*
 * Withdraws one module's channels from the application, then announces the change while the core's
 * lock is still held.
 */
#include "hardware/ModuleChannels.h"

#include "core/AppMessages.h"
#include "core/ChannelFactory.h"
#include "core/ChannelID.h"
#include "core/ICore.h"
#include "core/MessageHandler.h"

void RetireModuleChannels(uint32_t fileKey, std::string_view label)
{
    ICore *core = GetCore();
    if (!core)
        return;
    ThreadSafeGuard guard(*core, label);
    if (!guard)
        return;
    if (ChannelFactory *factory = core->GetChannelFactory()) {
        ChannelID filter;
        filter.FileKey = fileKey;
        factory->RetireMatching(filter, 0);
    }
    // Posted after the retiring, and also when there is no channel factory and nothing was
    // retired.
    if (MessageHandler *messages = core->GetMessageHandler())
        messages->PostMessageNow(WM_CHANNELS_CHANGED, 0, 0);
}
