#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/hid/SimulatedHidBus.h"

// The device side of one of the maker's USB HID modules on the simulated bus.
// It reassembles the host's framed output reports into messages (code, total
// length, payload, each report headed by report id and, when the host tags
// its messages, the 4-byte tag) and answers with framed input reports, which
// a worker thread of its own delivers in order. Fault switches let tests
// break the conversation the ways real hardware does.
//
// Derived devices answer in OnHostMessage and must call Unplug() in their
// own destructor, so that no host call reaches a half-destroyed object.
class SimulatedHIDDevice : public SimulatedHidEndpoint {
public:
    struct Message {
        uint8_t ReportID = 0;
        uint32_t Tag = 0;
        uint16_t Command = 0;
        std::vector<uint8_t> Payload;
    };

    SimulatedHIDDevice(uint16_t vendorId, uint16_t productId, const HidCapabilities &caps);
    ~SimulatedHIDDevice() override;
    SimulatedHIDDevice(const SimulatedHIDDevice &) = delete;
    SimulatedHIDDevice &operator=(const SimulatedHIDDevice &) = delete;

    // Plugs into a bus (announced as an arrival); false when already plugged in.
    bool PlugIn(SimulatedHidBus &bus = SimulatedHidBus::Global());
    // Pulls the device out (announced as a removal); replies not yet sent are dropped.
    void Unplug();
    bool IsPluggedIn() const;
    std::string Path() const;
    const HidCapabilities &Caps() const { return m_caps; }

    // How the host's output reports are read: framed messages (default) with
    // or without a tag after the report id; unframed reports only reach
    // OnHostReport.
    void SetHostFraming(bool framed, bool tagged = true);
    // The feature report the host reads (id at byte 0), cut or zero-filled to
    // the length asked for; empty (default): reading the feature fails.
    void SetFeatureReport(std::vector<uint8_t> report);
    // Every feature report the host set, oldest first.
    std::vector<std::vector<uint8_t>> FeatureReportsSet() const;

    // Queues one framed message to the host: the first report carries tag,
    // code, total length (payload + 4) and payload from byte 9, later ones
    // payload from byte 5, each zero-filled to the input report length.
    void SendMessage(uint16_t command, uint32_t tag, std::span<const uint8_t> payload, uint8_t reportId = 0);
    // Queues one input report as it is (id at byte 0), whatever its length.
    void SendReport(std::vector<uint8_t> report);
    // True once every queued report was delivered (or dropped by an unplug).
    bool WaitUntilSent(int timeoutMs = 5000);

    // What the host sent, oldest first.
    std::vector<Message> ReceivedMessages() const;
    std::vector<std::vector<uint8_t>> ReceivedReports() const;
    void ClearReceived();

    // Fault switches. Each applies to the messages queued after it is set.
    void DropReplies(uint32_t count);        // the next count messages are never sent
    void SetReplyDelay(uint32_t ms);          // each message goes out this much later
    void SetLengthError(int32_t deltaBytes);  // payloads grow (or shrink) by delta, header included
    void SetReportPause(uint32_t ms);         // pause between the reports of one message
    // Waits (up to a second a report) while the host's report queue is
    // nearly full, as a device the host is not reading from cannot send.
    void SetFlowControl(bool on);
    void FailWrites(uint32_t count);          // the host's next count output reports fail
    void UnplugAfterReports(uint32_t count);  // the next message: unplug after count of its reports

protected:
    // A complete message of the host, on the host's writing thread.
    virtual void OnHostMessage(const Message &message) {}
    // Every output report of the host as written, before reassembly.
    virtual void OnHostReport(const uint8_t *report, size_t length) {}

    // SimulatedHidEndpoint
    bool HostWrote(const uint8_t *report, size_t length) override;
    bool HostGetFeature(uint8_t *buffer, size_t length) override;
    bool HostSetFeature(const uint8_t *buffer, size_t length) override;

private:
    struct Outgoing {
        std::chrono::steady_clock::time_point due;
        std::vector<std::vector<uint8_t>> reports;
        std::chrono::milliseconds pause{0};
        int32_t unplugAfter = -1;
    };

    void Queue(Outgoing outgoing);
    void Worker();

    const uint16_t m_vendorId;
    const uint16_t m_productId;
    const HidCapabilities m_caps;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    SimulatedHidBus *m_bus = nullptr;
    std::string m_path;
    bool m_framed = true;
    bool m_tagged = true;
    std::vector<uint8_t> m_feature;
    std::vector<std::vector<uint8_t>> m_featuresSet;

    // Reassembly of the host's message in progress.
    bool m_inProgress = false;
    Message m_current;
    size_t m_filled = 0;
    std::vector<Message> m_received;
    std::vector<std::vector<uint8_t>> m_receivedReports;

    uint32_t m_dropReplies = 0;
    uint32_t m_replyDelayMs = 0;
    int32_t m_lengthError = 0;
    uint32_t m_reportPauseMs = 0;
    bool m_flowControl = false;
    uint32_t m_failWrites = 0;
    int32_t m_unplugAfter = -1;

    std::deque<Outgoing> m_outgoing;
    bool m_sending = false;
    bool m_stop = false;
    std::thread m_worker;
};
