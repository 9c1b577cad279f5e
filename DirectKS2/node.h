#pragma once
// One node of a filter's topology, as the filter reports it (kept, not used further).

#include "platform/KernelStreaming.h"

class CKsNode {
public:
    CKsNode(uint32_t nId, const GUID& guidType);

    uint32_t m_nId;
    char m_szTag[5];
    GUID m_guidType;
};
