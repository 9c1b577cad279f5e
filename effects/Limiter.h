#pragma once
// Block-wise gain reduction keeping the output inside the sample range. The gain holds until a
// later over-threshold block, a new Init, or a preset picked with the mouse resets it.

#include "dsp/DspContext.h"
#include "dsp/SampleBuffer.h"

class CLimiter {
public:
    float m_fGain = 1.0f;
    float m_fThreshold = 30000.0f;  // largest magnitude passed unscaled
    CSampleBuffer m_fOutput;

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
