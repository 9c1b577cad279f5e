#include "effects/Level.h"

#include <cstring>

#include "dsp/Memory.h"

namespace {
// The most negative of in[begin..end) and 0. Eight minima are kept side by side, which the compiler
// holds in vector registers; a minimum is the same in any order.
float LowestOf(const float* in, int begin, int end) {
    constexpr int kLanes = 8;
    float lanes[kLanes] = {};
    int i = begin;
    for (; i + kLanes <= end; i += kLanes)
        for (int k = 0; k < kLanes; ++k) lanes[k] = in[i + k] < lanes[k] ? in[i + k] : lanes[k];
    float low = 0.0f;
    for (float lane : lanes) low = lane < low ? lane : low;
    for (; i < end; ++i) low = in[i] < low ? in[i] : low;
    return low;
}

// One meter channel: the block's most negative sample goes to the front of the history, and the
// held peak is the most negative entry of the history (never above 0).
void MeterChannel(const float* in, int index, int frames, float* history, int length,
                  CLevel::Reading& blockPeak, CLevel::Reading& peak) {
    const float low = LowestOf(in, index, index + frames);
    blockPeak.store(low, std::memory_order_relaxed);

    for (int k = length - 1; k > 0; --k) history[k] = history[k - 1];
    if (length > 0) history[0] = low;

    float held = 0.0f;
    for (int k = 0; k < length; ++k)
        if (history[k] < held) held = history[k];
    peak.store(held, std::memory_order_relaxed);
}
}  // namespace

int CLevel::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    // The history length is fixed at Init, so Release frees what was allocated.
    m_iHistoryLen = m_iHistory > 0 ? m_iHistory : 0;
    float** histories[4] = {&m_fHistoryIn[0], &m_fHistoryIn[1], &m_fHistoryOut[0], &m_fHistoryOut[1]};
    for (float** p : histories) {
        *p = AllocZeroedFloats(static_cast<size_t>(m_iHistoryLen));
        if (!*p) return 0;
    }
    for (int ch = 0; ch < 2; ++ch) {
        for (CLevel::Reading* r :
             {&m_fBlockPeakIn[ch], &m_fPeakIn[ch], &m_fBlockPeakOut[ch], &m_fPeakOut[ch]})
            r->store(0.0f, std::memory_order_relaxed);
    }
    return m_fOutput.Alloc("Level", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize);
}

void CLevel::Release() {
    const size_t n = static_cast<size_t>(m_iHistoryLen);
    for (int ch = 0; ch < 2; ++ch) {
        m_fHistoryIn[ch] = FreeFloats(m_fHistoryIn[ch], n);
        m_fHistoryOut[ch] = FreeFloats(m_fHistoryOut[ch], n);
    }
    m_fOutput.Free("Level", "m_fOutput");
}

CSampleBuffer* CLevel::Meter(CSampleBuffer* pIn, int index, Reading* blockPeak, Reading* peak,
                             float** history) {
    const int bs = m_pCtx->m_iBlockSize;
    const size_t bytes = sizeof(float) * static_cast<size_t>(bs);
    for (int ch = 0; ch < 2; ++ch) {
        MeterChannel(pIn->pfChannel[ch], index, bs, history[ch], m_iHistoryLen, blockPeak[ch], peak[ch]);
        std::memcpy(m_fOutput.pfChannel[ch] + index, pIn->pfChannel[ch] + index, bytes);
    }
    return &m_fOutput;
}

CSampleBuffer* CLevel::MeterIn(CSampleBuffer* pIn, int index) {
    return Meter(pIn, index, m_fBlockPeakIn, m_fPeakIn, m_fHistoryIn);
}

CSampleBuffer* CLevel::MeterOut(CSampleBuffer* pIn, int index) {
    return Meter(pIn, index, m_fBlockPeakOut, m_fPeakOut, m_fHistoryOut);
}
