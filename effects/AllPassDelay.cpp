#include "effects/AllPassDelay.h"

#include <cmath>
#include <cstring>

#include "dsp/DspTables.h"
#include "dsp/Memory.h"

namespace {
// Far below one step of the 16-bit scale: a recirculating tail that falls under it is set to zero, so
// it ends in silence instead of lingering as denormal numbers (0.7 x the smallest one rounds to itself).
constexpr float kSilence = 1e-15f;
// Delays shorter than this run frame by frame: their independent runs would be too short to pay.
constexpr int kShortestRun = 8;

// Frames whose reads lie apart from their writes: v = delayed - g x out, u = x + g v into the line.
void Pass(const float* __restrict delayed, const float* __restrict x, float* __restrict write,
          float* __restrict out, int frames, float g) {
    for (int i = 0; i < frames; ++i) {
        const float v = delayed[i] - g * x[i];
        float u = x[i] + g * v;
        if (std::fabs(u) < kSilence) u = 0.0f;
        write[i] = u;
        out[i] = v;
    }
}
}  // namespace

int CAllPassDelay::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    m_iWritePos = 0;
    m_iDelayLen = ctx.RoundUpToBlocks(ctx.m_fSamplingFreq * 0.5f);
    m_iOutputLen = ctx.m_iBufMonoLen;
    m_pfOutput = AllocZeroedFloats(static_cast<size_t>(m_iOutputLen));
    if (!m_pfOutput) return 0;
    m_pfDelayLine = AllocZeroedFloats(static_cast<size_t>(m_iDelayLen));
    if (!m_pfDelayLine) return 0;
    return 1;
}

void CAllPassDelay::Release() {
    m_pfOutput = FreeFloats(m_pfOutput, static_cast<size_t>(m_iOutputLen));
    m_pfDelayLine = FreeFloats(m_pfDelayLine, static_cast<size_t>(m_iDelayLen));
}

float* CAllPassDelay::Process(const float* in, int index) {
    const int bs = m_pCtx->m_iBlockSize;
    const int len = m_iDelayLen;
    const int w = m_iWritePos;
    const float g = m_fGain;
    // The delay in frames, once per block, kept inside the line for values beyond the knob ranges.
    float frames = m_pCtx->m_fSamplingFreq * m_fDelay;
    if (!(frames >= 0.0f)) frames = 0.0f;
    if (frames > static_cast<float>(len - 1)) frames = static_cast<float>(len - 1);
    const int d = static_cast<int>(frames);
    float* line = m_pfDelayLine;
    float* out = m_pfOutput + index;
    const float* x = in + index;
    // Pass -g times the input at once and feed the delayed sum back with gain g.
    if (d >= kShortestRun) {
        // In runs of frames whose reads lie outside the frames the run writes, the frames are
        // independent: a run ends before it would read what it wrote, where its reads wrap round
        // the line's end, and before its writes would reach the frames it reads ahead of them.
        for (int i = 0; i < bs;) {
            const int r = w + i - d < 0 ? w + i - d + len : w + i - d;
            int n = bs - i;
            if (n > d) n = d;
            if (n > len - r) n = len - r;
            if (n > len - d) n = len - d;
            Pass(line + r, x + i, line + w + i, out + i, n, g);
            i += n;
        }
    } else {
        for (int i = 0; i < bs; ++i) {
            int r = w + i - d;
            if (r < 0) r += len;
            const float v = line[r] - g * x[i];
            float u = x[i] + g * v;
            if (std::fabs(u) < kSilence) u = 0.0f;
            line[w + i] = u;
            out[i] = v;
        }
    }
    m_iWritePos = (w + bs) % len;
    return m_pfOutput;
}
