#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ToneRig.h"
#include "dsp/DspGlobals.h"
#include "effects/BpFilter.h"
#include "effects/EQMulti.h"
#include "effects/EQMulti2.h"

namespace {
// First output sample of band j of n when an impulse of 1 goes in: the band-pass section's b0.
float BandFirstSample(int j, int n) {
    BpFilter band;
    band.m_fFreq = 65.41f * std::pow(2.0f, static_cast<float>(j) * 5.0f / static_cast<float>(n));
    band.m_fBandwidth = 5.0f / static_cast<float>(n);
    band.m_iType = 4;
    band.ComputeCoefficients();
    return band.m_fB0;
}

// Band j's impulse arrives exactly at onset[j] with that band's first sample times scale, and the
// frames just before the onset carry nothing of it.
void ExpectBandOnsets(const std::vector<float>& out, const std::vector<int>& onset, float scale) {
    const int n = static_cast<int>(onset.size());
    for (int j = 0; j < n; ++j) {
        const float expected = scale * BandFirstSample(j, n);
        EXPECT_NEAR(out[static_cast<size_t>(onset[j])], expected, std::fabs(expected) * 1e-3f)
            << "band " << j;
        if (onset[j] >= 200) {
            EXPECT_LT(MaxAbs(out, onset[j] - 200, onset[j]), std::fabs(expected) * 1e-3f) << j;
        }
    }
}

}  // namespace

// MB Echo, 4 bands 1 s apart at 48000 Hz: low to high hears band j after j x 12000 frames; high to
// low hears band j after (4 - j) x 12000, so even the top band waits one spacing.
TEST(MbEcho, BandDelaysInBothDirections) {
    struct Case {
        float direction;
        std::vector<int> onset;
    };
    const Case cases[] = {{0.0f, {0, 12000, 24000, 36000}}, {1.0f, {48000, 36000, 24000, 12000}}};
    for (const Case& c : cases) {
        ToneRig rig(48000.0f, 441);
        CEQMulti2 echo;
        ASSERT_EQ(echo.Init(TestStream()), 1);
        echo.m_fWetDry = 0.0f;
        echo.m_fDelay = 1.0f;
        echo.m_fDirection = c.direction;
        echo.m_fNumBands = 4.0f;
        echo.Recompute();
        const StereoOut out = rig.Run(echo, Impulse(10000.0f, 50000));
        ExpectBandOnsets(out.left, c.onset, 10000.0f);
        if (c.direction != 0.0f) {
            EXPECT_EQ(MaxAbs(out.left, 0, 12000), 0.0f);
        }
        echo.Release();
    }
}

// There is no feedback: after the last band has sounded the output stays silent, also when the
// ten-second ring comes round again.
TEST(MbEcho, EveryBandIsHeardOnce) {
    ToneRig rig(22050.0f, 512);
    CEQMulti2 echo;
    ASSERT_EQ(echo.Init(TestStream()), 1);
    echo.m_fWetDry = 0.0f;
    echo.m_fDelay = 1.0f;
    echo.m_fNumBands = 4.0f;
    echo.Recompute();
    const int last = 3 * 22050 / 4;
    const int frames = echo.m_iDelayLen + last + 4000;
    const StereoOut out = rig.Run(echo, Impulse(10000.0f, frames));
    EXPECT_GT(MaxAbs(out.left, last, last + 100), 100.0f);
    EXPECT_LT(MaxAbs(out.left, last + 4000, frames), 1e-3f);
    echo.Release();
}

// MB Dist with "Delay" at its 250 ms maximum spreads 4 bands 3000 frames apart, the lowest at once.
// A quiet impulse stays below every clip level, so each band leaves at gain x 2000 / 1000 x 12/4 x 0.33.
TEST(MbDist, BandDelays) {
    ToneRig rig(48000.0f, 256);
    CEQMulti dist;
    ASSERT_EQ(dist.Init(TestStream()), 1);
    dist.m_fDelay = 0.25f;
    dist.Recompute();
    const StereoOut out = rig.Run(dist, Impulse(10.0f, 12000));
    ExpectBandOnsets(out.left, {0, 3000, 6000, 9000}, 10.0f * 10.0f * 2.0f * 3.0f * 0.33f);
    dist.Release();
}

