#pragma once
// "Phaser": up to twelve second-order all-pass sections whose centre frequency sweeps between a low
// and a high frequency, with feedback from the last section, added to the dry signal.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"

class CPhaser4 {
public:
    float m_fWetDry = 0.5f;                    // gain of the phased signal; the dry signal is at unit gain
    float m_fRate = 0.25f;                     // sweeps per second (low -> high -> low)
    float m_fSweepDepth = 2.0f;                // octaves above the low frequency
    float m_fResonance = 0.5f;                 // feedback from the last section to the input
    float m_fSweepStep = 0.0f;                 // Hz per block, derived
    float m_fSweepFreq[2] = {200.0f, 200.0f};  // Hz, current centre of each channel's cascade
    float m_fSweepInc = 0.0f;                  // Hz per block, signed, shared by both channels
    float m_fLowFreq = 200.0f;                 // Hz
    float m_fHighFreq = 0.0f;                  // Hz, derived
    float m_fStages = 4.0f;                    // sections in use, 2..12, even
    CSampleBuffer m_fOutput[12];               // each section's output ring, also its filter memory
    CSampleBuffer m_fFinalOutput;
    CSampleBuffer m_fInput;  // the cascade's input: input plus feedback
    int m_iLastIndex = -1;   // ring half of the last block processed, -1 after Init

    CPhaser4();  // defaults, then Recompute
    // clang-format off
    static constexpr ParamDef<CPhaser4> kParams[] = {
        {"Wet/Dry",   kKindPercent, 0,    1,    0.5f,   Member<&CPhaser4::m_fWetDry>},
        {"Rate",      kKindHz,      0,    10,   0.25f,  Member<&CPhaser4::m_fRate>},
        {"Low Freq",  kKindHz,      100,  1000, 200.0f, Member<&CPhaser4::m_fLowFreq>},
        {"Swp Depth", kKindPlain,   0.1f, 4,    2.0f,   Member<&CPhaser4::m_fSweepDepth>},
        {"Res",       kKindPlain,   0.1f, 0.9f, 0.5f,   Member<&CPhaser4::m_fResonance>},
        {"Stages",    kKindWhole,   2,    12,   4.0f,   Member<&CPhaser4::m_fStages>, kUseShown, 2},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
    // Derives the sweep from the knobs and restarts it at the low frequency; the knob is not used.
    void Recompute(int iKnob = 0);
};
