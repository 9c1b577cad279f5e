#include "effects/RingModulator.h"

#include <algorithm>
#include <cmath>

#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"

int CRingModulator::Init() {
    FoldLfoPhases(m_fLfoPos, 2);
    return m_fOutput.Alloc("RingModulator", "m_fOutput", g_iBufMonoLen, g_iBlockSize);
}

void CRingModulator::Release() {
    m_fOutput.Free("RingModulator", "m_fOutput");
}

CSampleBuffer* CRingModulator::Process(CSampleBuffer* pIn, int index) {
    const float fs = g_fSamplingFreq;
    const int bs = g_iBlockSize;
    const float* carrier = LfoTableFor(m_fWaveform);
    const float depth = m_fDepth;
    const float wetDry = m_fWetDry;
    // One step per frame keeps the position in [0, fs) even for a rate beyond the knob's range.
    const float rate = std::isfinite(m_fRate) ? std::clamp(m_fRate, -fs, fs) : 0.0f;
    // Multiply by the carrier and mix in the dry share, left block first, then right.
    for (int ch = 0; ch < 2; ++ch) {
        const float* in = pIn->pfChannel[ch] + index;
        float* out = m_fOutput.pfChannel[ch] + index;
        float pos = m_fLfoPos[ch];
        for (int i = 0; i < bs; ++i) {
            const float m = carrier[static_cast<int>(pos)];
            out[i] = depth * (m * in[i]) * (1.0f - wetDry) + wetDry * in[i];
            pos += rate;
            if (pos >= fs) pos -= fs;
            if (pos < 0.0f) pos += fs;
        }
        m_fLfoPos[ch] = pos;
    }
    return &m_fOutput;
}
