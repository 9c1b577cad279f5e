#pragma once
// The effect panels as the surface lays them out. What each knob is (label, kind, range, default and the
// field it drives) is the stage's table, read through dsp/Panels.h.

#include "dsp/Panels.h"
#include "surface/Knob.h"

constexpr int kNumPanels = kNumEffects;
constexpr int kMaxPanelKnobs = 10;

// Order in which the surface sets the panels up.
extern const int g_PanelSetupOrder[kNumPanels];
