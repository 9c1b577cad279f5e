/*
 * Shapes tone by splitting a block into three bands and summing them at separate gains.
 * InitToneBank and ProcessTone keep no state beyond the bank passed in, so another effect can run
 * the same stage on its own bank. CDistortion wraps them: Recompute turns the dB fields into
 * linear gains, and Process reads only those, so a changed dB field is heard after the next
 * Recompute.
 */
#include "effects/Distortion.h"

#include <cmath>

#include "dsp/DspTables.h"

int InitToneBank(CEqualiser& bank, const CDspContext& ctx) {
    bank.m_iNumBands = 3;
    bank.m_iNumChannels = 2;
    bank.m_iFilterType = 4;
    bank.m_fBaseFreq = 130.82f;
    // Three octaves multiply the centre by 8, so 130.82 Hz is followed by 1046.56 Hz and 8372.48
    // Hz.
    bank.m_fOctaveStep = 3.0f;
    bank.m_fBandwidth = 2.0f;
    return bank.Init(ctx);
}

void ProcessTone(CEqualiser& bank, CSampleBuffer* pIn, int index, float fBass, float fMid, float fTreble,
                 CSampleBuffer& out) {
    // The bank splits each channel into its three bands.
    bank.Split(pIn, index);
    const int bs = bank.m_pCtx->m_iBlockSize;
    // The bands are mixed back at the knob gains: no 0.707, every band counts.
    for (int ch = 0; ch < 2; ++ch) {
        const float* bass = bank.BandOutput(ch, 0) + index;
        const float* mid = bank.BandOutput(ch, 1) + index;
        const float* treble = bank.BandOutput(ch, 2) + index;
        float* y = out.pfChannel[ch] + index;
        for (int i = 0; i < bs; ++i) y[i] = fBass * bass[i] + fMid * mid[i] + fTreble * treble[i];
    }
}

int CDistortion::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    // Freeing first lets Init run again, for instance after a change of sampling rate, without
    // keeping the old buffers.
    Release();
    if (!m_fOutput.Alloc("Distortion", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    if (!m_fOutput2.Alloc("Distortion", "m_fOutput2", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    if (!InitToneBank(m_ToneBank, ctx)) return 0;
    m_fVolume = std::pow(10.0f, DbIn(m_fVolumeDb) * 0.05f);
    Recompute();
    return 1;
}

void CDistortion::Release() {
    m_fOutput.Free("Distortion", "m_fOutput");
    m_fOutput2.Free("Distortion", "m_fOutput2");
    m_ToneBank.Release();
}

// Decibels become amplitude factors by 10^(dB / 20): a DbIn result of 0 gives 1, and 12 gives
// about 3.98.
void CDistortion::Recompute() {
    m_fBass = std::pow(10.0f, DbIn(m_fBassDb) * 0.05f);
    m_fMid = std::pow(10.0f, DbIn(m_fMidDb) * 0.05f);
    m_fTreble = std::pow(10.0f, DbIn(m_fTrebleDb) * 0.05f);
    m_fGain = std::pow(10.0f, DbIn(m_fGainDb) * 0.05f);
    m_fVolume = std::pow(10.0f, DbIn(m_fVolumeDb) * 0.05f);
}

CSampleBuffer* CDistortion::Process(CSampleBuffer* pIn, int index) {
    ProcessTone(m_ToneBank, pIn, index, m_fBass, m_fMid, m_fTreble, m_fOutput);
    return &m_fOutput;
}
