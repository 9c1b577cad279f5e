#pragma once
// Noise gate with attack, a fixed 0.25 s hold and release; a closed gate passes -60 dB.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"

struct CGateState {
    float m_fQuietCount = 0;  // samples since the last one at or above the threshold
    float m_fEnvelope = 0;    // gate gain 0..1
    float m_fHoldSamples = 0;
    float m_fAttackSamples = 0;
    float m_fReleaseSamples = 0;
    float m_fAttackStep = 0;
    float m_fReleaseStep = 0;
    int m_iGateState = 1;  // 1 steady, 2 attack, 3 release
};

class CNoiseGate {
public:
    float m_fAttack = 0.01f;       // seconds
    float m_fRelease = 0.1f;       // seconds
    float m_fThreshold = 2000.0f;  // sample units
    CGateState m_Gate[2];
    CSampleBuffer m_fOutput;

    // clang-format off
    static constexpr ParamDef<CNoiseGate> kParams[] = {
        {"Attack",    kKindMs,    10, 100,   0.01f,   Member<&CNoiseGate::m_fAttack>},
        {"Release",   kKindMs,    10, 500,   0.1f,    Member<&CNoiseGate::m_fRelease>},
        {"Threshold", kKindPlain, 10, 10000, 2000.0f, Member<&CNoiseGate::m_fThreshold>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
