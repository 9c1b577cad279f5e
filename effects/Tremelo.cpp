/*
 * Multiplies each channel by a gain that follows an LFO table around 1. The knobs are read once
 * per block, and each channel's table position is stored back after it, so the swing continues in
 * the next block.
 */
#include "effects/Tremelo.h"

#include <algorithm>
#include <cmath>

#include "dsp/DspTables.h"

int CTremelo::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    ctx.FoldLfoPhases(m_fLfoPos, 2);
    return m_fOutput.Alloc("Tremelo", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize);
}

void CTremelo::Release() {
    m_fOutput.Free("Tremelo", "m_fOutput");
}

CSampleBuffer* CTremelo::Process(CSampleBuffer* pIn, int index) {
    const float fs = m_pCtx->m_fSamplingFreq;
    const int bs = m_pCtx->m_iBlockSize;
    const float* lfo = m_pCtx->LfoTableFor(m_fWaveform);
    const float depth = m_fDepth;
    const float step = LfoStep(m_fRate, fs);
    // Scale each frame by the LFO's gain, left block first, then right.
    for (int ch = 0; ch < 2; ++ch) {
        const float* in = pIn->pfChannel[ch] + index;
        float* out = m_fOutput.pfChannel[ch] + index;
        float pos = m_fLfoPos[ch];
        for (int i = 0; i < bs; ++i) {
            // At depth 0.5 an LFO value of 1 gives gain 1.5 and -1 gives 0.5; depth 0 passes the
            // input unchanged.
            out[i] = (lfo[static_cast<int>(pos)] * depth + 1.0f) * in[i];
            AdvanceLfo(pos, step, fs);
        }
        m_fLfoPos[ch] = pos;
    }
    return &m_fOutput;
}
