#pragma once
// "Ring Mod": the input multiplied by a carrier read from an LFO table at up to 400 Hz, mixed with the
// dry signal; a sine carrier moves each partial to its sum and difference with the carrier.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"

class CRingModulator {
public:
    float m_fWetDry = 0.5f;             // share of the dry signal, 0..1
    float m_fRate = 200.0f;             // carrier frequency, Hz
    float m_fDepth = 0.5f;              // gain of the modulated signal
    float m_fWaveform = 1.0f;           // carrier table number + 1
    float m_fLfoPos[2] = {0.0f, 0.0f};  // carrier table entries, 0 <= pos < fs
    CSampleBuffer m_fOutput;

    // clang-format off
    static constexpr ParamDef<CRingModulator> kParams[] = {
        {"Wet/Dry",   kKindPercent,  0, 1,   0.5f,   Member<&CRingModulator::m_fWetDry>},
        {"Mod Rate",  kKindHz,       1, 400, 200.0f, Member<&CRingModulator::m_fRate>},
        {"Mod Depth", kKindPlain,    0, 1,   0.5f,   Member<&CRingModulator::m_fDepth>},
        {"Waveform",  kKindWaveform, 1, 3,   1.0f,   Member<&CRingModulator::m_fWaveform>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
