#include "effects/Distortion2.h"

#include <cmath>

#include "dsp/DspTables.h"
#include "effects/Distortion.h"

int CDistortion2::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    Release();
    if (!m_fOutput.Alloc("Distortion", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    if (!m_fOutput2.Alloc("Distortion", "m_fOutput2", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    if (!InitToneBank(m_ToneBank, ctx)) return 0;
    m_fVolume = std::pow(10.0f, DbIn(m_fVolumeDb) * 0.05f);
    Recompute();
    return 1;
}

void CDistortion2::Release() {
    m_fOutput.Free("Distortion", "m_fOutput");
    m_fOutput2.Free("Distortion", "m_fOutput2");
    m_ToneBank.Release();
}

void CDistortion2::Recompute() {
    // An amount outside 1..10 (a preset file) would put the clip level at or below zero.
    float amount = m_fDistortion;
    if (!(amount >= 1.0f)) amount = 1.0f;
    if (amount > 10.0f) amount = 10.0f;
    m_fClip = (10.0f - (amount - 1.0f)) * 250.0f;
    m_fBass = std::pow(10.0f, DbIn(m_fBassDb) * 0.05f);
    m_fMid = std::pow(10.0f, DbIn(m_fMidDb) * 0.05f);
    m_fTreble = std::pow(10.0f, DbIn(m_fTrebleDb) * 0.05f);
    m_fGain = std::pow(10.0f, DbIn(m_fGainDb) * 0.05f);
    m_fVolume = std::pow(10.0f, DbIn(m_fVolumeDb) * 0.05f);
}

CSampleBuffer* CDistortion2::Process(CSampleBuffer* pIn, int index) {
    const float g = m_fGain;
    const float k = m_fClip;
    const float scale = 10000.0f / k * m_fVolume;
    const int bs = m_pCtx->m_iBlockSize;
    for (int ch = 0; ch < 2; ++ch) {
        const float* x = pIn->pfChannel[ch] + index;
        float* y = m_fOutput.pfChannel[ch] + index;
        for (int i = 0; i < bs; ++i) {
            // Hard clipping at the level the amount sets, then a full-scale clip is brought to 10000.
            float v = g * x[i];
            if (v > k) v = k;
            if (v < -k) v = -k;
            y[i] = v * scale;
        }
    }
    // The tone stage shapes the clipped signal.
    ProcessTone(m_ToneBank, &m_fOutput, index, m_fBass, m_fMid, m_fTreble, m_fOutput2);
    return &m_fOutput2;
}
