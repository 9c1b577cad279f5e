#pragma once
// "Wah Wah": an automatic wah. Each positive peak above the sensitivity sends the centre of a band-pass
// filter once from one end of the sweep to the other, alternately up and down; the filtered left
// channel is mixed into both outputs.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"
#include "effects/BpFilter.h"

class CWahWah {
public:
    CWahWah();

    float m_fRate = 2.0f;         // sweep speed: a full travel takes 2 / rate seconds
    float m_fDepth = 1.0f;        // share of the filtered signal in the output
    float m_fSens = 500.0f;       // trigger threshold, sample units
    float m_fLowFreq = 250.0f;    // Hz, lower end of the sweep
    float m_fSweepDepth = 3.0f;   // octaves from the lower to the upper end
    float m_fQ = 1.0f;            // the filter's Q; the filtered signal is divided by it
    float m_fHighFreq = 2000.0f;  // Hz, upper end: 2^sweep x low, below half the rate (Recompute)
    int m_bTriggered = 0;         // a travel is in progress
    float m_fDirection = 1.0f;    // +1 sweeping up, -1 down
    BpFilter m_Filter;            // its m_fFreq is the moving centre
    CSampleBuffer m_fOutput;

    // "Bandwidth" has a slot but drives nothing: the filter's Q stays 1.
    // clang-format off
    static constexpr ParamDef<CWahWah> kParams[] = {
        {"Rate",      kKindHz,    0,     10,    2.0f,   Member<&CWahWah::m_fRate>},
        {"Depth",     kKindPlain, 0,     1,     1.0f,   Member<&CWahWah::m_fDepth>},
        {"Sens.",     kKindPlain, 0,     60000, 500.0f, Member<&CWahWah::m_fSens>},
        {"Low Freq",  kKindHz,    100,   1000,  250.0f, Member<&CWahWah::m_fLowFreq>},
        {"Swp Depth", kKindPlain, 0.1f,  4,     3.0f,   Member<&CWahWah::m_fSweepDepth>},
        {"Bandwidth", kKindPlain, 0.25f, 10,    0.0f,   nullptr, kUseInert},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
    // Derives the sweep range and the filter's shape; the knob number is not used.
    void Recompute(int knob = 0);
};
