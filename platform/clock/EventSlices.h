#pragma once

// While one lives on the user-interface thread, LetEventsRunIfDue lets the
// pending events run between device requests: the device scans create one,
// so the window keeps painting through the connects of a scan, and nothing
// else (a device window reading its module) sees events run mid-exchange.
class EventSlices {
public:
    EventSlices();
    ~EventSlices();
    EventSlices(const EventSlices &) = delete;
    EventSlices &operator=(const EventSlices &) = delete;
};
