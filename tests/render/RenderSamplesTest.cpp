// The renderer's vectorised conversions against the WAV writer's and reader's own, value by value.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "app/RenderSamples.h"
#include "recorder/SampleConvert.h"

namespace {

// Values where rounding and saturation can go wrong: halves, the edges of each range, the
// non-numbers, and a sweep in steps that are not a power of two.
std::vector<float> Awkward() {
    // 0.49999997 is the largest float below one half: adding 0.5 and truncating would make it 1
    // instead of 0. 1.5 and 2.5 together tell rounding halves to even (2 and 2) from rounding them
    // away from zero (2 and 3).
    std::vector<float> v = {0.0f,
                            -0.0f,
                            0.5f,
                            -0.5f,
                            1.5f,
                            -1.5f,
                            2.5f,
                            -2.5f,
                            0.49999997f,
                            -0.49999997f,
                            32766.5f,
                            32767.0f,
                            32767.5f,
                            32768.0f,
                            -32767.5f,
                            -32768.0f,
                            -32768.5f,
                            1e30f,
                            -1e30f,
                            1e-40f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    for (float x = -40000.0f; x < 40000.0f; x += 0.37109375f) v.push_back(x);  // 95/256
    // The step of about 0.00205 is near half a 24-bit unit, which is 1/256 on this scale.
    for (float x = -300.0f; x < 300.0f; x += 1.0f / 512.0f + 0.0001f) v.push_back(x);
    // Floats just below 32768 lie 1/512 apart, so this visits 601 neighbouring values around the
    // 16-bit maximum.
    for (int k = -300; k <= 300; ++k) v.push_back(32767.0f + k / 512.0f);
    return v;
}

// Gives the WAV writer's result in the form ChainToInts uses: the little-endian bytes are joined
// and moved to the top of a 32-bit integer. The shifts are done unsigned, so a sample's high bit
// cannot overflow a signed type.
int WriterValue(float v, int bits) {
    BYTE b[4] = {};
    FloatToWavSample(v, b, bits, false);
    switch (bits) {
        case 8:
            // 8-bit WAV samples are unsigned with 128 as zero: byte 129 becomes 1 and then
            // 0x01000000, byte 0 becomes -128 and then 0x80000000.
            return static_cast<int>(static_cast<uint32_t>(b[0] - 128) << 24);
        case 16:
            return static_cast<int>(static_cast<uint32_t>(b[0] | (b[1] << 8)) << 16);
        case 24:
            return static_cast<int>(static_cast<uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16)) << 8);
        default:
            // b[3] is widened before its shift, because a byte promoted to int would overflow from
            // 128 up when moved by 24.
            return static_cast<int>(static_cast<uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16)) |
                                    (static_cast<uint32_t>(b[3]) << 24));
    }
}

