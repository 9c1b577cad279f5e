#pragma once
// The value text of a knob, as the value strip above a panel's knobs shows it.

#include "surface/Knob.h"

// Writes the text of the knob's value by its kind into pText (at most size bytes, terminated).
// pParam is the bound parameter, shown by the plain and hertz kinds; without one they show the knob
// value. Numbers use "%5.2f", or "%5.0f" from a magnitude of 1000 up; a unit follows after one blank.
void FormatKnobValue(const CKnob& knob, const float* pParam, char* pText, int size);
