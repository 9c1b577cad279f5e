#pragma once
// A flag one thread sets and another polls, as a relaxed atomic: nothing else is ordered by it, and a
// stage that holds one stays copyable (its copy takes the value).

#include <atomic>

class CPolledFlag {
public:
    CPolledFlag(int v = 0) : m_iValue(v) {}
    CPolledFlag(const CPolledFlag& other) : m_iValue(other.Get()) {}
    CPolledFlag& operator=(const CPolledFlag& other) { return *this = other.Get(); }
    CPolledFlag& operator=(int v) {
        m_iValue.store(v, std::memory_order_relaxed);
        return *this;
    }
    int Get() const { return m_iValue.load(std::memory_order_relaxed); }
    operator int() const { return Get(); }

private:
    std::atomic<int> m_iValue;
};
