#pragma once
// A one-stage chain for the tone tests: sets the rate and block size, builds the shared tables and
// feeds signals through an input ring block by block, alternating its halves as the driver does.

#include <cstddef>
#include <vector>

#include "dsp/SampleBuffer.h"
#include "support/ChainHelpers.h"

std::vector<float> Sine(float freq, float amplitude, int frames);
std::vector<float> Noise(float amplitude, int frames, unsigned seed);
std::vector<float> Impulse(float amplitude, int frames);
// Peak amplitude of a settled sine, from its RMS over frames from .. end.
float Amplitude(const std::vector<float>& x, int from);
float MaxAbs(const std::vector<float>& x, int from, int to);
bool AllFinite(const std::vector<float>& x);

struct StereoOut {
    std::vector<float> left, right;
};

// Sets the rate and block size and builds the shared tables for the life of a test.
class ChainGlobals {
public:
    ChainGlobals(float fs, int blockSize);
    ~ChainGlobals();
    ChainGlobals(const ChainGlobals&) = delete;
    ChainGlobals& operator=(const ChainGlobals&) = delete;
};

// The ring a stage reads its input from, fed block by block with the halves alternating.
class InputRing {
public:
    InputRing();
    ~InputRing();
    InputRing(const InputRing&) = delete;
    InputRing& operator=(const InputRing&) = delete;

    // Runs the signals through the stage, padded with silence to whole blocks; right defaults to left.
    template <class Stage>
    StereoOut Run(Stage& stage, const std::vector<float>& left, const std::vector<float>& right = {}) {
        StereoOut out;
        const std::vector<float>& r = right.empty() ? left : right;
        const size_t frames = left.size();
        const size_t block = static_cast<size_t>(m_iBlockSize);
        for (size_t start = 0; start < frames; start += block) {
            for (size_t i = 0; i < block; ++i) {
                const size_t n = start + i;
                m_In.pfChannel[0][m_iIndex + i] = n < frames ? left[n] : 0.0f;
                m_In.pfChannel[1][m_iIndex + i] = n < r.size() ? r[n] : 0.0f;
            }
            CSampleBuffer* y = stage.Process(&m_In, m_iIndex);
            for (size_t i = 0; i < block && start + i < frames; ++i) {
                out.left.push_back(y->pfChannel[0][m_iIndex + i]);
                out.right.push_back(y->pfChannel[1][m_iIndex + i]);
            }
            m_iIndex = m_iIndex ? 0 : m_iBlockSize;
        }
        return out;
    }

    int m_iBlockSize;
    int m_iIndex = 0;
    CSampleBuffer m_In;
};

// A one-stage chain: the globals and one input ring.
class ToneRig : private ChainGlobals {
public:
    ToneRig(float fs, int blockSize) : ChainGlobals(fs, blockSize) {}

    template <class Stage>
    StereoOut Run(Stage& stage, const std::vector<float>& left, const std::vector<float>& right = {}) {
        return m_Ring.Run(stage, left, right);
    }

    InputRing m_Ring;
};
