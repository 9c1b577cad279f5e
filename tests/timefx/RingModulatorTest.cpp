#include <gtest/gtest.h>

#include "TimeFxRig.h"
#include "effects/RingModulator.h"

using namespace timefx;

namespace {

// A 1000 Hz tone times a sine carrier moves to the sum and difference frequencies, each at half the
// modulated gain; the dry share stays at 1000 Hz. One second spans whole cycles of every component.
struct RingCase {
    float fs;
    int block;
    float carrier, depth, wetDry;
};
const RingCase kRingCases[] = {
    {48000, 1200, 200.0f, 1.0f, 0.0f},  // fully modulated
    {44100, 25, 400.0f, 0.5f, 0.5f},    // fastest carrier, the defaults' depth and mix
    {96000, 2000, 1.0f, 1.0f, 0.25f},   // slowest carrier: sidebands 1 Hz either side
    {48000, 480, 200.0f, 0.5f, 1.0f},   // all dry
};

TEST(RingModulator, SidebandsAtSumAndDifferenceOfTheCarrier) {
    for (const RingCase& c : kRingCases) {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, block " << c.block << ", carrier " << c.carrier);
        BlockRig rig(c.fs, c.block);
        ASSERT_TRUE(rig.Ready());
        CRingModulator ring;
        ring.m_fRate = c.carrier;
        ring.m_fDepth = c.depth;
        ring.m_fWetDry = c.wetDry;
        ASSERT_EQ(ring.Init(TestStream()), 1);
        const float a = 10000.0f;
        const size_t n = static_cast<size_t>(c.fs);
        const Signal in = Sine(n, 1000.0, a, c.fs);
        const Signal out = rig.Run(ring, in);
        const double side = c.depth * (1.0 - c.wetDry) * a / 2.0;
        const double tol = a * 2e-3;
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(ToneAmplitude(out.ch[ch], 0, n, 1000.0, c.fs), c.wetDry * a, tol);
            EXPECT_NEAR(ToneAmplitude(out.ch[ch], 0, n, 1000.0 - c.carrier, c.fs), side, tol);
            EXPECT_NEAR(ToneAmplitude(out.ch[ch], 0, n, 1000.0 + c.carrier, c.fs), side, tol);
        }
        if (c.wetDry == 1.0f) {
            EXPECT_EQ(out.ch[0], in.ch[0]);
        }
        ring.Release();
    }
}

// A constant input shows the carrier itself: "Tri" and "Circle" swing between -1 and +1 at the rate.
TEST(RingModulator, CarrierWaveformsRunAtTheRate) {
    for (float waveform : {2.0f, 3.0f}) {
        SCOPED_TRACE(waveform);
        BlockRig rig(44100, 512);
        CRingModulator ring;
        ring.m_fRate = 300.0f;
        ring.m_fDepth = 1.0f;
        ring.m_fWetDry = 0.0f;
        ring.m_fWaveform = waveform;
        ASSERT_EQ(ring.Init(TestStream()), 1);
        const Signal out = rig.Run(ring, Generate(44100, [](size_t) { return 1000.0f; }));
        int rising = 0;
        for (size_t i = 1; i < out.Frames(); ++i)
            if (out.ch[0][i - 1] < 0.0f && out.ch[0][i] >= 0.0f) ++rising;
        EXPECT_NEAR(rising, 300, 1);
        EXPECT_NEAR(Peak(out.ch[0]), 1000.0, 30.0);  // the table is read in steps of 300 entries
        ring.Release();
    }
}

}  // namespace
