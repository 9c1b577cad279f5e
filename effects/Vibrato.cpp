/*
 * Delays each stereo channel by an LFO-swept distance. Init must succeed before Process, which
 * stores a block before reading it, since a delay shorter than the block reaches into frames just
 * written.
 */
#include "effects/Vibrato.h"

#include <cmath>

#include "dsp/DspTables.h"

int CVibrato::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    m_iWritePos = 0;
    // Whole blocks let the write position wrap exactly to 0, so storing a block never runs past
    // the end.
    m_iDelayLen = ctx.RoundUpToBlocks(ctx.m_fSamplingFreq * 0.25f);
    // Phases survive a restart, so one left from a higher rate could exceed the new limit.
    ctx.FoldLfoPhases(m_fLfoPos, 2);
    if (!m_fOutput.Alloc("Vibrato", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    if (!m_fDelayBuffer.Alloc("Vibrato", "m_fDelayBuffer", m_iDelayLen, ctx.m_iBlockSize)) return 0;
    return 1;
}

void CVibrato::Release() {
    m_fOutput.Free("Vibrato", "m_fOutput");
    m_fDelayBuffer.Free("Vibrato", "m_fDelayBuffer");
}

CSampleBuffer* CVibrato::Process(CSampleBuffer* pIn, int index) {
    const float fs = m_pCtx->m_fSamplingFreq;
    const int bs = m_pCtx->m_iBlockSize;
    const int len = m_iDelayLen;
    const int w = m_iWritePos;
    const float sweep = fs * m_fDepth;
    const float delay = fs * m_fDelay;
    const float step = LfoStep(m_fRate, fs);
    // Store the whole input block in the delay line.
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < bs; ++j) m_fDelayBuffer.pfChannel[ch][w + j] = pIn->pfChannel[ch][index + j];
    // Read each channel back at the distance its LFO sweeps; no dry signal.
    for (int ch = 0; ch < 2; ++ch) {
        const float* line = m_fDelayBuffer.pfChannel[ch];
        float* out = m_fOutput.pfChannel[ch] + index;
        const float* table = m_pCtx->LfoTableFor(m_fWaveform);
        float pos = m_fLfoPos[ch];
        for (int j = 0; j < bs; ++j) {
            AdvanceLfo(pos, step, fs);
            const float m = table[static_cast<int>(pos)];
            // With the default settings at 48 kHz, table values -1, 0 and 1 give distances of 480,
            // 540 and 600 frames.
            out[j] = line[DelayReadPos(w + j, delay + sweep * (m + 1.0f) * 0.5f, len)];
        }
        // Carries the phase into the next block, keeping the sweep continuous.
        m_fLfoPos[ch] = pos;
    }
    m_iWritePos = (w + bs) % len;
    return &m_fOutput;
}
