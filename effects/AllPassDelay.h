#pragma once
// One Schroeder all-pass unit of the reverb, y[n] = -g x[n] + x[n-d] + g y[n-d], on a half-second
// delay line: it smears a click into a train of echoes without colouring the spectrum.

#include "dsp/DspContext.h"

class CAllPassDelay {
public:
    float m_fDelay = 0.001f;  // seconds
    float m_fGain = 0.5f;     // all-pass coefficient g
    int m_iWritePos = 0;      // delay-line frame of the current block
    int m_iDelayLen = 0;      // frames: half a second, rounded up to whole blocks
    int m_iOutputLen = 0;     // frames of the output ring when it was allocated
    float* m_pfDelayLine = nullptr;
    float* m_pfOutput = nullptr;  // one channel of two blocks

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    // Filters frames index .. index+block-1 of `in` into the same frames of its own ring.
    float* Process(const float* in, int index);
};
