#include "dsp/Memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

DWORD g_dwMemCount = 0;
DWORD g_dwMemBlockCount = 0;

namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

std::atomic<long> s_failAfter{-1};

bool ShouldFail() {
    long n = s_failAfter.load(std::memory_order_relaxed);
    if (n < 0) return false;
    if (n == 0) return true;
    s_failAfter.store(n - 1, std::memory_order_relaxed);
    return false;
}

// Zeroed blocks handed out one after another from a reservation of untouched zero pages. A block is
// not reused when freed; the whole region is unmapped when the last block goes, so a chain brought up
// again gets fresh zero pages. When the region is full, or cannot be mapped, calloc serves.
class CZeroPageRegion {
public:
    void* Take(size_t bytes) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_bUse) return nullptr;
        if (!m_pBase) {
            void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (p == MAP_FAILED) return nullptr;
            m_pBase = static_cast<char*>(p);
            m_Used = 0;
        }
        const size_t rounded = (bytes + kAlign) / kAlign * kAlign;  // also a block of 0 bytes
        if (rounded > kSize - m_Used) return nullptr;
        void* p = m_pBase + m_Used;
        m_Used += rounded;
        ++m_Live;
        return p;
    }
    // False when p is not a block of the region.
    bool Give(void* p) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        char* c = static_cast<char*>(p);
        if (!m_pBase || c < m_pBase || c >= m_pBase + kSize) return false;
        if (--m_Live == 0) {
            munmap(m_pBase, kSize);
            m_pBase = nullptr;
        }
        return true;
    }
    void Use(bool use) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The address sanitizer finds overruns between heap blocks only.
        m_bUse = use && !kAddressSanitizer;
    }

private:
    // Address space only: a page costs memory once written.
    static constexpr size_t kSize = size_t{1} << 30;
    static constexpr size_t kAlign = 64;  // a cache line, for the vector loops
    std::mutex m_Mutex;
    char* m_pBase = nullptr;
    size_t m_Used = 0;
    size_t m_Live = 0;
    bool m_bUse = false;
};

CZeroPageRegion s_ZeroPages;

void* TrackedAlloc(size_t bytes, bool zeroed = false) {
    if (ShouldFail()) return nullptr;
    void* p = zeroed ? s_ZeroPages.Take(bytes) : nullptr;
    if (!p) p = zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!p) return nullptr;
    g_dwMemCount += static_cast<DWORD>(bytes);
    g_dwMemBlockCount += 1;
    return p;
}

void TrackedFree(void* p, size_t bytes) {
    if (!s_ZeroPages.Give(p)) std::free(p);
    g_dwMemCount -= static_cast<DWORD>(bytes);
    g_dwMemBlockCount -= 1;
}
}  // namespace

void UseZeroPageRegion(bool use) {
    s_ZeroPages.Use(use);
}

void SetAllocFailAfter(long n) {
    s_failAfter.store(n, std::memory_order_relaxed);
}

float* AllocFloats(size_t n) {
    return static_cast<float*>(TrackedAlloc(n * sizeof(float)));
}

float* AllocZeroedFloats(size_t n) {
    return static_cast<float*>(TrackedAlloc(n * sizeof(float), true));
}

float* FreeFloats(float* p, size_t n) {
    if (p) TrackedFree(p, n * sizeof(float));
    return nullptr;
}

short* AllocShorts(size_t n) {
    return static_cast<short*>(TrackedAlloc(n * sizeof(short)));
}

short* FreeShorts(short* p, size_t n) {
    if (p) TrackedFree(p, n * sizeof(short));
    return nullptr;
}
