/*
 * Echoes the left channel with a different delay for each frequency band. It uses the multiband
 * functions for the ring, band layout and final mix, and differs in adding the bands unshaped and
 * in letting the direction setting reverse their order. Process must add the bands before ReadOut,
 * which plays and clears the current block, and the write position moves last.
 */
#include "effects/EQMulti2.h"

#include "dsp/RingStretch.h"
#include "effects/EQMulti.h"

int CEQMulti2::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    Release();
    m_iWritePos = 0;
    if (!multiband::Init(m_Bank, m_iMaxBands, m_fDelayBuffer, m_iDelayLen, m_fOutput, ctx)) return 0;
    m_fNumBands = static_cast<float>(m_iNumBands);
    Recompute();
    return 1;
}

void CEQMulti2::Release() {
    m_fDelayBuffer.Free("EQMulti", "m_fDelayBuffer");
    m_fOutput.Free("EQMulti", "m_fOutput");
    // The bank gets back the count it was initialised with, since SpreadBands may have lowered it.
    m_Bank.m_iNumBands = m_iMaxBands;
    m_Bank.Release();
}

void CEQMulti2::Recompute() {
    // While the bank reports no allocated bands, m_iMaxBands serves as the upper bound, so the
    // chosen count is not forced down to 1.
    const float bands =
        multiband::ClampBandCount(m_fNumBands, m_Bank.m_iAllocBands > 0 ? m_Bank.m_iAllocBands : m_iMaxBands);
    m_iNumBands = static_cast<int>(bands);
    multiband::SpreadBands(m_Bank, bands);
}

CSampleBuffer* CEQMulti2::Process(CSampleBuffer* pIn, int index) {
    const int bs = m_pCtx->m_iBlockSize;
    int n = m_iNumBands;
    if (n > m_Bank.m_iAllocBands) n = m_Bank.m_iAllocBands;
    const float* x = pIn->pfChannel[0];
    const int len = m_iDelayLen;
    const int w = m_iWritePos;
    float* ring = m_fDelayBuffer.pfChannel[0];

    // The bank splits the left channel into its bands.
    m_Bank.Split(pIn, index);

    if (n > 0) {
        const int spacing = multiband::BandSpacing(m_fDelay, n, len, m_pCtx->m_fSamplingFreq);
        // With 4 bands and a spacing of 3000 frames, the delays from the lowest band up are 0,
        // 3000, 6000, 9000, or reversed 12000, 9000, 6000, 3000. Reversed, even the first band
        // heard waits one spacing.
        const bool lowFirst = m_fDirection == 0.0f;
        for (int j = 0; j < n; ++j) {
            // Each band is heard once, its delay rising with the band or, reversed, falling with it.
            const int delay = (lowFirst ? j : n - j) * spacing;
            const float* d = m_Bank.BandOutput(0, j) + index;
            ForEachStretch(delay + w, bs, len, [&](int at, int from, int count) {
                float* r = ring + at;
                const float* band = d + from;
                for (int i = 0; i < count; ++i) r[i] += band[i];
            });
        }
    }

    // The delayed bands are heard, mixed with the dry share, on both channels.
    multiband::ReadOut(m_fDelayBuffer, w, x, index, bs, m_fWetDry, 1.0f, m_fOutput);
    m_iWritePos = (w + bs) % len;
    return &m_fOutput;
}
