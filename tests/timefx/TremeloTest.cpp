#include <gtest/gtest.h>

#include <vector>

#include "TimeFxRig.h"
#include "dsp/DspTables.h"
#include "effects/Tremelo.h"

using namespace timefx;

namespace {

// A constant input makes the output the gain envelope: its extremes show the depth, the distance
// between its rising crossings of unity gain the LFO period.
struct TremCase {
    float fs;
    int block;
    float rate, depth, waveform;
    float maxGain, minGain;
};
const TremCase kTremCases[] = {
    {48000, 1200, 1.0f, 0.5f, 1, 1.5f, 0.5f},     // the defaults, "Sine"
    {44100, 25, 10.0f, 1.0f, 1, 2.0f, 0.0f},      // fastest, full depth: 0 to 2
    {96000, 2000, 0.1f, 0.25f, 3, 1.25f, 0.75f},  // slowest, "Tri"
    {48000, 480, 2.0f, 1.0f, 5, 2.0f, 0.0f},      // "Square": twice the input, then silence
    {44100, 1000, 4.0f, 0.7f, 2, 1.7f, 0.3f},     // "Circle"
};

TEST(Tremelo, GainSwingsByTheDepthAtTheRate) {
    for (const TremCase& c : kTremCases) {
        SCOPED_TRACE(testing::Message() << c.fs << " Hz, block " << c.block << ", rate " << c.rate);
        BlockRig rig(c.fs, c.block);
        ASSERT_TRUE(rig.Ready());
        CTremelo trem;
        trem.m_fRate = c.rate;
        trem.m_fDepth = c.depth;
        trem.m_fWaveform = c.waveform;
        ASSERT_EQ(trem.Init(TestStream()), 1);
        const float dc = 10000.0f;
        const size_t period = static_cast<size_t>(c.fs / c.rate);
        const Signal out = rig.Run(trem, Generate(period * 5 / 2, [=](size_t) { return dc; }));

        std::vector<size_t> rising;
        for (size_t n = 1; n < out.Frames(); ++n)
            if (out.ch[0][n - 1] < dc && out.ch[0][n] >= dc) rising.push_back(n);
        ASSERT_GE(rising.size(), 2u);
        const double measured = double(rising.back() - rising.front()) / double(rising.size() - 1);
        EXPECT_NEAR(measured, period, period * 0.02);
        EXPECT_NEAR(Peak(out.ch[0]) / dc, c.maxGain, 2e-3);
        double low = 1e9;
        for (float v : out.ch[0]) low = std::fmin(low, v / dc);
        EXPECT_NEAR(low, c.minGain, 2e-3);
        EXPECT_EQ(out.ch[0], out.ch[1]);  // both LFOs run in step
        trem.Release();
    }
}

TEST(Tremelo, ZeroDepthPassesTheInputUnchanged) {
    BlockRig rig(48000, 256);
    CTremelo trem;
    trem.m_fDepth = 0.0f;
    trem.m_fRate = 7.0f;
    ASSERT_EQ(trem.Init(TestStream()), 1);
    const Signal in = Noise(48000, 30000.0f);
    const Signal out = rig.Run(trem, in);
    EXPECT_EQ(out.ch[0], in.ch[0]);
    EXPECT_EQ(out.ch[1], in.ch[1]);
    trem.Release();
}

// The test stream with a copy of LFO table 0 followed by a stretch of NaN, so that any read past the
// table's end shows in the output.
class GuardedSineTable {
public:
    GuardedSineTable() {
        const CDspContext& s = TestStream();
        m_Table.assign(s.m_pLfoTable[0], s.m_pLfoTable[0] + s.m_iLfoBufLen);
        m_Table.resize(static_cast<size_t>(s.m_iLfoBufLen) * 2, NAN);
        m_Ctx.m_fSamplingFreq = s.m_fSamplingFreq;
        m_Ctx.m_iBlockSize = s.m_iBlockSize;
        m_Ctx.m_iBufMonoLen = s.m_iBufMonoLen;
        m_Ctx.m_iLfoBufLen = s.m_iLfoBufLen;
        m_Ctx.m_pLfoTable[0] = m_Table.data();
    }
    const CDspContext& Stream() const { return m_Ctx; }

private:
    std::vector<float> m_Table;
    CDspContext m_Ctx;
};

// The LFO position survives a restart of audio; from 96 kHz it can lie beyond the whole 44.1 kHz table.
TEST(Tremelo, LfoPositionFromAHigherRateStaysInsideTheNewTable) {
    CTremelo trem;
    trem.m_fRate = 10.0f;
    trem.m_fDepth = 1.0f;
    {
        BlockRig rig(96000, 1000);
        ASSERT_EQ(trem.Init(TestStream()), 1);
        rig.Run(trem, Generate(9000, [](size_t) { return 1.0f; }));
        trem.Release();
    }
    ASSERT_GT(trem.m_fLfoPos[0], 88200.0f);
    BlockRig rig(44100, 1000);
    GuardedSineTable guard;
    ASSERT_EQ(trem.Init(guard.Stream()), 1);
    const Signal out = rig.Run(trem, Generate(1000, [](size_t) { return 1000.0f; }));
    for (float v : out.ch[0]) {
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LE(std::fabs(v), 2000.0f);
    }
    trem.Release();
}

}  // namespace
