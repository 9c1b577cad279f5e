/*
 * Multiplies the input by a gain that follows an LFO table; Init allocates the output that Process
 * fills at the caller's index, and each channel's table position carries over from block to block.
 */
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
    const float step = LfoStep(m_fRate, fs);
    // Scale each frame by the LFO's gain, left block first, then right.
    for (int ch = 0; ch < 2; ++ch) {
        const float* in = pIn->pfChannel[ch] + index;
        float* out = m_fOutput.pfChannel[ch] + index;
        float pos = m_fLfoPos[ch];
        for (int i = 0; i < bs; ++i) {
            // The table is read before the position advances; at depth 0.5, table values of -1 and
            // 1 give gains of 0.5 and 1.5.
            out[i] = (lfo[static_cast<int>(pos)] * depth + 1.0f) * in[i];
            AdvanceLfo(pos, step, fs);
        }
        m_fLfoPos[ch] = pos;
    }
    return &m_fOutput;
}
