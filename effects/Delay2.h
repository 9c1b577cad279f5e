#pragma once
// "Echo": a plain feedback echo on a 2.5-second line. The echo is always at unit gain.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"

class CDelay2 {
public:
    float m_fWetDry = 0.5f;  // gain of the dry signal
    float m_fDelay = 0.25f;  // seconds
    float m_fFeedback = 0.0f;
    int m_iWritePos = 0;
    int m_iDelayLen = 0;
    CSampleBuffer m_fDelayBuffer;
    CSampleBuffer m_fOutput;

    // clang-format off
    static constexpr ParamDef<CDelay2> kParams[] = {
        {"Wet/Dry",  kKindPercent, 0,     1,    0.5f,  Member<&CDelay2::m_fWetDry>},
        {"Delay",    kKindMs,      1,     500,  0.25f, Member<&CDelay2::m_fDelay>},
        {"Feedback", kKindPercent, -0.9f, 0.9f, 0.0f,  Member<&CDelay2::m_fFeedback>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
