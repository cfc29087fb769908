#pragma once

#include <cstdint>

#include "core/ThreadSafe.h"

class ChannelFactory;
class HardwareManager;
class KVThreads;
class Language;
class MessageHandler;
class PluginManager;
class UnitsManager;
struct GlobalSettings;

// What code below the core object reaches of "the core": its lock (a
// ThreadSafe that fails while the core is not initialised), its services and
// its clock. HXR_Core implements it; the program-wide core pointer is typed as
// this interface. Lock order: the core before MessageHandler, and the core
// before ChannelFactory before any channel.
class ICore : public ThreadSafe {
public:
    virtual MessageHandler *GetMessageHandler() = 0;
    virtual ChannelFactory *GetChannelFactory() = 0;
    virtual Language *GetLanguage() = 0;
    virtual UnitsManager *GetUnitsManager() = 0;
    virtual HardwareManager *GetHardwareManager() = 0;
    virtual PluginManager *GetPluginManager() = 0;
    virtual GlobalSettings *GetSettings() = 0;
    virtual KVThreads *GetThreads() = 0;

    // The time base of every sample, in milliseconds; any thread, no lock.
    virtual uint32_t GetMilliseconds() = 0;
    // The core clock in milliseconds as a double; any thread, no lock.
    virtual double GetTimeMs() = 0;

    // 1 Live, 0 Replay.
    virtual uint8_t GetChannelMode() = 0;

    // The id of the power-correction standard in force (1, SAE, by default);
    // user-interface thread.
    virtual uint16_t GetCorrectionStandard() = 0;
};

// The program-wide core pointer: null before the core exists and after it is
// deleted. Set once at start-up (tests set a fake).
ICore *GetCore();
void SetCore(ICore *core);
