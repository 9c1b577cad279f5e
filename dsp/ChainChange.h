#pragma once
// The hand-over of parameter changes to the chain: writers on any thread post fixed-size changes,
// in batches that apply as one step; the chain's owner takes them off in order at a block start.
// README "How it runs" describes who writes and who applies.

#include <atomic>
#include <cstddef>
#include <cstdint>

// Values a whole-panel change carries: a panel's preset fields, in order.
constexpr int kChangeValues = 12;

struct ChainChange {
    enum Kind : int {
        kField,      // field `index` of panel `panel` = value, recomputed as a turn of that knob
        kPanel,      // panel `panel`: values[0..count-1] into its fields in order, switched on, recomputed
        kPower,      // panel `panel` switched on (index 1) or off (index 0)
        kPowerSet,   // every panel's switch at once: on where bit `panel` of mask is set (a preset)
        kMixer,      // mixer knob `index` (Vol In, Bal In, Vol Out, Bal Out) = value
        kRecompute,  // panel `panel` derives its coefficients again from its fields (a test's poke)
        kLimiterRelease,  // the limiter lets go of its gain reduction (a preset clicked)
        kCabinetPower,    // the cabinet switched on (index 1) or off (index 0)
        kCabinetLevel     // the cabinet's level = value, in dB
    };
    int kind = kField;
    int panel = 0;
    int index = 0;
    int count = 0;
    uint32_t mask = 0;
    uint32_t raise = 0;  // dirty bits to raise once applied: the writer moves no widget itself
    float value = 0.0f;
    float values[kChangeValues] = {};
};

// A bounded ring of changes with any number of writers and one reader at a time. A writer reserves
// all the slots of its batch with one compare-and-swap and publishes them once filled; the reader
// takes a batch only when all of it is published, so it never sees a half. Neither side allocates,
// locks or waits: a full ring refuses the batch.
template <int Capacity>
class CChangeRing {
    static_assert((Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    CChangeRing() {
        for (size_t i = 0; i < Capacity; ++i) m_Slot[i].seq.store(i, std::memory_order_relaxed);
    }

    // Any thread. False when the ring lacks room for all n (nothing is posted then). *pPlace is the
    // batch's place in the order of everything posted: the reader takes it once Taken() passes it.
    bool Post(const ChainChange* pChanges, int n, uint64_t* pPlace = nullptr) {
        if (n <= 0 || n > Capacity) return n == 0;
        const size_t count = static_cast<size_t>(n);
        size_t pos = m_Tail.load(std::memory_order_relaxed);
        for (;;) {
            // The reader frees slots in order: when the batch's last slot is free, all of it is.
            const size_t last = pos + count - 1;
            const size_t seq = m_Slot[last & kMask].seq.load(std::memory_order_acquire);
            if (seq == last) {
                if (m_Tail.compare_exchange_weak(pos, pos + count, std::memory_order_relaxed)) break;
            } else if (seq < last) {
                return false;
            } else {
                pos = m_Tail.load(std::memory_order_relaxed);
            }
        }
        if (pPlace) *pPlace = pos;
        for (size_t i = 0; i < count; ++i) {
            Slot& s = m_Slot[(pos + i) & kMask];
            s.change = pChanges[i];
            s.batch = n - static_cast<int>(i);
        }
        for (size_t i = 0; i < count; ++i)
            m_Slot[(pos + i) & kMask].seq.store(pos + i + 1, std::memory_order_release);
        return true;
    }

    // The reader: hands every complete batch to apply(const ChainChange&), in posting order, and
    // returns the number of batches taken. A batch still being filled waits for the next call.
    template <class F>
    int Take(F&& apply) {
        int batches = 0;
        size_t head = m_Head.load(std::memory_order_relaxed);
        for (;;) {
            Slot& first = m_Slot[head & kMask];
            if (first.seq.load(std::memory_order_acquire) != head + 1) break;
            const size_t count = static_cast<size_t>(first.batch);
            const size_t last = head + count - 1;
            if (m_Slot[last & kMask].seq.load(std::memory_order_acquire) != last + 1) break;
            for (size_t i = 0; i < count; ++i)
                apply(static_cast<const ChainChange&>(m_Slot[(head + i) & kMask].change));
            for (size_t i = 0; i < count; ++i)
                m_Slot[(head + i) & kMask].seq.store(head + i + Capacity, std::memory_order_release);
            head += count;
            ++batches;
        }
        m_Head.store(head, std::memory_order_relaxed);
        return batches;
    }

    // The reader: the place up to which it has taken everything.
    uint64_t Taken() const { return m_Head.load(std::memory_order_relaxed); }

private:
    static constexpr size_t kMask = Capacity - 1;
    struct Slot {
        std::atomic<size_t> seq{0};
        int batch = 0;  // slots left in the batch from this one on
        ChainChange change;
    };
    Slot m_Slot[Capacity];
    std::atomic<size_t> m_Tail{0};
    // Only the reader of the moment moves it; the chain's claim orders one reader after another.
    std::atomic<size_t> m_Head{0};
};
