/*
 * Scales each channel by its balance gain and a volume, one block per call. ProcessIn and
 * ProcessOut differ only in the knobs they use and share one output ring, so the later call for an
 * index overwrites the earlier result there.
 */
#include "effects/Mixer.h"

namespace {
// Balance 0.5 leaves both sides at full gain; moving it away turns the opposite side down.
void BalanceGains(float balance, float& left, float& right) {
    if (balance <= 0.5f) {
        left = 1.0f;
        right = 2.0f * balance;
    } else {
        // A balance of 0.75 gives left 0.5 and right 1; at 0.25 the left stays at 1 and the right
        // drops to 0.5.
        right = 1.0f;
        left = 2.0f * (1.0f - balance);
    }
}

void Apply(const CSampleBuffer* pIn, CSampleBuffer* pOut, int index, int frames, float volume,
           float balance) {
    float gain[2];
    BalanceGains(balance, gain[0], gain[1]);
    const int end = index + frames;
    for (int ch = 0; ch < 2; ++ch) {
        const float* in = pIn->pfChannel[ch];
        float* out = pOut->pfChannel[ch];
        for (int i = index; i < end; ++i) out[i] = in[i] * gain[ch] * volume;
    }
}
}  // namespace

int CMixer::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    return m_fOutput.Alloc("Mixer", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize);
}

void CMixer::Release() {
    m_fOutput.Free("Mixer", "m_fOutput");
}

CSampleBuffer* CMixer::ProcessIn(CSampleBuffer* pIn, int index) {
    Apply(pIn, &m_fOutput, index, m_pCtx->m_iBlockSize, m_fVolIn, m_fBalIn);
    return &m_fOutput;
}

CSampleBuffer* CMixer::ProcessOut(CSampleBuffer* pIn, int index) {
    Apply(pIn, &m_fOutput, index, m_pCtx->m_iBlockSize, m_fVolOut, m_fBalOut);
    return &m_fOutput;
}
