/*
 * Makes test signals, measures what comes back, and holds the one stream that stages tested on
 * their own share. StartTestStream sets the block globals before it initialises that stream. Sine
 * divides by the global sampling rate and CBlockDriver sizes its ring from the globals, so both
 * need them set first.
 */
#include "ChainHelpers.h"

#include <cmath>
#include <numbers>

#include "dsp/Dsp.h"
#include "dsp/DspTables.h"
#include "dsp/Memory.h"
#include "surface/XEffects.h"

namespace {
CDspContext s_TestStream;
}

const CDspContext& TestStream() {
    return s_TestStream;
}

int StartTestStream(float fs, int blockSize) {
    SetBlockGlobals(fs, blockSize);
    return s_TestStream.Init(fs, blockSize);
}

void StopTestStream() {
    s_TestStream.Release();
}

CTablesScope::CTablesScope(float fs, int blockSize) {
    StartTestStream(fs, blockSize);
}

CTablesScope::~CTablesScope() {
    StopTestStream();
}

Stereo Impulse(size_t frames, size_t at, float left, float right) {
    Stereo s(frames);
    s.ch[0][at] = left;
    s.ch[1][at] = right;
    return s;
}

// The phase is computed in double from the frame number, so no error builds up over long signals.
// At 48000 Hz, a 1000 Hz sine repeats every 48 frames.
Stereo Sine(size_t frames, float freq, float amplitude) {
    Stereo s(frames);
    for (size_t n = 0; n < frames; ++n) {
        const double v =
            amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(n) / g_fSamplingFreq);
        s.ch[0][n] = s.ch[1][n] = static_cast<float>(v);
    }
    return s;
}

Stereo Constant(size_t frames, float left, float right) {
    Stereo s(frames);
    for (size_t n = 0; n < frames; ++n) {
        s.ch[0][n] = left;
        s.ch[1][n] = right;
    }
    return s;
}

// An end past the signal is cut to its length, and an empty range gives 0.
float PeakAbs(const std::vector<float>& x, size_t from, size_t to) {
    float peak = 0.0f;
    for (size_t n = from; n < to && n < x.size(); ++n) peak = std::fmax(peak, std::fabs(x[n]));
    return peak;
}

// A sine's mean square is half its squared amplitude: 1000 gives 500000, doubled and rooted back
// to 1000. The range must lie within x and count must not be 0.
float SineAmplitude(const std::vector<float>& x, size_t from, size_t count) {
    double sum = 0.0;
    for (size_t n = from; n < from + count; ++n) sum += static_cast<double>(x[n]) * x[n];
    return static_cast<float>(std::sqrt(2.0 * sum / static_cast<double>(count)));
}

std::vector<size_t> FramesAbove(const std::vector<float>& x, float floor) {
    std::vector<size_t> frames;
    for (size_t n = 0; n < x.size(); ++n)
        if (std::fabs(x[n]) > floor) frames.push_back(n);
    return frames;
}

// m_pNext starts at the driver's own ring; with reuse, Run moves it to the buffer the stage
// returned, which the driver does not free.
CBlockDriver::CBlockDriver(bool reuseOutput) : m_bReuseOutput(reuseOutput) {
    m_Input.Alloc("Input", "m_fInput", g_iBufMonoLen, g_iBlockSize);
    m_pNext = &m_Input;
}

CBlockDriver::~CBlockDriver() {
    m_Input.Free("Input", "m_fInput");
}

// The old chain is released before a fresh CDsp overwrites it. Panels lose only their power here;
// knob values stay as they were.
void ResetChain() {
    g_Dsp.Release();
    SetAllocFailAfter(-1);
    for (CEffectPanel& panel : g_XEffects.m_Panel) panel.m_bPower = 0;
    g_Dsp = CDsp();
}
