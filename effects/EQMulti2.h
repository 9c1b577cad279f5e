#pragma once
// "MB Echo": the left channel split into up to 60 bands over five octaves from 65.41 Hz, each band heard
// once after its own delay, so the spectrum sweeps from low to high or from high to low.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"
#include "effects/Equaliser.h"

class CEQMulti2 {
public:
    float m_fWetDry = 0.5f;     // dry share of the output
    float m_fDelay = 0.25f;     // seconds between neighbouring bands
    float m_fDirection = 0.0f;  // 0: low bands first; anything else: high bands first
    float m_fNumBands = 12.0f;  // band count as set by the knob
    int m_iNumBands = 12;       // band count in use
    int m_iMaxBands = 60;       // bands allocated
    int m_iWritePos = 0;
    int m_iDelayLen = 0;           // frames, a whole number of blocks
    CEqualiser m_Bank;             // one channel, 0 dB peak bands
    CSampleBuffer m_fDelayBuffer;  // channel 0 is the ring; channel 1 is only kept clear
    CSampleBuffer m_fOutput;

    // clang-format off
    static constexpr ParamDef<CEQMulti2> kParams[] = {
        {"Wet/Dry",   kKindPercent, 0, 1,    0.5f,  Member<&CEQMulti2::m_fWetDry>},
        {"Delay",     kKindMs,      1, 2000, 0.25f, Member<&CEQMulti2::m_fDelay>},
        {"Direction", kKindWhole,   0, 1,    0.0f,  Member<&CEQMulti2::m_fDirection>},
        {"Num Bands", kKindBands,   4, 60,   12.0f, Member<&CEQMulti2::m_fNumBands>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    void Recompute();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
