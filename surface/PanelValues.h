#pragma once
// A panel's values as presets see them, and the recomputation a value change on a panel runs.

#include <cstdint>

#include "dsp/ChainChange.h"
#include "surface/PanelBindings.h"
#include "surface/PanelTable.h"

// Field i of the panel's preset order; null while its stage is not built.
float* PresetField(int panel, int i);

// The field a change of knob `knob` of the panel writes, resolved at the time of the call (the
// Equaliser's gains belong to the instance that exists now).
float* KnobField(int panel, int knob);

// One preset setting as a change for the chain: values[0..count-1] for the panel's preset fields in
// order, each brought into its field's range (further values are ignored); the chain switches the
// panel on and recomputes it. Any thread: it reads only the panel table.
ChainChange PanelSettingChange(int panel, const float* values, int count);

// Applies one preset setting on the user-interface thread: posts PanelSettingChange, then shows it:
// the knobs take the new values, the Power and tab buttons light.
void ApplyPanelSetting(int panel, const float* values, int count);
// The widget half alone, for a setting posted as part of a larger batch (a preset).
void ShowPanelSetting(const ChainChange& setting);

// Hands a value change of a panel to the chain. With knob >= 0 it follows a turn of that knob: a
// band-count knob first snaps its value, then the knob's value goes to its field and the stage
// derives what depends on it (the Equaliser that band). With knob < 0 the whole panel is
// recomputed from its fields.
void RecomputePanel(int panel, int knob = -1);

// Switches a panel's power in the chain, with what that does beyond the switch: the tuner moves the
// analyser's bands one octave down while it runs (and clears its display when switched off); the
// synthesiser puts them back. The caller lights the buttons.
void PanelPowerChanged(int panel, int on);

// The mixer knob's value (0 Vol In, 1 Bal In, 2 Vol Out, 3 Bal Out) to the chain.
void PostMixerValue(int knob, float v);
// All four as one step, on the user-interface thread: the mixer knobs show them.
void SetMixer(const float v[4]);

// On the user-interface thread: what the audio side applied for writers that move no widget (MIDI)
// reaches the surface: knobs, Power and tab buttons, the mixer knobs, and a redraw. `dirty` is what
// CDsp::TakeDirty returned; the preset selection's bit is the caller's.
void ServeChainChanges(uint32_t dirty);

// Band counts the multi-band effects accept: 4, 8, 12, 24, 36, 48 or 60. Values below 0 or from 66
// up are left as they are.
float SnapBandCount(float v);
