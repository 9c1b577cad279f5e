#pragma once
// A kernel-streaming filter: a device opened by its path, its topology nodes and its pins, sorted by
// what they do.

#include "DirectKS2/irptgt.h"
#include "DirectKS2/list.h"

class CKsPin;
class CKsNode;

// The technology a filter is enumerated for; also the filter's and the pin's m_iType.
enum ETechnology { eGeneric = 0, eAudRen = 1, eAudCap = 2 };

class CKsFilter : public CKsIrpTarget {
public:
    // A null path gives E_INVALIDARG; the path is copied (at most 260 bytes).
    CKsFilter(const char* szPath, HRESULT* phr);
    virtual ~CKsFilter();

    virtual HRESULT Instantiate();
    virtual HRESULT GetTopology();
    virtual HRESULT EnumeratePins();
    virtual void DestroyLists();

    HRESULT GetPinPropertySimple(uint32_t nPinId, uint32_t nPropId, void* pValue, DWORD dwSize);
    // Into *ppBuffer (malloc'ed): the size first, then the items.
    HRESULT GetPinPropertyMulti(uint32_t nPinId, uint32_t nPropId, void** ppBuffer);
    HRESULT ClassifyPins();

    CKsList<CKsNode> m_Nodes;
    CKsList<CKsPin> m_Pins;  // every pin made, owned
    CKsList<CKsPin> m_RenderPins;
    CKsList<CKsPin> m_BridgeOutPins;
    CKsList<CKsPin> m_CapturePins;
    CKsList<CKsPin> m_BridgeInPins;
    CKsList<CKsPin> m_OtherPins;
    int m_iType = eGeneric;
    char m_szPath[260] = {};
    char m_szFriendlyName[512] = {};
};
