#include "effects/Limiter.h"

#include <cmath>

#include "dsp/DspGlobals.h"

int CLimiter::Init() {
    m_fGain = 1.0f;
    return m_fOutput.Alloc("Limiter", "m_fOutput", g_iBufMonoLen, g_iBlockSize);
}

void CLimiter::Release() {
    m_fOutput.Free("Limiter", "m_fOutput");
}

CSampleBuffer* CLimiter::Process(CSampleBuffer* pIn, int index) {
    const int end = index + g_iBlockSize;
    const float threshold = m_fThreshold;

    // Find the loudest sample beyond the threshold; a sample exactly at it passes.
    bool over = false;
    float loudest = 0.0f;
    for (int ch = 0; ch < 2; ++ch) {
        const float* in = pIn->pfChannel[ch];
        for (int i = index; i < end; ++i) {
            if (in[i] > threshold || in[i] < -threshold) {
                over = true;
                if (std::fabs(in[i]) > loudest) loudest = std::fabs(in[i]);
            }
        }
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
