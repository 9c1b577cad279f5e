#include "effects/GtrSynth.h"

#include <cmath>

#include "dsp/DspTables.h"

namespace {
// Frequency ratios of partials 0..4 for each timbre row; row 1 is the fundamental alone.
const float kTimbre[kTimbreRows][kSynthPartials] = {
    {1, 0, 0, 0, 0},                  // 1
    {1, 2, 3, 4, 5},                  // 2
    {1, 2, 4, 6, 8},                  // 3
    {1, 3, 5, 7, 9},                  // 4
    {1, 1.5f, 2, 2.5f, 3},            // 5
    {1, 2.5f, 3.5f, 4.5f, 5.5f},      // 6
    {1, 2.5f, 4, 5.5f, 7},            // 7
    {1, 3.5f, 6, 8.5f, 11},           // 8
    {1, 5, 9, 13, 17},                // 9
    {1, 4, 8, 12, 16},                // 10
    {1, 2, 4, 8, 16},                 // 11
    {1, 3, 6, 12, 24},                // 12
    {1, 3, 6, 9, 12},                 // 13
    {1, 2, 4, 7, 11},                 // 14
    {1, 3, 6, 10, 15},                // 15
    {1, 1.33f, 1.78f, 2.38f, 3.17f},  // 16
    {1, 2.33f, 3.33f, 4.33f, 5.33f},  // 17
    {1, 1.33f, 1.66f, 2, 2.33f},      // 18
};

constexpr int kFirstNote = 24;  // band 0 is C2, entry 24 of the note table
constexpr float kMinThreshold = 50.0f;

}  // namespace

int CGtrSynth::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    m_fNyquist = ctx.m_fSamplingFreq * 0.5f;
    // The phases survive a restart; fold them into the new rate's cycle.
    for (auto& partial : m_fPhase)
        for (float& p : partial) p = WrapLfoPos(p, ctx.m_fSamplingFreq);
    m_fVibPhase = WrapLfoPos(m_fVibPhase, ctx.m_fSamplingFreq);
    if (!m_fOutput.Alloc("GtrSynth", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    if (!m_fDelayBuffer.Alloc("GtrSynth", "m_fDelayBuffer", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    return 1;
}

void CGtrSynth::Release() {
    m_fOutput.Free("GtrSynth", "m_fOutput");
    m_fDelayBuffer.Free("GtrSynth", "m_fDelayBuffer");
}

CSampleBuffer* CGtrSynth::Process(CSampleBuffer* pIn, int index, int numBands, const float* levels) {
    const float* W = m_pCtx->LfoTableFor(m_fWaveform);
    if (!levels || !W || !m_pCtx->m_pNoteFreq) return &m_fOutput;
    const float fs = m_pCtx->m_fSamplingFreq;
    const int bs = m_pCtx->m_iBlockSize;
    // A timbre outside the table (an edited preset file) plays the nearest row: below 1 the
    // fundamental alone, above 18 the last row.
    const int t = FramesIn(m_fTimbre, 1, kTimbreRows);
    const float* ratio = kTimbre[t - 1];
    const int partials = t >= 2 ? kSynthPartials : 1;
    float* out0 = m_fOutput.pfChannel[0] + index;
    float* out1 = m_fOutput.pfChannel[1] + index;
    const float* x = pIn->pfChannel[0] + index;

    // Bands above a fifth of the loudest band's level, and above 50, are the notes played.
    int bands = numBands < kSynthBands - kFirstNote ? numBands : kSynthBands - kFirstNote;
    if (bands < 0) bands = 0;
    float loudest = 0.0f;
    for (int j = 0; j < bands; ++j)
        if (levels[j] > loudest) loudest = levels[j];
    const float threshold = 0.2f * loudest > kMinThreshold ? 0.2f * loudest : kMinThreshold;
    int sounding[kSynthBands];
    int count = 0;
    for (int j = 0; j < bands; ++j)
        if (levels[j] > threshold) sounding[count++] = j;

    // Each note: an oscillator per partial at the note's pitch times the partial's ratio, at the
    // band's level over the ratio; the vibrato bends the fundamental only.
    for (int i = 0; i < bs; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < count; ++c) {
            const int j = sounding[c];
            const float level = levels[j];
            const float v = W[static_cast<int>(m_fVibPhase)] * m_fVibDepth * 2.0f;
            m_fVibPhase = WrapLfoPos(m_fVibPhase + m_fVibRate, fs);
            const float f = m_pCtx->m_pNoteFreq[kFirstNote + j];
            for (int m = 0; m < partials; ++m) {
                const float fm = f * ratio[m];
                // A partial beyond half the sampling rate cannot be played: it is silent and its
                // phase stands still.
                if (fm > m_fNyquist) continue;
                float& phase = m_fPhase[m][j];
                sum += W[static_cast<int>(phase)] * level / ratio[m];
                phase = WrapLfoPos(phase + fm + (m == 0 ? v : 0.0f), fs);
            }
        }
        out0[i] = sum;
    }

    // Mix with the dry left channel into both outputs.
    const float dry = m_fWetDry, wet = 1.0f - m_fWetDry;
    for (int i = 0; i < bs; ++i) {
        const float y = dry * x[i] + wet * out0[i];
        out0[i] = y;
        out1[i] = y;
    }
    return &m_fOutput;
}
