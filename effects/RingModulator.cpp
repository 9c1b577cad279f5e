/*
 * Multiplies each channel by a carrier table entry and blends the product with the dry input. Each
 * channel keeps its own table position between blocks, so the carrier carries on across block
 * edges.
 */
#include "effects/RingModulator.h"

#include <algorithm>
#include <cmath>

#include "dsp/DspTables.h"

int CRingModulator::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    ctx.FoldLfoPhases(m_fLfoPos, 2);
    return m_fOutput.Alloc("RingModulator", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize);
}

void CRingModulator::Release() {
    m_fOutput.Free("RingModulator", "m_fOutput");
}

CSampleBuffer* CRingModulator::Process(CSampleBuffer* pIn, int index) {
    const float fs = m_pCtx->m_fSamplingFreq;
    const int bs = m_pCtx->m_iBlockSize;
    const float* carrier = m_pCtx->LfoTableFor(m_fWaveform);
    const float depth = m_fDepth;
    const float wetDry = m_fWetDry;
    const float step = LfoStep(m_fRate, fs);
    // Multiply by the carrier and mix in the dry share, left block first, then right.
    for (int ch = 0; ch < 2; ++ch) {
        const float* in = pIn->pfChannel[ch] + index;
        float* out = m_fOutput.pfChannel[ch] + index;
        float pos = m_fLfoPos[ch];
        for (int i = 0; i < bs; ++i) {
            const float m = carrier[static_cast<int>(pos)];
            // With depth and wetDry at 0.5, a carrier of 1 gives 0.75 of the input and -1 gives
            // 0.25; wetDry 1 leaves only the dry input.
            out[i] = depth * (m * in[i]) * (1.0f - wetDry) + wetDry * in[i];
            AdvanceLfo(pos, step, fs);
        }
        m_fLfoPos[ch] = pos;
    }
    return &m_fOutput;
}
