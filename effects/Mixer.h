#pragma once
// Input and output volume and balance: the first stage of every block, and again near the end.

#include "dsp/DspContext.h"
#include "dsp/SampleBuffer.h"

class CMixer {
public:
    float m_fVolIn = 1.0f;   // factor
    float m_fBalIn = 0.5f;   // 0 left only, 1 right only
    float m_fVolOut = 0.5f;  // factor
    float m_fBalOut = 0.5f;
    CSampleBuffer m_fOutput;

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* ProcessIn(CSampleBuffer* pIn, int index);
    CSampleBuffer* ProcessOut(CSampleBuffer* pIn, int index);
};
