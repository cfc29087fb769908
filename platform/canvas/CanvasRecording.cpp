/*
 * Appends each noted call to the thread's current recording, found through a thread-local pointer;
 * queries scan that list.
 */
#include "platform/canvas/CanvasRecording.h"

namespace {
thread_local CanvasRecording *t_active = nullptr;
}

CanvasRecording::CanvasRecording() : m_previous(t_active) { t_active = this; }

// Recordings must end newest first, on their own thread, or t_active can point at a destroyed one.
CanvasRecording::~CanvasRecording() { t_active = m_previous; }

bool CanvasRecording::Touched(const QImage &target) const
{
    // Matches by address, so an equal copy does not count.
    for (const Call &c : m_calls)
        if (c.Target == &target)
            return true;
    return false;
}

int CanvasRecording::Count(const std::string &name, const QImage *target) const
{
    int n = 0;
    for (const Call &c : m_calls)
        if (c.Name == name && (target == nullptr || c.Target == target))
            ++n;
    return n;
}

void CanvasRecording::Note(const QImage *target, const char *name)
{
    if (t_active != nullptr)
        t_active->m_calls.push_back({target, name});
}
