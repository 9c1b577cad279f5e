#pragma once
// A value one thread writes and others read whole, such as a reading for the display: a lock-free
// atomic, relaxed unless told otherwise. It copies (a chain reset to its defaults assigns a fresh
// one), which is only done while no other thread looks at it.

#include <atomic>

template <class T>
class CSharedValue {
public:
    static_assert(std::atomic<T>::is_always_lock_free);

    CSharedValue(T v = T()) : m_Value(v) {}  // NOLINT: stands in for a plain T
    CSharedValue(const CSharedValue& other) : m_Value(other.load()) {}
    CSharedValue& operator=(const CSharedValue& other) {
        store(other.load());
        return *this;
    }
    CSharedValue& operator=(T v) {
        store(v);
        return *this;
    }
    operator T() const { return load(); }  // NOLINT: reads as the plain T it replaces

    T load(std::memory_order order = std::memory_order_relaxed) const { return m_Value.load(order); }
    void store(T v, std::memory_order order = std::memory_order_relaxed) { m_Value.store(v, order); }

private:
    std::atomic<T> m_Value;
};
