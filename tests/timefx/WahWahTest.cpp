#include <gtest/gtest.h>

#include <cmath>

#include "TimeFxRig.h"
#include "effects/WahWah.h"

using namespace timefx;

namespace {

// One block holding a single positive peak just above the sensitivity, otherwise silence.
Signal PeakBlock(float sens) {
    Signal s(static_cast<size_t>(g_iBlockSize));
    s.ch[0][static_cast<size_t>(g_iBlockSize) / 2] = sens + 1.0f;
    return s;
}

// Runs silent blocks until the travel stops; returns the number of blocks it took, the triggering
// block included, or -1 if it does not stop within `limit` blocks.
int BlocksToEnd(BlockRig& rig, CWahWah& wah, const Signal& trigger, int limit) {
    const Signal silence(static_cast<size_t>(g_iBlockSize));
    rig.Run(wah, trigger);
    for (int blocks = 1; blocks <= limit; ++blocks) {
        if (!wah.m_bTriggered) return blocks;
        rig.Run(wah, silence);
    }
    return -1;
}

// A full travel takes 2 / rate seconds at every rate and block size: at 48 kHz and 1200 frames that is
// 80 / rate blocks, 43.75 Hz a block for the defaults.
struct TravelCase {
    float fs;
    int block;
    float rate, lowFreq, sweepDepth;
};
const TravelCase kTravelCases[] = {
    {48000, 1200, 2.0f, 250.0f, 3.0f},   // the defaults: 250 .. 2000 Hz in one second
    {44100, 25, 10.0f, 100.0f, 4.0f},    // fastest, smallest blocks, widest range
    {96000, 2000, 0.5f, 1000.0f, 0.1f},  // slow, largest blocks, narrowest range
    {48000, 64, 5.0f, 500.0f, 1.0f},
};

TEST(WahWah, EachPeakSendsTheCentreOnceToTheOtherEnd) {
    for (const TravelCase& c : kTravelCases) {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, block " << c.block << ", rate " << c.rate);
        BlockRig rig(c.fs, c.block);
        ASSERT_TRUE(rig.Ready());
        CWahWah wah;
        wah.m_fRate = c.rate;
        wah.m_fLowFreq = c.lowFreq;
        wah.m_fSweepDepth = c.sweepDepth;
        ASSERT_EQ(wah.Init(TestStream()), 1);  // derives the range, as a knob change does
        const float high = std::pow(2.0f, c.sweepDepth) * c.lowFreq;
        EXPECT_FLOAT_EQ(wah.m_fHighFreq, high);
        wah.m_Filter.m_fFreq = c.lowFreq;                       // start at the lower end
        const double travel = 2.0 * c.fs / (c.rate * c.block);  // blocks

        const int up = BlocksToEnd(rig, wah, PeakBlock(wah.m_fSens), 100000);
        EXPECT_GE(up, travel - 1e-3);
        EXPECT_LE(up, travel + 1.0 + 1e-3);
        EXPECT_EQ(wah.m_Filter.m_fFreq, high);
        EXPECT_EQ(wah.m_fDirection, -1.0f);

        const int down = BlocksToEnd(rig, wah, PeakBlock(wah.m_fSens), 100000);
        EXPECT_NEAR(down, up, 1);
        EXPECT_EQ(wah.m_Filter.m_fFreq, c.lowFreq);
        EXPECT_EQ(wah.m_fDirection, 1.0f);
        wah.Release();
    }
}

TEST(WahWah, DefaultsRise43_75HzPerBlockAndStopAtTheTop) {
    BlockRig rig(48000, 1200);
    CWahWah wah;
    ASSERT_EQ(wah.Init(TestStream()), 1);
    const Signal silence(1200);
    rig.Run(wah, PeakBlock(wah.m_fSens));
    EXPECT_EQ(wah.m_Filter.m_fFreq, 250.0f + 43.75f);
    for (int block = 2; block <= 40; ++block) rig.Run(wah, silence);
    EXPECT_EQ(wah.m_Filter.m_fFreq, 2000.0f);
    EXPECT_EQ(wah.m_bTriggered, 1);
    rig.Run(wah, silence);
    EXPECT_EQ(wah.m_Filter.m_fFreq, 2000.0f);
    EXPECT_EQ(wah.m_bTriggered, 0);
    for (int block = 0; block < 10; ++block) rig.Run(wah, silence);
    EXPECT_EQ(wah.m_Filter.m_fFreq, 2000.0f);  // stays until the next peak
    wah.Release();
}

// Gain of the wah for a steady sine below the sensitivity, measured over the last half second.
double SineGain(BlockRig& rig, CWahWah& wah, double freq) {
    const size_t n = static_cast<size_t>(g_fSamplingFreq);
    const Signal out = rig.Run(wah, Sine(n, freq, 400.0f, g_fSamplingFreq));
    return ToneAmplitude(out.ch[1], n / 2, n / 2, freq, g_fSamplingFreq) / 400.0;
}

TEST(WahWah, TheBandFollowsTheCentre) {
    BlockRig rig(48000, 1200);
    CWahWah wah;
    ASSERT_EQ(wah.Init(TestStream()), 1);
    // Until the first peak the filter keeps the band it was built with, around 1000 Hz.
    EXPECT_NEAR(SineGain(rig, wah, 1000.0), 1.0, 0.01);
    EXPECT_LT(SineGain(rig, wah, 8000.0), 0.2);
    ASSERT_EQ(BlocksToEnd(rig, wah, PeakBlock(wah.m_fSens), 100), 41);
    EXPECT_NEAR(SineGain(rig, wah, 2000.0), 1.0, 0.01);
    EXPECT_LT(SineGain(rig, wah, 250.0), 0.2);
    ASSERT_EQ(BlocksToEnd(rig, wah, PeakBlock(wah.m_fSens), 100), 41);
    EXPECT_NEAR(SineGain(rig, wah, 250.0), 1.0, 0.01);
    EXPECT_LT(SineGain(rig, wah, 2000.0), 0.2);
    wah.Release();
}

// Quiet input, negative peaks and a loud right channel alone never start a travel.
TEST(WahWah, OnlyPositiveLeftPeaksAboveTheSensitivityTrigger) {
    const float fs = 48000;
    const Signal quiet = Sine(48000, 300.0, 499.0f, fs);
    const Signal negative = Generate(48000, [](size_t n) { return n % 1000 == 0 ? -30000.0f : 0.0f; });
    const Signal rightOnly = Sine(48000, 300.0, 30000.0f, fs, 1);
    for (const Signal* in : {&quiet, &negative, &rightOnly}) {
        BlockRig rig(fs, 480);
        CWahWah wah;
        ASSERT_EQ(wah.Init(TestStream()), 1);
        const float b0 = wah.m_Filter.m_fB0, a1 = wah.m_Filter.m_fA1;
        const Signal out = rig.Run(wah, *in);
        EXPECT_EQ(wah.m_bTriggered, 0);
        EXPECT_EQ(wah.m_Filter.m_fFreq, 250.0f);
        EXPECT_EQ(wah.m_Filter.m_fB0, b0);
        EXPECT_EQ(wah.m_Filter.m_fA1, a1);
        if (in == &rightOnly) {  // at full depth only the filtered left channel is heard: nothing
            EXPECT_EQ(Peak(out.ch[0]), 0.0);
            EXPECT_EQ(Peak(out.ch[1]), 0.0);
        }
        wah.Release();
    }
}

TEST(WahWah, ZeroDepthPassesTheInputUnchanged) {
    BlockRig rig(44100, 300);
    CWahWah wah;
    wah.m_fDepth = 0.0f;
    ASSERT_EQ(wah.Init(TestStream()), 1);
    const Signal in = Noise(44100, 30000.0f);
    const Signal out = rig.Run(wah, in);
    EXPECT_NE(wah.m_Filter.m_fFreq, 250.0f);  // the noise does sweep the filter; it is not heard
    EXPECT_EQ(out.ch[0], in.ch[0]);
    EXPECT_EQ(out.ch[1], in.ch[1]);
    wah.Release();
}

// At the widest knobs the top of the sweep is 16 kHz, beyond half of a 24 kHz rate: the band-pass
// would turn unstable there, so the top stops below half the rate.
TEST(WahWah, TopOfTheSweepStaysBelowHalfTheRate) {
    for (float fs : {24000.0f, 96000.0f}) {
        SCOPED_TRACE(fs);
        BlockRig rig(fs, 256);
        CWahWah wah;
        wah.m_fRate = 10.0f;
        wah.m_fLowFreq = 1000.0f;
        wah.m_fSweepDepth = 4.0f;
        ASSERT_EQ(wah.Init(TestStream()), 1);
        wah.m_Filter.m_fFreq = 1000.0f;  // start at the lower end
        EXPECT_LT(wah.m_fHighFreq, 0.5f * fs);
        if (fs == 96000.0f) {
            EXPECT_EQ(wah.m_fHighFreq, 16000.0f);
        }
        ASSERT_GT(BlocksToEnd(rig, wah, PeakBlock(wah.m_fSens), 10000), 0);
        EXPECT_EQ(wah.m_Filter.m_fFreq, wah.m_fHighFreq);
        wah.m_fSens = 60000.0f;
        const Signal out = rig.Run(wah, Noise(static_cast<size_t>(fs), 30000.0f));
        EXPECT_LT(Peak(out.ch[0]), 60000.0);
        EXPECT_TRUE(AllNormalOrZero(out.ch[0].data(), out.Frames()));
        wah.Release();
    }
}

}  // namespace

