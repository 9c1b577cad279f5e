#pragma once
// The tables of the chain: eight LFO waveforms of two cycles each and the note frequencies (a chain
// holds them in its context, dsp/DspContext.h), the LFO steps, reading behind a write position, and
// the start-up CPU test.

extern const char g_szWaveformName[8][20];
extern const char g_szNoteName[12][3];

// Waveform kinds of the eight tables, in table order.
extern const int g_iLfoKind[8];

// A set of LFO tables: bit t stands for table t.
constexpr unsigned kAllLfoTables = 0xFFu;
// Allocates and fills the tables of the set that pTable still lacks, len entries each for the rate
// fs, and leaves the others as they are (a render builds only those its effects read); 0 when an
// allocation fails, with none of the set added.
int BuildLfoTables(float* pTable[8], unsigned tables, float fs, int len);
// The 100-entry note table; null when the allocation fails.
float* BuildNoteTable();

float LfoWave(float x, int kind);
// The table number of a waveform number 1..8; other numbers (a hand-edited preset) take the nearest.
inline int LfoTableIndex(float waveform) {
    if (waveform >= 8.0f) return 7;
    if (waveform >= 1.0f) return static_cast<int>(waveform) - 1;
    return 0;
}
// An LFO's step per frame in table entries, limited to one cycle either way (NaN stands still), so
// that AdvanceLfo's one wrap keeps the position in [0, fs) for any rate.
inline float LfoStep(float rate, float fs) {
    if (rate >= -fs) return rate <= fs ? rate : fs;
    return rate < -fs ? -fs : 0.0f;
}
inline void AdvanceLfo(float& pos, float step, float fs) {
    pos += step;
    if (pos >= fs) pos -= fs;
    if (pos < 0.0f) pos += fs;  // a negative rate runs the LFO backwards
}
// The rare case of WrapLfoPos: a step beyond a whole cycle, or a NaN.
float WrapLfoPosFolded(float p, float fs);
// One step of an LFO position in table entries: pos + step kept in [0, fs). A normal step wraps
// with one addition or subtraction; a step beyond a whole cycle folds, and a NaN restarts at 0.
inline float WrapLfoPos(float p, float fs) {
    if (p >= fs)
        p -= fs;
    else if (p < 0.0f)
        p += fs;
    if (p >= 0.0f && p < fs) return p;
    return WrapLfoPosFolded(p, fs);
}
// The frame `distance` frames behind p in a line of `len` frames; the distance is kept inside the
// line so that values beyond the knob ranges (a preset file) cannot read outside it.
inline int DelayReadPos(int p, int distance, int len) {
    if (distance < 0) distance = 0;
    if (distance >= len) distance = len - 1;
    const int r = p - distance;
    return r < 0 ? r + len : r;
}
// A whole number of frames from a float, limited to lo..hi; NaN gives lo.
inline int FramesIn(float v, int lo, int hi) {
    if (!(v >= static_cast<float>(lo))) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int>(v);
}
// The same for a distance in frames as a float, truncated: any value, NaN and huge ones included,
// stays inside the line.
inline int DelayReadPos(int p, float distance, int len) {
    return DelayReadPos(p, FramesIn(distance, 0, len > 0 ? len - 1 : 0), len);
}
// v limited to lo..hi; NaN gives lo.
inline float LimitTo(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}
// A level in dB that a float can hold as a gain: 10^(240/20) is far beyond any sound and far below
// the float's limit.
inline float DbIn(float db) {
    return LimitTo(db, -240.0f, 240.0f);
}
// A feedback gain a loop can hold: beyond unity every pass would grow until the numbers overflow.
inline float StableFeedback(float f) {
    return LimitTo(f, -0.999f, 0.999f);
}
int CpuTest();
