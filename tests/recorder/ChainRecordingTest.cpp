// The recorder inside the chain: with "Fx" off it records the signal before the effects and plays
// back in place of their output; with "Fx" on it records the finished output and plays back into
// the effects. The effect is a pure echo (dry share 0, no feedback), so "after the effects" shows
// as a delay.

#include <gtest/gtest.h>

#include <algorithm>

#include "dsp/Dsp.h"
#include "support/ChainHelpers.h"
#include "surface/PanelValues.h"
#include "surface/XEffects.h"

namespace {

constexpr int B = 64;
constexpr int kBlocks = 40;
constexpr float kEchoDelay = 0.01f;

class ChainRecording : public ::testing::Test {
protected:
    void SetUp() override {
        ResetChain();
        SetBlockGlobals(48000.0f, B);
        ASSERT_EQ(g_Dsp.InitDSP(), 1);
        g_XEffects.Init();
        const float echo[10] = {0.0f, kEchoDelay, 0.0f};
        ApplyPanelSetting(kEcho, echo, 10);
        m_iDelay = static_cast<int>(48000.0f * kEchoDelay);
    }
    void TearDown() override { ResetChain(); }

    // Whole numbers, so the recorder's truncation keeps them exactly; the right side differs.
    static Stereo Take() {
        Stereo s(kBlocks * B);
        for (size_t n = 0; n < s.Frames(); ++n) {
            s.ch[0][n] = static_cast<float>(static_cast<int>(n % 997) * 20 - 9000);
            s.ch[1][n] = static_cast<float>(static_cast<int>(n % 331) * 40 - 6000);
        }
        return s;
    }

    Stereo Run(const Stereo& in) {
        return m_Driver.Run([](CSampleBuffer* b, int index) { return g_Dsp.Process(b, index); }, in);
    }

    CRecorder& Rec() { return g_Dsp.m_Recorder; }

    CBlockDriver m_Driver{true};
    int m_iDelay = 0;
};

TEST_F(ChainRecording, WithoutFxItRecordsBeforeTheEffectsAndReplacesTheirOutput) {
    Stereo take = Take();
    Rec().m_bFx = 0;
    ASSERT_EQ(Rec().Record(), 1);
    Stereo live = Run(take);
    Rec().Stop();
    ASSERT_EQ(Rec().m_iLength, kBlocks * B);
    for (size_t n = 0; n < take.Frames(); ++n)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(Rec().m_pnSamples[ch][n], take.ch[ch][n]) << "the dry input, frame " << n;
    // Meanwhile the listener heard the echo, at the output mixer's half volume.
    EXPECT_EQ(live.ch[0][200 + m_iDelay], 0.5f * take.ch[0][200]);

    // Playback: the live input still runs through the effects, but the recording replaces what
    // comes out of them, so it is heard without the echo.
    ASSERT_EQ(Rec().Play(), 1);
    Stereo out = Run(Constant(kBlocks * B, 3000.0f, 3000.0f));
    for (size_t n = 0; n < take.Frames(); ++n)
        for (int ch = 0; ch < 2; ++ch) ASSERT_EQ(out.ch[ch][n], 0.5f * take.ch[ch][n]) << "frame " << n;
    EXPECT_EQ(Rec().m_bPlaying, 1);
    Run(Constant(B, 0, 0));
    EXPECT_EQ(Rec().m_bPlaying, 0);
}

TEST_F(ChainRecording, WithFxItRecordsTheOutputAndPlaysIntoTheEffects) {
    Stereo take = Take();
    Rec().m_bFx = 1;
    ASSERT_EQ(Rec().Record(), 1);
    Stereo live = Run(take);
    Rec().Stop();
    for (size_t n = 0; n < take.Frames(); ++n)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(Rec().m_pnSamples[ch][n], static_cast<short>(live.ch[ch][n]))
                << "the output, frame " << n;
    EXPECT_EQ(Rec().m_pnSamples[0][200 + m_iDelay], static_cast<short>(0.5f * take.ch[0][200]));

    // Playback feeds the effects: the live input is not heard and the recording comes back echoed
    // once more.
    Rec().m_bFx = 1;
    ASSERT_EQ(Rec().Play(), 1);
    Stereo out = Run(Constant(kBlocks * B, 3000.0f, 3000.0f));
    for (size_t n = static_cast<size_t>(m_iDelay); n < take.Frames(); ++n)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(out.ch[ch][n], 0.5f * Rec().m_pnSamples[ch][n - static_cast<size_t>(m_iDelay)])
                << "frame " << n;
}

TEST_F(ChainRecording, APausedRecorderLeavesTheChainAsItIs) {
    Stereo take = Take();
    Rec().m_bFx = 0;
    ASSERT_EQ(Rec().Record(), 1);
    Run(take);
    Rec().Stop();
    Rec().Play();
    Rec().Pause();
    Stereo in = Constant(12 * B, 2000.0f, 2000.0f);
    Stereo out = Run(in);
    EXPECT_EQ(Rec().m_iPos, 0);
    EXPECT_EQ(out.ch[0][12 * B - 1], 1000.0f) << "the live echo at half volume, not the recording";
    Rec().Stop();

    Rec().m_bFx = 1;
    Rec().Record();
    Rec().Pause();
    Run(in);
    EXPECT_EQ(Rec().m_iPos, 0);
    EXPECT_EQ(Rec().m_iLength, 0);
}

TEST_F(ChainRecording, TheAnalyserMeasuresThePlaybackWhileTheRecorderPlays) {
    Stereo take = Take();
    Rec().m_bFx = 0;
    Rec().Record();
    Run(take);
    Rec().Stop();
    g_Dsp.m_Analyser.m_bOn = 1;
    Rec().Play();
    Run(Constant(kBlocks * B, 0, 0));  // live silence: only the playback can move the analyser
    float peak = 0;
    for (int b = 0; b < g_Dsp.m_Analyser.m_iBands; ++b)
        peak = std::max(peak, g_Dsp.m_Analyser.m_pfDisplayPeak[b]);
    EXPECT_GT(peak, 0.0f);
}

}  // namespace
