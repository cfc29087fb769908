#pragma once

#include <mutex>
#include <string>
#include <string_view>

// The lockable base of the system's shared objects: one recursive lock paired
// with a validity test, so that one call both takes the lock and learns
// whether the object may still be used.
class ThreadSafe {
public:
    ThreadSafe() = default;
    ThreadSafe(const ThreadSafe &) = delete;
    ThreadSafe &operator=(const ThreadSafe &) = delete;

    // Waits for the lock (tryOnly == 0) or only tries it. True only when the
    // lock is held and IsValid answered true; after false the caller holds
    // nothing and must not call Unlock. The label (the caller's qualified
    // method name) serves diagnostics only.
    // Virtual so that a guard whose lock lives elsewhere (ThreadObject) is
    // locked correctly through a ThreadSafe reference.
    virtual bool Lock(std::string_view label, uint16_t tryOnly = 0);
    // Releases one successful Lock; always true.
    virtual bool Unlock(std::string_view label);

    virtual bool IsValid() { return true; }

    const std::string &Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }

    virtual ~ThreadSafe() = default;

private:
    std::string m_name;
    std::recursive_mutex m_lock;
};

// Scoped form of Lock/Unlock: `if (ThreadSafeGuard g(core, "X::Y"); g) ...`.
// Releases on every path, exceptions included.
class ThreadSafeGuard {
public:
    ThreadSafeGuard(ThreadSafe &object, std::string_view label, uint16_t tryOnly = 0)
        : m_object(&object), m_label(label), m_held(object.Lock(label, tryOnly))
    {
    }
    ~ThreadSafeGuard()
    {
        if (m_held)
            m_object->Unlock(m_label);
    }
    ThreadSafeGuard(const ThreadSafeGuard &) = delete;
    ThreadSafeGuard &operator=(const ThreadSafeGuard &) = delete;

    explicit operator bool() const { return m_held; }
    bool Held() const { return m_held; }

private:
    ThreadSafe *m_object;
    std::string_view m_label;
    bool m_held;
};
