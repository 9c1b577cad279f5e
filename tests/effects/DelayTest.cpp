// The echoes: "Echo" (CDelay2) and the multi-tap "MT Echo" (CDelay), heard through impulses.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/Delay.h"
#include "effects/Delay2.h"
#include "support/ChainHelpers.h"

namespace {
// Feeds impulses through two delay effects and checks on which frame each echo lands and how loud
// it is. A test sets the knobs, calls Init, lets a CBlockDriver push the input through Process and
// then calls Release. ExpectEchoes compares the output with a list of frame and amplitude pairs,
// so an extra echo fails just as a missing one does. The CDelay2 table sets up CTablesScope anew
// for each sample rate and block size, while the CDelay tests share a 48 kHz, 480-frame fixture.
// The last test uses extreme settings and asks for finite output instead of exact echoes.
struct Echo {
    size_t frame;
    float amplitude;
};

// Every frame of x above a small floor must be one of the expected echoes, and each echo must be there.
void ExpectEchoes(const std::vector<float>& x, const std::vector<Echo>& expected) {
    const std::vector<size_t> heard = FramesAbove(x, 1e-5f);
    std::vector<size_t> wanted;
    for (const Echo& e : expected) {
        // An entry with amplitude 0 names a frame that must stay silent: it is checked by value
        // below but not expected among the heard frames.
        if (e.amplitude != 0.0f) wanted.push_back(e.frame);
        // Guards the read on the next line; a failure leaves only this helper, and the calling
        // test goes on.
        ASSERT_LT(e.frame, x.size());
        EXPECT_NEAR(x[e.frame], e.amplitude, 1e-5f) << "frame " << e.frame;
    }
    EXPECT_EQ(heard, wanted);
}

TEST(Delay2Test, ImpulseTrains) {
    struct Case {
        float fs;
        int block;
        float delay, feedback, wetDry;
        std::vector<Echo> left;
    };
    // Echo k lands at k x delay x fs with amplitude feedback^(k-1): 0.25 s at 48 kHz gives 12000,
    // 24000 and so on, and feedback -0.5 flips the sign of every second echo. Wet/dry scales only
    // the dry impulse at frame 0. In the last case the delay of 48 frames is shorter than a block,
    // so the echo falls in the same block as its impulse.
    const std::vector<Case> kCases = {
        {48000.0f,
         480,
         0.25f,
         0.5f,
         0.0f,
         {{0, 0.0f}, {12000, 1.0f}, {24000, 0.5f}, {36000, 0.25f}, {48000, 0.125f}}},
        {48000.0f,
         480,
         0.25f,
         0.5f,
         1.0f,
         {{0, 1.0f}, {12000, 1.0f}, {24000, 0.5f}, {36000, 0.25f}, {48000, 0.125f}}},
        {48000.0f,
         480,
         0.25f,
         -0.5f,
         0.5f,
         {{0, 0.5f}, {12000, 1.0f}, {24000, -0.5f}, {36000, 0.25f}, {48000, -0.125f}}},
        {48000.0f, 256, 0.25f, 0.0f, 0.0f, {{12000, 1.0f}}},
        {44100.0f, 64, 0.5f, 0.5f, 0.0f, {{22050, 1.0f}, {44100, 0.5f}}},
        {48000.0f, 480, 0.001f, 0.0f, 0.0f, {{48, 1.0f}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "fs " << c.fs << " block " << c.block << " delay " << c.delay
                                        << " feedback " << c.feedback << " wet/dry " << c.wetDry);
        // Declared before the effect, so the tables are there for Init and are destroyed after the
        // effect.
        CTablesScope tables(c.fs, c.block);
        CDelay2 echo;
        echo.m_fDelay = c.delay;
        echo.m_fFeedback = c.feedback;
        echo.m_fWetDry = c.wetDry;
        ASSERT_EQ(echo.Init(TestStream()), 1);
        // The line must be whole blocks and hold at least 2.5 s. At 48 kHz that is 120000 frames,
        // which 256 does not divide, so that case needs at least 469 blocks, or 120064 frames.
        EXPECT_EQ(echo.m_iDelayLen % c.block, 0);
        EXPECT_GE(echo.m_iDelayLen, static_cast<int>(c.fs * 2.5f));
        CBlockDriver driver;
        // The 100 extra frames catch stray output after the last listed echo, yet end before the
        // next repeat, which would be at 60000 in the first case.
        const size_t frames = c.left.back().frame + 100;
        const Stereo out = driver.Run([&](CSampleBuffer* p, int i) { return echo.Process(p, i); },
                                      Impulse(frames, 0, 1.0f, 0.0f));
        std::vector<float> left(out.ch[0].begin(), out.ch[0].begin() + static_cast<long>(frames));
        ExpectEchoes(left, c.left);
        EXPECT_TRUE(FramesAbove(out.ch[1], 0.0f).empty());  // nothing crosses to the silent channel
        echo.Release();
    }
}

constexpr float kFs = 48000.0f;
constexpr int kBlock = 480;
// About 1.3333. The feedback tests below use 1.5 in place of the 2.
constexpr float kTap = 2.0f * 0.6666667f;  // an echo of a unit impulse with no feedback

struct MtSettings {
    float numTaps = 1, tapDelay = 0.03f, tapDecay = 0.7f, feedback = 0, pan = 0, crossover = 0;
    float delay = 0.1f;
};

// Runs the input through a fresh CDelay, so no echo leaks from one case into the next. Wet/dry is
// 0, which leaves the echoes alone in the output. Init is checked with EXPECT because ASSERT
// cannot be used in a function that returns a value.
Stereo RunDelay(const MtSettings& s, const Stereo& in) {
    CDelay delay;
    delay.m_fWetDry = 0.0f;
    delay.m_fDelay = s.delay;
    delay.m_fFeedback = s.feedback;
    delay.m_fNumTaps = s.numTaps;
    delay.m_fTapDelay = s.tapDelay;
    delay.m_fTapDecay = s.tapDecay;
    delay.m_fDelayPan = s.pan;
    delay.m_fCrossover = s.crossover;
    EXPECT_EQ(delay.Init(TestStream()), 1);
    CBlockDriver driver;
    Stereo out = driver.Run([&](CSampleBuffer* p, int i) { return delay.Process(p, i); }, in);
    delay.Release();
    return out;
}

class DelayTest : public ::testing::Test {
protected:
    CTablesScope m_Tables{kFs, kBlock};
};

TEST_F(DelayTest, OneTapEchoesOnceAtTheDelay) {
    // The frame count is cut, not rounded: 0.0123 s is 590.4 frames and lands on 590, 1.9999 s is
    // 95995.2 and lands on 95995.
    const float kDelays[] = {0.1f, 0.0123f, 1.9999f};
    for (float delay : kDelays) {
        SCOPED_TRACE(delay);
        MtSettings s;
        s.delay = delay;
        const size_t at = static_cast<size_t>(kFs * delay);
        const Stereo out = RunDelay(s, Impulse(at + 2 * kBlock, 0, 1.0f, 1.0f));
        for (int ch = 0; ch < 2; ++ch) ExpectEchoes(out.ch[ch], {{at, kTap}});
    }
}

TEST_F(DelayTest, DelayPanHoldsBackOneSide) {
    struct Case {
        float pan;
        size_t left, right;
    };
    // A positive pan delays the right side and a negative one the left, by |pan| x 48000 frames:
    // 0.01 adds 480, so 4800 becomes 5280. The other side keeps the main delay.
    const Case kCases[] = {{0.01f, 4800, 5280}, {-0.01f, 5280, 4800}, {0.0f, 4800, 4800}, {0.1f, 4800, 9600}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.pan);
        MtSettings s;
        s.pan = c.pan;
        const Stereo out = RunDelay(s, Impulse(10000, 0, 1.0f, 1.0f));
        ExpectEchoes(out.ch[0], {{c.left, kTap}});
        ExpectEchoes(out.ch[1], {{c.right, kTap}});
    }
}

TEST_F(DelayTest, TapsFollowTheMainDelayWithDecay) {
    MtSettings s;
    s.numTaps = 4;
    // Taps are 0.03 x 48000 = 1440 frames apart. 12000 frames leave room for a fifth at 10560, so
    // one tap too many would be heard.
    const Stereo out = RunDelay(s, Impulse(12000, 0, 1.0f, 0.0f));
    ExpectEchoes(out.ch[0], {{4800, kTap}, {6240, 0.7f * kTap}, {7680, 0.49f * kTap}, {9120, 0.343f * kTap}});
    // The tap count is a whole number; a fractional one drops the part.
    s.numTaps = 2.9f;
    const Stereo two = RunDelay(s, Impulse(12000, 0, 1.0f, 0.0f));
    ExpectEchoes(two.ch[0], {{4800, kTap}, {6240, 0.7f * kTap}});
}

TEST_F(DelayTest, FeedbackRepeatsBeyondTheLastTap) {
    // With feedback 0.5 the line stores 1.5 x the input, and the repeat is read one tap spacing
    // beyond the last tap: every 4800 + 1440 = 6240 frames, halving each time.
    MtSettings s;
    s.feedback = 0.5f;
    const float first = 1.5f * 0.6666667f;
    const Stereo out = RunDelay(s, Impulse(20000, 0, 1.0f, 0.0f));
    ExpectEchoes(out.ch[0], {{4800, first}, {11040, first / 2}, {17280, first / 4}});
    EXPECT_TRUE(FramesAbove(out.ch[1], 0.0f).empty());
}

TEST_F(DelayTest, CrossoverSendsTheRepeatsToTheOtherSide) {
    struct Case {
        int impulseChannel;
        float crossover;
    };
    const Case kCases[] = {{0, 1.0f}, {1, 1.0f}, {0, 0.5f}};
    const float first = 1.5f * 0.6666667f;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "impulse on " << c.impulseChannel << ", crossover " << c.crossover);
        MtSettings s;
        s.feedback = 0.5f;
        s.crossover = c.crossover;
        const int same = c.impulseChannel, other = 1 - c.impulseChannel;
        const Stereo out = RunDelay(s, Impulse(20000, 0, same == 0 ? 1.0f : 0.0f, same == 1 ? 1.0f : 0.0f));
        if (c.crossover == 1.0f) {
            // The repeats ping-pong: first echo here, the next one there, then back here.
            ExpectEchoes(out.ch[same], {{4800, first}, {17280, first / 4}});
            ExpectEchoes(out.ch[other], {{11040, first / 2}});
        } else {
            // At 0.5 the repeat of first / 2 splits evenly, first / 4 to each side. The first echo
            // does not cross, so the other side is exactly 0 at 4800.
            EXPECT_NEAR(out.ch[same][11040], first / 4, 1e-5f);
            EXPECT_NEAR(out.ch[other][11040], first / 4, 1e-5f);
            EXPECT_EQ(out.ch[other][4800], 0.0f);
        }
    }
}

