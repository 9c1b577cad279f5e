#include "effects/Chorus.h"

#include <cmath>

#include "dsp/DspTables.h"

int CChorus::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    m_iWritePos = 0;
    m_iDelayLen = ctx.RoundUpToBlocks(ctx.m_fSamplingFreq);
    ctx.FoldLfoPhases(m_fLfoPos, 2);
    if (!m_fDelayBuffer.Alloc("Chorus", "m_fDelayBuffer", m_iDelayLen, ctx.m_iBlockSize)) return 0;
    if (!m_fOutput.Alloc("Chorus", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    return 1;
}

void CChorus::Release() {
    m_fDelayBuffer.Free("Chorus", "m_fDelayBuffer");
    m_fOutput.Free("Chorus", "m_fOutput");
}

CSampleBuffer* CChorus::Process(CSampleBuffer* pIn, int index) {
    return Run(pIn, index, 2);
}

CSampleBuffer* CChorus::ProcessLeft(CSampleBuffer* pIn, int index) {
    return Run(pIn, index, 1);
}

CSampleBuffer* CChorus::Run(CSampleBuffer* pIn, int index, int channels) {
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
    const bool invert = m_bInvert == 1;
    // The channels share nothing, so each runs its whole block in turn with its state in locals.
    for (int ch = 0; ch < channels; ++ch) {
        const float* in = pIn->pfChannel[ch] + index;
        float* line = m_fDelayBuffer.pfChannel[ch];
        float* out = m_fOutput.pfChannel[ch] + index;
        // Base delay, with the pan offset on the channel it delays.
        float delay = fs * m_fDelay;
        if ((m_fDelayPan > 0.0f && ch == 1) || (m_fDelayPan < 0.0f && ch == 0)) delay += pan;
        float pos = m_fLfoPos[ch];
        for (int i = 0; i < bs; ++i) {
            // Advance the LFO, then read its sweep value.
            AdvanceLfo(pos, step, fs);
            const float m = table[static_cast<int>(pos)];
            // Read the swept tap and write the input plus feedback at the current frame.
            const int p = w + i;
            const int r = DelayReadPos(p, (m + 1.0f) * sweep * 0.5f + delay, len);
            line[p] = line[r] * feedback + in[i];
            const float wet = invert ? -line[r] : line[r];  // r is p itself at the shortest delay
            // Dry share plus the wet signal at unit gain.
            out[i] = in[i] * wetDry + wet;
        }
        m_fLfoPos[ch] = pos;
    }
    m_iWritePos = (w + bs) % len;
    return &m_fOutput;
}