// With 8 bands each quarter's "Dist" knob drives two bands: lowering a quarter's clip level by 12 dB
// makes a quiet sine inside that quarter about 4 times louder; one two quarters away only gets the
// little that leaks through the far skirts of the bands.
TEST(MbDist, EachQuarterOfTheBandsTakesItsOwnClipLevel) {
    ToneRig rig(48000.0f, 256);
    const float spacing = 5.0f / 8.0f;
    for (int q = 0; q < 4; ++q) {
        const float freq = 65.41f * std::pow(2.0f, (2.0f * static_cast<float>(q) + 0.5f) * spacing);
        const std::vector<float> x = Sine(freq, 10.0f, 24000);
        auto levelWith = [&](int quarter) {
            CEQMulti dist;
            EXPECT_EQ(dist.Init(TestStream()), 1);
            dist.m_fNumBands = 8.0f;
            if (quarter >= 0) dist.m_fBandDistDb[quarter] = -12.0f;
            dist.Recompute();
            const float level = Amplitude(rig.Run(dist, x).left, 12000);
            dist.Release();
            return level;
        };
        const float flat = levelWith(-1);
        EXPECT_GT(levelWith(q) / flat, 3.0f) << "quarter " << q;
        EXPECT_LT(levelWith((q + 2) % 4) / flat, 1.3f) << "quarter " << q;
    }
}

// MB Fuzz squares every band to -2000, 0 or +2000 before the sum, scaled by 12/n x 0.33: the output
// only takes whole multiples of that step, and a band that stays within +-500 after the gain is silent.
TEST(MbFuzz, ThreeLevelsPerBand) {
    ToneRig rig(48000.0f, 256);
    for (float bands : {4.0f, 8.0f, 12.0f}) {
        CEQMulti fuzz;
        fuzz.m_fMode = 2.0f;
        fuzz.m_fNumBands = bands;
        ASSERT_EQ(fuzz.Init(TestStream()), 1);
        fuzz.Recompute();
        const float step = 2000.0f * 12.0f / bands * 0.33f;
        const StereoOut loud = rig.Run(fuzz, Sine(370.0f, 5000.0f, 9600));
        for (float y : loud.left) {
            const float k = y / step;
            ASSERT_NEAR(k, std::round(k), 1e-4f) << bands << " bands: " << y;
        }
        EXPECT_NEAR(MaxAbs(loud.left, 0, 9600), step * std::round(MaxAbs(loud.left, 0, 9600) / step), 1e-2f);
        EXPECT_GE(MaxAbs(loud.left, 0, 9600), step);
        // 40 x 10 stays under the threshold in every band.
        const StereoOut quiet = rig.Run(fuzz, Sine(370.0f, 40.0f, 9600));
        EXPECT_EQ(MaxAbs(quiet.left, 4800, 9600), 0.0f) << bands;
        fuzz.Release();
    }
}

// A knob change reaches the sound through Recompute: the fuzz gain opens the threshold, the volume
// scales the output exactly.
TEST(MbFuzz, KnobChangesTakeEffectAfterRecompute) {
    ToneRig rig(48000.0f, 256);
    CEQMulti fuzz, louder;
    for (CEQMulti* s : {&fuzz, &louder}) {
        s->m_fMode = 2.0f;
        ASSERT_EQ(s->Init(TestStream()), 1);
        s->m_fGainDb = 0.0f;
        s->Recompute();
    }
    const std::vector<float> x = Sine(370.0f, 400.0f, 4800);
    EXPECT_EQ(MaxAbs(rig.Run(fuzz, x).left, 0, 4800), 0.0f);
    rig.Run(louder, x);
    for (CEQMulti* s : {&fuzz, &louder}) {
        s->m_fGainDb = 20.0f;
        s->Recompute();
    }
    louder.m_fVolumeDb = 6.0f;
    louder.Recompute();
    const StereoOut a = rig.Run(fuzz, x);
    const StereoOut b = rig.Run(louder, x);
    EXPECT_GT(MaxAbs(a.left, 0, 4800), 1000.0f);
    for (size_t n = 0; n < a.left.size(); ++n) ASSERT_NEAR(b.left[n], a.left[n] * 1.9952623f, 1e-2f);
    fuzz.Release();
    louder.Release();
}

// All three multi-band effects play the left input only, on both channels; MB Echo with "Wet/Dry"
// at 1 passes the dry left channel.
TEST(MultiBand, PlayTheLeftChannelOnBoth) {
    ToneRig rig(48000.0f, 128);
    const std::vector<float> left = Noise(10000.0f, 4096, 1);
    const std::vector<float> right = Noise(10000.0f, 4096, 2);
    auto check = [&](auto& a, auto& b) {
        InputRing ringA, ringB;
        const StereoOut x = ringA.Run(a, left, right);
        const StereoOut y = ringB.Run(b, left, std::vector<float>(4096, 0.0f));
        EXPECT_EQ(x.left, x.right);
        EXPECT_EQ(x.left, y.left);
        EXPECT_GT(MaxAbs(x.left, 0, 4096), 0.0f);
    };
    CEQMulti dist[2], fuzz[2];
    CEQMulti2 echo[2];
    for (int i = 0; i < 2; ++i) {
        fuzz[i].m_fMode = 2.0f;
        ASSERT_EQ(dist[i].Init(TestStream()), 1);
        ASSERT_EQ(fuzz[i].Init(TestStream()), 1);
        ASSERT_EQ(echo[i].Init(TestStream()), 1);
        echo[i].m_fDelay = 0.01f;
    }
    check(dist[0], dist[1]);
    check(fuzz[0], fuzz[1]);
    check(echo[0], echo[1]);

    echo[0].m_fWetDry = 1.0f;
    const StereoOut dry = rig.Run(echo[0], left, right);
    EXPECT_EQ(dry.left, left);
    EXPECT_EQ(dry.right, left);
    for (int i = 0; i < 2; ++i) {
        dist[i].Release();
        fuzz[i].Release();
        echo[i].Release();
    }
}

