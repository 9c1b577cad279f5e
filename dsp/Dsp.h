#pragma once
// The processing chain: owns every stage and runs one block through them in their fixed order.
//
// Threads (README "How it runs" has the whole picture):
//   - The audio thread owns every stage's fields and the power switches. Process applies the
//     changes posted since the last block first, in order, recomputing what they need, then runs
//     the block: a change is heard at the next block boundary.
//   - Writers (the surface, presets, the control channel, MIDI handling on the audio thread
//     itself) never write a field: they Post changes. While no audio streams, Post applies them at
//     once on the writer's thread, under the same claim the audio side takes to stream.
//   - The audio side never touches a widget: it publishes what it applied (Shown*, atomics) and
//     raises dirty bits that the user-interface thread serves.

#include <atomic>
#include <cstdint>

#include "dsp/ChainChange.h"
#include "dsp/DspContext.h"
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

// Dirty bits the audio side raises for the user-interface thread: one per panel, the mixer and the
// preset selection.
constexpr uint32_t kDirtyMixer = 1u << kNumEffects;
constexpr uint32_t kDirtyPreset = 1u << (kNumEffects + 1);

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
    CCabinet m_Cabinet;  // not a panel: its own switch and level, posted as the panels' are; after Post EQ
    CMixer m_Mixer;
    CLimiter m_Limiter;
    CEmpty m_Empty;
    CRecorder m_Recorder;
    CAnalyser m_Analyser;
    CLevel m_Level;
    int m_bPower[kNumEffects] = {};  // the effects' switches, the audio thread's own

    CDsp();

    // For the stream of the block globals, with every LFO table.
    int InitDSP();
    // For a stream of its own, taking the LFO tables named by uLfoTables. A render, whose effects are
    // set before its first block and stay so, takes none here and then only LfoTablesInUse().
    int InitDSP(float fSamplingFreq, int iBlockSize, unsigned uLfoTables = kAllLfoTables);
    void Release();
    // Field `field` of the panel's preset order in this chain's stages; null where there is none.
    float* PresetFieldOf(int panel, int field);
    // The LFO tables the effects switched on read, each at its waveform.
    unsigned LfoTablesInUse() const;
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);

    // Any thread: hands a batch of changes over, to apply as one step at the next block start (at
    // once while nothing streams). False when the ring is full; the batch is then dropped and counted.
    bool Post(const ChainChange* pChanges, int n, uint64_t* pPlace = nullptr);
    bool Post(const ChainChange& change) { return Post(&change, 1); }
    // Any thread: the cabinet's switch and level (its response crosses by CCabinet::Load).
    bool PostCabinetPower(bool on);
    bool PostCabinetLevel(float db);
    // The owner: applies what has arrived. Process calls it first. AppliedUpTo is the place (see
    // CChangeRing::Post) below which every batch has been applied.
    void ApplyChanges();
    uint64_t AppliedUpTo() const { return m_Hand.changes.Taken(); }
    // The audio side, around streaming: while claimed, only the streaming thread applies. Begin
    // waits for a writer's drain to finish (never on the audio thread: before the first callback).
    void BeginStreaming();
    void EndStreaming();
    bool Streaming() const { return m_Hand.claim.load(std::memory_order_acquire) == kClaimStreaming; }

    // What the chain applied last, for the user-interface thread: a panel's preset field, its
    // switch, a mixer knob. While nothing streams they are refreshed from the fields first.
    float ShownField(int panel, int field);
    int ShownPower(int panel);
    float ShownMixer(int knob);
    int ShownCabinetOn();
    float ShownCabinetLevel();  // dB
    // Takes the dirty bits raised since the last call.
    uint32_t TakeDirty() { return m_Hand.dirty.exchange(0, std::memory_order_acq_rel); }
    void RaiseDirty(uint32_t bits) { m_Hand.dirty.fetch_or(bits, std::memory_order_release); }
    long RefusedChanges() const { return m_Hand.refused.load(std::memory_order_relaxed); }

private:
    enum { kClaimFree = 0, kClaimStreaming = 1, kClaimWriter = 2 };
    int InitStages(float fSamplingFreq, int iBlockSize, unsigned uLfoTables);
    void ReleaseStages();
    void Apply(const ChainChange& c);
    void ApplyOne(const ChainChange& c);
    void Recompute(int panel, int knob);
    void PowerChanged(int panel, int on);
    void Publish(int panel);
    void PublishMixer();
    void PublishCabinet();
    void PublishAll();
    // A writer's drain while nothing streams; false when the audio side holds the chain.
    bool TryClaimForWriter();
    // InitDSP and Release rebuild the stages: they wait for a writer's drain, unless streaming (the
    // streaming thread itself rebuilds then).
    bool ClaimUnlessStreaming();
    void ReleaseClaim();

    // Where changes cross threads. It belongs to the chain's place, not its values: assigning a
    // chain (a test's fresh start) keeps it.
    struct HandOver {
        HandOver() = default;
        HandOver(const HandOver&) {}
        HandOver& operator=(const HandOver&) { return *this; }
        CChangeRing<1024> changes;
        std::atomic<int> claim{kClaimFree};
        std::atomic<uint32_t> dirty{0};
        std::atomic<long> refused{0};
        std::atomic<float> shown[kNumEffects][kChangeValues] = {};
        std::atomic<int> shownPower[kNumEffects] = {};
        std::atomic<float> shownMixer[4] = {};
        std::atomic<int> shownCabinetOn{0};
        std::atomic<float> shownCabinetLevel{0.0f};
    } m_Hand;
};

extern CDsp g_Dsp;
