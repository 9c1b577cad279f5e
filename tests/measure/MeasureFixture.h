#pragma once
// A driver's input ring at a given rate and block size, with the shared tables built, for the
// measurement stages and the synthesiser.

#include <cmath>
#include <complex>
#include <vector>

#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "dsp/SampleBuffer.h"
#include "support/ChainHelpers.h"

struct SDriver {
    SDriver(float fs, int block) {
        StartTestStream(fs, block);
        in.Alloc("Input", "Input", g_iBufMonoLen, g_iBlockSize);
    }
    ~SDriver() {
        in.Free("Input", "Input");
        StopTestStream();
    }

    // Writes the next block of a sine into the current half of the ring (left, right or both channels)
    // and returns the block's index; the next call writes the other half.
    int Sine(float freq, float amp, bool left = true, bool right = true) {
        index = next;
        next = next ? 0 : g_iBlockSize;
        for (int n = 0; n < g_iBlockSize; ++n) {
            const double t = static_cast<double>(frame + n) / g_fSamplingFreq;
            const float v = static_cast<float>(amp * std::sin(2.0 * M_PI * freq * t));
            in.pfChannel[0][index + n] = left ? v : 0.0f;
            in.pfChannel[1][index + n] = right ? v : 0.0f;
        }
        frame += g_iBlockSize;
        return index;
    }
    int Silence() { return Sine(0.0f, 0.0f); }

    CSampleBuffer in;
    int index = 0;
    int next = 0;
    long long frame = 0;
};

// Amplitude of the component at freq in x (a whole number of its cycles long for an exact answer).
inline float Amplitude(const std::vector<float>& x, float freq, float fs) {
    std::complex<double> sum = 0.0;
    const double w = 2.0 * M_PI * freq / fs;
    for (size_t n = 0; n < x.size(); ++n) sum += static_cast<double>(x[n]) * std::polar(1.0, -w * n);
    return static_cast<float>(2.0 * std::abs(sum) / x.size());
}

#include <gtest/gtest.h>

#include "dsp/Memory.h"

// Makes each allocation of T::Init fail in turn: every failing Init returns 0, and Release (twice)
// gives back everything the partial Init took. Returns the number of allocations a full Init makes.
template <class T>
long CountInitAllocations() {
    const DWORD bytes = g_dwMemCount, blocks = g_dwMemBlockCount;
    for (long n = 0; n < 10000; ++n) {
        T* stage = new T;
        SetAllocFailAfter(n);
        const int ok = stage->Init(TestStream());
        SetAllocFailAfter(-1);
        if (ok) {
            EXPECT_GT(g_dwMemCount, bytes);
        }
        stage->Release();
        stage->Release();
        delete stage;
        EXPECT_EQ(g_dwMemCount, bytes) << "after failing allocation " << n;
        EXPECT_EQ(g_dwMemBlockCount, blocks) << "after failing allocation " << n;
        if (ok) return n;
    }
    ADD_FAILURE() << "Init never succeeded";
    return -1;
}