TEST_F(DelayTest, WetDryMixesTheDrySignal) {
    CDelay delay;
    delay.m_fDelay = 0.1f;
    delay.m_fNumTaps = 1;
    delay.m_fWetDry = 0.25f;
    ASSERT_EQ(delay.Init(TestStream()), 1);
    // 960480 is 2001 x 480, one block more than the 2000 that 20 s fill.
    EXPECT_EQ(delay.m_iDelayLen, 960480);  // 20 s rounded up to whole blocks
    CBlockDriver driver;
    const Stereo out = driver.Run([&](CSampleBuffer* p, int i) { return delay.Process(p, i); },
                                  Impulse(6000, 10, 1.0f, 1.0f));
    // Unlike in CDelay2, the echo is scaled too, by 1 - wet/dry: 0.75 x 1.3333 = 1.0, at 10 +
    // 4800.
    ExpectEchoes(out.ch[0], {{10, 0.25f}, {4810, 0.75f * kTap}});
    delay.Release();
}

TEST_F(DelayTest, OutOfRangeDelayStaysInsideTheLine) {
    // A preset file may hold values beyond the knobs; the echo lands somewhere but never outside
    // the line (the sanitizer build checks the reads).
    struct Case {
        float delay, pan, taps, tapDelay;
    };
    // In turn: a delay longer than the 20 s line, a negative delay, and a sum of delay, pan and
    // taps that reaches 1 + 25 + 9 x 5 = 71 s back on the left.
    const Case kCases[] = {{30.0f, 0.0f, 1, 0.03f}, {-1.0f, 0.0f, 1, 0.03f}, {1.0f, -25.0f, 10, 5.0f}};
    for (const Case& c : kCases) {
        MtSettings s;
        s.delay = c.delay;
        s.pan = c.pan;
        s.numTaps = c.taps;
        s.tapDelay = c.tapDelay;
        s.feedback = 0.5f;
        const Stereo out = RunDelay(s, Impulse(4 * kBlock, 3, 1.0f, -1.0f));
        for (float v : out.ch[0]) ASSERT_TRUE(std::isfinite(v));
    }
    CDelay2 echo;
    echo.m_fDelay = 9.0f;
    ASSERT_EQ(echo.Init(TestStream()), 1);
    CBlockDriver driver;
    // The output is dropped, since the run itself is what is being exercised here.
    driver.Run([&](CSampleBuffer* p, int i) { return echo.Process(p, i); },
               Impulse(4 * kBlock, 0, 1.0f, 1.0f));
    echo.Release();
}
}  // namespace
