#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TimeFxRig.h"
#include "dsp/DspTables.h"
#include "effects/AllPassDelay.h"
#include "effects/Reverb.h"

using namespace timefx;

namespace {

// Lets the rig drive one all-pass unit: the left input channel goes in, the unit's ring comes out on
// both channels.
struct UnitStage {
    CAllPassDelay unit;
    CSampleBuffer view;
    CSampleBuffer* Process(CSampleBuffer* pIn, int index) {
        view.pfChannel[0] = view.pfChannel[1] = unit.Process(pIn->pfChannel[0], index);
        return &view;
    }
};

// An impulse comes out at once as -g, then as (1 - g^2) g^(k-1) every d frames; the delays are
// shorter than, equal to and longer than a block, and the last taps lie beyond the half-second line.
struct UnitCase {
    float fs;
    int block;
    float delay, gain;
    int frames;  // expected d
};
const UnitCase kUnitCases[] = {
    {48000, 25, 0.001f, 0.7f, 48},    {48000, 2000, 0.001f, 0.5f, 48},  {48000, 1200, 0.025f, 0.5f, 1200},
    {44100, 441, 0.123f, 0.7f, 5424}, {96000, 1000, 0.03f, 0.5f, 2880}, {44100, 25, 0.00012f, 0.5f, 5},
};

TEST(AllPassDelay, ImpulseResponseIsTheSchroederAllPass) {
    for (const UnitCase& c : kUnitCases) {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, block " << c.block << ", delay " << c.delay);
        BlockRig rig(c.fs, c.block);
        UnitStage stage;
        ASSERT_EQ(stage.unit.Init(TestStream()), 1);
        stage.unit.m_fDelay = c.delay;
        stage.unit.m_fGain = c.gain;
        const int d = c.frames;
        const Signal out = rig.Run(stage, Impulse(static_cast<size_t>(6 * d + 1), 1.0f));
        const double g = c.gain;
        for (size_t n = 0; n < out.Frames(); ++n) {
            double expected = 0.0;
            if (n == 0) expected = -g;
            if (n > 0 && n % d == 0) expected = (1.0 - g * g) * std::pow(g, double(n / d) - 1.0);
            if (expected == 0.0)
                ASSERT_EQ(out.ch[0][n], 0.0f) << "frame " << n;
            else
                ASSERT_NEAR(out.ch[0][n], expected, 1e-6) << "frame " << n;
        }
        stage.unit.Release();
    }
}

// The unit against the recursion run frame by frame on a line of its own, exactly: delays around the
// lengths where the unit splits a block into independent runs (below eight frames, one block, the line
// less a block, the whole line), on noise long enough for every read and write to wrap several times.
TEST(AllPassDelay, EveryDelayMatchesTheFrameByFrameRecursion) {
    const float fs = 48000.0f;
    for (int block : {64, 1200}) {
        BlockRig rig(fs, block);
        ASSERT_TRUE(rig.Ready());
        const int len = TestStream().RoundUpToBlocks(fs * 0.5f);
        for (int d :
             {0, 1, 7, 8, 9, block - 1, block, block + 1, len / 2, len - block, len - block + 1, len - 1}) {
            SCOPED_TRACE(testing::Message() << "block " << block << ", delay " << d << " of " << len);
            UnitStage stage;
            ASSERT_EQ(stage.unit.Init(TestStream()), 1);
            stage.unit.m_fDelay = (static_cast<float>(d) + 0.5f) / fs;
            stage.unit.m_fGain = 0.7f;
            const Signal in = Noise(static_cast<size_t>(3 * len + block / 2), 20000.0f);
            const Signal out = rig.Run(stage, in);
            std::vector<float> line(static_cast<size_t>(len), 0.0f);
            const float g = 0.7f;
            for (size_t n = 0; n < in.Frames(); ++n) {
                const size_t p = n % static_cast<size_t>(len);
                const size_t r = (p + static_cast<size_t>(len - d)) % static_cast<size_t>(len);
                const float x = in.ch[0][n];
                const float v = line[r] - g * x;
                float u = x + g * v;
                if (std::fabs(u) < 1e-15f) u = 0.0f;
                line[p] = u;
                ASSERT_EQ(out.ch[0][n], v) << "frame " << n;
            }
            stage.unit.Release();
        }
    }
}

// The first frames of the reverb's impulse response at the defaults, 48 kHz: every unit passes -g at
// once; the echo of units 0..2 (1 ms, 48 frames) and of unit 6 (pre-delay x 0.12 left, x 0.1356 right)
// arrive first.
struct Tap {
    int frame;
    double left, right;
};
const double kG5 = -0.5, kG7 = -0.7;
const double kDirect = std::pow(kG5, 4) * std::pow(kG7, 6);
const Tap kTaps[] = {
    {0, kDirect, kDirect},
    {1, 0.0, 0.0},
    {47, 0.0, 0.0},
    {48, 3 * (1 - 0.49) * std::pow(kG5, 4) * std::pow(kG7, 5),
     3 * (1 - 0.49) * std::pow(kG5, 4) * std::pow(kG7, 5)},
    {115, (1 - 0.25) * std::pow(kG5, 3) * std::pow(kG7, 6), 0.0},
    {130, 0.0, (1 - 0.25) * std::pow(kG5, 3) * std::pow(kG7, 6)},
};

TEST(Reverb, ImpulseResponseStartsWithTheUnitDelaysAndGains) {
    for (int block : {25, 1200}) {
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(testing::Message() << "block " << block << ", impulse on channel " << ch);
            BlockRig rig(48000, block);
            CReverb reverb;
            reverb.m_fWetDry = 0.0f;
            ASSERT_EQ(reverb.Init(TestStream()), 1);
            const Signal out = rig.Run(reverb, Impulse(2400, 1.0f, ch));
            for (const Tap& t : kTaps) {
                const double expected = ch == 0 ? t.left : t.right;
                EXPECT_NEAR(out.ch[ch][t.frame], expected, 1e-7) << "frame " << t.frame;
            }
            EXPECT_EQ(Peak(out.ch[1 - ch]), 0.0);  // the channels never cross
            reverb.Release();
        }
    }
}

