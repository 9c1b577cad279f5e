/*
 * Opens a device by its path and reads what it offers. Instantiate gets the handle the property
 * requests need, so it comes before GetTopology and EnumeratePins. EnumeratePins makes a CKsPin
 * for each id, and the pin reads its own description back through this filter's pin property
 * getters. ClassifyPins then sorts the pins into role lists, which borrow the pointers that m_Pins
 * owns.
 */
#include "DirectKS2/filter.h"

#include <cstdio>
#include <cstdlib>

#include "DirectKS2/node.h"
#include "DirectKS2/pin.h"

CKsFilter::CKsFilter(const char* szPath, HRESULT* phr) {
    if (!szPath) {
        *phr = E_INVALIDARG;
        return;
    }
    std::snprintf(m_szPath, sizeof m_szPath, "%s", szPath);
    *phr = S_OK;
}

CKsFilter::~CKsFilter() {
    // Pins go first, while the filter handle they were created on is still open.
    DestroyLists();
    CloseTarget();
}

HRESULT CKsFilter::Instantiate() {
    // Share mode 0 asks for exclusive use; the overlapped flag fits SyncIoctl, which passes an
    // OVERLAPPED with each request.
    m_handle = CreateFileA(m_szPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsValidHandle(m_handle) ? S_OK : E_FAIL;
}

HRESULT CKsFilter::GetTopology() {
    void* buffer = nullptr;
    HRESULT hr = GetPropertyMulti(KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, &buffer);
    if (FAILED(hr)) return hr;
    // A property size of 0 comes back as success without a buffer, which counts as failure here.
    if (!buffer) return E_FAIL;
    const auto* items = static_cast<const KSMULTIPLE_ITEM*>(buffer);
    const auto* guids = reinterpret_cast<const GUID*>(items + 1);
    const uint32_t count = items->Count;
    // Size limits the loop as well as Count, so a count too large for the data can't read past it:
    // with an 8-byte header and 16-byte GUIDs, a Size of 40 admits only i = 0 and 1.
    for (uint32_t i = 0; i < count && sizeof(KSMULTIPLE_ITEM) + (i + 1) * sizeof(GUID) <= items->Size; ++i) {
        CKsNode* node = new (std::nothrow) CKsNode(i, guids[i]);
        if (!node) break;
        if (!m_Nodes.AddTail(node)) {
            delete node;
            break;
        }
    }
    std::free(buffer);
    // A short list is a failure, though the nodes already added stay until DestroyLists. The
    // comparison needs m_Nodes to be empty at the start.
    return static_cast<uint32_t>(m_Nodes.Count()) == count ? S_OK : E_FAIL;
}

HRESULT CKsFilter::EnumeratePins() {
    uint32_t count = 0;
    HRESULT hr = GetPinPropertySimple(0, KSPROPERTY_PIN_CTYPES, &count, sizeof count);
    if (FAILED(hr)) return hr;
    for (uint32_t id = 0; id < count; ++id) {
        CKsPin* pin = new (std::nothrow) CKsPin(this, id, &hr);
        if (!pin) return E_OUTOFMEMORY;
        // A pin that fails is dropped, and the remaining ids are still tried.
        if (FAILED(hr) || !m_Pins.AddTail(pin)) {
            delete pin;
            continue;
        }
    }
    hr = ClassifyPins();
    if (FAILED(hr)) return hr;
    const bool none = m_RenderPins.IsEmpty() && m_BridgeOutPins.IsEmpty() && m_CapturePins.IsEmpty() &&
                      m_BridgeInPins.IsEmpty() && m_OtherPins.IsEmpty();
    return none ? E_FAIL : S_OK;
}

// Pins are deleted through m_Pins alone: one with KSPIN_COMMUNICATION_BOTH stands in two role
// lists and would otherwise be deleted twice.
void CKsFilter::DestroyLists() {
    for (auto* n = m_Nodes.Head(); n; n = n->pNext) delete n->pData;
    m_Nodes.RemoveAll();
    for (auto* n = m_Pins.Head(); n; n = n->pNext) delete n->pData;
    m_Pins.RemoveAll();
    m_RenderPins.RemoveAll();
    m_BridgeOutPins.RemoveAll();
    m_CapturePins.RemoveAll();
    m_BridgeInPins.RemoveAll();
    m_OtherPins.RemoveAll();
}

HRESULT CKsFilter::GetPinPropertySimple(uint32_t nPinId, uint32_t nPropId, void* pValue, DWORD dwSize) {
    KSP_PIN req = {{KSPROPSETID_Pin, nPropId, KSPROPERTY_TYPE_GET}, nPinId, 0};
    return SyncIoctl(m_handle, IOCTL_KS_PROPERTY, &req, sizeof req, pValue, dwSize, nullptr);
}

HRESULT CKsFilter::GetPinPropertyMulti(uint32_t nPinId, uint32_t nPropId, void** ppBuffer) {
    *ppBuffer = nullptr;
    KSP_PIN req = {{KSPROPSETID_Pin, nPropId, KSPROPERTY_TYPE_GET}, nPinId, 0};
    DWORD size = 0;
    HRESULT hr = SyncIoctl(m_handle, IOCTL_KS_PROPERTY, &req, sizeof req, nullptr, 0, &size);
    if (FAILED(hr)) return hr;
    // Unlike GetPropertyMulti, an empty answer is an error here.
    if (size == 0) return E_FAIL;
    void* p = std::malloc(size);
    if (!p) return E_OUTOFMEMORY;
    hr = SyncIoctl(m_handle, IOCTL_KS_PROPERTY, &req, sizeof req, p, size, nullptr);
    if (FAILED(hr)) {
        std::free(p);
        return hr;
    }
    *ppBuffer = p;
    return S_OK;
}

HRESULT CKsFilter::ClassifyPins() {
    for (auto* n = m_Pins.Head(); n; n = n->pNext) {
        CKsPin* pin = n->pData;
        const bool in = pin->GetDataFlow() == KSPIN_DATAFLOW_IN;
        // A pin whose data flow could not be read keeps 0 and gets no role.
        if (!in && pin->GetDataFlow() != KSPIN_DATAFLOW_OUT) continue;
        bool ok = true;
        switch (pin->GetCommunication()) {
            case KSPIN_COMMUNICATION_NONE:
                ok = m_OtherPins.AddTail(pin);
                break;
            case KSPIN_COMMUNICATION_SINK:
                ok = (in ? m_RenderPins : m_CapturePins).AddTail(pin);
                break;
            case KSPIN_COMMUNICATION_SOURCE:
                ok = (in ? m_BridgeInPins : m_BridgeOutPins).AddTail(pin);
                break;
            case KSPIN_COMMUNICATION_BOTH:
                ok = (in ? m_RenderPins : m_CapturePins).AddTail(pin) &&
                     (in ? m_BridgeInPins : m_BridgeOutPins).AddTail(pin);
                break;
            default:
                break;
        }
        if (!ok) return E_OUTOFMEMORY;
    }
    return S_OK;
}
