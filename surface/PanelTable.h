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

// What a preset field of a panel accepts, in the units its stage stores (seconds where the knob shows
// milliseconds): the knob's range, or for the fields without a knob (the synthesiser's vibrato) their
// own. Every value from outside (the command line, preset files, later controllers) meets this range.
struct FieldRange {
    const char* label;
    float min, max;
    const char* unit;  // "s", "Hz", "dB" or "" (fractions, counts, plain values)
};
// False for a field the panel does not have.
bool PresetFieldRange(int panel, int field, FieldRange* pRange);
// The value brought into its field's range: out-of-range values take the nearer end, NaN the
// minimum. A field the panel does not have keeps the value.
float ClampToFieldRange(int panel, int field, float v);
