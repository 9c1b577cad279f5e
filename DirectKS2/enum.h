#pragma once
// Finds the filters of a technology: the device interfaces of the first category that are also
// registered under every other one, each opened, its pins enumerated and its topology read as asked.

#include "DirectKS2/filter.h"
#include "DirectKS2/list.h"

class CKsEnumFilters {
public:
    explicit CKsEnumFilters(HRESULT* phr);
    virtual ~CKsEnumFilters();

    HRESULT EnumFilters(ETechnology eFilterType, const GUID* aguidCategories, uint32_t nCategories,
                        BOOL bNeedPins, BOOL bTopology, BOOL bInstantiate);
    virtual void DestroyLists();

    CKsList<CKsFilter> m_Filters;  // owned, in enumeration order
};
