/*
 * Describes, connects and drives one pin. The constructor reads the description through the owning
 * filter's handle; Instantiate then uses m_pksPinCreate to get the pin a handle of its own, which
 * SetState and the stream requests need. ClosePin ends the connection and also runs from the
 * destructor. The ksuser.dll lookup is shared by all pins and kept once it succeeds.
 */
#include "DirectKS2/pin.h"

#include <cstdlib>

namespace {

// ksuser.dll and its KsCreatePin, looked up once for the whole run.
HMODULE s_hKsUser = nullptr;
KSCREATEPIN s_pfnKsCreatePin = nullptr;

// A multiple-item property into a buffer the pin keeps: the count and where the items start.
template <class T>
void TakeItems(void* buffer, void** pKeep, uint32_t* pCount, T** ppItems) {
    if (!buffer) return;
    // The pin takes over the buffer, so one from an earlier read is freed first. *ppItems points
    // inside it and must not be freed itself.
    std::free(*pKeep);
    *pKeep = buffer;
    const auto* head = static_cast<const KSMULTIPLE_ITEM*>(buffer);
    *pCount = head->Count;
    *ppItems = reinterpret_cast<T*>(static_cast<uint8_t*>(buffer) + sizeof(KSMULTIPLE_ITEM));
}

}  // namespace

CKsPin::CKsPin(CKsFilter* pFilter, uint32_t nId, HRESULT* phr) : m_nId(nId), m_pFilter(pFilter) {
    *phr = pFilter ? GetPinDescription() : E_INVALIDARG;
}

CKsPin::~CKsPin() {
    ClosePin();
    // Released with free, so m_pksPinCreate must come from malloc and belongs to the pin once set.
    std::free(m_pksPinCreate);
    std::free(m_pInterfaceItems);
    std::free(m_pMediumItems);
    std::free(m_pDataRangeItems);
}

// The queries don't depend on each other and the result is S_OK whatever fails, so the constructor
// rejects only a null filter. Where the data flow stays 0, ClassifyPins passes the pin over.
HRESULT CKsPin::GetPinDescription() {
    CKsFilter* f = m_pFilter;
    uint32_t value = 0;
    if (SUCCEEDED(f->GetPinPropertySimple(m_nId, KSPROPERTY_PIN_COMMUNICATION, &value, sizeof value)))
        m_Communication = static_cast<KSPIN_COMMUNICATION>(value);
    void* buffer = nullptr;
    if (SUCCEEDED(f->GetPinPropertyMulti(m_nId, KSPROPERTY_PIN_INTERFACES, &buffer)))
        TakeItems(buffer, &m_pInterfaceItems, &m_nInterfaces, &m_pInterfaces);
    if (SUCCEEDED(f->GetPinPropertyMulti(m_nId, KSPROPERTY_PIN_MEDIUMS, &buffer)))
        TakeItems(buffer, &m_pMediumItems, &m_nMediums, &m_pMediums);
    if (SUCCEEDED(f->GetPinPropertyMulti(m_nId, KSPROPERTY_PIN_DATARANGES, &buffer)))
        TakeItems(buffer, &m_pDataRangeItems, &m_nDataRanges, &m_pDataRanges);
    if (SUCCEEDED(f->GetPinPropertySimple(m_nId, KSPROPERTY_PIN_DATAFLOW, &value, sizeof value)))
        m_Dataflow = static_cast<KSPIN_DATAFLOW>(value);
    f->GetPinPropertySimple(m_nId, KSPROPERTY_PIN_CINSTANCES, &m_cInstances, sizeof m_cInstances);
    f->GetPinPropertySimple(m_nId, KSPROPERTY_PIN_GLOBALCINSTANCES, &m_cGlobalInstances,
                            sizeof m_cGlobalInstances);
    f->GetPinPropertySimple(m_nId, KSPROPERTY_PIN_CATEGORY, &m_guidCategory, sizeof m_guidCategory);
    f->GetPinPropertySimple(m_nId, KSPROPERTY_PIN_NAME, m_szPinName, sizeof m_szPinName - 1);
    return S_OK;
}

HRESULT CKsPin::Instantiate(BOOL bLooped) {
    if (!m_pksPinCreate) return S_OK;
    m_pksPinCreate->Interface.Id =
        bLooped ? KSINTERFACE_STANDARD_LOOPED_STREAMING : KSINTERFACE_STANDARD_STREAMING;
    m_bLooped = bLooped;
    // A failed lookup leaves the pointer null, so the next call tries again.
    if (!s_pfnKsCreatePin) {
        if (!s_hKsUser) s_hKsUser = LoadLibraryA("ksuser.dll");
        if (s_hKsUser)
            s_pfnKsCreatePin = reinterpret_cast<KSCREATEPIN>(GetProcAddress(s_hKsUser, "KsCreatePin"));
        if (!s_pfnKsCreatePin) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    const DWORD e =
        s_pfnKsCreatePin(m_pFilter->m_handle, m_pksPinCreate, GENERIC_READ | GENERIC_WRITE, &m_handle);
    // KsCreatePin returns a Win32 error code, not an HRESULT. Resetting the handle lets ClosePin
    // see that nothing is open.
    if (e) {
        m_handle = INVALID_HANDLE_VALUE;
        return HRESULT_FROM_WIN32(e);
    }
    return S_OK;
}

HRESULT CKsPin::SetState(KSSTATE state) {
    const HRESULT hr =
        SetPropertySimple(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, &state, sizeof state);
    // m_State follows only a change that was accepted.
    if (SUCCEEDED(hr)) m_State = state;
    return hr;
}

HRESULT CKsPin::ClosePin() {
    // Stopping needs the open handle, so it precedes the close; a failure to stop doesn't prevent
    // closing.
    if (IsValidHandle(m_handle)) {
        SetState(KSSTATE_STOP);
        CloseTarget();
    }
    return S_OK;
}

// The header and the OVERLAPPED must stay alive until the request completes, here and in
// WriteData. The header's own Size gives the buffer length.
HRESULT CKsPin::ReadData(KSSTREAM_HEADER* pHeader, OVERLAPPED* pOverlapped) {
    if (DeviceIoControl(m_handle, IOCTL_KS_READ_STREAM, nullptr, 0, pHeader, pHeader->Size, nullptr,
                        pOverlapped))
        return S_OK;
    return GetLastError() == ERROR_IO_PENDING ? S_OK : E_FAIL;
}

HRESULT CKsPin::WriteData(KSSTREAM_HEADER* pHeader, OVERLAPPED* pOverlapped) {
    if (DeviceIoControl(m_handle, IOCTL_KS_WRITE_STREAM, nullptr, 0, pHeader, pHeader->Size, nullptr,
                        pOverlapped))
        return S_OK;
    return GetLastError() == ERROR_IO_PENDING ? S_OK : E_FAIL;
}
