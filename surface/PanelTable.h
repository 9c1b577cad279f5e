#pragma once
// The effect panels as data: title, knobs shown, preset fields and, per knob slot, its label, kind,
// range and step. Millisecond ranges are written in milliseconds, as on the panel.

#include "surface/Knob.h"

constexpr int kNumPanels = 22;
constexpr int kMaxPanelKnobs = 10;

struct KnobDef {
    const char* label;  // null past the last defined slot
    int kind;
    float min, max;
    int step;
};

struct PanelDef {
    const char* title;
    int numShown;   // knobs drawn and turned (m_iNumKnobs); later defined slots are hidden
    int numPreset;  // fields a preset sets, in order
    KnobDef knob[kMaxPanelKnobs];
};

extern const PanelDef g_PanelTable[kNumPanels];

// Order in which the surface sets the panels up.
extern const int g_PanelSetupOrder[kNumPanels];

// Labels of the four mixer knobs.
extern const char* const g_szMixerKnobLabel[4];

// The panel's title, or "" for a number outside 0..21.
const char* PanelTitle(int panel);

// Number of defined knob slots of a panel (shown and hidden).
int PanelSlotCount(int panel);
