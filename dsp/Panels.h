#pragma once
// The panels' view of a chain: for each panel its title, the table of its stage's knobs (dsp/Param.h)
// and where that stage sits in a CDsp; the mixer's too. A panel is not always one stage of its own:
// MB Dist and MB Fuzz share CEQMulti with tables of their own, Pre EQ and Post EQ are two CDistortion.

#include "dsp/Dsp.h"
#include "dsp/Param.h"

struct PanelParams {
    const char* title;
    int count;                          // rows of the table
    const ParamRow& (*row)(int i);      // 0 <= i < count
    float* (*field)(CDsp& dsp, int i);  // the member row i drives in that chain; null for none
};

// By panel number.
extern const PanelParams g_PanelParams[kNumEffects];
extern const PanelParams g_MixerParams;

// The panel's title, or "" for a number outside 0..21.
const char* PanelTitle(int panel);

// Row i of the panel's table; null for a panel or row it does not have.
const ParamRow* PanelRow(int panel, int i);

// Knobs drawn and turned (m_iNumKnobs): the shown rows and the Tuner's display rows.
int PanelKnobCount(int panel);
// Knob slots, drawn and hidden: every row but the preset-only ones.
int PanelSlotCount(int panel);
// Fields a preset sets, in order: the shown, hidden and preset-only rows; none for the Tuner.
int PresetFieldCount(int panel);
// The row of knob slot `slot`, or of preset field `field`; -1 for none.
int SlotRow(int panel, int slot);
int PresetRow(int panel, int field);

// What a preset field of a panel accepts, in the units its stage stores (seconds where the knob shows
// milliseconds). Every value from outside (the command line, preset files, controllers) meets this range.
struct FieldRange {
    const char* label;
    float min, max;
    const char* unit;  // "s", "Hz", "dB" or "" (fractions, counts, plain values)
};
FieldRange RowRange(const ParamRow& row);
// False for a field the panel does not have.
bool PresetFieldRange(int panel, int field, FieldRange* pRange);
// The value brought into its field's range: out-of-range values take the nearer end, NaN the
// minimum. A field the panel does not have keeps the value.
float ClampToFieldRange(int panel, int field, float v);
