/*
 * Turns panel slots, equaliser bands and mixer knobs into float pointers inside g_Dsp, looked up
 * anew on each call, with null where the table has no row.
 */
#include "surface/PanelBindings.h"

#include "dsp/Dsp.h"
#include "surface/PanelTable.h"

int PanelExists(int panel) {
    return panel >= 0 && panel < kNumPanels;
}

float* PanelParam(int panel, int slot) {
    const int row = SlotRow(panel, slot);
    return row < 0 ? nullptr : g_PanelParams[panel].field(g_Dsp, row);
}

float* EqualiserGainField(int band) {
    return band < kMaxPanelKnobs ? PanelParam(kEqualiser, band) : nullptr;
}

float* MixerParam(int knob) {
    return knob >= 0 && knob < g_MixerParams.count ? g_MixerParams.field(g_Dsp, knob) : nullptr;
}

int AnalyserIsOn() {
    return g_Dsp.m_Analyser.m_bOn;
}
