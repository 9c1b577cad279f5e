/*
 * Distorts the left channel band by band and lays the bands into a ring buffer, each at its own
 * delay. For each block the bank splits the input, Process adds every shaped band into the ring
 * ahead of the write position, and ReadOut plays and clears the block at that position before it
 * moves on. The multiband functions hold the steps that do not depend on how a band is shaped.
 * Recompute derives the band layout, gains and clip levels from the settings, and has to follow a
 * change to them.
 */
#include "effects/EQMulti.h"

#include <cmath>
#include <new>

#include "dsp/DspTables.h"
#include "dsp/RingStretch.h"

namespace multiband {

int Init(CEqualiser& bank, int maxBands, CSampleBuffer& delayBuffer, int& delayLen, CSampleBuffer& output,
         const CDspContext& ctx) {
    delayLen = ctx.RoundUpToBlocks(ctx.m_fSamplingFreq * 10.0f);
    if (!delayBuffer.Alloc("EQMulti", "m_fDelayBuffer", delayLen, ctx.m_iBlockSize)) return 0;
    if (!output.Alloc("EQMulti", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    bank.m_iNumChannels = 1;
    bank.m_iFilterType = 4;
    // The bank is initialised with the largest band count. The width and step below are only
    // starting values: both callers run Recompute next, and SpreadBands replaces them.
    bank.m_iNumBands = maxBands;
    bank.m_fBandwidth = 1.0f / 12.0f;
    bank.m_fOctaveStep = 1.0f / 12.0f;
    bank.m_fBaseFreq = 65.41f;
    return bank.Init(ctx);
}

float ClampBandCount(float fNumBands, int maxBands) {
    const float top = static_cast<float>(maxBands > 1 ? maxBands : 1);
    // The negated test also catches NaN, which fails every comparison, so the result is at least 1
    // and can be divided by.
    if (!(fNumBands >= 1.0f)) return 1.0f;
    return fNumBands > top ? top : fNumBands;
}

void SpreadBands(CEqualiser& bank, float fBands) {
    bank.m_iNumBands = static_cast<int>(fBands);
    bank.m_fBaseFreq = 65.41f;
    // Four bands lie 1.25 octaves apart and twelve about 0.42, so a higher count gives narrower
    // bands over the same range.
    bank.m_fOctaveStep = 5.0f / fBands;
    bank.m_fBandwidth = 5.0f / fBands;
    bank.Recompute();
}

int BandSpacing(float fDelay, int n, int delayLen, float fs) {
    if (n < 1) return 0;
    // A spacing beyond the ring's ten seconds (a preset file) is cut to what the ring holds.
    if (!(fDelay > 0.0f)) return 0;
    if (fDelay > 10.0f) fDelay = 10.0f;
    // The delay is divided among the bands, so it is not itself the gap: at 48000 Hz, 4 bands and
    // 0.25 s give 12000 * 0.25 = 3000 frames, and the last band lands 9000 frames late.
    const int g = static_cast<int>(fs / static_cast<float>(n) * fDelay);
    // This keeps n whole spacings below the ring length: with 480000 frames and 4 bands, 120000 is
    // cut to 119999, and four of those make 479996.
    const int most = (delayLen - 1) / n;
    return g < most ? g : most;
}

void ReadOut(CSampleBuffer& delayBuffer, int writePos, const float* x, int index, int frames, float fWetDry,
             float fVolume, CSampleBuffer& output) {
    float* ring = delayBuffer.pfChannel[0] + writePos;
    float* spare = delayBuffer.pfChannel[1] + writePos;
    float* left = output.pfChannel[0] + index;
    float* right = output.pfChannel[1] + index;
    x += index;
    for (int i = 0; i < frames; ++i) {
        const float y = fVolume * ((1.0f - fWetDry) * ring[i] + fWetDry * x[i]);
        left[i] = y;
        right[i] = y;
        // Bands are added into the ring, so a frame left uncleared would sound again one turn
        // later, mixed with newer bands.
        ring[i] = 0.0f;
        spare[i] = 0.0f;
    }
}

}  // namespace multiband

int CEQMulti::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    Release();
    m_iWritePos = 0;
    if (!multiband::Init(m_Bank, m_iMaxBands, m_fDelayBuffer, m_iDelayLen, m_fOutput, ctx)) return 0;
    // The count in use wins over the knob value here: an m_fNumBands changed without a Recompute
    // is overwritten.
    m_fNumBands = static_cast<float>(m_iNumBands);
    // A non-null m_pfLimit also tells Recompute that the bank is set up, so the band count is then
    // held to m_iAllocBands.
    m_pfLimit = new (std::nothrow) float[m_Bank.m_iAllocBands];
    if (!m_pfLimit) return 0;
    for (int i = 0; i < m_Bank.m_iAllocBands; ++i) m_pfLimit[i] = 1000.0f;
    Recompute();
    return 1;
}

void CEQMulti::Release() {
    m_fDelayBuffer.Free("EQMulti", "m_fDelayBuffer");
    m_fOutput.Free("EQMulti", "m_fOutput");
    // SpreadBands may have lowered the bank's count, so the count it was initialised with is put
    // back before its Release.
    m_Bank.m_iNumBands = m_iMaxBands;
    m_Bank.Release();
    delete[] m_pfLimit;
    m_pfLimit = nullptr;
}

void CEQMulti::Recompute() {
    const float bands =
        multiband::ClampBandCount(m_fNumBands, m_pfLimit ? m_Bank.m_iAllocBands : m_iMaxBands);
    const int n = static_cast<int>(bands);
    m_iNumBands = n;
    multiband::SpreadBands(m_Bank, bands);
    m_fGain = std::pow(10.0f, DbIn(m_fGainDb) / 20.0f);
    m_fVolume = std::pow(10.0f, DbIn(m_fVolumeDb) / 20.0f);
    // Without the array there are no levels to fill. Below, integer division picks the quarter: 6
    // bands take entries 0, 0, 1, 2, 2, 3.
    if (!m_pfLimit) return;
    // Each quarter of the bands takes its own clip level (bass, mid 1, mid 2, treble).
    for (int i = 0; i < n; ++i)
        m_pfLimit[i] = 1000.0f * std::pow(10.0f, DbIn(m_fBandDistDb[i * 4 / n]) / 20.0f);
}

CSampleBuffer* CEQMulti::Process(CSampleBuffer* pIn, int index) {
    const int bs = m_pCtx->m_iBlockSize;
    int n = m_iNumBands;
    if (n > m_Bank.m_iAllocBands) n = m_Bank.m_iAllocBands;
    const float* x = pIn->pfChannel[0];
    const int len = m_iDelayLen;
    const int w = m_iWritePos;
    float* ring = m_fDelayBuffer.pfChannel[0];

    // The bank splits the left channel into its bands.
    m_Bank.Split(pIn, index);

    if (n > 0) {
        const int spacing = multiband::BandSpacing(m_fDelay, n, len, m_pCtx->m_fSamplingFreq);
        const float gain = m_fGain;
        // The share offsets the band count: 0.99 for 4 bands and 0.33 for 12, so all bands at
        // their 2000 peak add up to 7920 either way.
        const float share = 12.0f / static_cast<float>(n) * 0.33f;
        const bool clip = std::trunc(m_fMode) == 1.0f;
        for (int j = 0; j < n; ++j) {
            const float* d = m_Bank.BandOutput(0, j) + index;
            const float limit = m_pfLimit[j];
            // A limit of 1000 gives a factor of 2. Signals under the limit are scaled too, so
            // lowering a band's limit also makes its quiet parts louder.
            const float norm = 2000.0f / limit;
            // Band j lands j spacings later, the lowest at once.
            ForEachStretch(j * spacing + w, bs, len, [&](int at, int from, int count) {
                // Here at is a position in the ring and from the matching offset in the block,
                // which keeps both aligned when the block is cut at the ring's end.
                float* r = ring + at;
                const float* band = d + from;
                if (clip) {
                    // Every band is clipped at its own level and brought to a peak of 2000.
                    for (int i = 0; i < count; ++i) {
                        float m = gain * band[i];
                        if (m > limit) m = limit;
                        if (m < -limit) m = -limit;
                        r[i] += m * norm * share;
                    }
                } else {
                    // Fuzz squares each band into three levels.
                    for (int i = 0; i < count; ++i) {
                        const float m = gain * band[i];
                        // The thresholds are fixed at 500 after the gain, so the per-band clip
                        // levels have no effect in this mode.
                        r[i] += (m > 500.0f ? 2000.0f : (m < -500.0f ? -2000.0f : 0.0f)) * share;
                    }
                }
            });
        }
    }

    // The summed bands are heard, mixed with the dry share, on both channels.
    multiband::ReadOut(m_fDelayBuffer, w, x, index, bs, m_fWetDry, m_fVolume, m_fOutput);
    m_iWritePos = (w + bs) % len;
    return &m_fOutput;
}
