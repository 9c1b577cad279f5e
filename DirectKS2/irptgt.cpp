/*
 * Sends property requests to a kernel handle and waits for those that stay pending.
 * GetPropertyMulti and SetPropertySimple fill in a KSPROPERTY and pass it to SyncIoctl, which
 * makes the event, issues the request and turns the outcome into an HRESULT. m_handle is the
 * shared state; CloseTarget resets it, so that later requests fail at the handle check.
 */
#include "DirectKS2/irptgt.h"

#include <cstdlib>
#include <new>

HRESULT CKsIrpTarget::SyncIoctl(HANDLE handle, DWORD dwCode, void* pIn, DWORD dwInSize, void* pOut,
                                DWORD dwOutSize, DWORD* pReturned) {
    if (!IsValidHandle(handle)) return E_FAIL;
    DWORD local = 0;
    if (!pReturned) pReturned = &local;
    // Auto-reset and unsignalled; an event for each request keeps concurrent calls apart.
    HANDLE hEvent = CreateEventA(nullptr, 0, 0, nullptr);
    if (!hEvent) return E_OUTOFMEMORY;
    OVERLAPPED ov = {};
    // The lowest bit keeps a completion-port packet from being queued.
    ov.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(hEvent) | 1);
    HRESULT hr = S_OK;
    if (!DeviceIoControl(handle, dwCode, pIn, dwInSize, pOut, dwOutSize, pReturned, &ov)) {
        const DWORD e = GetLastError();
        if (e == ERROR_INSUFFICIENT_BUFFER || e == ERROR_MORE_DATA) {
            // Only a property request without output may end this way: that is the size query, and
            // *pReturned keeps the size needed.
            if (!(dwCode == IOCTL_KS_PROPERTY && dwOutSize == 0)) {
                *pReturned = 0;
                hr = E_FAIL;
            }
        } else if (e == ERROR_IO_PENDING) {
            if (WaitForSingleObject(hEvent, INFINITE) != WAIT_OBJECT_0) hr = E_FAIL;
            *pReturned = 0;
        } else {
            *pReturned = 0;
            hr = E_FAIL;
        }
    }
    CloseHandle(hEvent);
    return hr;
}

HRESULT CKsIrpTarget::GetPropertyMulti(const GUID& set, uint32_t id, void** ppBuffer) {
    *ppBuffer = nullptr;
    KSPROPERTY prop = {set, id, KSPROPERTY_TYPE_GET};
    DWORD size = 0;
    HRESULT hr = SyncIoctl(m_handle, IOCTL_KS_PROPERTY, &prop, sizeof prop, nullptr, 0, &size);
    if (FAILED(hr)) return hr;
    // Nothing to read is a success, so callers must test *ppBuffer as well as the result.
    if (size == 0) return S_OK;
    void* p = std::malloc(size);
    if (!p) return E_OUTOFMEMORY;
    hr = SyncIoctl(m_handle, IOCTL_KS_PROPERTY, &prop, sizeof prop, p, size, nullptr);
    if (FAILED(hr)) {
        std::free(p);
        return hr;
    }
    *ppBuffer = p;
    return S_OK;
}

HRESULT CKsIrpTarget::SetPropertySimple(const GUID& set, uint32_t id, void* pValue, DWORD dwSize) {
    KSPROPERTY* prop = new (std::nothrow) KSPROPERTY{set, id, KSPROPERTY_TYPE_SET};
    if (!prop) return E_OUTOFMEMORY;
    const HRESULT hr = SyncIoctl(m_handle, IOCTL_KS_PROPERTY, prop, sizeof *prop, pValue, dwSize, nullptr);
    delete prop;
    return hr;
}

void CKsIrpTarget::CloseTarget() {
    if (IsValidHandle(m_handle)) CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
}
