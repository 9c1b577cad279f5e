#include "app/RenderSamples.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Work goes in groups of this many frames, which the compiler vectorises whole; the rest one by one.
constexpr int kGroup = 8;

// The nearest integer of x (halves away from zero), x held to [lo, hi] first, NaN as 0. lo and hi are
// whole numbers below 2^31. Adding the float just below one half, with x's sign, and truncating rounds
// exactly so: a half reaches the next integer (the sum ties to it), anything less stays below it. This
// equals the truncate-and-compare form for every float, and takes a few vector instructions.
inline int RoundHeld(float x, float lo, float hi) {
    x = x == x ? x : 0.0f;
    x = x > lo ? x : lo;
    x = x < hi ? x : hi;
    return static_cast<int>(x + std::copysign(0x1.fffffep-2f, x));
}

// One sample at a resolution: its value left-justified in 32 bits.
template <SoundSamples kSamples>
inline int ToInt(float v) {
    if constexpr (kSamples == SoundSamples::kS24) {
        return static_cast<int>(static_cast<uint32_t>(RoundHeld(v * 256.0f, -8388608.0f, 8388607.0f)) << 8);
    } else if constexpr (kSamples == SoundSamples::kS32) {
        // 2^31 is the first float beyond the largest 32-bit value; every float below it is whole there.
        const float x = v * 65536.0f;
        if (x >= 2147483648.0f) return INT32_MAX;
        return RoundHeld(x, -2147483648.0f, 2147483520.0f);
    } else {
        return static_cast<int>(static_cast<uint32_t>(RoundHeld(v, -32768.0f, 32767.0f)) << 16);
    }
}

// Left and right interleaved through `convert`, in groups the compiler vectorises whole.
template <typename T, typename Convert>
void Interleave(const float* pLeft, const float* pRight, int frames, T* pOut, Convert convert) {
    int i = 0;
    for (; i + kGroup <= frames; i += kGroup) {
        for (int k = 0; k < kGroup; ++k) {
            pOut[2 * (i + k)] = convert(pLeft[i + k]);
            pOut[2 * (i + k) + 1] = convert(pRight[i + k]);
        }
    }
    for (; i < frames; ++i) {
        pOut[2 * i] = convert(pLeft[i]);
        pOut[2 * i + 1] = convert(pRight[i]);
    }
}

template <SoundSamples kSamples>
void ChainToIntsAt(const float* pLeft, const float* pRight, int frames, int* pOut) {
    Interleave(pLeft, pRight, frames, pOut, ToInt<kSamples>);
}

// Eight bits as the WAV writer rounds them: the unsigned value v / 256 + 128, in double.
int ToInt8(float v) {
    const double u = v / 256.0 + 128.0;
    const double held = std::isnan(u) ? 128.0 : (u <= 0.0 ? 0.0 : (u >= 255.0 ? 255.0 : std::round(u)));
    return static_cast<int>(static_cast<uint32_t>(static_cast<int>(held) - 128) << 24);
}

}  // namespace

namespace {

// Interleaved samples into left and right through `scale`, in groups the compiler vectorises.
template <typename T, typename Scale>
void ToChain(const T* pIn, int channels, int frames, float* pLeft, float* pRight, bool leftFeedsBoth,
             Scale scale) {
    if (channels == 1 || leftFeedsBoth) {
        for (int i = 0; i < frames; ++i) pLeft[i] = pRight[i] = scale(pIn[channels * i]);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        pLeft[i] = scale(pIn[2 * i]);
        pRight[i] = scale(pIn[2 * i + 1]);
    }
}

}  // namespace

void IntsToChain(const int* pIn, int channels, int frames, float* pLeft, float* pRight, bool leftFeedsBoth) {
    constexpr float kScale = 1.0f / 65536.0f;
    ToChain(pIn, channels, frames, pLeft, pRight, leftFeedsBoth,
            [](int v) { return static_cast<float>(v) * kScale; });
}

void ShortsToChain(const short* pIn, int channels, int frames, float* pLeft, float* pRight,
                   bool leftFeedsBoth) {
    ToChain(pIn, channels, frames, pLeft, pRight, leftFeedsBoth,
            [](short v) { return static_cast<float>(v); });
}

void FloatsToChain(const float* pIn, int channels, int frames, float* pLeft, float* pRight,
                   bool leftFeedsBoth) {
    ToChain(pIn, channels, frames, pLeft, pRight, leftFeedsBoth, [](float f) {
        const float v = f * 32768.0f;
        return std::isfinite(v) ? v : 0.0f;
    });
}

void ChainToInts(const float* pLeft, const float* pRight, int frames, SoundSamples samples, int* pOut) {
    switch (samples) {
        case SoundSamples::kU8:
        case SoundSamples::kS8:
            for (int i = 0; i < frames; ++i) {
                pOut[2 * i] = ToInt8(pLeft[i]);
                pOut[2 * i + 1] = ToInt8(pRight[i]);
            }
            break;
        case SoundSamples::kS24:
            ChainToIntsAt<SoundSamples::kS24>(pLeft, pRight, frames, pOut);
            break;
        case SoundSamples::kS32:
            ChainToIntsAt<SoundSamples::kS32>(pLeft, pRight, frames, pOut);
            break;
        default:
            ChainToIntsAt<SoundSamples::kS16>(pLeft, pRight, frames, pOut);
            break;
    }
}

void ChainToShorts(const float* pLeft, const float* pRight, int frames, short* pOut) {
    auto toShort = [](float v) { return static_cast<short>(RoundHeld(v, -32768.0f, 32767.0f)); };
    int i = 0;
#if defined(__SSE2__)
    // RoundHeld four at a time; the held values fit 16 bits, so the saturating pack only narrows, and
    // unpacking left with right before it interleaves them.
    const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    const __m128 half = _mm_set1_ps(0x1.fffffep-2f), sign = _mm_set1_ps(-0.0f);
    auto round4 = [&](__m128 x) {
        x = _mm_and_ps(x, _mm_cmpord_ps(x, x));  // NaN as 0
        x = _mm_min_ps(_mm_max_ps(x, lo), hi);
        return _mm_cvttps_epi32(_mm_add_ps(x, _mm_or_ps(half, _mm_and_ps(x, sign))));
    };
    for (; i + 4 <= frames; i += 4) {
        const __m128i l = round4(_mm_loadu_ps(pLeft + i)), r = round4(_mm_loadu_ps(pRight + i));
        const __m128i lr = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 2 * i), lr);
    }
#endif
    for (; i < frames; ++i) {
        pOut[2 * i] = toShort(pLeft[i]);
        pOut[2 * i + 1] = toShort(pRight[i]);
    }
}

void ChainToFloats(const float* pLeft, const float* pRight, int frames, float* pOut) {
    constexpr float kScale = 1.0f / 32768.0f;
    for (int i = 0; i < frames; ++i) {
        pOut[2 * i] = pLeft[i] * kScale;
        pOut[2 * i + 1] = pRight[i] * kScale;
    }
}
