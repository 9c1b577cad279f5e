#pragma once
// An audio pin: the pin's audio data ranges, the wave format it is connected with, and the check of
// a format against the ranges.

#include "DirectKS2/list.h"
#include "DirectKS2/pin.h"

class CKsAudPin : public CKsPin {
public:
    // After the pin's description: the connection request, the standard interface and medium, and
    // the audio data ranges kept.
    CKsAudPin(CKsFilter* pFilter, uint32_t nId, HRESULT* phr);
    ~CKsAudPin() override;

    HRESULT SetFormat(const WAVEFORMATEX* pwfx);
    // 1 when one of the ranges takes the format; that range's highest frequency is kept in
    // g_iKsMaxSampleFrequency.
    int IsFormatSupported(const WAVEFORMATEX* pwfx);

    CKsList<KSDATARANGE_AUDIO> m_AudioRanges;  // owned copies
    CKsFilter* m_pAudFilter;
    CKsList<CKsNode> m_Nodes;  // stays empty
    WAVEFORMATEX* m_pwfx = nullptr;
    KSDATAFORMAT* m_pksDataFormatWfx = nullptr;
};

// The highest sampling frequency of the range that last accepted a format.
extern int g_iKsMaxSampleFrequency;
