#pragma once
// Second-order band-pass section (cookbook biquad) with its own one-channel output ring. The last two
// input and output frames it processed are kept with the section, so a stage that was skipped for a
// while (switched off) resumes from exactly the state it stopped in, whichever half of the ring the
// next block lands in.

#include "dsp/DspContext.h"
#include "dsp/SampleBuffer.h"

class BpFilter {
public:
    BpFilter();

    float m_fFreq = 1000.0f;    // Hz
    float m_fBandwidth = 1.0f;  // octaves (types 2 and 4)
    float m_fQ = 1.0f;          // quality factor (types 1 and 3)
    int m_iType = 1;            // 1, 2 constant skirt gain; 3, 4 constant 0 dB peak
    float m_fB0 = 0, m_fB1 = 0, m_fB2 = 0, m_fA1 = 0, m_fA2 = 0;
    float m_fX1 = 0, m_fX2 = 0, m_fY1 = 0, m_fY2 = 0;  // history
    int m_iBlockSize = 0;
    int m_iLength = 0;
    CSampleBuffer m_Output;  // the ring lives in pfChannel[2]

    const CDspContext* m_pCtx = &g_NoDspContext;  // the rate of the coefficients, from Init
    // A ring of the context's length; the coefficients take its rate from here on.
    int Init(const CDspContext& ctx);
    void Release();
    void ComputeCoefficients();
    // True when the section can run at this rate: centred between 0 Hz and half the rate, with finite
    // coefficients and its poles inside the unit circle (the bandwidth form's sinh overflows for a
    // centre close to half the rate).
    bool Runs() const;
    void ClearOutput();
    // Filters frames index .. index+block-1 of x (a ring of the context's length) into its own ring.
    float* Process(const float* x, int index);
    // Process for `count` sections (at most kBankMax) on the same input, several at a time; each
    // section's ring and history end exactly as its own Process would leave them.
    static constexpr int kBankMax = 12;
    static void ProcessBank(BpFilter* const* pSections, int count, const float* x, int index);
};
