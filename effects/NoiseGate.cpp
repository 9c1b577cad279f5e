#include "effects/NoiseGate.h"

#include <cmath>

namespace {
constexpr int kSteady = 1;
constexpr int kAttack = 2;
constexpr int kRelease = 3;
constexpr float kHoldTime = 0.25f;  // seconds the gate stays open after the last loud sample
constexpr float kFloor = 0.001f;    // a closed gate still passes -60 dB
}  // namespace

int CNoiseGate::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    // Each start of audio begins with the gate closed.
    for (CGateState& g : m_Gate) {
        g = CGateState();
        g.m_fHoldSamples = ctx.m_fSamplingFreq * kHoldTime;
    }
    return m_fOutput.Alloc("NoiseGate", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize);
}

void CNoiseGate::Release() {
    m_fOutput.Free("NoiseGate", "m_fOutput");
}

CSampleBuffer* CNoiseGate::Process(CSampleBuffer* pIn, int index) {
    const int end = index + m_pCtx->m_iBlockSize;
    const float threshold = m_fThreshold;
    for (int ch = 0; ch < 2; ++ch) {
        CGateState& g = m_Gate[ch];
        // The knobs take effect from this block on.
        g.m_fAttackSamples = m_pCtx->m_fSamplingFreq * m_fAttack;
        g.m_fReleaseSamples = m_pCtx->m_fSamplingFreq * m_fRelease;
        g.m_fAttackStep = 1.0f / g.m_fAttackSamples;
        g.m_fReleaseStep = 1.0f / g.m_fReleaseSamples;

        const float* in = pIn->pfChannel[ch];
        float* out = m_fOutput.pfChannel[ch];
        for (int i = index; i < end; ++i) {
            const float x = in[i];
            // Close once the hold time has passed without a loud sample.
            if (g.m_fQuietCount >= g.m_fHoldSamples && g.m_fEnvelope > 0.0f) g.m_iGateState = kRelease;

            // A loud sample opens the gate and restarts the hold, except during a release.
            if (std::fabs(x) < threshold) {
                g.m_fQuietCount += 1.0f;
            } else if (g.m_iGateState != kRelease) {
                if (g.m_fEnvelope < 1.0f) g.m_iGateState = kAttack;
                g.m_fQuietCount = 0.0f;
            }

            // Ramp the gain up over the attack time or down over the release time.
            if (g.m_iGateState == kAttack) {
                g.m_fEnvelope += g.m_fAttackStep;
                if (g.m_fEnvelope >= 1.0f) {
                    g.m_fEnvelope = 1.0f;
                    g.m_iGateState = kSteady;
                }
            } else if (g.m_iGateState == kRelease) {
                g.m_fEnvelope -= g.m_fReleaseStep;
                if (g.m_fEnvelope <= 0.0f) {
                    g.m_fEnvelope = 0.0f;
                    g.m_iGateState = kSteady;
                    g.m_fQuietCount = 0.0f;
                }
            }

            out[i] = (g.m_fEnvelope + kFloor) * x;
        }
    }
    return &m_fOutput;
}
