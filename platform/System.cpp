/*
 * Asks Linux for the memory sizes and the working directory, reporting failure through the result.
 */
#include "platform/System.h"

#include <sys/sysinfo.h>
#include <unistd.h>

bool GetMemoryStatus(MemoryStatus* pStatus) {
    struct sysinfo info {};
    if (!pStatus || sysinfo(&info) != 0) return false;
    pStatus->totalPhys = static_cast<uint64_t>(info.totalram) * info.mem_unit;
    // Buffer memory counts as available. The counts are in units of mem_unit bytes.
    pStatus->availPhys = (static_cast<uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
    return true;
}

int GetCurrentDir(char* pBuffer, int size) {
    if (!pBuffer || size <= 0) return 0;
    if (!getcwd(pBuffer, static_cast<size_t>(size))) {
        pBuffer[0] = 0;
        return 0;
    }
    return 1;
}
