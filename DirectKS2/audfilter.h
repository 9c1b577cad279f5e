#pragma once
// An audio filter: its pins are audio pins, and it makes the render and capture pins of a format.

#include "DirectKS2/filter.h"

class CKsAudPin;

class CKsAudFilter : public CKsFilter {
public:
    // iType: eAudRen or eAudCap.
    CKsAudFilter(const char* szPath, int iType, HRESULT* phr);
    ~CKsAudFilter() override;

    HRESULT EnumeratePins() override;
    // The render pin connected with the format, now the caller's; null when none takes it.
    CKsAudPin* CreateRenderPin(const WAVEFORMATEX* pwfx, BOOL bLooped);
    // The capture pin connected with the format, still the filter's; null when none takes it.
    CKsAudPin* CreateCapturePin(const WAVEFORMATEX* pwfx, BOOL bLooped);
};
