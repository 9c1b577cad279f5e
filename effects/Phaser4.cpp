#include "effects/Phaser4.h"

#include <cmath>

#include "dsp/DspTables.h"

namespace {
// An all-pass section can be built only between 0 Hz and half the rate: the sweep's coefficients are
// held inside, which a deep sweep from a high start reaches at the lower rates.
constexpr float kMinCentre = 10.0f;  // Hz
constexpr float kMaxCentre = 0.45f;  // share of the sampling frequency
}  // namespace

CPhaser4::CPhaser4() {
    Recompute();
}

int CPhaser4::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    m_iLastIndex = -1;
    for (CSampleBuffer& section : m_fOutput)
        if (!section.Alloc("Phaser 4", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    if (!m_fFinalOutput.Alloc("Phaser 4", "m_fFinalOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    if (!m_fInput.Alloc("Phaser 4", "m_fInput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    Recompute();
    return 1;
}

void CPhaser4::Release() {
    for (CSampleBuffer& section : m_fOutput) section.Free("Phaser 4", "m_fOutput");
    m_fFinalOutput.Free("Phaser 4", "m_fFinalOutput");
    m_fInput.Free("Phaser 4", "m_fInput");
}

void CPhaser4::Recompute(int /*iKnob*/) {
    m_fHighFreq = std::pow(2.0f, m_fSweepDepth) * m_fLowFreq;
    m_fSweepFreq[0] = m_fSweepFreq[1] = m_fLowFreq;
    m_fSweepStep = 2.0f * m_fRate * (m_fHighFreq - m_fLowFreq) /
                   (m_pCtx->m_fSamplingFreq / static_cast<float>(m_pCtx->m_iBlockSize));
    m_fSweepInc = m_fSweepStep;
}

namespace {
int Stages(float stages) {
    return FramesIn(stages, 1, 12);
}
}  // namespace

CSampleBuffer* CPhaser4::Process(CSampleBuffer* pIn, int index) {
    const float fs = m_pCtx->m_fSamplingFreq;
    const int bs = m_pCtx->m_iBlockSize;
    const int len = m_pCtx->m_iBufMonoLen;
    auto wrap = [len](int n) { return n < 0 ? n + len : n; };

    // The filter memory is the previous block's last two frames, normally in the other half of each
    // ring. After the stage was skipped for an odd number of blocks it is called on the same half
    // again, so first move those two frames to where this block reads them, before the new input
    // overwrites them.
    if (index == m_iLastIndex && bs >= 2) {
        for (int ch = 0; ch < 2; ++ch) {
            auto carry = [&](float* ring) {
                ring[wrap(index - 1)] = ring[index + bs - 1];
                ring[wrap(index - 2)] = ring[index + bs - 2];
            };
            carry(m_fInput.pfChannel[ch]);
            for (CSampleBuffer& section : m_fOutput) carry(section.pfChannel[ch]);
        }
    }
    m_iLastIndex = index;

    // Take in the block.
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < bs; ++n) m_fInput.pfChannel[ch][index + n] = pIn->pfChannel[ch][index + n];

    // All-pass coefficients at each channel's sweep frequency for this block (Q = 1).
    float a[2], b[2];
    for (int ch = 0; ch < 2; ++ch) {
        const float centre = LimitTo(m_fSweepFreq[ch], kMinCentre, kMaxCentre * fs);
        const float omega = 6.28318530717959f * centre / fs;
        const float alpha = std::sin(omega) * 0.5f;
        a[ch] = (1.0f - alpha) / (1.0f + alpha);
        b[ch] = -2.0f * std::cos(omega) / (1.0f + alpha);
    }
    // Both channels run side by side, and the frame moving down the cascade stays in a register: with
    // the feedback every frame waits for the whole cascade of the frame before, so that path is kept
    // free of memory round trips. Every section still writes its ring, its memory for the next block.
    const int stages = Stages(m_fStages);
    const float resonance = StableFeedback(m_fResonance);
    float* input[2] = {m_fInput.pfChannel[0], m_fInput.pfChannel[1]};
    float last[2];  // the last section's previous output, fed back
    for (int ch = 0; ch < 2; ++ch) last[ch] = m_fOutput[stages - 1].pfChannel[ch][wrap(index - 1)];
    for (int n = index; n < index + bs; ++n) {
        const int n1 = wrap(n - 1);
        const int n2 = wrap(n - 2);
        float v[2];
        // Feed the last section's previous output back into the cascade.
        for (int ch = 0; ch < 2; ++ch) {
            input[ch][n] += resonance * last[ch];
            v[ch] = input[ch][n];
        }
        // Run the frame through the cascade of all-pass sections.
        for (int k = 0; k < stages; ++k) {
            for (int ch = 0; ch < 2; ++ch) {
                const float* x = k == 0 ? input[ch] : m_fOutput[k - 1].pfChannel[ch];
                float* y = m_fOutput[k].pfChannel[ch];
                const float yn = a[ch] * v[ch] + x[n2] + b[ch] * x[n1] - b[ch] * y[n1] - a[ch] * y[n2];
                y[n] = yn;
                v[ch] = yn;
            }
        }
        last[0] = v[0];
        last[1] = v[1];
    }
    // Move each channel's sweep one block on, turning at either end.
    for (int ch = 0; ch < 2; ++ch) {
        float& freq = m_fSweepFreq[ch];
        freq += m_fSweepInc;
        // Compared by whole hertz.
        if (std::trunc(freq) > std::trunc(m_fHighFreq)) {
            freq = m_fHighFreq;
            m_fSweepInc = -m_fSweepStep;
        }
        if (std::trunc(freq) < std::trunc(m_fLowFreq)) {
            freq = m_fLowFreq;
            m_fSweepInc = m_fSweepStep;
        }
    }

    // Dry signal at unit gain plus the phased signal.
    for (int ch = 0; ch < 2; ++ch) {
        const float* wet = m_fOutput[stages - 1].pfChannel[ch];
        const float* in = pIn->pfChannel[ch];
        float* out = m_fFinalOutput.pfChannel[ch];
        for (int n = index; n < index + bs; ++n) out[n] = m_fWetDry * wet[n] + in[n];
    }
    return &m_fFinalOutput;
}
