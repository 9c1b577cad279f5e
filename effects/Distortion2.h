#pragma once
// "Distortion": input gain, a hard clipper whose level the "Distortion" knob sets, an output
// normalised to the clip level, then the three-band tone stage of the EQ panels.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"
#include "effects/Equaliser.h"

class CDistortion2 {
public:
    float m_fVolumeDb = 0.0f;  // dB, output volume
    float m_fVolume = 1.0f;
    float m_fGainDb = 0.0f;  // dB, input gain
    float m_fGain = 1.0f;
    float m_fBassDb = 0.0f;    // dB
    float m_fMidDb = 0.0f;     // dB
    float m_fTrebleDb = 0.0f;  // dB
    float m_fBass = 1.0f;      // linear band gains
    float m_fMid = 1.0f;
    float m_fTreble = 1.0f;
    float m_fDistortion = 5.0f;  // amount 1..10
    float m_fClip = 1500.0f;     // clip level: 250 x (11 - amount)
    CEqualiser m_ToneBank;
    CSampleBuffer m_fOutput;   // the clipper's output
    CSampleBuffer m_fOutput2;  // the tone stage's output, the result

    // "Dist Type" has a slot but drives nothing.
    // clang-format off
    static constexpr ParamDef<CDistortion2> kParams[] = {
        {"Volume",     kKindDb,    0,   12, 0.0f, Member<&CDistortion2::m_fVolumeDb>},
        {"Gain",       kKindDb,    0,   30, 0.0f, Member<&CDistortion2::m_fGainDb>},
        {"Distortion", kKindPlain, 1,   10, 5.0f, Member<&CDistortion2::m_fDistortion>},
        {"Bass",       kKindDb,    -12, 12, 0.0f, Member<&CDistortion2::m_fBassDb>},
        {"Mid",        kKindDb,    -12, 12, 0.0f, Member<&CDistortion2::m_fMidDb>},
        {"Treble",     kKindDb,    -12, 12, 0.0f, Member<&CDistortion2::m_fTrebleDb>},
        {"Dist Type",  kKindPlain, 0,   1,  0.0f, nullptr, kUseInert},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    void Recompute();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
