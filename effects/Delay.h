#pragma once
// "MT Echo": a main delay followed by a train of decaying taps, with feedback, a left/right offset
// and cross-feedback between the channels, on a 20-second line.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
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

    // clang-format off
    static constexpr ParamDef<CDelay> kParams[] = {
        {"Wet/Dry",   kKindPercent, 0,     1,    0.5f,  Member<&CDelay::m_fWetDry>},
        {"Delay",     kKindMs,      1,     2000, 2.0f,  Member<&CDelay::m_fDelay>},
        {"Feedback",  kKindPercent, -0.9f, 0.9f, 0.0f,  Member<&CDelay::m_fFeedback>},
        {"Num Taps",  kKindWhole,   1,     10,   4.0f,  Member<&CDelay::m_fNumTaps>},
        {"Tap Delay", kKindMs,      1,     1000, 0.03f, Member<&CDelay::m_fTapDelay>},
        {"Tap Decay", kKindPlain,   0.1f,  1,    0.7f,  Member<&CDelay::m_fTapDecay>},
        {"Delay Pan", kKindMs,      -100,  100,  0.0f,  Member<&CDelay::m_fDelayPan>},
        {"Crossover", kKindPercent, 0,     1,    0.0f,  Member<&CDelay::m_fCrossover>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
