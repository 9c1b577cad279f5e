#pragma once
// "Vibrato": the input read back from a quarter-second delay line at a swept distance, wet only, so
// the pitch wobbles with the LFO.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"

class CVibrato {
public:
    float m_fRate = 5.0f;               // Hz
    float m_fDepth = 0.0025f;           // seconds of sweep
    float m_fDelay = 0.01f;             // seconds, base delay; no knob
    float m_fWaveform = 1.0f;           // LFO table number + 1
    float m_fLfoPos[2] = {0.0f, 0.0f};  // table entries, 0 <= pos < fs
    int m_iWritePos = 0;                // delay-line frame of the current block
    int m_iDelayLen = 0;                // frames per channel, a multiple of the block size
    CSampleBuffer m_fDelayBuffer;
    CSampleBuffer m_fOutput;

    // clang-format off
    static constexpr ParamDef<CVibrato> kParams[] = {
        {"Rate",     kKindHz,       0.1f, 10, 5.0f,    Member<&CVibrato::m_fRate>},
        {"Depth",    kKindMs,       0,    10, 0.0025f, Member<&CVibrato::m_fDepth>},
        {"Waveform", kKindWaveform, 1,    5,  1.0f,    Member<&CVibrato::m_fWaveform>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
