#pragma once
// Helpers for the modulation stage tests: a rig that sets the block globals and builds the shared
// tables, and a feeder that pushes blocks through an input ring the way the audio drivers do.

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "dsp/SampleBuffer.h"
#include "support/ChainHelpers.h"

// A stereo signal, one vector per channel.
struct Signal {
    std::vector<float> ch[2];

    explicit Signal(size_t frames = 0) {
        ch[0].assign(frames, 0.0f);
        ch[1].assign(frames, 0.0f);
    }
    size_t Frames() const { return ch[0].size(); }
};

// Starts the test stream at a rate and block size for one test.
class StageRig {
public:
    StageRig(float fs, int blockSize) { m_bTables = StartTestStream(fs, blockSize) == 1; }
    ~StageRig() { StopTestStream(); }
    bool Ready() const { return m_bTables; }

private:
    bool m_bTables = false;
};

// The driver's input ring: each block is written at the current half, processed, and the index
// moves to the other half.
class Feeder {
public:
    Feeder() { m_Ring.Alloc("Input", "Input", g_iBufMonoLen, g_iBlockSize); }
    ~Feeder() { m_Ring.Free("Input", "Input"); }

    // Processes frames [start, start + block) of `in` (zero beyond its end) and appends the
    // stage's output block to `out` when given.
    template <class S>
    void Block(S& stage, const Signal& in, size_t start, Signal* out) {
        const int bs = g_iBlockSize;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < bs; ++i) {
                const size_t n = start + static_cast<size_t>(i);
                m_Ring.pfChannel[c][m_iIndex + i] = n < in.Frames() ? in.ch[c][n] : 0.0f;
            }
        CSampleBuffer* result = stage.Process(&m_Ring, m_iIndex);
        if (out)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < bs; ++i) out->ch[c].push_back(result->pfChannel[c][m_iIndex + i]);
        Skip();
    }

    // A block the stage does not see (its panel is off): only the ring half changes.
    void Skip() { m_iIndex = m_iIndex == 0 ? g_iBlockSize : 0; }

    // Runs the whole signal through the stage, block by block; the output has the input's length.
    template <class S>
    Signal Run(S& stage, const Signal& in) {
        Signal out;
        for (size_t start = 0; start < in.Frames(); start += static_cast<size_t>(g_iBlockSize))
            Block(stage, in, start, &out);
        for (auto& c : out.ch) c.resize(in.Frames());
        return out;
    }

    int Index() const { return m_iIndex; }

private:
    CSampleBuffer m_Ring;
    int m_iIndex = 0;
};

// Test signals.
inline Signal Impulse(size_t frames, int channel = -1, float amplitude = 1.0f) {
    Signal s(frames);
    for (int c = 0; c < 2; ++c)
        if (channel < 0 || channel == c) s.ch[c][0] = amplitude;
    return s;
}

// x[n] = n + 1 on both channels: a stage that reads the line k frames back outputs n + 1 - k,
// so the read distance of every frame can be recovered from the output.
inline Signal Ramp(size_t frames) {
    Signal s(frames);
    for (size_t n = 0; n < frames; ++n) s.ch[0][n] = s.ch[1][n] = static_cast<float>(n + 1);
    return s;
}

inline Signal Noise(size_t frames, float amplitude, uint32_t seed = 12345) {
    Signal s(frames);
    for (int c = 0; c < 2; ++c)
        for (size_t n = 0; n < frames; ++n) {
            seed = seed * 1664525u + 1013904223u;
            s.ch[c][n] = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
    return s;
}

inline Signal Sine(size_t frames, float freq, float amplitude, float fs) {
    Signal s(frames);
    for (size_t n = 0; n < frames; ++n)
        s.ch[0][n] = s.ch[1][n] =
            amplitude * static_cast<float>(std::sin(2.0 * M_PI * freq * static_cast<double>(n) / fs));
    return s;
}

// RMS of frames [from, to) of one channel.
inline double Rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0;
    for (size_t n = from; n < to; ++n) sum += static_cast<double>(x[n]) * x[n];
    return std::sqrt(sum / static_cast<double>(to - from));
}
