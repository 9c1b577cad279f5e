#include "surface/PanelBindings.h"

#include <cstddef>

#include "dsp/Dsp.h"

namespace {

template <size_t N>
float* Pick(float* const (&fields)[N], int i) {
    return i >= 0 && i < static_cast<int>(N) ? fields[i] : nullptr;
}

}  // namespace

int PanelExists(int panel) {
    switch (panel) {
        case kEcho:
        case kMTEcho:
        case kNoiseGate:
        case kFilters:
            return 1;
        default:
            return 0;
    }
}

float* PanelParam(int panel, int slot) {
    CDsp& d = g_Dsp;
    switch (panel) {
        case kEcho: {
            CDelay2& s = d.m_Delay2;
            float* const f[] = {&s.m_fWetDry, &s.m_fDelay, &s.m_fFeedback};
            return Pick(f, slot);
        }
        case kMTEcho: {
            CDelay& s = d.m_Delay;
            float* const f[] = {&s.m_fWetDry,   &s.m_fDelay,    &s.m_fFeedback, &s.m_fNumTaps,
                                &s.m_fTapDelay, &s.m_fTapDecay, &s.m_fDelayPan, &s.m_fCrossover};
            return Pick(f, slot);
        }
        case kNoiseGate: {
            CNoiseGate& s = d.m_NoiseGate;
            float* const f[] = {&s.m_fAttack, &s.m_fRelease, &s.m_fThreshold};
            return Pick(f, slot);
        }
        case kFilters: {
            CFilters& s = d.m_Filters;
            float* const f[] = {&s.m_fLpStages, &s.m_fLpFreq,   &s.m_fLpQ,    &s.m_fHpStages, &s.m_fHpFreq,
                                &s.m_fHpQ,      &s.m_fBpStages, &s.m_fBpFreq, &s.m_fBpBW};
            return Pick(f, slot);
        }
        case kEqualiser:
            return EqualiserGainField(slot);
        // Chorus, Flanger (slot 7: m_fPhase), Phaser, MB Echo, Reverb (slot 3: m_fStereo), Distortion
        // (slot 6 "Dist Type" has no field), MB Dist, MB Fuzz, Wah Wah (slot 5 "Bandwidth" has no field),
        // Vibrato, Tremelo, Ring Mod, Synth, Quad, Tuner (m_fTuningFreq, m_fDetected, "Note" none),
        // Pre EQ and Post EQ join here as their stages are built.
        default:
            return nullptr;
    }
}

float* EqualiserGainField(int band) {
    // The graphic equaliser is not built yet: its band gains (m_Equaliser.m_pfGainDb) join here.
    (void)band;
    return nullptr;
}

float* PresetOnlyField(int panel, int field) {
    // The synthesiser's m_fVibRate and m_fVibDepth (fields 3 and 4 of "Synth") join here.
    (void)panel;
    (void)field;
    return nullptr;
}

float* MixerParam(int knob) {
    CMixer& m = g_Dsp.m_Mixer;
    float* const f[] = {&m.m_fVolIn, &m.m_fBalIn, &m.m_fVolOut, &m.m_fBalOut};
    return Pick(f, knob);
}

// The analyser (m_Analyser.m_bOn) joins here once it is built.
int AnalyserIsOn() {
    return 0;
}
