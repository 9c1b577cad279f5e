/*
 * Builds the surface's widgets from the stages' parameter tables and passes knob turns on to the
 * chain. Init fixes the rectangles first, because SetUpPanel copies them into each panel, then
 * creates the tuner buttons, the tabs and the top area. Knob angles come last, as they follow from
 * values and ranges set before. After that a turned knob goes through StoreKnobValue to
 * RecomputePanel, which posts its value.
 */
#include "surface/XEffects.h"

#include "dsp/Dsp.h"

#include <cstdio>

#include "diag/Log.h"
#include "surface/PanelBindings.h"
#include "surface/PanelValues.h"

CXEffects g_XEffects;

namespace {

constexpr float kKnobRadius = 15.0f;

// Cuts a text to 19 characters plus the terminator; a null label becomes an empty one, so unused
// slots can be passed straight in.
void CopyLabel(char (&dst)[20], const char* src) {
    std::snprintf(dst, sizeof dst, "%s", src ? src : "");
}

}  // namespace

CXEffects::CXEffects() {
    static_assert(kNumPanels == kNumEffects, "one panel for every effect of the chain");
    // The pointer goes to a member of this object, so the lamp stays valid as long as the surface
    // does.
    g_pPlayLamp = &m_RecorderButton[1].m_bLit;  // "Play", the second transport button
}

void CXEffects::Init() {
    g_Log.Print("CXEffects::Init()");

    // The top area above, the panel area of 190 pixels below it.
    m_iX = 0;
    m_iY = 0;
    m_iTopX1 = 0;
    m_iTopY1 = 0;
    m_iTopX2 = m_iWidth;
    m_iTopY2 = m_iTop;
    m_iPanelX1 = 0;
    // With the default sizes the top area ends at row 252 and the panels run from 253 to 443.
    m_iPanelY1 = m_iTop + 1;
    m_iPanelW = m_iWidth;
    m_iPanelH = 190;
    m_iPanelX2 = m_iPanelX1 + m_iPanelW;
    m_iPanelY2 = m_iPanelY1 + m_iPanelH;
    m_iCurrentPanel = 0;
    m_iNumPanels = kNumPanels;

    for (int panel : g_PanelSetupOrder) SetUpPanel(panel);
    // The fuzz instance of the multi-band stage runs in fuzz mode; the distortion instance keeps 1.0.
    g_Dsp.m_MbFuzz.m_fMode = 2.0f;
    // The tuner's panel shows its string and set buttons instead of knobs.
    g_Dsp.m_Tuner.CreateButtons(m_Panel[kTuner].m_iX, m_Panel[kTuner].m_iY);

    for (int k = 0; k < kNumPanels; ++k) {
        // Two rows of eleven tabs: k = 1 and k = 12 both land at x = 81, in the rows at 268 and
        // 290. The fraction is dropped after multiplying, so rounding does not add up along the
        // row.
        int x = 22 + static_cast<int>(59.4f * static_cast<float>(k < 11 ? k : k - 11));
        m_TabButton[k].Create(x, k < 11 ? 268 : 290, 57, 20, PanelTitle(k), kButtonText);
    }
    CreateTopArea();

    // Runs after both the panels and the top area are set up, since an angle needs the knob's
    // final value.
    for (CEffectPanel& p : m_Panel)
        for (CKnob& knob : p.m_Knob) knob.SetAngleFromValue();
    for (CKnob& knob : m_MixerKnob) knob.SetAngleFromValue();
    m_AnalyserButton[0].SetLit(AnalyserIsOn());
}

