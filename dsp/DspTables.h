#pragma once
// The shared tables of the chain: eight LFO waveforms of two cycles each, the note frequencies with
// the nearest-note look-up, the rounding of delay lengths to whole blocks and reading behind a write
// position, and the start-up CPU test.

extern float* g_pLfoTable[8];  // g_iLfoBufLen floats each; null when not built
extern float* g_pNoteFreq;     // 100 note frequencies in Hz; null when not built
extern const char g_szWaveformName[8][20];
extern const char g_szNoteName[12][3];

// Waveform kinds of the eight tables, in table order.
extern const int g_iLfoKind[8];

// Builds the eight LFO tables for g_fSamplingFreq; 0 when an allocation fails.
int BuildLfoTables();
void FreeLfoTables();
// Builds the 100-entry note table; 0 when the allocation fails.
int BuildNoteTable();
void FreeNoteTable();

int RoundUpToBlocks(float x);
float LfoWave(float x, int kind);
// The table of a waveform number 1..8; other numbers (a hand-edited preset) take the nearest table.
const float* LfoTableFor(float waveform);
// LFO phases survive a restart: this folds them into one cycle of the new rate, so that a phase
// from a higher rate cannot lie beyond the new tables.
void FoldLfoPhases(float* pPos, int count);
// The frame `distance` frames behind p in a line of `len` frames; the distance is kept inside the
// line so that values beyond the knob ranges (a preset file) cannot read outside it.
int DelayReadPos(int p, int distance, int len);
int NearestNote(float f);
const char* NoteName(float f);
int CpuTest();
