/*
 * Filters one channel block by block through second-order band-pass sections, each writing to its
 * own ring and carrying two past inputs and outputs into the next block. Init sets the block size
 * and allocates the ring but leaves the coefficients alone, so ComputeCoefficients must run after
 * it, and after a change of frequency, width or type. Process runs one section; ProcessBank runs
 * several on the same input in vector lanes and keeps the same history, so either can take the
 * next block.
 */
#include "effects/BpFilter.h"

#include <cmath>
#include <cstring>

#include "dsp/Memory.h"

BpFilter::BpFilter() {
    ComputeCoefficients();
}

int BpFilter::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    const int length = ctx.m_iBufMonoLen;
    const int blockSize = ctx.m_iBlockSize;
    m_iLength = length;
    m_iBlockSize = blockSize;
    m_Output.nChannels = 1;
    m_Output.nLength = length;
    m_Output.nBlockSize = blockSize;
    m_Output.pfChannel[2] = AllocZeroedFloats(static_cast<size_t>(length));
    if (!m_Output.pfChannel[2]) return 0;
    m_fX1 = m_fX2 = m_fY1 = m_fY2 = 0.0f;
    return 1;
}

void BpFilter::Release() {
    m_Output.pfChannel[2] = FreeFloats(m_Output.pfChannel[2], static_cast<size_t>(m_iLength));
}

void BpFilter::ComputeCoefficients() {
    // Radians per frame at the centre frequency. At a quarter of the sampling rate with Q 2, sinw
    // is 1 and alpha 0.25: type 1 gets b0 = 0.5 / 1.25 = 0.4 and peaks at gain 2, type 3 gets 0.25
    // / 1.25 = 0.2 and peaks at 1.
    const float w0 = 2.0f * 3.14159265358979f * m_fFreq / m_pCtx->m_fSamplingFreq;
    const float sinw = std::sin(w0);
    const float cosw = std::cos(w0);
    float alpha;
    float b0;
    switch (m_iType) {
        case 1:  // constant skirt gain, peak gain Q
            alpha = sinw / (2.0f * m_fQ);
            b0 = (sinw / 2.0f) / (1.0f + alpha);
            break;
        case 2:
            alpha = sinw * std::sinh(std::log(2.0f) / 2.0f * m_fBandwidth * w0 / sinw);
            b0 = (sinw / 2.0f) / (1.0f + alpha);
            break;
        case 3:  // constant 0 dB peak gain
            alpha = sinw / (2.0f * m_fQ);
            b0 = alpha / (1.0f + alpha);
            break;
        case 4:
            alpha = sinw * std::sinh(std::log(2.0f) / 2.0f * m_fBandwidth * w0 / sinw);
            b0 = alpha / (1.0f + alpha);
            break;
        default:
            // An unknown type leaves the previous coefficients in force.
            return;
    }
    m_fB0 = b0;
    m_fB1 = 0.0f;
    // With b1 zero, b2 = -b0 cancels the signal at 0 Hz and at half the rate. The coefficients are
    // already divided by 1 + alpha, so the sample loops need no division.
    m_fB2 = -b0;
    m_fA1 = -2.0f * cosw / (1.0f + alpha);
    m_fA2 = (1.0f - alpha) / (1.0f + alpha);
}

// True when the centre lies strictly between 0 and half the rate and the tests on a1 and a2 place
// both poles inside the unit circle; outside it the feedback would not die away. NaN fails the
// comparisons. Process and ProcessBank do not ask, so that is left to their caller.
bool BpFilter::Runs() const {
    return m_fFreq > 0.0f && m_fFreq < 0.5f * m_pCtx->m_fSamplingFreq && std::isfinite(m_fB0) &&
           std::fabs(m_fA2) < 1.0f && std::fabs(m_fA1) < 1.0f + m_fA2;
}

void BpFilter::ClearOutput() {
    if (m_Output.pfChannel[2])
        std::memset(m_Output.pfChannel[2], 0, sizeof(float) * static_cast<size_t>(m_iLength));
    // A NaN or huge value left here would feed back into the next block. The input history is
    // kept.
    m_fY1 = m_fY2 = 0.0f;
}

float* BpFilter::Process(const float* x, int index) {
    float* y = m_Output.pfChannel[2];
    const float b0 = m_fB0, b1 = m_fB1, b2 = m_fB2, a1 = m_fA1, a2 = m_fA2;
    float x1 = m_fX1, x2 = m_fX2, y1 = m_fY1, y2 = m_fY2;
    const int end = index + m_iBlockSize;
    for (int n = index; n < end; ++n) {
        const float xn = x[n];
        // With b0 0.4, b2 -0.4, a1 0 and a2 0.6, the input 1, 0, 0 gives 0.4, 0, -0.64.
        const float yn = b0 * xn + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        y[n] = yn;
        x2 = x1;
        x1 = xn;
        y2 = y1;
        y1 = yn;
    }
    m_fX1 = x1;
    m_fX2 = x2;
    m_fY1 = y1;
    m_fY2 = y2;
    return y;
}

