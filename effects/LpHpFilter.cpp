/*
 * Runs second-order low-pass and high-pass filters one block at a time, each into a ring the
 * filter owns. Init must succeed before Process, as it supplies the ring and the stream's rate and
 * block size. Process turns frequency and Q into coefficients and hands them, with the filter's
 * history, to RunBiquad, which both filters share.
 */
#include "effects/LpHpFilter.h"

#include <cmath>
#include <cstring>

#include "dsp/Memory.h"

namespace {
constexpr float kTwoPi = 6.28318530717959f;

float* AllocRing(int& length, const CDspContext& ctx) {
    length = ctx.m_iBufMonoLen;
    return AllocZeroedFloats(static_cast<size_t>(length));
}

// One biquad over the block, continuing from the section's own last two input and output frames, so
// a section skipped for a while resumes where it stopped.
void RunBiquad(const float* x, float* y, int index, int frames, float b0, float b1, float b2, float a1,
               float a2, float* h) {
    // Past frames come from the history, not from x[n - 1], so a block at index 0 needs no wrapped
    // read.
    float x1 = h[0], x2 = h[1], y1 = h[2], y2 = h[3];
    const int end = index + frames;
    for (int n = index; n < end; ++n) {
        const float xn = x[n];
        const float yn = b0 * xn + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        y[n] = yn;
        x2 = x1;
        x1 = xn;
        y2 = y1;
        y1 = yn;
    }
    h[0] = x1;
    h[1] = x2;
    h[2] = y1;
    h[3] = y2;
}
}  // namespace

bool SectionRuns(float freq, float q, float fs) {
    // The negated test also refuses a NaN frequency, Q or rate.
    if (!(freq > 0.0f && freq < 0.5f * fs && q > 0.0f)) return false;
    const float w0 = kTwoPi * freq / fs;
    const float alpha = std::sin(w0) / (2.0f * q);
    const float a0 = 1.0f + alpha;
    const float a1 = -2.0f * std::cos(w0) / a0, a2 = (1.0f - alpha) / a0;
    // At 1000 Hz, Q 0.7 and a 44100 Hz rate, a1 is about -1.797 and a2 about 0.816, so 1.797 <
    // 1.816 passes. Very near 0 Hz the cosine rounds to 1, |a1| can reach 1 + a2, and the section
    // is refused.
    return std::isfinite(a1) && std::isfinite(a2) && std::fabs(a2) < 1.0f && std::fabs(a1) < 1.0f + a2;
}

int LpFilter::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    std::memset(m_fHistory, 0, sizeof m_fHistory);
    m_pfOutput = AllocRing(m_iLength, ctx);
    return m_pfOutput != nullptr;
}

void LpFilter::Release() {
    m_pfOutput = FreeFloats(m_pfOutput, static_cast<size_t>(m_iLength));
}

float* LpFilter::Process(const float* x, int index) {
    // Coefficients follow the fields on every block.
    const float w0 = kTwoPi * m_fFreq / m_pCtx->m_fSamplingFreq;
    const float cosw = std::cos(w0);
    const float alpha = std::sin(w0) / (2.0f * m_fQ);
    const float a0 = 1.0f + alpha;
    const float b0 = ((1.0f - cosw) / 2.0f) / a0;
    // b1 is twice b0, and b0 is passed again as b2, which gives unit gain at 0 Hz and none at half
    // the rate.
    const float b1 = (1.0f - cosw) / a0;
    RunBiquad(x, m_pfOutput, index, m_pCtx->m_iBlockSize, b0, b1, b0, -2.0f * cosw / a0, (1.0f - alpha) / a0,
              m_fHistory);
    return m_pfOutput;
}

int HpFilter::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    std::memset(m_fHistory, 0, sizeof m_fHistory);
    m_pfOutput = AllocRing(m_iLength, ctx);
    return m_pfOutput != nullptr;
}

void HpFilter::Release() {
    m_pfOutput = FreeFloats(m_pfOutput, static_cast<size_t>(m_iLength));
}

float* HpFilter::Process(const float* x, int index) {
    const float w0 = kTwoPi * m_fFreq / m_pCtx->m_fSamplingFreq;
    const float cosw = std::cos(w0);
    const float alpha = std::sin(w0) / (2.0f * m_fQ);
    const float a0 = 1.0f + alpha;
    const float b0 = ((1.0f + cosw) / 2.0f) / a0;
    // The negative middle coefficient makes the three sum to zero, so a constant input dies away.
    const float b1 = -(1.0f + cosw) / a0;
    RunBiquad(x, m_pfOutput, index, m_pCtx->m_iBlockSize, b0, b1, b0, -2.0f * cosw / a0, (1.0f - alpha) / a0,
              m_fHistory);
    return m_pfOutput;
}
