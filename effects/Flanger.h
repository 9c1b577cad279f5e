#pragma once
// "Flanger": a quarter-second stereo delay line read at a short swept distance, with feedback; the
// output is half the sum of the dry share and the delayed signal.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"

class CFlanger {
public:
    float m_fWetDry = 0.5f;   // gain of the dry signal
    float m_fRate = 0.25f;    // Hz
    float m_fDepth = 0.005f;  // seconds of sweep
    float m_fDelay = 0.005f;  // seconds, base delay
    float m_fFeedback = -0.5f;
    float m_fDelayPan = 0.0f;           // seconds: positive delays the right channel, negative the left
    float m_fWaveform = 1.0f;           // LFO table number + 1
    float m_fPhase = 90.0f;             // degrees; kept for the panel and presets, not used by the sound
    float m_fLfoPos[2] = {0.0f, 0.0f};  // table entries, 0 <= pos < fs
    int m_iWritePos = 0;                // delay-line frame of the current block
    int m_iDelayLen = 0;                // frames per channel, a multiple of the block size
    CSampleBuffer m_fDelayBuffer;
    CSampleBuffer m_fOutput;

    // clang-format off
    static constexpr ParamDef<CFlanger> kParams[] = {
        {"Wet/Dry",   kKindPercent,  0,     1,    0.5f,   Member<&CFlanger::m_fWetDry>},
        {"Rate",      kKindHz,       0,     10,   0.25f,  Member<&CFlanger::m_fRate>},
        {"Depth",     kKindMs,       0,     10,   0.005f, Member<&CFlanger::m_fDepth>},
        {"Delay",     kKindMs,       1,     10,   0.005f, Member<&CFlanger::m_fDelay>},
        {"Feedback",  kKindPercent,  -0.6f, 0.6f, -0.5f,  Member<&CFlanger::m_fFeedback>},
        {"Delay Pan", kKindMs,       -10,   10,   0.0f,   Member<&CFlanger::m_fDelayPan>},
        {"Waveform",  kKindWaveform, 1,     5,    1.0f,   Member<&CFlanger::m_fWaveform>},
        {"Phase",     kKindPlain,    0,     359,  90.0f,  Member<&CFlanger::m_fPhase>, kUseHidden},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
