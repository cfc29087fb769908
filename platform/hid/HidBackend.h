#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The HID services the device code needs, behind one interface with two
// implementations: hidraw over libudev for real devices, and a simulated bus
// that tests and a hardware-free program plug devices into.
//
// Report buffers keep the Windows layout throughout: byte 0 is the report id
// (0 for a device without numbered reports) and every report length includes
// that byte.

struct HidAttributes {
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
    uint16_t VersionNumber = 0;
};

struct HidCapabilities {
    uint16_t InputReportByteLength = 0;
    uint16_t OutputReportByteLength = 0;
    uint16_t FeatureReportByteLength = 0;
};

// One present HID interface as the enumeration finds it.
struct HidDeviceEntry {
    std::string Path;
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
};

// Arrival and removal of a HID interface.
struct HidEvent {
    enum class Kind { Arrival, Removal };
    Kind EventKind = Kind::Arrival;
    std::string Path;
};
using HidEventCallback = std::function<void(const HidEvent &)>;

// One open HID interface. Read and Write may run on two threads at once;
// every other call, and destruction, needs the caller to have stopped them.
class HidHandle {
public:
    virtual ~HidHandle() = default;

    virtual bool GetAttributes(HidAttributes &attributes) = 0;
    virtual bool GetCapabilities(HidCapabilities &caps) = 0;

    // buffer[0] holds the report id on entry; on success the report (id at
    // byte 0) fills the buffer, zero after what the device returned.
    virtual bool GetFeature(uint8_t *buffer, size_t length) = 0;
    virtual bool SetFeature(const uint8_t *buffer, size_t length) = 0;

    // Writes one output report (id at byte 0). Answers the bytes written, or
    // -1 with *error set (an errno value) when the write failed or did not
    // complete within the time-out.
    virtual int Write(const uint8_t *report, size_t length, int timeoutMs, int *error) = 0;

    // Reads one input report into buffer (id at byte 0; a longer report is cut
    // to the buffer). Answers the bytes read, 0 when nothing came within the
    // time-out (a negative one: no limit) or when woken, or -1 with *error set
    // when the device failed or went away.
    virtual int Read(uint8_t *buffer, size_t length, int timeoutMs, int *error) = 0;
    // Ends a Read that waits for a report on another thread at once with 0;
    // when none waits, the next Read that finds no report does so: a reader
    // waiting without a limit is told to stop or to look again this way.
    virtual void WakeReader() = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;

    // Present interfaces of a vendor; product 0xFFFF means any product.
    virtual std::vector<HidDeviceEntry> Enumerate(uint16_t vendorId, uint16_t productId) = 0;

    // Opens a path for reading and writing; null when it can't be opened.
    virtual std::unique_ptr<HidHandle> Open(const std::string &path) = 0;

    // Arrival and removal events. The callback may run on any thread and must
    // not call Subscribe or Unsubscribe. Subscribe answers an id (never 0), or
    // 0 when events can't be watched.
    virtual int Subscribe(HidEventCallback callback) = 0;
    virtual void Unsubscribe(int id) = 0;
};

// The backend in use: the one set by SetHidBackend, else the simulated bus
// when the environment variable HXR_HID is "simulated", else hidraw.
HidBackend &GetHidBackend();

// Replaces the backend (tests); null returns to the environment's choice. The
// backend must outlive every handle opened on it.
void SetHidBackend(HidBackend *backend);
