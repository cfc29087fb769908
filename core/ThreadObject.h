#pragma once

#include "core/PluginItem.h"
#include "core/ThreadSafe.h"

// Guards a plug-in's live object: it can be locked, and the object reached,
// only while the plug-in's item is open. Copies share the slot and the item,
// and every copy locks the item's one lock, so a plug-in is never closed (and
// its window never deleted) while another thread holds any copy.
class ThreadObject : public ThreadSafe {
public:
    ThreadObject() = default;
    ThreadObject(const ThreadObject &other) : ThreadSafe() { *this = other; }
    ThreadObject &operator=(const ThreadObject &other)
    {
        m_slot = other.m_slot;
        m_item = other.m_item;
        m_slotSet = other.m_slotSet;
        return *this;
    }

    // `slot` is the place that holds the guarded object's pointer. Only the
    // first call takes effect.
    void SetObject(void **slot);
    template <class T> void SetObject(T **slot) { SetObject(reinterpret_cast<void **>(slot)); }
    void SetItem(PluginItem *item) { m_item = item; }

    bool IsValid() override { return m_item && m_item->open != 0; }

    // The item's lock, then the open flag; false (nothing held) without an item.
    bool Lock(std::string_view label, uint16_t tryOnly = 0) override;
    bool Unlock(std::string_view label) override;

    // Does not lock. While the item is open: the object held in the slot and
    // true; else null and false.
    bool Get(void *&object);
    template <class T> bool Get(T *&object)
    {
        void *p = nullptr;
        bool ok = Get(p);
        object = static_cast<T *>(p);
        return ok;
    }

private:
    void **m_slot = nullptr;
    PluginItem *m_item = nullptr;
    uint8_t m_slotSet = 0;
};
