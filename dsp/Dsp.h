#pragma once
// The processing chain: owns every stage and runs one block through them in their fixed order.

#include "dsp/DspTables.h"
#include "dsp/SampleBuffer.h"
#include "effects/Cabinet.h"
#include "effects/Chorus.h"
#include "effects/Delay.h"
#include "effects/Delay2.h"
#include "effects/Distortion.h"
#include "effects/Distortion2.h"
#include "effects/EQMulti.h"
#include "effects/EQMulti2.h"
#include "effects/Empty.h"
#include "effects/Equaliser.h"
#include "effects/Filters.h"
#include "effects/Flanger.h"
#include "effects/GtrSynth.h"
#include "effects/Level.h"
#include "effects/Limiter.h"
#include "effects/Mixer.h"
#include "effects/NoiseGate.h"
#include "effects/Phaser4.h"
#include "effects/Quad.h"
#include "effects/Reverb.h"
#include "effects/RingModulator.h"
#include "effects/Tremelo.h"
#include "effects/Vibrato.h"
#include "effects/WahWah.h"
#include "measure/Analyser.h"
#include "measure/Tuner.h"
#include "recorder/Recorder.h"

// Panel numbers of the effects, also their identities in presets.
enum EPanel {
    kChorus = 0,
    kFlanger,
    kPhaser,
    kEcho,
    kMTEcho,
    kMBEcho,
    kReverb,
    kDistortion,
    kMBDist,
    kMBFuzz,
    kWahWah,
    kVibrato,
    kTremelo,
    kRingMod,
    kNoiseGate,
    kEqualiser,
    kFilters,
    kSynth,
    kQuad,
    kTuner,
    kPreEQ,
    kPostEQ
};
constexpr int kNumEffects = kPostEQ + 1;

// The effects' power switches the chain reads: the control surface points each at its panel's switch
// when it is built. A switch not pointed at is off.
extern const int* g_pEffectSwitch[kNumEffects];

class CDsp {
public:
    int m_bInitialised = 0;
    CChorus m_Chorus;
    CFlanger m_Flanger;
    CPhaser4 m_Phaser;
    CDelay m_Delay;    // "MT Echo"
    CDelay2 m_Delay2;  // "Echo"
    CEQMulti m_MbDist;
    CEQMulti m_MbFuzz;
    CEQMulti2 m_MbEcho;
    CReverb m_Reverb;
    CDistortion2 m_Distortion;
    CWahWah m_WahWah;
    CVibrato m_Vibrato;
    CTremelo m_Tremelo;
    CRingModulator m_RingMod;
    CNoiseGate m_NoiseGate;
    CEqualiser m_Equaliser;
    CGtrSynth m_GtrSynth;
    CFilters m_Filters;
    CTuner2 m_Tuner;
    CQuad m_Quad;
    CDistortion m_PreEq;
    CDistortion m_PostEq;
    CCabinet m_Cabinet;  // not a panel: its own switch, after Post EQ
    CMixer m_Mixer;
    CLimiter m_Limiter;
    CEmpty m_Empty;
    CRecorder m_Recorder;
    CAnalyser m_Analyser;
    CLevel m_Level;

    // Builds the LFO tables named by uLfoTables. A render, whose effects are set before its first
    // block and stay so, builds none here and then only LfoTablesInUse().
    int InitDSP(unsigned uLfoTables = kAllLfoTables);
    void Release();
    // The LFO tables the effects switched on read, each at its waveform.
    unsigned LfoTablesInUse() const;
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};

extern CDsp g_Dsp;
