#include "effects/Flanger.h"

#include <cmath>

#include "dsp/DspTables.h"

int CFlanger::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    m_iWritePos = 0;
    m_iDelayLen = ctx.RoundUpToBlocks(ctx.m_fSamplingFreq * 0.25f);
    ctx.FoldLfoPhases(m_fLfoPos, 2);
    if (!m_fDelayBuffer.Alloc("Flanger", "m_fDelayBuffer", m_iDelayLen, ctx.m_iBlockSize)) return 0;
    if (!m_fOutput.Alloc("Flanger", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    return 1;
}

void CFlanger::Release() {
    m_fDelayBuffer.Free("Flanger", "m_fDelayBuffer");
    m_fOutput.Free("Flanger", "m_fOutput");
}

CSampleBuffer* CFlanger::Process(CSampleBuffer* pIn, int index) {
    const float fs = m_pCtx->m_fSamplingFreq;
    const int bs = m_pCtx->m_iBlockSize;
    const int len = m_iDelayLen;
    const int w = m_iWritePos;
    const float sweep = fs * m_fDepth;
    const float pan = std::fabs(m_fDelayPan) * fs;
    const float step = LfoStep(m_fRate, fs);
    const float feedback = StableFeedback(m_fFeedback);
    const float* table = m_pCtx->LfoTableFor(m_fWaveform);
    const float wetDry = m_fWetDry;
    // The channels share nothing, so each runs its whole block in turn with its state in locals.
    for (int ch = 0; ch < 2; ++ch) {
        const float* in = pIn->pfChannel[ch] + index;
        float* line = m_fDelayBuffer.pfChannel[ch];
        float* out = m_fOutput.pfChannel[ch] + index;
        // Base delay, with the pan offset on the channel it delays.
        float delay = fs * m_fDelay;
        if ((m_fDelayPan > 0.0f && ch == 1) || (m_fDelayPan < 0.0f && ch == 0)) delay += pan;
        float pos = m_fLfoPos[ch];
        for (int i = 0; i < bs; ++i) {
            // Read the LFO at its current position, before advancing it.
            const float m = table[static_cast<int>(pos)];
            // Read the swept tap and write the input plus feedback at the current frame.
            const int p = w + i;
            const int r = DelayReadPos(p, (m + 1.0f) * sweep * 0.5f + delay, len);
            line[p] = feedback * line[r] + in[i];
            AdvanceLfo(pos, step, fs);
            // Half the sum of the dry share and the delayed signal (r is p itself at the shortest delay).
            out[i] = (wetDry * in[i] + line[r]) * 0.5f;
        }
        m_fLfoPos[ch] = pos;
    }
    m_iWritePos = (w + bs) % len;
    return &m_fOutput;
}
