#include "effects/WahWah.h"

#include <cmath>

#include "dsp/DspTables.h"

namespace {
// Highest centre as a share of the sampling frequency: a band-pass centred at or above half the rate is
// unstable, which a wide sweep from a high start reaches at the lower rates (1000 Hz x 2^4 at 24 kHz).
constexpr float kMaxCentre = 0.45f;
constexpr float kMinCentre = 10.0f;  // Hz; a centre at or below 0 Hz cannot be built either
// Far below one step of the 16-bit scale: the filter's ringing tail is set to zero there, so that silence
// after a note ends in zeros instead of a never-ending train of denormal numbers.
constexpr float kSilence = 1e-15f;
}  // namespace

// The filter keeps the coefficients it was built with (1000 Hz) until the first triggered block.
CWahWah::CWahWah() {
    m_Filter.m_fFreq = 250.0f;
    Recompute();
}

int CWahWah::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    if (!m_fOutput.Alloc("WahWah", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    if (!m_Filter.Init(ctx)) return 0;
    Recompute();
    return 1;
}

void CWahWah::Release() {
    m_fOutput.Free("WahWah", "m_fOutput");
    m_Filter.Release();
}

void CWahWah::Recompute(int /*knob*/) {
    m_Filter.m_iType = 1;
    m_Filter.m_fQ = m_fQ;
    m_fHighFreq = std::pow(2.0f, m_fSweepDepth) * m_fLowFreq;
    if (m_fHighFreq > kMaxCentre * m_pCtx->m_fSamplingFreq)
        m_fHighFreq = kMaxCentre * m_pCtx->m_fSamplingFreq;
}

CSampleBuffer* CWahWah::Process(CSampleBuffer* pIn, int index) {
    const int bs = m_pCtx->m_iBlockSize;
    const float* inL = pIn->pfChannel[0];
    // Step of the centre per block, scaled by the block's duration so that the travel takes the same
    // time at every block size and rate (the step is 1/80 of the range x rate at 1200 frames, 48 kHz).
    const float blockShare = static_cast<float>(bs) / (2.0f * m_pCtx->m_fSamplingFreq);
    const float inc = (m_fHighFreq - m_fLowFreq) * blockShare * m_fRate;
    // A positive peak above the sensitivity starts a travel; negative peaks do not count.
    for (int i = 0; i < bs && !m_bTriggered; ++i)
        if (inL[index + i] > m_fSens) m_bTriggered = 1;
    // Move the centre; at either end the travel stops and the next one goes the other way.
    if (m_bTriggered) {
        float centre = m_Filter.m_fFreq + inc * m_fDirection;
        if (centre > m_fHighFreq) {
            centre = m_fHighFreq;
            m_fDirection = -1.0f;
            m_bTriggered = 0;
        }
        if (centre < m_fLowFreq) {
            centre = m_fLowFreq;
            m_fDirection = 1.0f;
            m_bTriggered = 0;
        }
        m_Filter.m_fFreq = LimitTo(centre, kMinCentre, kMaxCentre * m_pCtx->m_fSamplingFreq);
        m_Filter.ComputeCoefficients();
    }
    // Band-pass the left input. Once its ringing has died away the filter is cleared, so that silence
    // stays exact zeros instead of denormal numbers.
    float* filtered = m_Filter.Process(inL, index);
    bool rungOut = true;
    for (int i = index; i < index + bs; ++i) {
        if (std::fabs(filtered[i]) < kSilence)
            filtered[i] = 0.0f;
        else
            rungOut = false;
    }
    if (rungOut) m_Filter.ClearOutput();
    // Mix the filtered left channel into both outputs.
    for (int ch = 0; ch < 2; ++ch) {
        const float* in = pIn->pfChannel[ch];
        float* out = m_fOutput.pfChannel[ch];
        for (int i = index; i < index + bs; ++i)
            out[i] = m_fDepth * (filtered[i] / m_fQ) + (1.0f - m_fDepth) * in[i];
    }
    return &m_fOutput;
}
