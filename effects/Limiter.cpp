#include "effects/Limiter.h"

#include <cmath>

int CLimiter::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    m_fGain = 1.0f;
    return m_fOutput.Alloc("Limiter", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize);
}

void CLimiter::Release() {
    m_fOutput.Free("Limiter", "m_fOutput");
}

CSampleBuffer* CLimiter::Process(CSampleBuffer* pIn, int index) {
    const int end = index + m_pCtx->m_iBlockSize;
    const float threshold = m_fThreshold;

    // Find whether a sample lies beyond the threshold (one exactly at it passes) and the loudest
    // sample: when one is beyond, the loudest is. Eight lanes side by side become vector code.
    constexpr int kLanes = 8;
    float loudestLane[kLanes] = {};
    int overLane[kLanes] = {};
    for (int ch = 0; ch < 2; ++ch) {
        const float* in = pIn->pfChannel[ch];
        int i = index;
        for (; i + kLanes <= end; i += kLanes) {
            for (int k = 0; k < kLanes; ++k) {
                const float a = std::fabs(in[i + k]);
                overLane[k] |= in[i + k] > threshold || in[i + k] < -threshold;
                loudestLane[k] = a > loudestLane[k] ? a : loudestLane[k];
            }
        }
        for (; i < end; ++i) {
            const float a = std::fabs(in[i]);
            overLane[0] |= in[i] > threshold || in[i] < -threshold;
            loudestLane[0] = a > loudestLane[0] ? a : loudestLane[0];
        }
    }
    bool over = false;
    float loudest = 0.0f;
    for (int k = 0; k < kLanes; ++k) {
        over = over || overLane[k];
        loudest = loudestLane[k] > loudest ? loudestLane[k] : loudest;
    }

    // An over block brings its loudest sample down to the threshold; the gain then holds.
    if (over) m_fGain = threshold / loudest;

    const float gain = m_fGain;
    for (int ch = 0; ch < 2; ++ch) {
        const float* in = pIn->pfChannel[ch];
        float* out = m_fOutput.pfChannel[ch];
        for (int i = index; i < end; ++i) out[i] = in[i] * gain;
    }
    return &m_fOutput;
}