void CXEffects::SetUpPanel(int panel) {
    CEffectPanel& p = m_Panel[panel];
    p.m_iIndex = panel;
    p.m_iTopX1 = m_iTopX1;
    p.m_iTopY1 = m_iTopY1;
    p.m_iTopX2 = m_iTopX2;
    p.m_iTopY2 = m_iTopY2;
    p.m_iPanelX1 = m_iPanelX1;
    p.m_iPanelY1 = m_iPanelY1;
    p.m_iPanelX2 = m_iPanelX2;
    p.m_iPanelY2 = m_iPanelY2;
    p.m_iPanelW = m_iPanelW;
    p.m_iPanelH = m_iPanelH;
    p.m_iX = m_iPanelX1;
    p.m_iY = m_iPanelY1;

    CopyLabel(p.m_szTitle, PanelTitle(panel));
    p.m_PowerButton.Create(p.m_iX + 51, p.m_iY + 113, 60, 23, "Power", kButtonText);
    // KnobSpacing chooses by m_iIndex, so the index has to be stored before this call.
    int spacing = p.KnobSpacing();
    // Covers all 11 knobs of the array, although just the first ten have a label and a parameter
    // pointer; the last one still gets a defined state.
    for (int i = 0; i < 11; ++i) {
        p.m_Knob[i].Init();
        p.m_Knob[i].Place(p.m_iX + 166 + spacing * i, p.m_iY + 124, kKnobRadius);
    }
    p.m_iNumKnobs = PanelKnobCount(panel);

    for (int i = 0; i < kMaxPanelKnobs; ++i) {
        const ParamRow* k = PanelRow(panel, SlotRow(panel, i));
        CKnob& knob = p.m_Knob[i];
        CopyLabel(p.m_szLabel[i], k ? k->label : nullptr);
        CopyLabel(knob.m_szLabel, k ? k->label : nullptr);
        p.m_pfParam[i] = k ? PanelParam(panel, i) : nullptr;
        // The tuner's display slots are no preset fields: they show what the tuner measures.
        knob.m_fValue = !p.m_pfParam[i]               ? 0.0f
                        : i < PresetFieldCount(panel) ? g_Dsp.ShownField(panel, i)
                                                      : *p.m_pfParam[i];
        // A slot without a table row stays a plain knob at 0 and keeps the range that Init gave
        // it.
        if (!k) {
            knob.m_iKind = kKindPlain;
            continue;
        }
        knob.m_iKind = k->kind;
        // Millisecond knobs are defined in milliseconds and drive fields in seconds.
        float scale = k->kind == kKindMs ? 0.001f : 1.0f;
        // A millisecond row with a maximum of 500 gives a knob that ends at 0.5, the unit of its
        // field. The step is taken over unscaled.
        knob.m_fMin = k->min * scale;
        knob.m_fMax = k->max * scale;
        knob.m_iStep = k->step;
    }
}

int CEffectPanel::StoreKnobValue(int k) {
    // The pointer serves as a test that the slot has a parameter; the value itself travels through
    // RecomputePanel and the chain.
    float* field = k >= 0 && k < kMaxPanelKnobs ? KnobField(m_iIndex, k) : nullptr;
    if (!field) {
        g_Log.Print("CXEffects::CheckControls() FAILED Knob not initialised");
        return 0;
    }
    RecomputePanel(m_iIndex, k);
    return 1;
}

void CXEffects::CreateTopArea() {
    m_InButton.Create(244, 211, 25, 20, "in", kButtonText);
    m_OutButton.Create(271, 211, 25, 20, "out", kButtonText);

    CButton* strip[6] = {&m_PresetsButton, &m_OptionsButton, &m_WebsiteButton,
                         &m_HelpButton,    &m_AboutButton,   &m_PowerButton};
    const char* stripLabel[6] = {"Presets", "Options", "Website", "Help", "About", "Power"};
    for (int k = 0; k < 6; ++k)
        strip[k]->Create(m_iWidth - 392 + 62 * k, 9, 60, 16, stripLabel[k], kButtonText);
    m_bSamplerOn = 1;
    m_PowerButton.SetLit(1);

    // The mixer knobs start from the table's defaults, unlike the panel knobs, which take the
    // values shown by the chain.
    for (int k = 0; k < 4; ++k) {
        const ParamRow& row = g_MixerParams.row(k);
        CKnob& knob = m_MixerKnob[k];
        knob.Init();
        knob.Place(36 + 57 * k, 210, kKnobRadius);
        CopyLabel(knob.m_szLabel, row.label);
        knob.m_iKind = row.kind;
        knob.m_fMin = row.min;
        knob.m_fMax = row.max;
        knob.m_fValue = row.def;
    }

    const char* analyserLabel[5] = {"on", "<", ">", "z-", "z+"};
    for (int k = 0; k < 5; ++k)
        m_AnalyserButton[k].Create(312 + 22 * k, 211, 20, 20, analyserLabel[k], kButtonText);

    // The order is relied on elsewhere: kRecorderPlay, kRecorderStop and kRecorderRecord are
    // indexes 1, 3 and 5 here, and the constructor takes the lamp of index 1. The last argument of
    // Create runs from 5 to 15 in steps of two, and the text buttons below go on with 17, 19 and
    // 21.
    const char* transportLabel[6] = {"Rewind", "Play", "Pause", "Stop", "Forward", "Record"};
    for (int k = 0; k < 6; ++k)
        m_RecorderButton[k].Create(434 + 22 * k, 209, 24, 24, transportLabel[k], kButtonIcon, 5 + 2 * k);
    m_RecorderButton[6].Create(568, 211, 20, 20, "Fx", kButtonText, 17);
    m_RecorderButton[7].Create(590, 211, 40, 20, "Load", kButtonText, 19);
    m_RecorderButton[8].Create(632, 211, 40, 20, "Save", kButtonText, 21);
    for (int k = 6; k < 9; ++k) m_RecorderButton[k].m_crText = kTextLightBlue;
}
