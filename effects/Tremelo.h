#pragma once
// "Tremelo": the volume swings with an LFO table, gain 1 + depth x LFO (0 to 2 for a sine at full
// depth).

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"

class CTremelo {
public:
    float m_fRate = 1.0f;               // Hz
    float m_fDepth = 0.5f;              // modulation depth, 0..1
    float m_fWaveform = 1.0f;           // LFO table number + 1
    float m_fLfoPos[2] = {0.0f, 0.0f};  // table entries of the left and right LFO, 0 <= pos < fs
    CSampleBuffer m_fOutput;

    // clang-format off
    static constexpr ParamDef<CTremelo> kParams[] = {
        {"Rate",     kKindHz,       0.1f, 10, 1.0f, Member<&CTremelo::m_fRate>},
        {"Depth",    kKindPercent,  0,    1,  0.5f, Member<&CTremelo::m_fDepth>},
        {"Waveform", kKindWaveform, 1,    5,  1.0f, Member<&CTremelo::m_fWaveform>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
