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
// From now on, zeroed floats of any size come from one reserved region of the system's zero pages,
// none of them written until a stage uses it; the region goes back when its last block is freed. For
// a process that is not real-time (a render), where a first touch in a block may fault a page in.
void UseZeroPageRegion(bool use);
float* FreeFloats(float* p, size_t n);  // returns null for the caller to store back
short* AllocShorts(size_t n);
short* FreeShorts(short* p, size_t n);

// Test hook: makes the allocation after `n` more successful ones fail (negative: never).
void SetAllocFailAfter(long n);
