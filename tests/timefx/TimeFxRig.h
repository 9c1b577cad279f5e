#pragma once
// Helpers for the tremolo, ring modulator, wah-wah and reverb tests: a rig that sets the block
// globals, owns the shared tables and the driver's input ring, and pushes blocks through a stage the way
// the audio drivers do (each block at index 0 or the block size, alternately).

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "dsp/SampleBuffer.h"
#include "support/ChainHelpers.h"

namespace timefx {

// A stereo signal, one vector per channel.
struct Signal {
    std::vector<float> ch[2];

    explicit Signal(size_t frames = 0) {
        ch[0].assign(frames, 0.0f);
        ch[1].assign(frames, 0.0f);
    }
    size_t Frames() const { return ch[0].size(); }
};

class BlockRig {
public:
    BlockRig(float fs, int blockSize) {
        m_bReady =
            StartTestStream(fs, blockSize) && m_In.Alloc("Input", "Input", g_iBufMonoLen, g_iBlockSize);
    }
    ~BlockRig() {
        m_In.Free("Input", "Input");
        StopTestStream();
    }
    BlockRig(const BlockRig&) = delete;
    BlockRig& operator=(const BlockRig&) = delete;

    bool Ready() const { return m_bReady; }
    int Index() const { return m_iIndex; }

    // Runs `in` through the stage block by block (zero past its end); the output has the input's length.
    template <class Stage>
    Signal Run(Stage& stage, const Signal& in) {
        Signal out(in.Frames());
        for (size_t start = 0; start < in.Frames(); start += static_cast<size_t>(g_iBlockSize)) {
            Write(in, start);
            const CSampleBuffer* result = stage.Process(&m_In, m_iIndex);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < g_iBlockSize && start + i < in.Frames(); ++i)
                    out.ch[c][start + i] = result->pfChannel[c][m_iIndex + i];
            Flip();
        }
        return out;
    }

    // Writes `in` into the ring block by block as the driver does while the stage's panel is off.
    void Skip(const Signal& in) {
        for (size_t start = 0; start < in.Frames(); start += static_cast<size_t>(g_iBlockSize)) {
            Write(in, start);
            Flip();
        }
    }

private:
    void Write(const Signal& in, size_t start) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < g_iBlockSize; ++i) {
                const size_t n = start + static_cast<size_t>(i);
                m_In.pfChannel[c][m_iIndex + i] = n < in.Frames() ? in.ch[c][n] : 0.0f;
            }
    }
    void Flip() { m_iIndex = m_iIndex == 0 ? g_iBlockSize : 0; }

    CSampleBuffer m_In;
    int m_iIndex = 0;
    bool m_bReady = false;
};

// Test signals; `channel` -1 means both.
inline Signal Generate(size_t frames, const std::function<float(size_t)>& f, int channel = -1) {
    Signal s(frames);
    for (int c = 0; c < 2; ++c)
        if (channel < 0 || channel == c)
            for (size_t n = 0; n < frames; ++n) s.ch[c][n] = f(n);
    return s;
}

inline Signal Impulse(size_t frames, float amplitude, int channel = -1) {
    return Generate(
        frames, [=](size_t n) { return n == 0 ? amplitude : 0.0f; }, channel);
}

inline Signal Sine(size_t frames, double freq, float amplitude, float fs, int channel = -1) {
    return Generate(
        frames,
        [=](size_t n) {
            return amplitude * static_cast<float>(std::sin(2.0 * M_PI * freq * double(n) / fs));
        },
        channel);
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

inline Signal Concat(const std::vector<Signal>& parts) {
    Signal s;
    for (const Signal& p : parts)
        for (int c = 0; c < 2; ++c) s.ch[c].insert(s.ch[c].end(), p.ch[c].begin(), p.ch[c].end());
    return s;
}

// Amplitude of the component at `freq` in frames [from, from + n) (n spanning whole cycles).
inline double ToneAmplitude(const std::vector<float>& x, size_t from, size_t n, double freq, float fs) {
    double re = 0, im = 0;
    for (size_t k = 0; k < n; ++k) {
        const double w = 2.0 * M_PI * freq * double(k) / fs;
        re += x[from + k] * std::cos(w);
        im -= x[from + k] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / double(n);
}

inline double Peak(const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX) {
    double peak = 0;
    for (size_t n = from; n < x.size() && n < to; ++n) peak = std::fmax(peak, std::fabs(x[n]));
    return peak;
}

// True when every value is finite and no value is a denormal number.
inline bool AllNormalOrZero(const float* x, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        const int cls = std::fpclassify(x[k]);
        if (cls != FP_NORMAL && cls != FP_ZERO) return false;
    }
    return true;
}

}  // namespace timefx
