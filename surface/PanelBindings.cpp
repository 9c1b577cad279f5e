/*
 * Translates panel and slot numbers into addresses of float fields in the global g_Dsp. Callers
 * read and write the stages through these pointers, and a write alone recomputes nothing;
 * RecomputePanel does that afterwards. Each list below must keep the slot order of the panel's row
 * in g_PanelTable, since position is the only link between a label, its range and its field. The
 * Equaliser differs from the rest because its gains sit behind a pointer that can change.
 */
#include "surface/PanelBindings.h"

#include <cstddef>

#include "dsp/Dsp.h"
#include "surface/PanelTable.h"

namespace {

// N comes from the list itself, so the bounds follow when a field is added. With the Flanger's
// eight fields, slot 7 gives the phase, and slots 8 and -1 give null.
template <size_t N>
float* Pick(float* const (&fields)[N], int i) {
    return i >= 0 && i < static_cast<int>(N) ? fields[i] : nullptr;
}

}  // namespace

int PanelExists(int panel) { return panel >= 0 && panel < kNumPanels; }

// The lists are local but hold addresses of fields in g_Dsp, so the returned pointer outlives the
// call. Callers must expect null: some defined slots have no field, and an unknown panel falls to
// the default.
float* PanelParam(int panel, int slot) {
    CDsp& d = g_Dsp;
    switch (panel) {
        case kChorus: {
            CChorus& s = d.m_Chorus;
            float* const f[] = {&s.m_fWetDry, &s.m_fRate, &s.m_fDepth, &s.m_fDelay, &s.m_fDelayPan};
            return Pick(f, slot);
        }
        // The phase in slot 7 has no visible knob, as the table shows seven of the eight slots; it
        // is still a preset field and therefore needs its place here.
        case kFlanger: {
            CFlanger& s = d.m_Flanger;
            float* const f[] = {&s.m_fWetDry,   &s.m_fRate,     &s.m_fDepth,    &s.m_fDelay,
                                &s.m_fFeedback, &s.m_fDelayPan, &s.m_fWaveform, &s.m_fPhase};
            return Pick(f, slot);
        }
        case kPhaser: {
            CPhaser4& s = d.m_Phaser;
            float* const f[] = {&s.m_fWetDry,     &s.m_fRate,      &s.m_fLowFreq,
                                &s.m_fSweepDepth, &s.m_fResonance, &s.m_fStages};
            return Pick(f, slot);
        }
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
        case kMBEcho: {
            CEQMulti2& s = d.m_MbEcho;
            float* const f[] = {&s.m_fWetDry, &s.m_fDelay, &s.m_fDirection, &s.m_fNumBands};
            return Pick(f, slot);
        }
        // As with the Flanger, the last field, the stereo amount in slot 3, is reached by presets
        // but has no visible knob.
        case kReverb: {
            CReverb& s = d.m_Reverb;
            float* const f[] = {&s.m_fWetDry, &s.m_fPreDelay, &s.m_fRoomSize, &s.m_fStereo};
            return Pick(f, slot);
        }
        case kDistortion: {
            // Slot 6 "Dist Type" drives nothing.
            CDistortion2& s = d.m_Distortion;
            float* const f[] = {&s.m_fVolumeDb, &s.m_fGainDb, &s.m_fDistortion,
                                &s.m_fBassDb,   &s.m_fMidDb,  &s.m_fTrebleDb};
            return Pick(f, slot);
        }
        // Slots 3 to 6 are four elements of one array, lowest index first, matching the labels
        // from "Bass Dist" to "Treble Dist".
        case kMBDist: {
            CEQMulti& s = d.m_MbDist;
            float* const f[] = {&s.m_fVolumeDb,       &s.m_fGainDb,         &s.m_fNumBands,
                                &s.m_fBandDistDb[0],  &s.m_fBandDistDb[1],  &s.m_fBandDistDb[2],
                                &s.m_fBandDistDb[3],  &s.m_fDelay};
            return Pick(f, slot);
        }
        // The same class as the MB Dist stage but a separate instance, with only three fields
        // exposed. The knob labelled "Fuzz" drives m_fGainDb.
        case kMBFuzz: {
            CEQMulti& s = d.m_MbFuzz;
            float* const f[] = {&s.m_fVolumeDb, &s.m_fGainDb, &s.m_fNumBands};
            return Pick(f, slot);
        }
        case kWahWah: {
            // Slot 5 "Bandwidth" drives nothing.
            CWahWah& s = d.m_WahWah;
            float* const f[] = {&s.m_fRate, &s.m_fDepth, &s.m_fSens, &s.m_fLowFreq, &s.m_fSweepDepth};
            return Pick(f, slot);
        }
        case kVibrato: {
            CVibrato& s = d.m_Vibrato;
            float* const f[] = {&s.m_fRate, &s.m_fDepth, &s.m_fWaveform};
            return Pick(f, slot);
        }
        case kTremelo: {
            CTremelo& s = d.m_Tremelo;
            float* const f[] = {&s.m_fRate, &s.m_fDepth, &s.m_fWaveform};
            return Pick(f, slot);
        }
        case kRingMod: {
            CRingModulator& s = d.m_RingMod;
            float* const f[] = {&s.m_fWetDry, &s.m_fRate, &s.m_fDepth, &s.m_fWaveform};
            return Pick(f, slot);
        }
        case kNoiseGate: {
            CNoiseGate& s = d.m_NoiseGate;
            float* const f[] = {&s.m_fAttack, &s.m_fRelease, &s.m_fThreshold};
            return Pick(f, slot);
        }
        // The gains are looked up afresh on each call, so this result must not be kept across a
        // rebuild of the equaliser.
        case kEqualiser:
            return EqualiserGainField(slot);
        case kFilters: {
            CFilters& s = d.m_Filters;
            float* const f[] = {&s.m_fLpStages, &s.m_fLpFreq,   &s.m_fLpQ,    &s.m_fHpStages, &s.m_fHpFreq,
                                &s.m_fHpQ,      &s.m_fBpStages, &s.m_fBpFreq, &s.m_fBpBW};
            return Pick(f, slot);
        }
        case kSynth: {
            CGtrSynth& s = d.m_GtrSynth;
            float* const f[] = {&s.m_fWetDry, &s.m_fWaveform, &s.m_fTimbre};
            return Pick(f, slot);
        }
        case kQuad: {
            CQuad& s = d.m_Quad;
            float* const f[] = {&s.m_fWetDry, &s.m_fRate,     &s.m_fRateSep, &s.m_fDepth,
                                &s.m_fDelay,  &s.m_fFeedback, &s.m_fInvert};
            return Pick(f, slot);
        }
        // The table gives the tuner no preset fields, so PresetField returns null for it and
        // applying a setting never overwrites the detected frequency.
        case kTuner: {
            // "Note" drives nothing.
            CTuner2& s = d.m_Tuner;
            float* const f[] = {&s.m_fTuningFreq, &s.m_fDetected};
            return Pick(f, slot);
        }
        // Both equalisers are CDistortion instances of which only the three tone fields are bound
        // here.
        case kPreEQ:
        case kPostEQ: {
            CDistortion& s = panel == kPreEQ ? d.m_PreEq : d.m_PostEq;
            float* const f[] = {&s.m_fBassDb, &s.m_fMidDb, &s.m_fTrebleDb};
            return Pick(f, slot);
        }
        default:
            return nullptr;
    }
}

