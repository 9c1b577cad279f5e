#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MeasureFixture.h"
#include "measure/Analyser.h"

namespace {
// Runs `seconds` of a sine through the analyser, left channel only unless stated.
void Feed(SDriver& d, CAnalyser& a, float freq, float amp, float seconds, bool left = true,
          bool right = false) {
    const int blocks = static_cast<int>(seconds * g_fSamplingFreq / g_iBlockSize);
    for (int b = 0; b < blocks; ++b) a.Process(&d.in, d.Sine(freq, amp, left, right));
}

float MaxPeak(const CAnalyser& a) {
    float m = 0.0f;
    for (int k = 0; k < a.Bands(); ++k) m = std::max(m, a.DisplayPeak(k));
    return m;
}

struct BandCase {
    const char* what;
    bool rebuild;
    int mode;
    int octave;
    float freq;
    int band;
};

const BandCase kBandCases[] = {
    {"after Init", false, 1, 2, 440.0f, 33},
    {"octave mode from C2", true, 1, 2, 440.0f, 33},
    {"octave mode from C1 (tuner)", true, 1, 1, 440.0f, 45},
    {"octave mode from C3", true, 1, 3, 440.0f, 21},
    {"full range, C5", true, 0, 2, 523.25f, 30},
};
}  // namespace

TEST(Analyser, SineLightsItsBandAtUnityGain) {
    for (const BandCase& c : kBandCases) {
        SCOPED_TRACE(c.what);
        SDriver d(48000.0f, 480);
        CAnalyser a;
        ASSERT_EQ(a.Init(TestStream()), 1);
        if (c.rebuild) {
            a.m_iMode = c.mode;
            a.SetStartOctave(c.octave);
        }
        Feed(d, a, c.freq, 10000.0f, 1.0f);
        EXPECT_EQ(a.LoudestBand(), c.band);
        EXPECT_NEAR(a.BandFreq(c.band), c.freq, c.freq * 0.001f);
        EXPECT_NEAR(a.DisplayPeak(c.band), 10000.0f, 300.0f);  // 0 dB peak gain
        // The neighbours of a semitone band hear the sine far down.
        if (c.mode == 1) {
            EXPECT_LT(a.DisplayPeak(c.band + 1), 2000.0f);
        }
        a.Release();
    }
}

TEST(Analyser, FullRangeSplits440BetweenTheTwoBandsAroundIt) {
    // 440 Hz lies at the geometric middle of the 1/6-octave bands 28 (415 Hz) and 29 (466 Hz).
    SDriver d(48000.0f, 480);
    CAnalyser a;
    ASSERT_EQ(a.Init(TestStream()), 1);
    a.SetMode(0);
    EXPECT_NEAR(a.BandFreq(0), 16.35f, 0.01f);
    EXPECT_NEAR(a.BandFreq(59) / a.BandFreq(0), std::pow(2.0f, 59.0f / 6.0f), 0.5f);  // ten octaves
    Feed(d, a, 440.0f, 10000.0f, 1.0f);
    const int loudest = a.LoudestBand();
    EXPECT_TRUE(loudest == 28 || loudest == 29) << loudest;
    EXPECT_NEAR(a.DisplayPeak(28) / a.DisplayPeak(29), 1.0f, 0.05f);
    EXPECT_LT(a.DisplayPeak(27), 0.5f * a.DisplayPeak(28));
    a.Release();
}

TEST(Analyser, DisplayPeaksChangeEveryThirdBlock) {
    SDriver d(48000.0f, 256);
    CAnalyser a;
    ASSERT_EQ(a.Init(TestStream()), 1);
    const DWORD start = a.DisplayCount();
    float shown = a.DisplayPeak(33);
    for (int block = 1; block <= 12; ++block) {
        a.Process(&d.in, d.Sine(440.0f, 8000.0f * block));  // louder every block
        const bool handOver = block % 3 == 1 && block > 1;
        EXPECT_EQ(a.DisplayCount() - start, static_cast<DWORD>((block - 1) / 3)) << block;
        if (handOver) {
            EXPECT_GT(a.DisplayPeak(33), shown) << block;
        } else {
            EXPECT_EQ(a.DisplayPeak(33), shown) << block;
        }
        shown = a.DisplayPeak(33);
    }
    // A rebuild clears what is shown and counts as a change.
    const DWORD before = a.DisplayCount();
    a.SetStartOctave(2);
    EXPECT_EQ(a.DisplayCount(), before + 1);
    EXPECT_EQ(MaxPeak(a), 0.0f);
    a.Release();
}

