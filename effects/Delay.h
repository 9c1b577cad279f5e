#pragma once
// "MT Echo": a main delay followed by a train of decaying taps, with feedback, a left/right offset
// and cross-feedback between the channels, on a 20-second line.

#include "dsp/DspContext.h"
#include "dsp/SampleBuffer.h"

class CDelay {
public:
    float m_fWetDry = 0.5f;  // dry share of the output
    float m_fDelay = 2.0f;   // seconds
    float m_fFeedback = 0.0f;
    float m_fNumTaps = 4;       // whole number 1..10
    float m_fTapDelay = 0.03f;  // seconds between taps
    float m_fTapDecay = 0.7f;   // gain ratio from tap to tap
    float m_fDelayPan = 0.0f;   // seconds; positive delays the right channel
    float m_fCrossover = 0.0f;  // share of the other channel in the feedback
    int m_iWritePos = 0;
    int m_iDelayLen = 0;
    CSampleBuffer m_fDelayBuffer;
    CSampleBuffer m_fOutput;

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
