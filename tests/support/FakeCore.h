#pragma once

// A stand-in for the core object in tests of code below it: valid while
// `initialised` is set, owns a MessageHandler, and hands out whatever services
// a test plugs in. Installs itself as the program-wide core while it lives.

#include "core/ICore.h"
#include "core/MessageHandler.h"
#include "platform/clock/Clock.h"

class FakeCore : public ICore {
public:
    FakeCore() { SetCore(this); }
    ~FakeCore() override
    {
        if (GetCore() == this)
            SetCore(nullptr);
    }

    bool IsValid() override { return initialised; }

    MessageHandler *GetMessageHandler() override { return &messages; }
    ChannelFactory *GetChannelFactory() override { return channelFactory; }
    Language *GetLanguage() override { return language; }
    UnitsManager *GetUnitsManager() override { return units; }
    HardwareManager *GetHardwareManager() override { return hardware; }
    PluginManager *GetPluginManager() override { return plugins; }
    GlobalSettings *GetSettings() override { return settings; }
    KVThreads *GetThreads() override { return threads; }
    uint32_t GetMilliseconds() override { return static_cast<uint32_t>(ClockMs()); }
    double GetTimeMs() override { return ClockMs(); }
    uint8_t GetChannelMode() override { return channelMode; }
    uint16_t GetCorrectionStandard() override { return correctionStandard; }

    bool initialised = true;
    uint8_t channelMode = 1;
    uint16_t correctionStandard = 1;
    MessageHandler messages;
    ChannelFactory *channelFactory = nullptr;
    Language *language = nullptr;
    UnitsManager *units = nullptr;
    HardwareManager *hardware = nullptr;
    PluginManager *plugins = nullptr;
    GlobalSettings *settings = nullptr;
    KVThreads *threads = nullptr;
};