TEST(RenderSamples, IntegersRoundAndSaturateAsTheWavWriter) {
    const std::vector<float> values = Awkward();
    const int frames = static_cast<int>(values.size());
    // The reversed list is the right channel, so the two sides differ and a swap in the
    // interleaved output would show.
    std::vector<float> reversed(values.rbegin(), values.rend());
    const struct {
        SoundSamples samples;
        int bits;
    } cases[] = {
        {SoundSamples::kU8, 8}, {SoundSamples::kS16, 16}, {SoundSamples::kS24, 24}, {SoundSamples::kS32, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        std::vector<int> out(2 * values.size());
        ChainToInts(values.data(), reversed.data(), frames, c.samples, out.data());
        int wrong = 0;
        // Stops after five left-channel mismatches, so that one broken conversion does not print
        // hundreds of thousands of lines.
        for (int i = 0; i < frames && wrong < 5; ++i) {
            const size_t k = static_cast<size_t>(i);
            // The writer turns a NaN into the lowest 8-bit value; the renderer into silence.
            if (c.bits == 8 && (std::isnan(values[k]) || std::isnan(reversed[k]))) continue;
            if (out[2 * k] != WriterValue(values[k], c.bits)) {
                ADD_FAILURE() << values[k] << " gives " << out[2 * k] << ", the writer "
                              << WriterValue(values[k], c.bits);
                ++wrong;
            }
            EXPECT_EQ(out[2 * k + 1], WriterValue(reversed[k], c.bits));
        }
        // 16-bit output goes to the library as 16-bit values: the same ones.
        if (c.bits != 16) continue;
        std::vector<short> shorts(2 * values.size());
        ChainToShorts(values.data(), reversed.data(), frames, shorts.data());
        // Multiplying by 65536 moves a 16-bit value to the top half, the place it has in out: -2
        // gives -131072.
        for (size_t k = 0; k < shorts.size(); ++k) ASSERT_EQ(shorts[k] * 65536, out[k]) << k;
    }
}

TEST(RenderSamples, FloatsAndInputsScaleExactly) {
    const std::vector<float> values = Awkward();
    const int frames = static_cast<int>(values.size());
    std::vector<float> out(2 * values.size());
    ChainToFloats(values.data(), values.data(), frames, out.data());
    for (size_t k = 0; k < values.size(); ++k) {
        BYTE b[4];
        FloatToWavSample(values[k], b, 32, true);
        float expected;
        std::memcpy(&expected, b, 4);
        // A NaN is unequal even to itself, so it needs a check of its own.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(out[2 * k]));
        } else {
            EXPECT_EQ(out[2 * k], expected) << values[k];
        }
    }
    // Every 16-bit and a sweep of 32-bit integers read as the WAV reader reads them.
    std::vector<int> ints;
    // These 65536 values must stay first in ints: the 16-bit check further down pairs shorts[k]
    // with left[k] by position.
    for (int s = -32768; s < 32768; ++s) ints.push_back(static_cast<int>(static_cast<uint32_t>(s) << 16));
    // The 64-bit counter can step past INT32_MAX and end the loop. The step of 851981 also varies
    // the low 16 bits, which the values above leave at zero.
    for (int64_t s = INT32_MIN; s <= INT32_MAX; s += 65537 * 13) ints.push_back(static_cast<int>(s));
    std::vector<float> left(ints.size()), right(ints.size());
    IntsToChain(ints.data(), 1, static_cast<int>(ints.size()), left.data(), right.data());
    for (size_t k = 0; k < ints.size(); ++k) {
        BYTE b[4];
        const uint32_t u = static_cast<uint32_t>(ints[k]);
        for (int i = 0; i < 4; ++i) b[i] = static_cast<BYTE>(u >> (8 * i));
        ASSERT_EQ(left[k], WavSampleToFloat(b, 32, false)) << ints[k];
        ASSERT_EQ(right[k], left[k]);
    }
    // Every 16-bit value read as such is the chain's value of its 32-bit form.
    std::vector<short> shorts;
    for (int v = -32768; v < 32768; ++v) shorts.push_back(static_cast<short>(v));
    std::vector<float> fromShorts(shorts.size()), spare(shorts.size());
    ShortsToChain(shorts.data(), 1, static_cast<int>(shorts.size()), fromShorts.data(), spare.data());
    for (size_t k = 0; k < shorts.size(); ++k) {
        ASSERT_EQ(fromShorts[k], left[k]) << shorts[k];
        ASSERT_EQ(spare[k], left[k]);
    }
    // A float file's non-numbers and overflows become silence.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         1e38f, 0.25f};
    float l[4], r[4];
    // The scale factor is 32768, so 0.25 becomes 8192, while 1e38 would become about 3.3e42,
    // beyond the largest float, and counts as an overflow.
    FloatsToChain(odd, 1, 4, l, r);
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_EQ(l[1], 0.0f);
    EXPECT_EQ(l[2], 0.0f);
    EXPECT_EQ(l[3], 8192.0f);
}

TEST(RenderSamples, StereoKeepsItsSidesOrTheLeftFeedsBoth) {
    // Three frames of a stereo file, left and right apart, in each of the three read forms.
    const short shorts[] = {1, -2, 3, -4, 5, -6};
    // The same six chain values as the 16-bit form: 3 is 3 << 16 as a 32-bit integer and 3 / 32768
    // as a float, both exact, so one expected list serves all three readers.
    const int ints[] = {1 << 16, -2 << 16, 3 << 16, -4 << 16, 5 << 16, -6 << 16};
    const float floats[] = {1 / 32768.0f,  -2 / 32768.0f, 3 / 32768.0f,
                            -4 / 32768.0f, 5 / 32768.0f,  -6 / 32768.0f};
    for (bool leftFeedsBoth : {false, true}) {
        SCOPED_TRACE(leftFeedsBoth);
        const std::vector<float> left = {1, 3, 5};
        // With the flag set, the file's right samples are ignored and 1, 3, 5 is expected on both
        // sides.
        const std::vector<float> right = leftFeedsBoth ? left : std::vector<float>{-2, -4, -6};
        std::vector<float> l(3), r(3);
        ShortsToChain(shorts, 2, 3, l.data(), r.data(), leftFeedsBoth);
        EXPECT_EQ(l, left);
        EXPECT_EQ(r, right);
        IntsToChain(ints, 2, 3, l.data(), r.data(), leftFeedsBoth);
        EXPECT_EQ(l, left);
        EXPECT_EQ(r, right);
        FloatsToChain(floats, 2, 3, l.data(), r.data(), leftFeedsBoth);
        EXPECT_EQ(l, left);
        EXPECT_EQ(r, right);
    }
}

}  // namespace
