#pragma once
#include <cstdint>

// Physical memory of the machine in bytes (GlobalMemoryStatus on the original platform).
struct MemoryStatus {
    uint64_t totalPhys = 0;
    uint64_t availPhys = 0;
};
bool GetMemoryStatus(MemoryStatus* pStatus);

// The current directory into a buffer of `size` bytes; 0 on failure or when it does not fit.
int GetCurrentDir(char* pBuffer, int size);
