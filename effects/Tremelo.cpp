#include "effects/Tremelo.h"

#include <algorithm>
#include <cmath>

#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"

int CTremelo::Init() {
    FoldLfoPhases(m_fLfoPos, 2);
    return m_fOutput.Alloc("Tremelo", "m_fOutput", g_iBufMonoLen, g_iBlockSize);
}

void CTremelo::Release() {
    m_fOutput.Free("Tremelo", "m_fOutput");
}

CSampleBuffer* CTremelo::Process(CSampleBuffer* pIn, int index) {
    const float fs = g_fSamplingFreq;
    const int bs = g_iBlockSize;
    const float* lfo = LfoTableFor(m_fWaveform);
    const float depth = m_fDepth;
    // One step per frame keeps the position in [0, fs) even for a rate beyond the knob's range.
    const float rate = std::isfinite(m_fRate) ? std::clamp(m_fRate, -fs, fs) : 0.0f;
    // Scale each frame by the LFO's gain, left block first, then right.
    for (int ch = 0; ch < 2; ++ch) {
        const float* in = pIn->pfChannel[ch] + index;
        float* out = m_fOutput.pfChannel[ch] + index;
        float pos = m_fLfoPos[ch];
        for (int i = 0; i < bs; ++i) {
            out[i] = (lfo[static_cast<int>(pos)] * depth + 1.0f) * in[i];
            pos += rate;
            if (pos >= fs) pos -= fs;
            if (pos < 0.0f) pos += fs;
        }
        m_fLfoPos[ch] = pos;
    }
    return &m_fOutput;
}
