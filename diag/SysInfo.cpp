// The system-information probes of the log: each reads one registry value and logs it.

#include <cstdio>
#include <cstdlib>

#include "diag/Log.h"
#include "platform/Registry.h"
#include "platform/System.h"

int g_iWinMajorVersion = 0;

// Returns 1 once the value is logged. A failed read logs nothing and returns 0, so a missing value
// leaves no trace in the log.
int CLog::PrintRegistryValue(const char* key, const char* value, const char* label) {
    char data[512];
    unsigned size = sizeof data;
    if (RegQueryString(HKEY_LOCAL_MACHINE, key, value, data, &size) != ERROR_SUCCESS) return 0;
    Print(label, data);
    return 1;
}

int CLog::PrintOwner() {
    return PrintRegistryValue("Software\\Microsoft\\Windows\\CurrentVersion", "RegisteredOwner", "PC name    : ");
}

// Tries the key with "VersionNumber" first and the NT key second; the label follows whichever
// answered. If both fail, g_iWinMajorVersion keeps its earlier value.
int CLog::PrintWinVersion() {
    char data[512];
    unsigned size = sizeof data;
    const char* label = "Windows version number : ";
    long rc = RegQueryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "VersionNumber",
                             data, &size);
    if (rc != ERROR_SUCCESS) {
        // The first query got size by address and may have changed it, so the full capacity is
        // restored.
        size = sizeof data;
        label = "Windows NT version number : ";
        rc = RegQueryString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion",
                            data, &size);
    }
    if (rc != ERROR_SUCCESS) {
        Print("PrintWinVersion() FAILED");
        return 0;
    }
    Print(label, data);
    // atoi stops at the dot, so "6.3" gives 6; text without a leading number gives 0.
    g_iWinMajorVersion = std::atoi(data);
    return 1;
}

int CLog::PrintCpuName() {
    return PrintRegistryValue("Hardware\\Description\\System\\CentralProcessor\\0", "ProcessorNameString",
                              "CPU name : ");
}

int CLog::PrintDxVersion() { return PrintRegistryValue("Software\\Microsoft\\DirectX", "Version", "DX version : "); }

int CLog::PrintMemory() {
    MemoryStatus status;
    if (!GetMemoryStatus(&status)) return 0;
    char line[1024];
    // Dividing before narrowing to int keeps large sizes in range: 4294967296 bytes become 4194304
    // KB.
    std::snprintf(line, sizeof line, "System memory available : %d KB", static_cast<int>(status.availPhys / 1024));
    Print(line);
    std::snprintf(line, sizeof line, "Total system memory     : %d KB", static_cast<int>(status.totalPhys / 1024));
    Print(line);
    return 1;
}