// A chain of all-pass units keeps the energy of a click: the whole tail sums to the click's energy.
TEST(Reverb, TailCarriesTheEnergyOfTheClick) {
    BlockRig rig(48000, 1200);
    CReverb reverb;
    reverb.m_fWetDry = 0.0f;
    reverb.m_fRoomSize = 1.0f;
    ASSERT_EQ(reverb.Init(TestStream()), 1);
    const Signal out = rig.Run(reverb, Impulse(48000 * 30, 1.0f));
    for (int ch = 0; ch < 2; ++ch) {
        double energy = 0.0;
        for (float v : out.ch[ch]) energy += double(v) * v;
        EXPECT_NEAR(energy, 1.0, 1e-4);
    }
    reverb.Release();
}

TEST(Reverb, KnobsSetTheirOwnUnitDelays) {
    BlockRig rig(48000, 480);
    CReverb reverb;
    ASSERT_EQ(reverb.Init(TestStream()), 1);
    const auto frames = [&](int bank, int unit) {
        return int(g_fSamplingFreq * reverb.m_Unit[bank][unit].m_fDelay);
    };
    EXPECT_EQ(frames(0, 9), 960);  // pre-delay 20 ms
    EXPECT_EQ(frames(1, 9), 465);  // x 0.485
    float before[2][10];
    for (int b = 0; b < 2; ++b)
        for (int u = 0; u < 10; ++u) before[b][u] = reverb.m_Unit[b][u].m_fDelay;
    reverb.m_fRoomSize = 0.9f;
    reverb.Recompute(2);
    for (int b = 0; b < 2; ++b)
        for (int u = 0; u < 10; ++u)
            EXPECT_EQ(reverb.m_Unit[b][u].m_fDelay != before[b][u], u >= 3 && u <= 5) << b << "/" << u;
    for (int b = 0; b < 2; ++b)
        for (int u = 0; u < 10; ++u) before[b][u] = reverb.m_Unit[b][u].m_fDelay;
    reverb.m_fPreDelay = 0.005f;
    reverb.Recompute(1);
    for (int b = 0; b < 2; ++b)
        for (int u = 0; u < 10; ++u)
            EXPECT_EQ(reverb.m_Unit[b][u].m_fDelay != before[b][u], u >= 6) << b << "/" << u;
    reverb.Release();
}

TEST(Reverb, FullyDryPassesTheInputAndStereoChangesNothing) {
    BlockRig rig(44100, 512);
    CReverb a, b;
    a.m_fWetDry = b.m_fWetDry = 0.3f;
    b.m_fStereo = 1.0f;
    ASSERT_EQ(a.Init(TestStream()), 1);
    ASSERT_EQ(b.Init(TestStream()), 1);
    const Signal in = Noise(44100, 20000.0f);
    EXPECT_EQ(rig.Run(a, in).ch[0], rig.Run(b, in).ch[0]);
    a.m_fWetDry = 1.0f;
    const Signal dry = rig.Run(a, in);
    EXPECT_EQ(dry.ch[0], in.ch[0]);
    EXPECT_EQ(dry.ch[1], in.ch[1]);
    a.Release();
    b.Release();
}

// A full-scale click at the largest room dies away into exact silence, and neither the output nor the
// delay lines ever hold a denormal number or NaN on the way (the test runs without flush-to-zero).
struct TailCase {
    float fs;
    int block;
};
const TailCase kTailCases[] = {{44100, 25}, {48000, 1200}, {96000, 2000}};

bool LinesNormalOrZero(const CReverb& r, bool* silent) {
    *silent = true;
    for (const auto& bank : r.m_Unit)
        for (const CAllPassDelay& u : bank) {
            if (!AllNormalOrZero(u.m_pfDelayLine, size_t(u.m_iDelayLen))) return false;
            for (int i = 0; i < u.m_iDelayLen; ++i) *silent = *silent && u.m_pfDelayLine[i] == 0.0f;
        }
    return true;
}

TEST(Reverb, TailDecaysIntoExactSilenceWithoutDenormals) {
    for (const TailCase& c : kTailCases) {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, block " << c.block);
        BlockRig rig(c.fs, c.block);
        CReverb reverb;
        reverb.m_fWetDry = 0.0f;
        reverb.m_fRoomSize = 1.0f;
        reverb.m_fPreDelay = 0.03f;
        ASSERT_EQ(reverb.Init(TestStream()), 1);
        const size_t second = static_cast<size_t>(c.fs);
        const Signal click = Impulse(second, 32767.0f);
        const Signal silence(second);
        Signal out = rig.Run(reverb, click);
        bool silent = false;
        int seconds = 1;
        for (; seconds < 60; ++seconds) {
            for (int ch = 0; ch < 2; ++ch) ASSERT_TRUE(AllNormalOrZero(out.ch[ch].data(), out.Frames()));
            ASSERT_TRUE(LinesNormalOrZero(reverb, &silent));
            if (silent && Peak(out.ch[0]) == 0.0 && Peak(out.ch[1]) == 0.0) break;
            out = rig.Run(reverb, silence);
        }
        EXPECT_LT(seconds, 60) << "the tail never became silent";
        out = rig.Run(reverb, silence);
        EXPECT_EQ(Peak(out.ch[0]) + Peak(out.ch[1]), 0.0);
        reverb.Release();
    }
}

}  // namespace