// The band must exist both in the allocated array and on the panel: with 12 allocated bands, band
// 9 has an address and band 10 gives null. The const reference protects the equaliser object but
// not the gains its pointer leads to, so the result can be written through.
float* EqualiserGainField(int band) {
    const CEqualiser& e = g_Dsp.m_Equaliser;
    if (!e.m_pfGainDb || band < 0 || band >= e.m_iAllocBands || band >= kMaxPanelKnobs) return nullptr;
    return &e.m_pfGainDb[band];
}

// Fields 3 and 4 continue the numbering after the synthesiser's knob slots 0 to 2. The same two
// numbers appear in the range list in PanelTable.cpp and must change together with these.
float* PresetOnlyField(int panel, int field) {
    if (panel != kSynth) return nullptr;
    CGtrSynth& s = g_Dsp.m_GtrSynth;
    if (field == 3) return &s.m_fVibRate;
    if (field == 4) return &s.m_fVibDepth;
    return nullptr;
}

// The order must match g_szMixerKnobLabel, which names the same four knobs by index.
float* MixerParam(int knob) {
    CMixer& m = g_Dsp.m_Mixer;
    float* const f[] = {&m.m_fVolIn, &m.m_fBalIn, &m.m_fVolOut, &m.m_fBalOut};
    return Pick(f, knob);
}

int AnalyserIsOn() { return g_Dsp.m_Analyser.m_bOn; }
