#pragma once
// Helpers for stage and chain tests: the block globals with the shared tables, a driver that feeds
// a stage block by block as the audio drivers do, test signals, and measurements of the result.

#include <cstddef>
#include <vector>

#include "dsp/DspContext.h"
#include "dsp/DspGlobals.h"
#include "dsp/SampleBuffer.h"

// The stream a stage tested on its own runs in, as a chain would hand it over at Init. A rig starts
// it (the block globals, for the tests' own loops, and the shared tables of the rate) and stops it.
const CDspContext& TestStream();
int StartTestStream(float fs, int blockSize);
void StopTestStream();

// Starts the test stream for the scope.
class CTablesScope {
public:
    CTablesScope(float fs, int blockSize);
    ~CTablesScope();
    CTablesScope(const CTablesScope&) = delete;
    CTablesScope& operator=(const CTablesScope&) = delete;
};

// Two channels of samples on the 16-bit scale.
struct Stereo {
    explicit Stereo(size_t frames = 0)
        : ch{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)} {}
    size_t Frames() const { return ch[0].size(); }
    std::vector<float> ch[2];
};

Stereo Impulse(size_t frames, size_t at, float left, float right);
Stereo Sine(size_t frames, float freq, float amplitude);  // the same sine on both channels
Stereo Constant(size_t frames, float left, float right);

// Largest magnitude of x over [from, to).
float PeakAbs(const std::vector<float>& x, size_t from, size_t to);
// Amplitude of a sine from its RMS over [from, from + count); pick a whole number of cycles.
float SineAmplitude(const std::vector<float>& x, size_t from, size_t count);
// Frames whose magnitude exceeds floor.
std::vector<size_t> FramesAbove(const std::vector<float>& x, float floor);

// Feeds a process function (CSampleBuffer* (CSampleBuffer*, int)) block by block: each block of
// the input is written at the current half of the input ring, index alternates between 0 and
// g_iBlockSize, and the block is read back from the buffer the call returns. With reuseOutput the
// next block is written into the other half of the returned buffer, as the drivers do with
// CDsp::Process. The input ring is allocated for the globals at construction.
class CBlockDriver {
public:
    explicit CBlockDriver(bool reuseOutput = false);
    ~CBlockDriver();
    CBlockDriver(const CBlockDriver&) = delete;
    CBlockDriver& operator=(const CBlockDriver&) = delete;

    // Runs the input through, padded with silence to whole blocks.
    template <class F>
    Stereo Run(F&& process, const Stereo& in);

    CSampleBuffer* m_pLastOutput = nullptr;

private:
    CSampleBuffer m_Input;
    CSampleBuffer* m_pNext = nullptr;
    int m_iIndex = 0;
    bool m_bReuseOutput;
};

template <class F>
Stereo CBlockDriver::Run(F&& process, const Stereo& in) {
    const size_t bs = static_cast<size_t>(g_iBlockSize);
    const size_t blocks = (in.Frames() + bs - 1) / bs;
    Stereo out(blocks * bs);
    for (size_t b = 0; b < blocks; ++b) {
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < bs; ++i) {
                const size_t frame = b * bs + i;
                m_pNext->pfChannel[ch][m_iIndex + i] = frame < in.Frames() ? in.ch[ch][frame] : 0.0f;
            }
        CSampleBuffer* result = process(m_pNext, m_iIndex);
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < bs; ++i) out.ch[ch][b * bs + i] = result->pfChannel[ch][m_iIndex + i];
        m_pLastOutput = result;
        if (m_bReuseOutput) m_pNext = result;
        m_iIndex = m_iIndex == 0 ? g_iBlockSize : 0;
    }
    return out;
}

// Releases the global chain, switches every panel off and puts every stage back to its defaults.
void ResetChain();
