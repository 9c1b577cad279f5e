#pragma once
// Copies the block into a buffer of its own.

#include "dsp/DspContext.h"
#include "dsp/SampleBuffer.h"

class CEmpty {
public:
    CSampleBuffer m_fOutput;

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
