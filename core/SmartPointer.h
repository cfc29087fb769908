#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

// The reference-counting interface of hardware host objects and other shared
// objects held by SmartPointer.
class IUnknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// A thread-safe reference count that deletes the object at its last Release.
// A new object holds no reference: the first SmartPointer takes it.
class KVUnknown : public virtual IUnknown {
public:
    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    uint32_t RefCount() const { return m_refs.load(); }

protected:
    ~KVUnknown() override = default;

private:
    std::atomic<uint32_t> m_refs{0};
};

// Holds an object and its IUnknown with one reference. An object without
// IUnknown gives an empty holder.
template <class T> class SmartPointer {
public:
    SmartPointer() = default;
    SmartPointer(T *object)
    {
        if (!object)
            return;
        IUnknown *unk = nullptr;
        if constexpr (std::is_polymorphic_v<T>)
            unk = dynamic_cast<IUnknown *>(object);
        if (!unk)
            return;
        m_object = object;
        m_unknown = unk;
        m_unknown->AddRef();
    }
    SmartPointer(const SmartPointer &other) : m_object(other.m_object), m_unknown(other.m_unknown)
    {
        if (m_unknown)
            m_unknown->AddRef();
    }
    SmartPointer(SmartPointer &&other) noexcept : m_object(other.m_object), m_unknown(other.m_unknown)
    {
        other.m_object = nullptr;
        other.m_unknown = nullptr;
    }
    ~SmartPointer() { Reset(); }

    SmartPointer &operator=(const SmartPointer &other)
    {
        if (this == &other)
            return *this;
        if (other.m_unknown)
            other.m_unknown->AddRef();
        Reset();
        m_object = other.m_object;
        m_unknown = other.m_unknown;
        return *this;
    }
    SmartPointer &operator=(SmartPointer &&other) noexcept
    {
        if (this != &other) {
            Reset();
            m_object = other.m_object;
            m_unknown = other.m_unknown;
            other.m_object = nullptr;
            other.m_unknown = nullptr;
        }
        return *this;
    }

    T *Get() const { return m_object; }
    bool IsNull() const { return m_object == nullptr; }
    T *operator->() const { return m_object; }
    T &operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const SmartPointer &other) const { return m_object == other.m_object; }

    // Reaches a derived class (a device class behind a SmartPointer<IModule>).
    template <class U> bool CastTo(SmartPointer<U> &target) const
    {
        U *derived = dynamic_cast<U *>(m_object);
        if (!derived)
            return false;
        target = SmartPointer<U>(derived);
        return true;
    }

    void Reset()
    {
        IUnknown *unk = m_unknown;
        m_object = nullptr;
        m_unknown = nullptr;
        if (unk)
            unk->Release();
    }

private:
    T *m_object = nullptr;
    IUnknown *m_unknown = nullptr;
};
