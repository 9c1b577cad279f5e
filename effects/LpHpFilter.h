#pragma once
// Low-pass and high-pass biquad sections (cookbook Q form); coefficients are computed at the start
// of every process call. Each keeps its last two input and output frames (x1, x2, y1, y2).

#include "dsp/DspContext.h"
#include "dsp/SampleBuffer.h"

class LpFilter {
public:
    float m_fFreq = 1000.0f;  // Hz
    float m_fQ = 0.7f;
    float* m_pfOutput = nullptr;  // a ring of the context's length
    int m_iLength = 0;
    float m_fHistory[4] = {};

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    float* Process(const float* x, int index);
};

class HpFilter {
public:
    float m_fFreq = 2000.0f;  // Hz
    float m_fQ = 5.0f;
    float* m_pfOutput = nullptr;
    int m_iLength = 0;
    float m_fHistory[4] = {};

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    float* Process(const float* x, int index);
};

// A section of either kind can be built when its frequency lies between 0 Hz and half the rate fs and
// its poles, as the coefficients are rounded, lie inside the unit circle.
bool SectionRuns(float freq, float q, float fs);
