#include "effects/Delay.h"

#include <cmath>

#include "dsp/DspTables.h"
#include "dsp/RingStretch.h"

namespace {
constexpr float kTapGain = 0.6666667f;  // the line holds twice the input when the feedback is 0
constexpr int kMaxTaps = 10;
}  // namespace

int CDelay::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    m_iWritePos = 0;
    m_iDelayLen = ctx.RoundUpToBlocks(ctx.m_fSamplingFreq * 20.0f);
    if (!m_fDelayBuffer.Alloc("Delay", "m_fDelayBuffer", m_iDelayLen, ctx.m_iBlockSize)) return 0;
    return m_fOutput.Alloc("Delay", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize);
}

void CDelay::Release() {
    m_fDelayBuffer.Free("Delay", "m_fDelayBuffer");
    m_fOutput.Free("Delay", "m_fOutput");
}

CSampleBuffer* CDelay::Process(CSampleBuffer* pIn, int index) {
    const float fs = m_pCtx->m_fSamplingFreq;
    const int bs = m_pCtx->m_iBlockSize;
    const int length = m_iDelayLen;
    const int w = m_iWritePos;

    // The block's input lies in the line before any tap reads it.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < bs; ++i) m_fDelayBuffer.pfChannel[ch][w + i] = pIn->pfChannel[ch][index + i];

    const float pan = std::fabs(m_fDelayPan) * fs;
    const float tap = fs * m_fTapDelay;
    // Values beyond the knobs (a preset file) are held where the loop stays finite and quick.
    const float numTaps = LimitTo(m_fNumTaps, 0.0f, static_cast<float>(kMaxTaps));
    const int n = FramesIn(numTaps, 0, kMaxTaps);
    const int step = FramesIn(tap, 0, length - 1);
    const float fb = StableFeedback(m_fFeedback);
    const float decay = LimitTo(m_fTapDecay, -1.0f, 1.0f);
    const float x = LimitTo(m_fCrossover, 0.0f, 1.0f);

    // The read distances stay the same through the block: the feedback read one tap spacing beyond
    // the last tap, and every tap's, from the main delay on, each kept inside the line.
    int feedbackDistance[2];
    int tapDistance[2][kMaxTaps];
    for (int ch = 0; ch < 2; ++ch) {
        // Delay Pan holds back one side: positive the right channel, negative the left.
        float d = fs * m_fDelay;
        if ((m_fDelayPan > 0.0f && ch == 1) || (m_fDelayPan < 0.0f && ch == 0)) d += pan;
        feedbackDistance[ch] = FramesIn(tap * numTaps + d, 0, length - 1);
        int q = FramesIn(d, 0, length - 1);
        for (int k = 0; k < n; ++k) {
            tapDistance[ch][k] = q;
            q += step;
            if (q >= length) q -= length;
        }
    }
    const float gain = 1.0f - m_fWetDry;
    auto behind = [length](int p, int distance) {
        return p - distance < 0 ? p - distance + length : p - distance;
    };

    // With every read a block or more behind the frame it serves, and outside the block's frames, no
    // frame of the block reads what the block writes: each step runs through the whole block as
    // vector loops, in stretches that do not wrap.
    auto apart = [bs, length](int distance) { return distance >= bs && distance <= length - bs; };
    bool independent = apart(feedbackDistance[0]) && apart(feedbackDistance[1]);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < n; ++k) independent = independent && apart(tapDistance[ch][k]);
    if (independent) {
        float tapGain[kMaxTaps];  // 1, decay, decay squared, ... as the taps fall
        float g = 1.0f;
        for (int k = 0; k < n; ++k) {
            tapGain[k] = g;
            g *= decay;
        }
        for (int ch = 0; ch < 2; ++ch) {
            float* line = m_fDelayBuffer.pfChannel[ch] + w;
            const float* ring = m_fDelayBuffer.pfChannel[ch];
            const float* other = m_fDelayBuffer.pfChannel[1 - ch];
            const float* in = pIn->pfChannel[ch] + index;
            float* out = m_fOutput.pfChannel[ch] + index;
            // The feedback is mixed with the other side's line.
            ForEachStretch(behind(w, feedbackDistance[ch]), bs, length, [&](int at, int from, int count) {
                for (int i = from; i < from + count; ++i) {
                    const float dry = (1.0f - fb) * in[i];
                    const float mine = ring[at + i - from], theirs = other[at + i - from];
                    line[i] = line[i] + (1.0f - x) * (fb * mine + dry) + x * (fb * theirs + dry);
                }
            });
            // The taps start at the main delay and fall by the decay from one to the next.
            for (int i = 0; i < bs; ++i) out[i] = 0.0f;
            for (int k = 0; k < n; ++k)
                ForEachStretch(behind(w, tapDistance[ch][k]), bs, length, [&](int at, int from, int count) {
                    for (int i = from; i < from + count; ++i) out[i] += tapGain[k] * ring[at + i - from];
                });
            for (int i = 0; i < bs; ++i) out[i] = gain * (out[i] * kTapGain) + m_fWetDry * in[i];
        }
        m_iWritePos = (w + bs) % length;
        return &m_fOutput;
    }

    for (int i = 0; i < bs; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            float* line = m_fDelayBuffer.pfChannel[ch];
            const float* other = m_fDelayBuffer.pfChannel[1 - ch];
            const float in = pIn->pfChannel[ch][index + i];

            // The feedback is mixed with the other side's line.
            const int p = w + i;
            const int r = behind(p, feedbackDistance[ch]);
            const float dry = (1.0f - fb) * in;
            line[p] = line[p] + (1.0f - x) * (fb * line[r] + dry) + x * (fb * other[r] + dry);

            // The taps start at the main delay and fall by the decay from one to the next.
            float sum = 0.0f;
            float g = 1.0f;
            for (int k = 0; k < n; ++k) {
                sum += g * line[behind(p, tapDistance[ch][k])];
                g *= decay;
            }

            m_fOutput.pfChannel[ch][index + i] = gain * (sum * kTapGain) + m_fWetDry * in;
        }
    }
    m_iWritePos = (w + bs) % length;
    return &m_fOutput;
}
