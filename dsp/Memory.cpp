#include "dsp/Memory.h"

#include <atomic>
#include <cstdlib>

DWORD g_dwMemCount = 0;
DWORD g_dwMemBlockCount = 0;

namespace {
std::atomic<long> s_failAfter{-1};

bool ShouldFail() {
    long n = s_failAfter.load(std::memory_order_relaxed);
    if (n < 0) return false;
    if (n == 0) return true;
    s_failAfter.store(n - 1, std::memory_order_relaxed);
    return false;
}

void* TrackedAlloc(size_t bytes, bool zeroed = false) {
    if (ShouldFail()) return nullptr;
    void* p = zeroed ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!p) return nullptr;
    g_dwMemCount += static_cast<DWORD>(bytes);
    g_dwMemBlockCount += 1;
    return p;
}

void TrackedFree(void* p, size_t bytes) {
    std::free(p);
    g_dwMemCount -= static_cast<DWORD>(bytes);
    g_dwMemBlockCount -= 1;
}
}  // namespace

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