// Every count the band-count snap gives is used as is (MB Dist and MB Fuzz hold 12 bands, so more is
// 12). High to low, the first band arrives one spacing, trunc(fs / n x delay), after the impulse.
TEST(MultiBand, EveryBandCountOfTheSnapIsUsed) {
    for (float fs : {22050.0f, 96000.0f}) {
        ToneRig rig(fs, 500);
        for (int n : {4, 8, 12, 24, 36, 48, 60}) {
            CEQMulti2 echo;
            ASSERT_EQ(echo.Init(TestStream()), 1);
            echo.m_fWetDry = 0.0f;
            echo.m_fDelay = 0.5f;
            echo.m_fDirection = 1.0f;
            echo.m_fNumBands = static_cast<float>(n);
            echo.Recompute();
            EXPECT_EQ(echo.m_iNumBands, n);
            const int g = static_cast<int>(fs / static_cast<float>(n) * 0.5f);
            const StereoOut out = rig.Run(echo, Impulse(10000.0f, g + 10));
            EXPECT_EQ(MaxAbs(out.left, 0, g), 0.0f) << n;
            EXPECT_GT(std::fabs(out.left[static_cast<size_t>(g)]), 0.0f) << n;
            echo.Release();

            CEQMulti dist;
            ASSERT_EQ(dist.Init(TestStream()), 1);
            dist.m_fNumBands = static_cast<float>(n);
            dist.Recompute();
            EXPECT_EQ(dist.m_iNumBands, n < 12 ? n : 12);
            EXPECT_TRUE(AllFinite(rig.Run(dist, Noise(30000.0f, 2000, 3)).left));
            dist.Release();
        }
    }
}

// Counts a preset file could hold. Below 4 the quarters of the bands are empty (a division by zero),
// and between the multiples of 4 a band's quarter would run past the four "Dist" knobs: every band
// still finds one of the four, and the count stays within what the bank holds.
TEST(MultiBand, OddBandCountsFromPresetFiles) {
    ToneRig rig(44100.0f, 100);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float count :
         {-3.0f, 0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 5.0f, 6.0f, 7.3f, 13.0f, 66.0f, 1e9f, inf, nan}) {
        CEQMulti dist;
        CEQMulti2 echo;
        ASSERT_EQ(dist.Init(TestStream()), 1);
        ASSERT_EQ(echo.Init(TestStream()), 1);
        dist.m_fNumBands = count;
        dist.m_fBandDistDb[3] = -12.0f;
        echo.m_fNumBands = count;
        echo.m_fDelay = 0.001f;
        dist.Recompute();
        echo.Recompute();
        EXPECT_GE(dist.m_iNumBands, 1) << count;
        EXPECT_LE(dist.m_iNumBands, 12) << count;
        EXPECT_GE(echo.m_iNumBands, 1) << count;
        EXPECT_LE(echo.m_iNumBands, 60) << count;
        const std::vector<float> x = Noise(30000.0f, 1000, 4);
        EXPECT_TRUE(AllFinite(rig.Run(dist, x).left)) << count;
        EXPECT_TRUE(AllFinite(rig.Run(echo, x).left)) << count;
        dist.Release();
        echo.Release();
    }
}

// A delay beyond the ten-second ring or below zero (a preset file) never writes outside the ring.
TEST(MultiBand, DelaysOutsideTheRingStayInside) {
    ToneRig rig(48000.0f, 256);
    for (float delay : {-1.0f, 9.99f, 20.0f, 1e9f}) {
        CEQMulti dist;
        CEQMulti2 echo;
        ASSERT_EQ(dist.Init(TestStream()), 1);
        ASSERT_EQ(echo.Init(TestStream()), 1);
        dist.m_fDelay = delay;
        echo.m_fDelay = delay;
        echo.m_fDirection = 1.0f;
        echo.m_fNumBands = 60.0f;
        echo.Recompute();
        const std::vector<float> x = Noise(30000.0f, 2048, 5);
        EXPECT_TRUE(AllFinite(rig.Run(dist, x).left)) << delay;
        EXPECT_TRUE(AllFinite(rig.Run(echo, x).left)) << delay;
        dist.Release();
        echo.Release();
    }
}
