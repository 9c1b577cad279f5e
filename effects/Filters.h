#pragma once
// The "Filters" effect: low-pass, high-pass and band-pass sections on the left input, summed to mono.

#include "dsp/DspContext.h"
#include "dsp/SampleBuffer.h"
#include "effects/BpFilter.h"
#include "effects/LpHpFilter.h"

class CFilters {
public:
    float m_fLpStages = 0;      // 0..4 sections
    float m_fLpFreq = 130.82f;  // Hz
    float m_fLpQ = 0.7f;
    float m_fHpStages = 0;
    float m_fHpFreq = 130.82f;  // Hz
    float m_fHpQ = 0.7f;
    float m_fBpStages = 0;
    float m_fBpFreq = 130.82f;  // Hz
    float m_fBpBW = 1.0f;       // octaves
    float m_fBpQ = 5.0f;        // no knob
    int m_iBpType = 4;          // no knob
    LpFilter m_Lp[4];
    HpFilter m_Hp[4];
    BpFilter m_Bp[4];
    CSampleBuffer m_fOutput;

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
