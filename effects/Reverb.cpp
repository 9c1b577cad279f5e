#include "effects/Reverb.h"

namespace {
// Delay of units 3..5 per unit of room size and of units 6..9 per second of pre-delay, left and right.
constexpr float kRoomFactor[3][2] = {{0.0113f, 0.012769f}, {0.0337f, 0.028645f}, {0.1f, 0.123f}};
constexpr float kPreDelayFactor[4][2] = {{0.12f, 0.1356f}, {0.25f, 0.2325f}, {0.5f, 0.525f}, {1.0f, 0.485f}};
// Units in signal order: the pre-delay units first, then the diffusers.
constexpr int kOrder[10] = {6, 7, 8, 9, 0, 1, 2, 3, 4, 5};
}  // namespace

int CReverb::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    if (!m_fOutput.Alloc("Reverb", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    for (auto& bank : m_Unit)
        for (CAllPassDelay& unit : bank)
            if (!unit.Init(ctx)) return 0;
    for (auto& bank : m_Unit)
        for (int k = 0; k < 10; ++k) bank[k].m_fGain = k < 6 ? m_fDiffusion : 0.5f;
    Recompute();
    return 1;
}

void CReverb::Release() {
    m_fOutput.Free("Reverb", "m_fOutput");
    for (auto& bank : m_Unit)
        for (CAllPassDelay& unit : bank) unit.Release();
}

void CReverb::Recompute(int /*knob*/) {
    for (int ch = 0; ch < 2; ++ch) {
        for (int k = 0; k < 3; ++k) m_Unit[ch][3 + k].m_fDelay = m_fRoomSize * kRoomFactor[k][ch];
        for (int k = 0; k < 4; ++k) m_Unit[ch][6 + k].m_fDelay = m_fPreDelay * kPreDelayFactor[k][ch];
    }
}

CSampleBuffer* CReverb::Process(CSampleBuffer* pIn, int index) {
    const int bs = m_pCtx->m_iBlockSize;
    for (int ch = 0; ch < 2; ++ch) {
        // Diffuse the channel through its bank, each unit's ring feeding the next.
        const float* y = pIn->pfChannel[ch];
        for (int k : kOrder) y = m_Unit[ch][k].Process(y, index);
        // Mix the diffused signal with the dry share.
        const float* in = pIn->pfChannel[ch];
        float* out = m_fOutput.pfChannel[ch];
        for (int i = index; i < index + bs; ++i) out[i] = (1.0f - m_fWetDry) * y[i] + m_fWetDry * in[i];
    }
    return &m_fOutput;
}
