#pragma once

// The simulated HID bus a device-protocol fuzz target talks over, installed
// as the HID backend the first time it is asked for.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid/SimulatedHidBus.h"

namespace fuzz {

inline SimulatedHidBus &Bus()
{
    static SimulatedHidBus bus;
    static const bool installed = [] {
        SetHidBackend(&bus);
        return true;
    }();
    (void)installed;
    return bus;
}

// The same bus behind handles whose reads wait at most a millisecond, so
// that a host closing a device it opens and closes many times in one run
// (the boot-loader search) need not wait out the read thread's 50 ms poll.
// A target uses either Bus() or FastReadBus(), never both.
class FastReadBackend : public HidBackend {
public:
    static FastReadBackend &Installed()
    {
        static FastReadBackend backend;
        static const bool installed = [] {
            SetHidBackend(&backend);
            return true;
        }();
        (void)installed;
        return backend;
    }
    SimulatedHidBus &Bus() { return m_bus; }

    std::vector<HidDeviceEntry> Enumerate(uint16_t vendorId, uint16_t productId) override
    {
        return m_bus.Enumerate(vendorId, productId);
    }
    std::unique_ptr<HidHandle> Open(const std::string &path) override
    {
        std::unique_ptr<HidHandle> handle = m_bus.Open(path);
        if (!handle)
            return nullptr;
        return std::make_unique<Handle>(std::move(handle));
    }
    int Subscribe(HidEventCallback callback) override { return m_bus.Subscribe(std::move(callback)); }
    void Unsubscribe(int id) override { m_bus.Unsubscribe(id); }

private:
    class Handle : public HidHandle {
    public:
        explicit Handle(std::unique_ptr<HidHandle> inner) : m_inner(std::move(inner)) {}
        bool GetAttributes(HidAttributes &attributes) override { return m_inner->GetAttributes(attributes); }
        bool GetCapabilities(HidCapabilities &caps) override { return m_inner->GetCapabilities(caps); }
        bool GetFeature(uint8_t *buffer, size_t length) override { return m_inner->GetFeature(buffer, length); }
        bool SetFeature(const uint8_t *buffer, size_t length) override { return m_inner->SetFeature(buffer, length); }
        int Write(const uint8_t *report, size_t length, int timeoutMs, int *error) override
        {
            return m_inner->Write(report, length, timeoutMs, error);
        }
        int Read(uint8_t *buffer, size_t length, int timeoutMs, int *error) override
        {
            return m_inner->Read(buffer, length, std::min(timeoutMs, 1), error);
        }
        void WakeReader() override { m_inner->WakeReader(); }

    private:
        std::unique_ptr<HidHandle> m_inner;
    };

    SimulatedHidBus m_bus;
};

inline SimulatedHidBus &FastReadBus() { return FastReadBackend::Installed().Bus(); }

} // namespace fuzz
