#pragma once
// The tracked allocator: every audio buffer is counted so the log can show what is held.

#include <cstddef>
#include <cstdint>

#include "platform/WinTypes.h"

extern DWORD g_dwMemCount;       // bytes currently allocated
extern DWORD g_dwMemBlockCount;  // blocks currently allocated

float* AllocFloats(size_t n);
// Floats that read as zero. A large block comes from the system already zeroed and its pages are
// only touched when used, so a stage whose buffers are never read costs nothing to bring up.
float* AllocZeroedFloats(size_t n);
float* FreeFloats(float* p, size_t n);  // returns null for the caller to store back
short* AllocShorts(size_t n);
short* FreeShorts(short* p, size_t n);

// Test hook: makes the allocation after `n` more successful ones fail (negative: never).
void SetAllocFailAfter(long n);
