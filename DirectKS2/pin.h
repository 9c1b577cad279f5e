#pragma once
// A pin of a filter: its description as the filter reports it, its connection, its state and its
// stream requests.

#include "DirectKS2/filter.h"
#include "DirectKS2/irptgt.h"

class CKsPin : public CKsIrpTarget {
public:
    // Reads the pin's description; a failed query leaves its field as it was.
    CKsPin(CKsFilter* pFilter, uint32_t nId, HRESULT* phr);
    virtual ~CKsPin();

    // Connects the pin with m_pksPinCreate (nothing happens without one).
    virtual HRESULT Instantiate(BOOL bLooped = 0);
    virtual HRESULT SetState(KSSTATE state);

    HRESULT GetPinDescription();
    HRESULT ClosePin();
    // Asynchronous: success when the request is pending; it completes through pOverlapped's event.
    HRESULT ReadData(KSSTREAM_HEADER* pHeader, OVERLAPPED* pOverlapped);
    HRESULT WriteData(KSSTREAM_HEADER* pHeader, OVERLAPPED* pOverlapped);

    KSPIN_DATAFLOW GetDataFlow() const { return m_Dataflow; }
    KSPIN_COMMUNICATION GetCommunication() const { return m_Communication; }
    KSSTATE GetState() const { return m_State; }

    KSPIN_CONNECT* m_pksPinCreate = nullptr;
    DWORD m_cbPinCreateSize = 0;
    uint32_t m_nId;
    CKsFilter* m_pFilter;
    GUID m_guidCategory = GUID_NULL;
    uint32_t m_nInterfaces = 0;
    KSPIN_INTERFACE* m_pInterfaces = nullptr;
    uint32_t m_nMediums = 0;
    KSPIN_MEDIUM* m_pMediums = nullptr;
    uint32_t m_nDataRanges = 0;
    KSDATARANGE* m_pDataRanges = nullptr;
    KSPIN_DATAFLOW m_Dataflow = static_cast<KSPIN_DATAFLOW>(0);
    KSPIN_COMMUNICATION m_Communication = KSPIN_COMMUNICATION_NONE;
    KSPIN_CINSTANCES m_cInstances = {};
    KSPIN_CINSTANCES m_cGlobalInstances = {};
    int m_iType = eGeneric;
    KSSTATE m_State = KSSTATE_STOP;
    uint16_t m_szPinName[130] = {};  // wide characters, 260 bytes
    BOOL m_bLooped = 0;
    CKsPin* m_pLinkPin = nullptr;  // a pin to connect to; always none here

protected:
    // The three buffers the description arrays point into.
    void* m_pInterfaceItems = nullptr;
    void* m_pMediumItems = nullptr;
    void* m_pDataRangeItems = nullptr;
};
