#pragma once

#include <cstdint>
#include <mutex>

// One node of a KVListT: the payload pointer and the links.
template <class T> struct KVNodeT {
    T *payload = nullptr;
    KVNodeT *next = nullptr;
    KVNodeT *prev = nullptr;
};

// The doubly linked list of pointers behind every collection of the system.
// It does not copy payloads; it deletes them only where an operation says so
// (trimming to the capacity, Clear(true)). Its operations never take its own
// lock: callers take Lock/Unlock around a walk or a change when other threads
// may touch the list.
template <class T> class KVListT {
public:
    using Node = KVNodeT<T>;

    KVListT() = default;
    ~KVListT() { Clear(false); }
    KVListT(const KVListT &) = delete;
    KVListT &operator=(const KVListT &) = delete;

    int32_t Count() const { return m_count; }

    // Sets the capacity (0: unbounded); the next add trims.
    int32_t SetLimit(int32_t n)
    {
        m_limit = n;
        return m_limit;
    }
    int32_t Limit() const { return m_limit; }

    // Appends at the tail; at the capacity, the oldest entries (from the head)
    // are removed and deleted first.
    bool Add(T *p)
    {
        if (m_limit > 0)
            while (m_count >= m_limit && m_head)
                delete Unlink(m_head);
        Node *n = new Node;
        n->payload = p;
        n->prev = m_tail;
        if (m_tail)
            m_tail->next = n;
        else
            m_head = n;
        m_tail = n;
        ++m_count;
        return true;
    }

    // Prepends at the head; at the capacity, entries are removed from the tail
    // and deleted first. A list filled this way is newest first.
    bool AddFirst(T *p)
    {
        if (m_limit > 0)
            while (m_count >= m_limit && m_tail)
                delete Unlink(m_tail);
        Node *n = new Node;
        n->payload = p;
        n->next = m_head;
        if (m_head)
            m_head->prev = n;
        else
            m_tail = n;
        m_head = n;
        ++m_count;
        return true;
    }

    T *RemoveFirst() { return m_head ? Unlink(m_head) : nullptr; }
    T *RemoveLast() { return m_tail ? Unlink(m_tail) : nullptr; }

    T *First()
    {
        m_cursor = m_head;
        return m_cursor ? m_cursor->payload : nullptr;
    }
    T *Next()
    {
        if (!m_cursor || !m_cursor->next)
            return nullptr;
        m_cursor = m_cursor->next;
        return m_cursor->payload;
    }
    T *Current() const { return m_cursor ? m_cursor->payload : nullptr; }

    bool Find(const T *p)
    {
        for (Node *n = m_head; n; n = n->next)
            if (n->payload == p) {
                m_cursor = n;
                return true;
            }
        return false;
    }

    // Removes the node at the iteration cursor; the cursor moves to the
    // following node (none after the tail).
    T *RemoveCurrent()
    {
        if (!m_cursor)
            return nullptr;
        Node *n = m_cursor;
        Node *following = n->next;
        T *p = Unlink(n);
        m_cursor = following;
        return p;
    }

    // Payload at a zero-based index, walking from the nearer end; remembered
    // for RemoveIndexed.
    T *Get(int32_t i)
    {
        if (i < 0 || i >= m_count)
            return nullptr;
        Node *n;
        if (i < m_count - i) {
            n = m_head;
            for (int32_t k = 0; k < i; ++k)
                n = n->next;
        } else {
            n = m_tail;
            for (int32_t k = m_count - 1; k > i; --k)
                n = n->prev;
        }
        m_indexCursor = n;
        return n->payload;
    }

    T *RemoveIndexed()
    {
        if (!m_indexCursor)
            return nullptr;
        return Unlink(m_indexCursor);
    }

    T *PeekFirst() const { return m_head ? m_head->payload : nullptr; }
    T *PeekLast() const { return m_tail ? m_tail->payload : nullptr; }

    void Clear(bool deletePayloads)
    {
        Node *n = m_head;
        while (n) {
            Node *next = n->next;
            if (deletePayloads)
                delete n->payload;
            delete n;
            n = next;
        }
        m_head = m_tail = m_cursor = m_indexCursor = nullptr;
        m_count = 0;
    }

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    bool TryLock() { return m_lock.try_lock(); }

private:
    // Unlinks and frees a node, returns its payload; clears any cursor on it.
    T *Unlink(Node *n)
    {
        if (n->prev)
            n->prev->next = n->next;
        else
            m_head = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            m_tail = n->prev;
        if (m_cursor == n)
            m_cursor = nullptr;
        if (m_indexCursor == n)
            m_indexCursor = nullptr;
        T *p = n->payload;
        delete n;
        --m_count;
        return p;
    }

    int32_t m_limit = 0;
    Node *m_head = nullptr;
    Node *m_tail = nullptr;
    Node *m_cursor = nullptr;
    Node *m_indexCursor = nullptr;
    int32_t m_count = 0;
    std::recursive_mutex m_lock;
};

// Scoped Lock/Unlock of a list.
template <class T> class KVListLock {
public:
    explicit KVListLock(KVListT<T> &list) : m_list(list) { m_list.Lock(); }
    ~KVListLock() { m_list.Unlock(); }
    KVListLock(const KVListLock &) = delete;
    KVListLock &operator=(const KVListLock &) = delete;

private:
    KVListT<T> &m_list;
};
