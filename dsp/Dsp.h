#pragma once
// The processing chain: owns every stage and runs one block through them in their fixed order.

#include "dsp/SampleBuffer.h"
#include "effects/Delay.h"
#include "effects/Delay2.h"
#include "effects/Empty.h"
#include "effects/Filters.h"
#include "effects/Level.h"
#include "effects/Limiter.h"
#include "effects/Mixer.h"
#include "effects/NoiseGate.h"

// Panel numbers of the effects, also their identities in presets.
enum EPanel {
    kChorus = 0, kFlanger, kPhaser, kEcho, kMTEcho, kMBEcho, kReverb, kDistortion, kMBDist, kMBFuzz,
    kWahWah, kVibrato, kTremelo, kRingMod, kNoiseGate, kEqualiser, kFilters, kSynth, kQuad, kTuner,
    kPreEQ, kPostEQ
};

class CDsp {
public:
    int m_bInitialised = 0;
    CDelay m_Delay;
    CDelay2 m_Delay2;
    CNoiseGate m_NoiseGate;
    CFilters m_Filters;
    CMixer m_Mixer;
    CLimiter m_Limiter;
    CEmpty m_Empty;
    CLevel m_Level;

    int InitDSP();
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};

extern CDsp g_Dsp;
