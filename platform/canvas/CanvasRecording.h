#pragma once

#include <string>
#include <vector>

class QImage;

// A record of the drawing calls made on any canvas while a recording is
// active on the calling thread: which picture each call drew on and the
// call's name ("Pie", "TextOut", "BitBlt", ...). Controls that keep several
// off-screen pictures are checked with it for which of them a redraw touched.
// Recordings do not nest; the newest one active on the thread receives the calls.
class CanvasRecording {
public:
    struct Call {
        const QImage *Target;
        std::string Name;
    };

    CanvasRecording();
    ~CanvasRecording();
    CanvasRecording(const CanvasRecording &) = delete;
    CanvasRecording &operator=(const CanvasRecording &) = delete;

    const std::vector<Call> &Calls() const { return m_calls; }
    void Clear() { m_calls.clear(); }
    // Whether any call since the last Clear drew on `target`.
    bool Touched(const QImage &target) const;
    // How many calls named `name` drew on `target` (any target when null).
    int Count(const std::string &name, const QImage *target = nullptr) const;

    // Called by the canvas for each drawing call; cheap when nothing records.
    static void Note(const QImage *target, const char *name);

private:
    std::vector<Call> m_calls;
    CanvasRecording *m_previous = nullptr;
};
