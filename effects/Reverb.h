#pragma once
// "Reverb": per channel a series of ten all-pass units, four whose delays follow the pre-delay and six
// diffusers of which three follow the room size. No combs and no crossing between the channels: the
// two differ only by their delay ratios.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"
#include "effects/AllPassDelay.h"

class CReverb {
public:
    float m_fWetDry = 0.5f;       // share of the dry signal, 0..1
    float m_fPreDelay = 0.02f;    // seconds
    float m_fRoomSize = 0.5f;     // factor of the room delays
    float m_fStereo = 0.0f;       // kept for presets; the sound does not use it
    float m_fDiffusion = 0.7f;    // coefficient of units 0..5; no knob
    CAllPassDelay m_Unit[2][10];  // bank 0 left, bank 1 right
    CSampleBuffer m_fOutput;

    // clang-format off
    static constexpr ParamDef<CReverb> kParams[] = {
        {"Wet/Dry",   kKindPercent, 0,    1,  0.5f,  Member<&CReverb::m_fWetDry>},
        {"PreDelay",  kKindMs,      1,    30, 0.02f, Member<&CReverb::m_fPreDelay>},
        {"Room Size", kKindPlain,   0.1f, 1,  0.5f,  Member<&CReverb::m_fRoomSize>},
        {"Stereo",    kKindPercent, 0,    1,  0.0f,  Member<&CReverb::m_fStereo>, kUseHidden},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
    // Sets the delays of units 3..9 from the room size and pre-delay; the knob number is not used.
    void Recompute(int knob = 0);
};
