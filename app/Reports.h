#pragma once
// Lines of the levels, tuner and analyser reports, shared by the offline renderer and the live program.

#include <cstdio>

#include "platform/WinTypes.h"

// The held input and output peaks of the meters at `seconds` of audio, in dBFS.
void PrintLevelsLine(FILE* out, double seconds);

// The tuner's note, shown frequency, reference and lit advice at `seconds` of audio.
void PrintTunerLine(FILE* out, double seconds);

// Watches the analyser's display and prints its loudest band each time the display changes.
class CAnalyserReport {
public:
    void Start();
    // Prints a line when the display peaks changed since the last call.
    void Poll(FILE* out, double seconds);

private:
    DWORD m_dwShown = 0;
};

// Sets the analyser up for a report: on, and the layout asked for (-1 keeps a setting as it is).
void SetUpAnalyser(bool on, int mode, int startOctave);
// Chooses the tuner's tuning and string through its buttons' logic (-1 keeps a setting).
void SetUpTuner(int tuning, int string);
