#pragma once
// Where each knob slot and preset field of a panel lives in g_Dsp, by the stages' tables
// (dsp/Panels.h).

// 1 when the stage behind the panel is part of this build.
int PanelExists(int panel);

// The parameter that slot `slot` of the panel drives; null for a slot without a parameter and for
// panels whose stage is not built. For the Equaliser it is the gain of the instance existing now.
float* PanelParam(int panel, int slot);

// The graphic equaliser's gain of band `band` in dB, of the instance that exists at the time of the
// call (the gains are rebuilt by every InitDSP); null while there is none.
float* EqualiserGainField(int band);

// The mixer's four fields, in knob order: "Vol In", "Bal In", "Vol Out", "Bal Out".
float* MixerParam(int knob);

// The analyser's on switch, for the "on" button's light; 0 while there is no analyser.
int AnalyserIsOn();