namespace {

// A preset narrows the range while the centre sits above it: the next peak brings the centre to the
// new top, and from then on it travels inside the new range.
TEST(WahWah, ANewRangeAppliesFromTheNextPeak) {
    BlockRig rig(48000, 1200);
    CWahWah wah;
    ASSERT_EQ(wah.Init(TestStream()), 1);
    ASSERT_EQ(BlocksToEnd(rig, wah, PeakBlock(wah.m_fSens), 100), 41);
    ASSERT_EQ(wah.m_Filter.m_fFreq, 2000.0f);
    wah.m_fLowFreq = 500.0f;
    wah.m_fSweepDepth = 1.0f;
    wah.Recompute(3);
    EXPECT_EQ(BlocksToEnd(rig, wah, PeakBlock(wah.m_fSens), 100), 1);
    EXPECT_EQ(wah.m_Filter.m_fFreq, 1000.0f);
    const Signal silence(1200);
    rig.Run(wah, PeakBlock(wah.m_fSens));
    for (int block = 0; wah.m_bTriggered && block < 100; ++block) {
        EXPECT_GE(wah.m_Filter.m_fFreq, 500.0f);
        EXPECT_LT(wah.m_Filter.m_fFreq, 1000.0f);
        rig.Run(wah, silence);
    }
    EXPECT_EQ(wah.m_Filter.m_fFreq, 500.0f);
    wah.Release();
}

// After loud noise, silence rings out into exact zeros and no denormal numbers, with the band at the
// bottom of the lowest sweep (slowest decay) and at the top of the widest (fastest decay).
struct RingOutCase {
    float fs;
    int block;
    float centre;
};
const RingOutCase kRingOutCases[] = {{96000, 2000, 100.0f}, {44100, 25, 16000.0f}, {48000, 1200, 2000.0f}};

TEST(WahWah, SilenceAfterANoteEndsInExactZeros) {
    for (const RingOutCase& c : kRingOutCases) {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, centre " << c.centre);
        BlockRig rig(c.fs, c.block);
        CWahWah wah;
        wah.m_fSens = 60000.0f;
        ASSERT_EQ(wah.Init(TestStream()), 1);
        wah.m_Filter.m_fFreq = c.centre;
        wah.m_Filter.ComputeCoefficients();
        rig.Run(wah, Noise(static_cast<size_t>(c.fs), 30000.0f));
        const Signal out = rig.Run(wah, Signal(static_cast<size_t>(c.fs) * 5));
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_TRUE(AllNormalOrZero(out.ch[ch].data(), out.Frames()));
            EXPECT_EQ(Peak(out.ch[ch], out.Frames() - static_cast<size_t>(c.fs)), 0.0);
        }
        const float* ring = wah.m_Filter.m_Output.pfChannel[2];
        EXPECT_EQ(Peak(std::vector<float>(ring, ring + g_iBufMonoLen)), 0.0);  // the filter was cleared
        wah.Release();
    }
}

}  // namespace
