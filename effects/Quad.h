#pragma once
// "Quad": four chorus voices with staggered rates, depths and delays on the left input, mixed to mono.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"
#include "effects/Chorus.h"

class CQuad {
public:
    float m_fWetDry = 0.5f;    // kept for the panel and presets, not used by the sound
    float m_fRate = 1.0f;      // Hz, base LFO rate
    float m_fRateSep = 0.1f;   // Hz between the voices' rates
    float m_fDepth = 0.001f;   // seconds, base sweep depth
    float m_fDelay = 0.005f;   // seconds, base delay
    float m_fFeedback = 0.6f;  // feedback gain of the voices
    float m_fInvert = 0.0f;    // nonzero whole part negates the voices' wet signals
    float m_fMode = 0.0f;      // feedback sign pattern; Init sets 1, no knob
    int m_bVoiceInvert[4] = {};
    float m_fVoiceFeedback[4] = {};
    CChorus m_Voice[6];  // only the first four are heard
    CSampleBuffer m_fOutput;
    CSampleBuffer m_fOutput2;  // allocated, not used

    CQuad();  // defaults, then Recompute
    // clang-format off
    static constexpr ParamDef<CQuad> kParams[] = {
        {"Wet/Dry",   kKindPercent, 0,     1,    0.5f,   Member<&CQuad::m_fWetDry>},
        {"Rate",      kKindHz,      0.1f,  1,    1.0f,   Member<&CQuad::m_fRate>},
        {"Rate Sep.", kKindHz,      0.1f,  1,    0.1f,   Member<&CQuad::m_fRateSep>},
        {"Depth",     kKindMs,      1,     5,    0.001f, Member<&CQuad::m_fDepth>},
        {"Delay",     kKindMs,      1,     5,    0.005f, Member<&CQuad::m_fDelay>},
        {"Feedback",  kKindPercent, -0.6f, 0.6f, 0.6f,   Member<&CQuad::m_fFeedback>},
        {"Invert",    kKindOnOff,   0,     1,    0.0f,   Member<&CQuad::m_fInvert>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
    // Derives the four voices' settings from the knobs; the knob is not used.
    void Recompute(int iKnob = 0);
};
