#include "dsp/DspTables.h"

#include <cmath>
#include <cstdio>

#include "diag/Log.h"
#include "dsp/Memory.h"
#include "platform/Clock.h"

const char g_szWaveformName[8][20] = {"Sine",   "Circle",  "Tri",      "Saw",
                                      "Square", "Odd Hrm", "Even Hrm", "All Hrm"};
const char g_szNoteName[12][3] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const int g_iLfoKind[8] = {0, 2, 1, 4, 6, 10, 11, 12};

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kHalfPi = 1.57079632679490f;

// The harmonic waveforms from the sines of the multiples of the phase.
inline float OddHarmonics(float s1, float s3, float s5, float s7) {
    return s1 + 0.33f * s3 + 0.2f * s5 + 0.1429f * s7;
}
inline float EvenHarmonics(float s1, float s2, float s4, float s6) {
    return s1 + 0.5f * s2 + 0.25f * s4 + 0.1666f * s6;
}
inline float AllHarmonics(float s1, float s2, float s3, float s4) {
    return s1 + 0.5f * s2 + 0.33f * s3 + 0.25f * s4;
}

// One waveform of a phase; a template, so that a table's loop over one shape runs without a switch
// and the compiler can turn it into vector code.
template <int kKind>
inline float Wave(float x) {
    const float r = x - kTwoPi * std::trunc(x / kTwoPi);
    if constexpr (kKind == 0) {  // sine of the unreduced phase
        return std::sin(x);
    } else if constexpr (kKind == 2) {  // positive then negative half-circle
        const float a = r <= kPi ? r - kHalfPi : kTwoPi - r - kHalfPi;
        const float v = (2.0f / kPi) * std::sqrt(std::fabs(a * a - kHalfPi * kHalfPi));
        return r <= kPi ? v : -v;
    } else if constexpr (kKind == 1) {  // triangle rising from 0
        if (r <= kHalfPi) return (2.0f / kPi) * r;
        if (r <= kPi) return (2.0f / kPi) * (kPi - r);
        if (r <= 3.0f * kHalfPi) return -(2.0f / kPi) * (r - kPi);
        return -(2.0f / kPi) * (kTwoPi - r);
    } else if constexpr (kKind == 4) {  // saw falling from +1 to -1
        return 1.0f - r / kPi;
    } else if constexpr (kKind == 6) {  // square
        return r <= kPi ? 1.0f : -1.0f;
    } else if constexpr (kKind == 10) {  // odd harmonics
        return OddHarmonics(std::sin(x), std::sin(3 * x), std::sin(5 * x), std::sin(7 * x));
    } else if constexpr (kKind == 11) {  // even harmonics
        return EvenHarmonics(std::sin(x), std::sin(2 * x), std::sin(4 * x), std::sin(6 * x));
    } else if constexpr (kKind == 12) {  // all harmonics
        return AllHarmonics(std::sin(x), std::sin(2 * x), std::sin(3 * x), std::sin(4 * x));
    } else {
        return 0.0f;
    }
}

// A table of phases turned into one waveform, in place.
template <int kKind>
void ShapeTable(float* p, int n) {
    for (int j = 0; j < n; ++j) p[j] = Wave<kKind>(p[j]);
}

}  // namespace

float LfoWave(float x, int kind) {
    switch (kind) {
        case 0:
            return Wave<0>(x);
        case 1:
            return Wave<1>(x);
        case 2:
            return Wave<2>(x);
        case 4:
            return Wave<4>(x);
        case 6:
            return Wave<6>(x);
        case 10:
            return Wave<10>(x);
        case 11:
            return Wave<11>(x);
        case 12:
            return Wave<12>(x);
        default:
            return 0.0f;
    }
}

