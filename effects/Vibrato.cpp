#include "effects/Vibrato.h"

#include <cmath>

#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"

namespace {
// The LFO table of a waveform number 1..8; other numbers fall back to the nearest table.
const float* LfoTable(float waveform) {
    int t = static_cast<int>(waveform) - 1;
    if (t < 0) t = 0;
    if (t > 7) t = 7;
    return g_pLfoTable[t];
}

// Frame `distance` frames behind p in a line of `len` frames; the distance is kept inside the line so
// that values beyond the knob ranges (a preset file) cannot read outside it.
int ReadPos(int p, int distance, int len) {
    if (distance < 0) distance = 0;
    if (distance >= len) distance = len - 1;
    const int r = p - distance;
    return r < 0 ? r + len : r;
}
}  // namespace

int CVibrato::Init() {
    m_iWritePos = 0;
    m_iDelayLen = RoundUpToBlocks(g_fSamplingFreq * 0.25f);
    // The LFO phase survives a restart; fold it into the new rate's cycle.
    for (float& pos : m_fLfoPos) {
        pos = std::fmod(pos, g_fSamplingFreq);
        if (pos < 0.0f) pos += g_fSamplingFreq;
    }
    if (!m_fOutput.Alloc("Vibrato", "m_fOutput", g_iBufMonoLen, g_iBlockSize)) return 0;
    if (!m_fDelayBuffer.Alloc("Vibrato", "m_fDelayBuffer", m_iDelayLen, g_iBlockSize)) return 0;
    return 1;
}

void CVibrato::Release() {
    m_fOutput.Free("Vibrato", "m_fOutput");
    m_fDelayBuffer.Free("Vibrato", "m_fDelayBuffer");
}

CSampleBuffer* CVibrato::Process(CSampleBuffer* pIn, int index) {
    const float fs = g_fSamplingFreq;
    const int bs = g_iBlockSize;
    const int len = m_iDelayLen;
    const int w = m_iWritePos;
    const float sweep = fs * m_fDepth;
    const float delay = fs * m_fDelay;
    // Store the whole input block in the delay line.
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < bs; ++j) m_fDelayBuffer.pfChannel[ch][w + j] = pIn->pfChannel[ch][index + j];
    // Read each channel back at the distance its LFO sweeps; no dry signal.
    for (int ch = 0; ch < 2; ++ch) {
        const float* line = m_fDelayBuffer.pfChannel[ch];
        float* out = m_fOutput.pfChannel[ch] + index;
        float& pos = m_fLfoPos[ch];
        for (int j = 0; j < bs; ++j) {
            pos += m_fRate;
            if (pos >= fs) pos -= fs;
            if (pos < 0.0f) pos += fs;  // a negative rate runs the LFO backwards
            const float m = LfoTable(m_fWaveform)[static_cast<int>(pos)];
            out[j] = line[ReadPos(w + j, static_cast<int>(delay + sweep * (m + 1.0f) * 0.5f), len)];
        }
    }
    m_iWritePos = (w + bs) % len;
    return &m_fOutput;
}
