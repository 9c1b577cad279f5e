#pragma once
// The base of every kernel-streaming object: one kernel handle and the synchronous requests made on it.

#include "platform/KernelStreaming.h"

class CKsIrpTarget {
public:
    explicit CKsIrpTarget(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}

    static bool IsValidHandle(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }

    // A request that waits for its completion. A property size query (no output) that the device
    // answers with ERROR_MORE_DATA or ERROR_INSUFFICIENT_BUFFER succeeds with the size needed.
    static HRESULT SyncIoctl(HANDLE handle, DWORD dwCode, void* pIn, DWORD dwInSize, void* pOut,
                             DWORD dwOutSize, DWORD* pReturned);

    // A KSPROPERTY get, first for the size, then into *ppBuffer (malloc'ed; null for a size of 0).
    HRESULT GetPropertyMulti(const GUID& set, uint32_t id, void** ppBuffer);
    HRESULT SetPropertySimple(const GUID& set, uint32_t id, void* pValue, DWORD dwSize);
    // Closes the handle (harmless when there is none).
    void CloseTarget();

    HANDLE m_handle;
};