int BuildLfoTables(float* pTable[8], unsigned tables, float fs, int len) {
    // Only the tables allocated here are filled: the others may already be read by a running chain.
    float* fresh[8] = {};
    for (int t = 0; t < 8; ++t) {
        if (!(tables & (1u << t)) || pTable[t]) continue;
        pTable[t] = fresh[t] = AllocFloats(static_cast<size_t>(len));
        if (fresh[t]) continue;
        // None half built: a table in pTable is a filled one.
        for (int k = 0; k < t; ++k)
            if (fresh[k]) pTable[k] = FreeFloats(fresh[k], static_cast<size_t>(len));
        return 0;
    }
    // The phase is accumulated by addition in single precision, one step per entry: each table is
    // first filled with the phases, then turned into its waveform in place, one loop per table.
    const float step = kTwoPi / fs;
    auto fillPhases = [step, len](float* p) {
        float phase = 0.0f;
        for (int j = 0; j < len; ++j) {
            p[j] = phase;
            phase += step;
        }
    };
    // The sine and the four plain shapes, in table order (g_iLfoKind).
    void (*const kShapes[5])(float*, int) = {ShapeTable<0>, ShapeTable<2>, ShapeTable<1>, ShapeTable<4>,
                                             ShapeTable<6>};
    for (int t = 0; t < 5; ++t) {
        if (!fresh[t]) continue;
        fillPhases(fresh[t]);
        kShapes[t](fresh[t], len);
    }
    // The harmonic tables share their sines: each sin(k x) is computed once per entry, as LfoWave
    // computes it, and only when a table of the set needs it.
    float* odd = fresh[5];
    float* even = fresh[6];
    float* all = fresh[7];
    float* phases = odd ? odd : even ? even : all;
    if (!phases) return 1;
    fillPhases(phases);
    const bool need2 = even || all, need3 = odd || all;
    for (int j = 0; j < len; ++j) {
        const float x = phases[j];
        const float s1 = std::sin(x);
        const float s2 = need2 ? std::sin(2 * x) : 0.0f;
        const float s3 = need3 ? std::sin(3 * x) : 0.0f;
        const float s4 = need2 ? std::sin(4 * x) : 0.0f;
        if (odd) odd[j] = OddHarmonics(s1, s3, std::sin(5 * x), std::sin(7 * x));
        if (even) even[j] = EvenHarmonics(s1, s2, s4, std::sin(6 * x));
        if (all) all[j] = AllHarmonics(s1, s2, s3, s4);
    }
    return 1;
}

float* BuildNoteTable() {
    float* table = AllocFloats(100);
    if (!table) return nullptr;
    const float k = 1.0f / 12.0f;
    for (int i = 0; i < 100; ++i) table[i] = 440.0f * std::pow(2.0f, static_cast<float>(i - 57) * k);
    return table;
}

float WrapLfoPosFolded(float p, float fs) {
    p = std::fmod(p, fs);
    if (p < 0.0f) p += fs;
    return p >= 0.0f && p < fs ? p : 0.0f;
}

int CpuTest() {
    constexpr size_t kLength = 2400000;
    float* x = AllocFloats(kLength);
    float* y = AllocFloats(kLength);
    if (!x || !y) {
        FreeFloats(x, kLength);
        FreeFloats(y, kLength);
        return 0;
    }
    // A 1 kHz sine at 48 kHz, its phase accumulated by addition.
    float phase = 0.0f;
    const float step = kTwoPi * 1000.0f / 48000.0f;
    for (size_t n = 0; n < kLength; ++n) {
        x[n] = std::sin(phase);
        phase += step;
    }
    // A constant-peak band-pass at 1 kHz, 1/24 octave wide.
    const float w = kPi / 24.0f;
    const float alpha = std::sin(w) * std::sinh((std::log(2.0f) / 2.0f) * (1.0f / 24.0f) * w / std::sin(w));
    const float a0 = 1.0f + alpha;
    const float b0 = alpha / a0, b1 = 0.0f, b2 = -alpha / a0;
    const float a1 = -2.0f * std::cos(w) / a0, a2 = (1.0f - alpha) / a0;

    DWORD start = timeGetTime();
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t n = 0; n < kLength; ++n) {
        float out = b0 * x[n] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = out;
        y[n] = out;
    }
    int elapsed = static_cast<int>(timeGetTime() - start);

    char line[64];
    std::snprintf(line, sizeof line, "CPU test = %d ms", elapsed);
    g_Log.Print(line);
    FreeFloats(x, kLength);
    FreeFloats(y, kLength);
    return elapsed;
}
