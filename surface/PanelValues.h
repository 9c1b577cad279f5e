#pragma once
// A panel's values as presets see them, and the recomputation a value change on a panel runs.

#include "surface/PanelBindings.h"
#include "surface/PanelTable.h"

// Field i of the panel's preset order; null while its stage is not built.
float* PresetField(int panel, int i);

// The field a change of knob `knob` of the panel writes, resolved at the time of the call (the
// Equaliser's gains belong to the instance that exists now).
float* KnobField(int panel, int knob);

// Applies one preset setting: writes values[0..count-1] into the panel's preset fields in order, each
// brought into its field's range (further values are ignored), switches the panel on, reloads its knobs from
// their fields, lights its Power and tab buttons and runs RecomputePanel(panel).
void ApplyPanelSetting(int panel, const float* values, int count);

// What the stage behind a panel derives after a value change. With knob >= 0 it follows a turn of that
// knob (the Equaliser updates that band; a band-count knob first snaps its value); with knob < 0 it
// follows a preset, and the whole panel is recomputed.
void RecomputePanel(int panel, int knob = -1);

// What switching a panel's power does beyond its switch: the tuner moves the analyser's bands one
// octave down while it runs (and clears its display when switched off); the synthesiser puts them back.
void PanelPowerChanged(int panel, int on);

// Band counts the multi-band effects accept: 4, 8, 12, 24, 36, 48 or 60. Values below 0 or from 66
// up are left as they are.
float SnapBandCount(float v);
