#pragma once
// "Chorus": a one-second stereo delay line read at a distance an LFO sweeps, with feedback. Also the
// voice of the quad chorus, which sets the feedback and the invert flag.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"

class CChorus {
public:
    float m_fWetDry = 0.5f;             // gain of the dry signal; the wet signal is at unit gain
    float m_fRate = 1.3f;               // Hz
    float m_fDepth = 0.0025f;           // seconds of sweep
    float m_fDelay = 0.02f;             // seconds, base delay
    float m_fFeedback = 0.5f;           // no knob on the panel; the quad voices set it
    float m_fDelayPan = 0.0f;           // seconds: positive delays the right channel, negative the left
    float m_fLfoPos[2] = {0.0f, 0.0f};  // table entries, 0 <= pos < fs
    float m_fWaveform = 1.0f;           // LFO table number + 1; no knob on the panel
    int m_bInvert = 0;                  // 1 negates the wet signal (quad voices)
    int m_iWritePos = 0;                // delay-line frame of the current block
    int m_iDelayLen = 0;                // frames per channel, a multiple of the block size
    CSampleBuffer m_fDelayBuffer;
    CSampleBuffer m_fOutput;

    // clang-format off
    static constexpr ParamDef<CChorus> kParams[] = {
        {"Wet/Dry",   kKindPercent, 0,   1,  0.5f,    Member<&CChorus::m_fWetDry>},
        {"Rate",      kKindHz,      0,   10, 1.3f,    Member<&CChorus::m_fRate>},
        {"Depth",     kKindMs,      0,   20, 0.0025f, Member<&CChorus::m_fDepth>},
        {"Delay",     kKindMs,      1,   30, 0.02f,   Member<&CChorus::m_fDelay>},
        {"Delay Pan", kKindMs,      -20, 20, 0.0f,    Member<&CChorus::m_fDelayPan>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
    // The left channel alone, for the quad chorus, which hears no voice's right channel.
    CSampleBuffer* ProcessLeft(CSampleBuffer* pIn, int index);

private:
    CSampleBuffer* Run(CSampleBuffer* pIn, int index, int channels);
};
