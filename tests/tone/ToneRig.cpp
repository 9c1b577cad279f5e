/*
 * Generates the tone tests' input signals, measures their outputs, and ties the stream globals and
 * the input ring to object lifetimes. Sine and InputRing read the globals, so a ChainGlobals must
 * be constructed first.
 */
#include "ToneRig.h"

#include <cmath>
#include <random>

#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "support/ChainHelpers.h"

std::vector<float> Sine(float freq, float amplitude, int frames) {
    std::vector<float> x(static_cast<size_t>(frames));
    const double step = 2.0 * 3.14159265358979 * freq / g_fSamplingFreq;
    for (int n = 0; n < frames; ++n)
        x[static_cast<size_t>(n)] = amplitude * static_cast<float>(std::sin(step * n));
    return x;
}

std::vector<float> Noise(float amplitude, int frames, unsigned seed) {
    // A fixed seed repeats the same samples, so separate runs can be compared exactly.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> x(static_cast<size_t>(frames));
    for (float& v : x) v = dist(gen);
    return x;
}

std::vector<float> Impulse(float amplitude, int frames) {
    std::vector<float> x(static_cast<size_t>(frames), 0.0f);
    // Needs at least one frame.
    x[0] = amplitude;
    return x;
}

float Amplitude(const std::vector<float>& x, int from) {
    double sum = 0.0;
    for (size_t n = static_cast<size_t>(from); n < x.size(); ++n) sum += static_cast<double>(x[n]) * x[n];
    // A sine's mean square is half its squared amplitude: amplitude 10 gives 50, and sqrt(2 x 50)
    // = 10. At from equal to the length this would be 0 / 0.
    return static_cast<float>(
        std::sqrt(2.0 * sum / static_cast<double>(x.size() - static_cast<size_t>(from))));
}

float MaxAbs(const std::vector<float>& x, int from, int to) {
    float m = 0.0f;
    // fmax drops a NaN operand, so NaN samples go unnoticed here and need AllFinite; an empty
    // range gives 0.
    for (int n = from; n < to; ++n) m = std::fmax(m, std::fabs(x[static_cast<size_t>(n)]));
    return m;
}

bool AllFinite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

ChainGlobals::ChainGlobals(float fs, int blockSize) {
    StartTestStream(fs, blockSize);
}

ChainGlobals::~ChainGlobals() {
    StopTestStream();
}

InputRing::InputRing() : m_iBlockSize(g_iBlockSize) {
    m_In.Alloc("Input", "Input", g_iBufMonoLen, g_iBlockSize);
}

InputRing::~InputRing() {
    m_In.Free("Input", "Input");
}
