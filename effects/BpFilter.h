#pragma once
// Second-order band-pass section (cookbook biquad) with its own one-channel output ring, which also
// holds its output history: frames index-1 and index-2 wrap into the other half of the ring.

#include "dsp/SampleBuffer.h"

class BpFilter {
public:
    BpFilter();

    float m_fFreq = 1000.0f;     // Hz
    float m_fBandwidth = 1.0f;   // octaves (types 2 and 4)
    float m_fQ = 1.0f;           // quality factor (types 1 and 3)
    int m_iType = 1;             // 1, 2 constant skirt gain; 3, 4 constant 0 dB peak
    float m_fB0 = 0, m_fB1 = 0, m_fB2 = 0, m_fA1 = 0, m_fA2 = 0;
    int m_iBlockSize = 0;
    int m_iLength = 0;
    CSampleBuffer m_Output;  // the ring lives in pfChannel[2]

    int Init(int length, int blockSize);
    void Release();
    void ComputeCoefficients();
    void ClearOutput();
    // Filters frames index .. index+block-1 of x (a ring of g_iBufMonoLen frames) into its own ring.
    float* Process(const float* x, int index);
};
