/*
 * Splits each input channel into band-pass slices and adds them back together, each weighted by
 * its own linear gain. Init allocates the bands, Split runs them over one block and Process sums
 * their output rings, so Init must succeed before either is used. SetupBand only stores a band's
 * design; SetBandGain derives the gain and recomputes the coefficients, so it has to follow. The
 * gains and the allocated band count are shared by all these steps.
 */
#include "effects/Equaliser.h"

#include <cmath>
#include <cstring>
#include <new>

#include "dsp/DspTables.h"

// With the defaults, band 3 is centred at 80 * 2^3 = 640 Hz.
void CEqualiser::SetupBand(BpFilter& band, int k) const {
    band.m_fFreq = m_fBaseFreq * std::pow(2.0f, static_cast<float>(k) * m_fOctaveStep);
    band.m_fBandwidth = m_fBandwidth;
    band.m_iType = m_iFilterType;
}

int CEqualiser::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    // Runs while m_iAllocBands still describes the old arrays, so a repeated Init frees them
    // before their pointers are overwritten.
    Release();
    const int bands = m_iNumBands > 0 ? m_iNumBands : 0;
    const int channels = m_iNumChannels == 1 ? 1 : 2;
    if (!m_fOutput.Alloc("Equaliser", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    m_pBands[0] = new (std::nothrow) BpFilter[bands];
    m_pBands[1] = new (std::nothrow) BpFilter[bands];
    m_pfGainDb = new (std::nothrow) float[bands]();
    m_pfGain = new (std::nothrow) float[bands]();
    if (!m_pBands[0] || !m_pBands[1] || !m_pfGainDb || !m_pfGain) return 0;
    // Set before the bands are initialised: if one of them fails, Release still visits the whole
    // array.
    m_iAllocBands = bands;
    for (int ch = 0; ch < channels; ++ch) {
        for (int k = 0; k < bands; ++k) {
            if (!m_pBands[ch][k].Init(ctx)) return 0;
            SetupBand(m_pBands[ch][k], k);
        }
    }
    for (int k = 0; k < bands; ++k) SetBandGain(k, m_fInitGainDb);
    return 1;
}

void CEqualiser::Release() {
    m_fOutput.Free("Equaliser", "m_fOutput");
    for (BpFilter*& bands : m_pBands) {
        if (!bands) continue;
        for (int k = 0; k < m_iAllocBands; ++k) bands[k].Release();
        delete[] bands;
        bands = nullptr;
    }
    delete[] m_pfGainDb;
    m_pfGainDb = nullptr;
    delete[] m_pfGain;
    m_pfGain = nullptr;
    m_iAllocBands = 0;
}

void CEqualiser::Recompute() {
    if (!m_pfGainDb) return;
    // The count may have changed since Init; asking for 12 bands with 9 allocated updates 9.
    const int bands = m_iNumBands < m_iAllocBands ? m_iNumBands : m_iAllocBands;
    const int channels = m_iNumChannels == 1 ? 1 : 2;
    for (int ch = 0; ch < channels; ++ch)
        for (int k = 0; k < bands; ++k) SetupBand(m_pBands[ch][k], k);
    for (int k = 0; k < bands; ++k) SetBandGain(k, m_pfGainDb[k]);
}

// A DbIn result of 20 gives a gain of 10, and 0 gives 1. The gain is also stored as the band's
// m_fQ, so changing it means new coefficients.
void CEqualiser::SetBandGain(int k, float fGainDb) {
    if (!m_pfGain || k < 0 || k >= m_iAllocBands) return;
    const float gain = std::pow(10.0f, DbIn(fGainDb) / 20.0f);
    m_pfGain[k] = gain;
    const int channels = m_iNumChannels == 1 ? 1 : 2;
    for (int ch = 0; ch < channels; ++ch) {
        m_pBands[ch][k].m_fQ = gain;
        m_pBands[ch][k].ComputeCoefficients();
    }
}

void CEqualiser::Split(CSampleBuffer* pIn, int index) {
    const int bands = m_iNumBands < m_iAllocBands ? m_iNumBands : m_iAllocBands;
    const int channels = m_iNumChannels == 1 ? 1 : 2;
    const int n = m_pCtx->m_iBlockSize;
    for (int ch = 0; ch < channels; ++ch) {
        const float* x = pIn->pfChannel[ch];
        // Each band isolates its slice of the spectrum; the bands run side by side, a bank at a
        // time. One that cannot run here stays silent.
        BpFilter* running[BpFilter::kBankMax];
        int count = 0;
        for (int k = 0; k < bands; ++k) {
            BpFilter& band = m_pBands[ch][k];
            if (!band.Runs()) {
                // Process adds this ring regardless, so without the clearing it would mix in
                // samples left from earlier blocks.
                std::memset(band.m_Output.pfChannel[2] + index, 0, sizeof(float) * static_cast<size_t>(n));
                continue;
            }
            running[count++] = &band;
            if (count == BpFilter::kBankMax) {
                BpFilter::ProcessBank(running, count, x, index);
                count = 0;
            }
        }
        // Runs the last, partly filled bank; count is 0 here when the running bands filled whole
        // banks or none could run.
        BpFilter::ProcessBank(running, count, x, index);
    }
}

CSampleBuffer* CEqualiser::Process(CSampleBuffer* pIn, int index) {
    Split(pIn, index);
    const int bands = m_iNumBands < m_iAllocBands ? m_iNumBands : m_iAllocBands;
    const int channels = m_iNumChannels == 1 ? 1 : 2;
    const int n = m_pCtx->m_iBlockSize;
    for (int ch = 0; ch < channels; ++ch) {
        // With one channel configured, only pfChannel[0] of the output is written.
        float* out = m_fOutput.pfChannel[ch] + index;
        // The slices are weighted by their gains and added up.
        std::memset(out, 0, sizeof(float) * static_cast<size_t>(n));
        for (int k = 0; k < bands; ++k) {
            const float* y = m_pBands[ch][k].m_Output.pfChannel[2] + index;
            const float g = m_pfGain[k];
            for (int i = 0; i < n; ++i) out[i] += g * y[i];
        }
        // The overlapping bands are brought back to about unity.
        for (int i = 0; i < n; ++i) out[i] *= 0.707f;
    }
    return &m_fOutput;
}
