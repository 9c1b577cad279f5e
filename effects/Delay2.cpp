#include "effects/Delay2.h"

#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"

namespace {
// A read position behind the write position wraps once to the end of the line; a delay set outside
// the knob range (a preset file) is folded back into the line instead of reading past it.
inline int Wrap(int k, int length) {
    if (k < 0) k += length;
    if (k < 0 || k >= length) k = ((k % length) + length) % length;
    return k;
}
}  // namespace

int CDelay2::Init() {
    m_iWritePos = 0;
    m_iDelayLen = RoundUpToBlocks(g_fSamplingFreq * 2.5f);
    if (!m_fDelayBuffer.Alloc("Delay2", "m_fDelayBuffer", m_iDelayLen, g_iBlockSize)) return 0;
    return m_fOutput.Alloc("Delay2", "m_fOutput", g_iBufMonoLen, g_iBlockSize);
}

void CDelay2::Release() {
    m_fDelayBuffer.Free("Delay2", "m_fDelayBuffer");
    m_fOutput.Free("Delay2", "m_fOutput");
}

CSampleBuffer* CDelay2::Process(CSampleBuffer* pIn, int index) {
    const int length = m_iDelayLen;
    const int w = m_iWritePos;
    const int d = static_cast<int>(g_fSamplingFreq * m_fDelay);
    for (int i = 0; i < g_iBlockSize; ++i) {
        const int p = w + i;
        const int r = Wrap(p - d, length);
        for (int ch = 0; ch < 2; ++ch) {
            float* line = m_fDelayBuffer.pfChannel[ch];
            const float in = pIn->pfChannel[ch][index + i];
            // The line feeds its own echo back; the echo is heard at unit gain over the dry share.
            line[p] = m_fFeedback * line[r] + in;
            m_fOutput.pfChannel[ch][index + i] = in * m_fWetDry + line[r];
        }
    }
    m_iWritePos = (w + g_iBlockSize) % length;
    return &m_fOutput;
}
