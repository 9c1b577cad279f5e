#include "effects/AllPassDelay.h"

#include <cmath>
#include <cstring>

#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "dsp/Memory.h"

namespace {
// Far below one step of the 16-bit scale: a recirculating tail that falls under it is set to zero, so
// it ends in silence instead of lingering as denormal numbers (0.7 x the smallest one rounds to itself).
constexpr float kSilence = 1e-15f;
}  // namespace

int CAllPassDelay::Init() {
    m_iWritePos = 0;
    m_iDelayLen = RoundUpToBlocks(g_fSamplingFreq * 0.5f);
    m_iOutputLen = g_iBufMonoLen;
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
    const int bs = g_iBlockSize;
    const int len = m_iDelayLen;
    const int w = m_iWritePos;
    const float g = m_fGain;
    // The delay in frames, once per block, kept inside the line for values beyond the knob ranges.
    float frames = g_fSamplingFreq * m_fDelay;
    if (!(frames >= 0.0f)) frames = 0.0f;
    if (frames > static_cast<float>(len - 1)) frames = static_cast<float>(len - 1);
    const int d = static_cast<int>(frames);
    float* line = m_pfDelayLine;
    float* out = m_pfOutput + index;
    // Pass -g times the input at once and feed the delayed sum back with gain g.
    for (int i = 0; i < bs; ++i) {
        int r = w + i - d;
        if (r < 0) r += len;
        const float x = in[index + i];
        const float v = line[r] - g * x;
        float u = x + g * v;
        if (std::fabs(u) < kSilence) u = 0.0f;
        line[w + i] = u;
        out[i] = v;
    }
    m_iWritePos = (w + bs) % len;
    return m_pfOutput;
}
