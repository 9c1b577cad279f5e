#pragma once
// The processing chain: owns every stage and runs one block through them in their fixed order.

#include "dsp/DspContext.h"
#include "dsp/DspTables.h"
#include "dsp/SampleBuffer.h"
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

// A chain owns its stream (rate, block, tables) in m_Context and its stages read it there, so that a
// process can hold several at different rates (a plugin host, a module); the programs hold one,
// g_Dsp, whose stream the audio start-up sets in the block globals.
class CDsp {
public:
    int m_bInitialised = 0;
    CDspContext m_Context;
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
    CMixer m_Mixer;
    CLimiter m_Limiter;
    CEmpty m_Empty;
    CRecorder m_Recorder;
    CAnalyser m_Analyser;
    CLevel m_Level;

    // For the stream of the block globals, with every LFO table.
    int InitDSP();
    // For a stream of its own, taking the LFO tables named by uLfoTables. A render, whose effects are
    // set before its first block and stay so, takes none here and then only LfoTablesInUse().
    int InitDSP(float fSamplingFreq, int iBlockSize, unsigned uLfoTables = kAllLfoTables);
    void Release();
    // The LFO tables the effects switched on read, each at its waveform.
    unsigned LfoTablesInUse() const;
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};

extern CDsp g_Dsp;
