/*
 * Carries panel and mixer values between the surface's widgets and the chain. A change made on the
 * surface is packed into a ChainChange and handed to g_Dsp.Post, so no stage field is written
 * here. ServeChainChanges goes the other way and copies the chain's shown values into knobs and
 * buttons. Functions that touch g_XEffects rely on running on the user-interface thread, which
 * owns the widgets.
 */
#include "surface/PanelValues.h"

#include <algorithm>

#include "dsp/Dsp.h"
#include "surface/Redraw.h"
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

// The count follows the values really copied: three values for a panel of five fields give a count
// of 3, and ShowPanelSetting then reads the other two from the chain.
ChainChange PanelSettingChange(int panel, const float* values, int count) {
    ChainChange c;
    c.kind = ChainChange::kPanel;
    c.panel = panel;
    const int n = std::min(PresetFieldCount(panel), kChangeValues);
    for (int i = 0; i < n && i < count && values; ++i) {
        c.values[i] = ClampToFieldRange(panel, i, values[i]);
        c.count = i + 1;
    }
    return c;
}

void ApplyPanelSetting(int panel, const float* values, int count) {
    if (panel < 0 || panel >= kNumPanels) return;
    const ChainChange c = PanelSettingChange(panel, values, count);
    g_Dsp.Post(c);
    // Shows the packed change, not the raw input, so the knobs stand at the clamped values that
    // the chain was given.
    ShowPanelSetting(c);
}

void ShowPanelSetting(const ChainChange& setting) {
    const int panel = setting.panel;
    if (panel < 0 || panel >= kNumPanels) return;
    CEffectPanel& p = g_XEffects.m_Panel[panel];
    p.m_bPower = 1;
    for (int i = 0; i < kMaxPanelKnobs; ++i) {
        // The Equaliser's pointers are fetched again because InitDSP may have replaced the gains
        // since the last call.
        if (panel == kEqualiser) p.m_pfParam[i] = i < p.m_iNumKnobs ? EqualiserGainField(i) : nullptr;
        if (!p.m_pfParam[i]) continue;
        // A field the setting leaves keeps what the chain holds.
        p.m_Knob[i].m_fValue = i < setting.count ? setting.values[i] : g_Dsp.ShownField(panel, i);
        p.m_Knob[i].SetAngleFromValue();
    }
    p.m_PowerButton.SetLit(1);
    g_XEffects.m_TabButton[panel].SetLit(1);
}

void PanelPowerChanged(int panel, int on) {
    ChainChange c;
    c.kind = ChainChange::kPower;
    c.panel = panel;
    c.index = on ? 1 : 0;
    g_Dsp.Post(c);
}

void PostMixerValue(int knob, float v) {
    ChainChange c;
    c.kind = ChainChange::kMixer;
    c.index = knob;
    c.value = v;
    g_Dsp.Post(c);
}

void SetMixer(const float v[4]) {
    ChainChange changes[4];
    for (int k = 0; k < 4; ++k) {
        changes[k].kind = ChainChange::kMixer;
        changes[k].index = k;
        changes[k].value = v[k];
        g_XEffects.m_MixerKnob[k].m_fValue = v[k];
        g_XEffects.m_MixerKnob[k].SetAngleFromValue();
    }
    // One Post for all four keeps the mixer from running with a mix of old and new values.
    g_Dsp.Post(changes, 4);
}

void RecomputePanel(int panel, int knob) {
    if (panel < 0 || panel >= kNumPanels) return;
    ChainChange c;
    c.panel = panel;
    c.index = knob;
    if (knob < 0 || knob >= kMaxPanelKnobs) {
        c.kind = ChainChange::kRecompute;
        c.index = -1;
        g_Dsp.Post(c);
        return;
    }
    CKnob& k = g_XEffects.m_Panel[panel].m_Knob[knob];
    // The snapped count goes back into the knob before posting, so a knob at 11 shows and sends
    // 12.
    if (k.m_iKind == kKindBands) k.m_fValue = SnapBandCount(k.m_fValue);
    c.kind = ChainChange::kField;
    c.value = k.m_fValue;
    g_Dsp.Post(c);
}

void ServeChainChanges(uint32_t dirty) {
    // Bits 0 to 21 stand for the panels; with none of them and no mixer bit set, nothing is
    // redrawn.
    if (!(dirty & (((1u << kNumPanels) - 1) | kDirtyMixer))) return;
    for (int panel = 0; panel < kNumPanels; ++panel) {
        if (!(dirty & (1u << panel))) continue;
        CEffectPanel& p = g_XEffects.m_Panel[panel];
        const int on = g_Dsp.ShownPower(panel);
        p.m_bPower = on;
        g_XEffects.m_TabButton[panel].SetLit(on);
        if (g_XEffects.m_iCurrentPanel == panel) p.m_PowerButton.SetLit(on);
        for (int i = 0; i < kMaxPanelKnobs; ++i) {
            if (!p.m_pfParam[i]) continue;
            p.m_Knob[i].m_fValue = g_Dsp.ShownField(panel, i);
            p.m_Knob[i].SetAngleFromValue();
        }
    }
    if (dirty & kDirtyMixer) {
        for (int k = 0; k < 4; ++k) {
            g_XEffects.m_MixerKnob[k].m_fValue = g_Dsp.ShownMixer(k);
            g_XEffects.m_MixerKnob[k].SetAngleFromValue();
        }
    }
    RequestFullRedraw();
}

// Each limit lies halfway between two counts and belongs to the upper one: 5.9 gives 4, while 6
// gives 8.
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