namespace {
// Four sections side by side in one register: the same operations in the same order as one section
// alone, so every lane's results are exactly that section's.
typedef float V4 __attribute__((vector_size(16)));

// Lanes I, J, K, L of the eight lanes of a followed by b.
template <int I, int J, int K, int L>
inline V4 Pick(V4 a, V4 b) {
#if defined(__clang__)
    return __builtin_shufflevector(a, b, I, J, K, L);
#else
    typedef int I4 __attribute__((vector_size(16)));
    return __builtin_shuffle(a, b, I4{I, J, K, L});
#endif
}

// Sections 0 .. count - 1 of the list in NV registers. Lanes past `count` repeat the last section;
// their outputs are dropped, and its history is stored once.
template <int NV>
void RunLanes(BpFilter* const* pSections, int count, const float* x, int index) {
    constexpr int kLanes = 4 * NV;
    BpFilter* f[kLanes];
    float* y[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        // Padding with the last section keeps the reads inside the list: 6 sections in 8 lanes put
        // section 5 in lanes 5, 6 and 7.
        f[l] = pSections[l < count ? l : count - 1];
        y[l] = f[l]->m_Output.pfChannel[2];
    }
    V4 b0[NV], b1[NV], b2[NV], a1[NV], a2[NV], y1[NV], y2[NV];
    for (int v = 0; v < NV; ++v)
        for (int g = 0; g < 4; ++g) {
            const BpFilter& c = *f[4 * v + g];
            b0[v][g] = c.m_fB0;
            b1[v][g] = c.m_fB1;
            b2[v][g] = c.m_fB2;
            a1[v][g] = c.m_fA1;
            a2[v][g] = c.m_fA2;
            y1[v][g] = c.m_fY1;
            y2[v][g] = c.m_fY2;
        }
    // The sections share their input, but each keeps its own input history.
    V4 x1[NV], x2[NV];
    for (int v = 0; v < NV; ++v)
        for (int g = 0; g < 4; ++g) {
            x1[v][g] = f[4 * v + g]->m_fX1;
            x2[v][g] = f[4 * v + g]->m_fX2;
        }
    // The outputs of a stretch of frames wait in registers' order and go to the rings four frames
    // at a time, turned from one register per frame to one per section.
    constexpr int kStretch = 64;
    V4 tile[kStretch][NV];
    // The first section's block size serves every lane, so the sections of a bank must agree on
    // it.
    const int end = index + f[0]->m_iBlockSize;
    for (int n0 = index; n0 < end; n0 += kStretch) {
        const int frames = end - n0 < kStretch ? end - n0 : kStretch;
        for (int i = 0; i < frames; ++i) {
            const V4 xn = V4{} + x[n0 + i];
#pragma GCC unroll 4
            for (int v = 0; v < NV; ++v) {
                // The terms must stay in the order Process uses, because floating-point sums round
                // differently in another order and a section would then sound different in a bank.
                const V4 yn = b0[v] * xn + b1[v] * x1[v] + b2[v] * x2[v] - a1[v] * y1[v] - a2[v] * y2[v];
                x2[v] = x1[v];
                x1[v] = xn;
                y2[v] = y1[v];
                y1[v] = yn;
                tile[i][v] = yn;
            }
        }
        for (int v = 0; v < NV; ++v) {
            const int lanes = count - 4 * v < 4 ? count - 4 * v : 4;
            int i = 0;
            for (; i + 4 <= frames; i += 4) {
                // A 4 x 4 transpose. For frames A to D, lo01 is A0 B0 A1 B1 and lo23 is C0 D0 C1
                // D1, so section[0] becomes A0 B0 C0 D0, four successive frames of one ring.
                const V4 lo01 = Pick<0, 4, 1, 5>(tile[i][v], tile[i + 1][v]);
                const V4 hi01 = Pick<2, 6, 3, 7>(tile[i][v], tile[i + 1][v]);
                const V4 lo23 = Pick<0, 4, 1, 5>(tile[i + 2][v], tile[i + 3][v]);
                const V4 hi23 = Pick<2, 6, 3, 7>(tile[i + 2][v], tile[i + 3][v]);
                const V4 section[4] = {Pick<0, 1, 4, 5>(lo01, lo23), Pick<2, 3, 6, 7>(lo01, lo23),
                                       Pick<0, 1, 4, 5>(hi01, hi23), Pick<2, 3, 6, 7>(hi01, hi23)};
                for (int g = 0; g < lanes; ++g) std::memcpy(y[4 * v + g] + n0 + i, &section[g], sizeof(V4));
            }
            for (; i < frames; ++i)
                for (int g = 0; g < lanes; ++g) y[4 * v + g][n0 + i] = tile[i][v][g];
        }
    }
    for (int l = 0; l < count; ++l) {
        f[l]->m_fX1 = x1[l / 4][l % 4];
        f[l]->m_fX2 = x2[l / 4][l % 4];
        f[l]->m_fY1 = y1[l / 4][l % 4];
        f[l]->m_fY2 = y2[l / 4][l % 4];
    }
}
}  // namespace

void BpFilter::ProcessBank(BpFilter* const* pSections, int count, const float* x, int index) {
    // The largest case below has 12 lanes and RunLanes stores history for count of them, so
    // kBankMax must not exceed 12.
    if (count > kBankMax) count = kBankMax;
    // With a count of 0, the padding in RunLanes would read the list at -1.
    if (count <= 0) return;
    if (count <= 4)
        RunLanes<1>(pSections, count, x, index);
    else if (count <= 8)
        RunLanes<2>(pSections, count, x, index);
    else
        RunLanes<3>(pSections, count, x, index);
}
