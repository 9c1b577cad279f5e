#include "surface/PanelValues.h"

#include "dsp/Dsp.h"
#include "surface/XEffects.h"

float* PresetField(int panel, int i) {
    const int row = PresetRow(panel, i);
    return row < 0 ? nullptr : g_PanelParams[panel].field(g_Dsp, row);
}

float* KnobField(int panel, int knob) {
    if (panel < 0 || panel >= kNumPanels || knob < 0 || knob >= kMaxPanelKnobs) return nullptr;
    if (panel == kEqualiser) return EqualiserGainField(knob);
    return g_XEffects.m_Panel[panel].m_pfParam[knob];
}

void ApplyPanelSetting(int panel, const float* values, int count) {
    if (panel < 0 || panel >= kNumPanels) return;
    int n = PresetFieldCount(panel);
    for (int i = 0; i < n && i < count && values; ++i) {
        if (float* field = PresetField(panel, i)) *field = ClampToFieldRange(panel, i, values[i]);
    }

    CEffectPanel& p = g_XEffects.m_Panel[panel];
    p.m_bPower = 1;
    for (int i = 0; i < kMaxPanelKnobs; ++i) {
        if (panel == kEqualiser) p.m_pfParam[i] = i < p.m_iNumKnobs ? EqualiserGainField(i) : nullptr;
        if (const float* field = p.m_pfParam[i]) {
            p.m_Knob[i].m_fValue = *field;
            p.m_Knob[i].SetAngleFromValue();
        }
    }
    p.m_PowerButton.SetLit(1);
    g_XEffects.m_TabButton[panel].SetLit(1);
    RecomputePanel(panel);
    PanelPowerChanged(panel, 1);
}

void PanelPowerChanged(int panel, int on) {
    CAnalyser& a = g_Dsp.m_Analyser;
    if (panel == kTuner) {
        // The tuner reads the analyser's bands one octave lower than the display shows them.
        a.SetStartOctave(on ? 1 : 2);
        if (!on) g_Dsp.m_Tuner.PowerOff();
    } else if (panel == kSynth && on) {
        a.SetStartOctave(2);
    }
}

void RecomputePanel(int panel, int knob) {
    if (panel < 0 || panel >= kNumPanels) return;
    CEffectPanel& p = g_XEffects.m_Panel[panel];
    if (knob >= 0 && knob < kMaxPanelKnobs) {
        CKnob& k = p.m_Knob[knob];
        if (k.m_iKind == kKindBands) {
            k.m_fValue = SnapBandCount(k.m_fValue);
            if (float* field = KnobField(panel, knob)) *field = k.m_fValue;
        }
    }
    // The stages that derive coefficients from their panel's values; the others read their fields
    // while processing.
    CDsp& d = g_Dsp;
    switch (panel) {
        case kPhaser:
            d.m_Phaser.Recompute(knob < 0 ? 0 : knob);
            break;
        case kReverb:
            d.m_Reverb.Recompute(knob < 0 ? 0 : knob);
            break;
        case kWahWah:
            d.m_WahWah.Recompute(knob < 0 ? 0 : knob);
            break;
        case kQuad:
            d.m_Quad.Recompute(knob < 0 ? 0 : knob);
            break;
        case kDistortion:
            d.m_Distortion.Recompute();
            break;
        case kPreEQ:
            d.m_PreEq.Recompute();
            break;
        case kPostEQ:
            d.m_PostEq.Recompute();
            break;
        case kMBDist:
            d.m_MbDist.Recompute();
            break;
        case kMBFuzz:
            d.m_MbFuzz.Recompute();
            break;
        case kMBEcho:
            // Only a new band count rebuilds the echo's bands.
            if (knob < 0 || knob == 3) d.m_MbEcho.Recompute();
            break;
        case kEqualiser:
            if (knob < 0) {
                d.m_Equaliser.Recompute();
            } else if (const float* gain = EqualiserGainField(knob)) {
                d.m_Equaliser.SetBandGain(knob, *gain);
            }
            break;
        default:
            break;
    }
}

float SnapBandCount(float v) {
    if (v < 0) return v;
    if (v < 6) return 4;
    if (v < 10) return 8;
    if (v < 18) return 12;
    if (v < 30) return 24;
    if (v < 42) return 36;
    if (v < 54) return 48;
    if (v < 66) return 60;
    return v;
}
