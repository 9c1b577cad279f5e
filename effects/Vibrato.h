#pragma once
// "Vibrato": the input read back from a quarter-second delay line at a swept distance, wet only, so
// the pitch wobbles with the LFO.

#include "dsp/DspContext.h"
#include "dsp/SampleBuffer.h"

class CVibrato {
public:
    float m_fRate = 5.0f;               // Hz
    float m_fDepth = 0.0025f;           // seconds of sweep
    float m_fDelay = 0.01f;             // seconds, base delay; no knob
    float m_fWaveform = 1.0f;           // LFO table number + 1
    float m_fLfoPos[2] = {0.0f, 0.0f};  // table entries, 0 <= pos < fs
    int m_iWritePos = 0;                // delay-line frame of the current block
    int m_iDelayLen = 0;                // frames per channel, a multiple of the block size
    CSampleBuffer m_fDelayBuffer;
    CSampleBuffer m_fOutput;

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