TEST(Analyser, SilenceAndTheRightChannelLeaveTheBarsFlat) {
    // The anti-denormal offset must not stand up as a DC level in the narrow low bands: in silence
    // every layout, the full range with its 16 Hz band included, shows nothing.
    struct Case {
        const char* what;
        int mode, octave;
        bool rightOnly;
    };
    const Case cases[] = {
        {"octave mode, silence", 1, 2, false},
        {"lowest octave, silence", 1, 0, false},
        {"full range, silence", 0, 2, false},
        {"full range, right channel only", 0, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDriver d(48000.0f, 480);
        CAnalyser a;
        ASSERT_EQ(a.Init(TestStream()), 1);
        a.m_iMode = c.mode;
        a.SetStartOctave(c.octave);
        Feed(d, a, 200.0f, c.rightOnly ? 20000.0f : 0.0f, 2.0f, false, true);
        EXPECT_LT(MaxPeak(a), 1.0f);
        for (int k = 0; k < a.Bands(); ++k) EXPECT_EQ(a.BarHeight(k), 0) << k;
        a.Release();
    }
}

TEST(Analyser, OctaveAndZoomButtons) {
    SDriver d(48000.0f, 256);
    CAnalyser a;
    ASSERT_EQ(a.Init(TestStream()), 1);
    a.SetStartOctave(0);
    EXPECT_EQ(a.OctaveDown(), 0);  // "<" at octave 0
    EXPECT_EQ(a.m_iStartOctave, 0);
    for (int o = 1; o <= 5; ++o) EXPECT_EQ(a.OctaveUp(), 1);
    EXPECT_EQ(a.OctaveUp(), 0);  // ">" stops at 10 - 60 / 12
    EXPECT_EQ(a.m_iStartOctave, 5);
    EXPECT_NEAR(a.BandFreq(0), 523.25f, 0.05f);  // C5

    a.SetMode(0);  // "z-": neither arrow moves the full range
    EXPECT_EQ(a.OctaveDown(), 0);
    EXPECT_EQ(a.OctaveUp(), 0);
    EXPECT_NEAR(a.BandFreq(0), 16.35f, 0.01f);
    EXPECT_NEAR(a.BandFreq(6), 32.70f, 0.02f);  // six bands an octave

    a.SetMode(1);  // "z+": semitones from the C of the start octave
    EXPECT_NEAR(a.BandFreq(0), 523.25f, 0.05f);
    EXPECT_NEAR(a.BandFreq(12), 1046.5f, 0.1f);
    a.Release();
}

TEST(Analyser, BarGeometryAndCaptions) {
    SDriver d(48000.0f, 256);
    struct Case {
        int width, bands, spacing, gap, barWidth;
    };
    for (const Case& c : {Case{593, 60, 10, 1, 9}, Case{341, 60, 6, 1, 5}, Case{1000, 60, 15, 2, 13}}) {
        CAnalyser a;
        a.m_iWidth = c.width;
        a.m_iBands = c.bands;
        a.ComputeBarGeometry();
        EXPECT_EQ(a.m_iBarSpacing, c.spacing) << c.width;
        EXPECT_EQ(a.m_iBarGap, c.gap) << c.width;
        EXPECT_EQ(a.m_iBarWidth, c.barWidth) << c.width;
    }

    CAnalyser a;
    ASSERT_EQ(a.Init(TestStream()), 1);
    EXPECT_EQ(a.BarX(0), 66);
    EXPECT_EQ(a.BarX(59), 66 + 590);
    a.m_pfDisplayPeak[0] = 4096.0f;  // fills the area
    a.m_pfDisplayPeak[1] = -2048.0f;
    a.m_pfDisplayPeak[2] = 1e9f;  // clamped
    EXPECT_NEAR(a.BarHeight(0), 111, 1);
    EXPECT_NEAR(a.BarHeight(1), 55, 1);
    EXPECT_EQ(a.BarHeight(2), 111);

    char sz[80];
    a.Caption(sz, sizeof sz);
    EXPECT_STREQ(sz, "Analyser - 60 bands - Octave 2 to 6");
    a.RateCaption(sz, sizeof sz);
    EXPECT_STREQ(sz, "48 KHz  16 bit  Stereo");
    EXPECT_STREQ(a.BandLabel(0), "C");
    EXPECT_STREQ(a.BandLabel(1), "#");
    EXPECT_STREQ(a.BandLabel(21), "A");
    a.SetMode(0);
    a.Caption(sz, sizeof sz);
    EXPECT_STREQ(sz, "Analyser - 60 bands - 20 Hz to 20KHz");
    EXPECT_STREQ(a.BandLabel(0), "20");
    EXPECT_STREQ(a.BandLabel(1), "");
    EXPECT_STREQ(a.BandLabel(54), "10k");
    a.Release();
}

TEST(Analyser, InitFailureAndRelease) {
    SDriver d(48000.0f, 256);
    // The output ring's two channels, 2 x 60 filter rings, the two peak arrays.
    EXPECT_EQ(CountInitAllocations<CAnalyser>(), 2 + 120 + 2);
}
