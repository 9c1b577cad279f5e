/*
 * Builds a filter's list of audio pins and connects one of them for a given wave format.
 * EnumeratePins has to run first: it fills m_Pins, and ClassifyPins then provides the render and
 * capture lists that the two Create methods search. Both methods check the format against a pin's
 * ranges, set it and instantiate the pin, but they differ in persistence and in who owns the
 * result.
 */
#include "DirectKS2/audfilter.h"

#include "DirectKS2/audpin.h"
#include "diag/Log.h"

CKsAudFilter::CKsAudFilter(const char* szPath, int iType, HRESULT* phr) : CKsFilter(szPath, phr) {
    m_iType = iType;
}

CKsAudFilter::~CKsAudFilter() = default;

// A pin that cannot be described or built is skipped and the scan goes on; only a failed pin
// count, lack of memory or a failed classification ends it early.
HRESULT CKsAudFilter::EnumeratePins() {
    uint32_t count = 0;
    HRESULT hr = GetPinPropertySimple(0, KSPROPERTY_PIN_CTYPES, &count, sizeof count);
    if (FAILED(hr)) return hr;
    for (uint32_t id = 0; id < count; ++id) {
        uint32_t communication = 0, dataflow = 0;
        // The range keeps sink, source and both, leaving out pins with no communication and bridge
        // pins, which a program cannot connect to.
        if (FAILED(GetPinPropertySimple(id, KSPROPERTY_PIN_COMMUNICATION, &communication,
                                        sizeof communication)) ||
            communication < KSPIN_COMMUNICATION_SINK || communication > KSPIN_COMMUNICATION_BOTH)
            continue;
        if (FAILED(GetPinPropertySimple(id, KSPROPERTY_PIN_DATAFLOW, &dataflow, sizeof dataflow))) continue;
        CKsAudPin* pin = new (std::nothrow) CKsAudPin(this, id, &hr);
        // Data flowing into the filter is sound to be played, hence eAudRen; data flowing out is
        // recorded sound.
        if (pin && communication == KSPIN_COMMUNICATION_SINK)
            pin->m_iType = dataflow == KSPIN_DATAFLOW_IN    ? eAudRen
                           : dataflow == KSPIN_DATAFLOW_OUT ? eAudCap
                                                            : eGeneric;
        if (pin && FAILED(hr)) {
            delete pin;
            continue;
        }
        // Out of memory drops the whole list, so the filter is not left with half its pins.
        // Deleting a null pin is harmless.
        if (!pin || !m_Pins.AddTail(pin)) {
            delete pin;
            for (auto* n = m_Pins.Head(); n; n = n->pNext) delete n->pData;
            m_Pins.RemoveAll();
            return E_OUTOFMEMORY;
        }
    }
    hr = ClassifyPins();
    if (FAILED(hr)) return hr;
    // A filter with no pin in any of the four lists counts as a failure, which makes EnumFilters
    // discard it.
    const bool none = m_RenderPins.IsEmpty() && m_BridgeOutPins.IsEmpty() && m_CapturePins.IsEmpty() &&
                      m_BridgeInPins.IsEmpty();
    return none ? E_FAIL : S_OK;
}

CKsAudPin* CKsAudFilter::CreateRenderPin(const WAVEFORMATEX* pwfx, BOOL bLooped) {
    CKsAudPin* chosen = nullptr;
    for (auto* n = m_RenderPins.Head(); n; n = n->pNext) {
        auto* pin = static_cast<CKsAudPin*>(n->pData);
        if (pin->IsFormatSupported(pwfx)) {
            chosen = pin;
            break;
        }
    }
    if (!chosen) {
        g_Log.Print("CreateRenderPin() FAILED Couldn't find a render pin that supports this wave format");
    } else if (FAILED(chosen->SetFormat(pwfx))) {
        g_Log.Print(
            "CreateRenderPin() FAILED Couldn't set render pin format - the pin lied about its supported "
            "formats");
        chosen = nullptr;
    } else if (FAILED(chosen->Instantiate(bLooped))) {
        g_Log.Print("CreateRenderPin() FAILED to instantiate render pin");
        chosen = nullptr;
    }
    if (!chosen) {
        // Any render pin that takes the format and connects will do.
        for (auto* n = m_RenderPins.Head(); n && !chosen; n = n->pNext) {
            auto* pin = static_cast<CKsAudPin*>(n->pData);
            if (SUCCEEDED(pin->SetFormat(pwfx)) && SUCCEEDED(pin->Instantiate(bLooped))) chosen = pin;
        }
        if (!chosen) return nullptr;
    }
    // The pin leaves the filter's lists because the caller will delete it; left in m_Pins it would
    // still count as the filter's.
    m_Pins.Remove(chosen);
    m_RenderPins.Remove(chosen);
    m_BridgeInPins.Remove(chosen);
    return chosen;
}

// Only the first pin whose ranges fit is tried; if it cannot be connected the call gives up, and
// CaptureThreadProc goes on with another frequency. The pin stays in the lists, so the caller may
// close it but must not delete it.
CKsAudPin* CKsAudFilter::CreateCapturePin(const WAVEFORMATEX* pwfx, BOOL bLooped) {
    CKsAudPin* chosen = nullptr;
    for (auto* n = m_CapturePins.Head(); n; n = n->pNext) {
        auto* pin = static_cast<CKsAudPin*>(n->pData);
        if (pin->IsFormatSupported(pwfx)) {
            chosen = pin;
            break;
        }
    }
    if (!chosen) {
        g_Log.Print("CreateCapturePin() FAILED Could not find a capture pin that supports this wave format");
        return nullptr;
    }
    if (FAILED(chosen->SetFormat(pwfx))) {
        g_Log.Print("CreateCapturePin() FAILED to set capture pin format");
        return nullptr;
    }
    if (FAILED(chosen->Instantiate(bLooped))) {
        g_Log.Print("CreateCapturePin() FAILED to instantiate capture pin");
        return nullptr;
    }
    return chosen;
}
