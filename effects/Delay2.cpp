/*
 * Adds a feedback echo to each block, with a ring buffer per channel holding the past signal. Init
 * sizes the ring and must succeed before Process runs. Process reads the echo, stores input plus
 * scaled echo at the shared write position, and moves that position on one block per call.
 */
#include "effects/Delay2.h"

#include "dsp/DspTables.h"

int CDelay2::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    m_iWritePos = 0;
    m_iDelayLen = ctx.RoundUpToBlocks(ctx.m_fSamplingFreq * 2.5f);
    if (!m_fDelayBuffer.Alloc("Delay2", "m_fDelayBuffer", m_iDelayLen, ctx.m_iBlockSize)) return 0;
    return m_fOutput.Alloc("Delay2", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize);
}

void CDelay2::Release() {
    m_fDelayBuffer.Free("Delay2", "m_fDelayBuffer");
    m_fOutput.Free("Delay2", "m_fOutput");
}

CSampleBuffer* CDelay2::Process(CSampleBuffer* pIn, int index) {
    const int length = m_iDelayLen;
    const int w = m_iWritePos;
    const int bs = m_pCtx->m_iBlockSize;
    const float d = m_pCtx->m_fSamplingFreq * m_fDelay;
    const float fb = StableFeedback(m_fFeedback);
    // Frames are handled strictly in order, because a delay shorter than a block reads back frames
    // this same loop has just written.
    for (int i = 0; i < bs; ++i) {
        const int p = w + i;
        const int r = DelayReadPos(p, d, length);
        for (int ch = 0; ch < 2; ++ch) {
            float* line = m_fDelayBuffer.pfChannel[ch];
            const float in = pIn->pfChannel[ch][index + i];
            // The line feeds its own echo back; the echo is heard at unit gain over the dry share.
            line[p] = fb * line[r] + in;
            m_fOutput.pfChannel[ch][index + i] = in * m_fWetDry + line[r];
        }
    }
    m_iWritePos = (w + bs) % length;
    return &m_fOutput;
}
