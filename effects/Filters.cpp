#include "effects/Filters.h"

#include <cmath>

namespace {
// A knob count 2.7 runs two sections; a count beyond the four slots runs all four.
int Sections(float count) {
    const int n = static_cast<int>(count);
    return n < 0 ? 0 : (n > 4 ? 4 : n);
}
}  // namespace

int CFilters::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    if (!m_fOutput.Alloc("Filters", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    for (int k = 0; k < 4; ++k) {
        if (!m_Lp[k].Init(ctx)) return 0;
        if (!m_Hp[k].Init(ctx)) return 0;
        if (!m_Bp[k].Init(ctx)) return 0;
        m_Bp[k].m_fFreq = m_fBpFreq;
        m_Bp[k].m_fBandwidth = m_fBpBW;
        m_Bp[k].m_fQ = m_fBpQ;
        m_Bp[k].m_iType = m_iBpType;
        m_Bp[k].ComputeCoefficients();
    }
    return 1;
}

void CFilters::Release() {
    m_fOutput.Free("Filters", "m_fOutput");
    for (int k = 0; k < 4; ++k) {
        m_Lp[k].Release();
        m_Hp[k].Release();
        m_Bp[k].Release();
    }
}

CSampleBuffer* CFilters::Process(CSampleBuffer* pIn, int index) {
    const float* x = pIn->pfChannel[0];
    int nLp = Sections(m_fLpStages), nHp = Sections(m_fHpStages), nBp = Sections(m_fBpStages);
    // A kind whose sections cannot be built at this rate (a low-pass at 10 kHz on a 16 kHz stream) is
    // left out, as if its count were 0.
    if (nLp && !SectionRuns(m_fLpFreq, m_fLpQ, m_pCtx->m_fSamplingFreq)) nLp = 0;
    if (nHp && !SectionRuns(m_fHpFreq, m_fHpQ, m_pCtx->m_fSamplingFreq)) nHp = 0;

    // Sections of one kind cascade, so each extra stage steepens the slope instead of repeating it.
    const float* lp = nullptr;
    const float* src = x;
    for (int k = 0; k < nLp; ++k) {
        m_Lp[k].m_fFreq = m_fLpFreq;
        m_Lp[k].m_fQ = m_fLpQ;
        lp = src = m_Lp[k].Process(src, index);
    }

    const float* hp = nullptr;
    src = x;
    for (int k = 0; k < nHp; ++k) {
        m_Hp[k].m_fFreq = m_fHpFreq;
        m_Hp[k].m_fQ = m_fHpQ;
        hp = src = m_Hp[k].Process(src, index);
    }

    const float* bp = nullptr;
    src = x;
    for (int k = 0; k < nBp; ++k) {
        BpFilter& f = m_Bp[k];
        f.m_fFreq = m_fBpFreq;
        f.m_fBandwidth = m_fBpBW;
        f.m_fQ = m_fBpQ;
        f.m_iType = m_iBpType;
        f.ComputeCoefficients();
        // All the sections share one design: when it cannot run, the kind is left out.
        if (!f.Runs()) {
            bp = nullptr;
            break;
        }
        bp = src = f.Process(src, index);
    }

    // Sum the three filtered signals; the dry left input joins when any kind is off.
    const bool dry = !lp || !hp || !bp;
    float* outL = m_fOutput.pfChannel[0];
    float* outR = m_fOutput.pfChannel[1];
    const int end = index + m_pCtx->m_iBlockSize;
    for (int i = index; i < end; ++i) {
        float out = 0.0f;
        if (lp) out += lp[i];
        if (hp) out += hp[i];
        if (bp) out += bp[i];
        if (dry) out += x[i];
        outL[i] = out;
        outR[i] = out;
    }
    return &m_fOutput;
}
