// The stages that frame the chain: mixer, level meters, copy stage, limiter and noise gate.

#include <gtest/gtest.h>

#include <cmath>

#include "effects/Empty.h"
#include "effects/Level.h"
#include "effects/Limiter.h"
#include "effects/Mixer.h"
#include "effects/NoiseGate.h"
#include "support/ChainHelpers.h"

namespace {
// Drives the mixer, level meter, copy stage, limiter and noise gate with sines, constants and
// single loud samples, and checks output and public fields against worked-out values. Each test
// calls Init on a stage, passes blocks of 480 frames through it with a CBlockDriver and ends with
// Release. Meter peaks, limiter gain and the gate's envelope live in the stage and carry over from
// block to block, so cases that need a clean start build a new object. The gate tests don't read
// its state: they recover the gain from output divided by input and search it for the frames where
// it opens and closes.
constexpr float kFs = 48000.0f;
constexpr int kBlock = 480;

class DynamicsTest : public ::testing::Test {
protected:
    // A fixture member, so it exists before the test body calls Init and outlives the stages
    // declared there.
    CTablesScope m_Tables{kFs, kBlock};
};

TEST_F(DynamicsTest, MixerScalesEachSideByBalanceAndVolume) {
    struct Case {
        float volume, balance, left, right;
    };
    // Balance 0.5 leaves both sides at full level. Below it only the right side drops, to balance
    // / 0.5, and above it only the left, to (1 - balance) / 0.5: 0.25 gives right 0.5, 0.75 gives
    // left 0.5. Volume multiplies both, so 0.01 at balance 0.25 gives 0.01 and 0.005.
    const Case kCases[] = {
        {1.0f, 0.5f, 1.0f, 1.0f},      {1.0f, 0.25f, 1.0f, 0.5f}, {1.0f, 0.75f, 0.5f, 1.0f},
        {1.0f, 0.0f, 1.0f, 0.0f},      {1.0f, 1.0f, 0.0f, 1.0f},  {0.5f, 0.5f, 0.5f, 0.5f},
        {0.01f, 0.25f, 0.01f, 0.005f},
    };
    const Stereo in = Sine(2 * kBlock, 1000.0f, 10000.0f);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " balance " << c.balance);
        CMixer mixer;
        ASSERT_EQ(mixer.Init(TestStream()), 1);
        // The input stage uses only the input knobs, the output stage only the output knobs.
        mixer.m_fVolIn = c.volume;
        // The knobs are set after Init, so this also shows that the stage picks up changes without
        // another Init.
        mixer.m_fBalIn = c.balance;
        CBlockDriver inDriver;
        const Stereo viaIn = inDriver.Run([&](CSampleBuffer* p, int i) { return mixer.ProcessIn(p, i); }, in);
        // Puts the input knobs back to neutral, so the gain expected from the second run can come
        // only from the output knobs.
        mixer.m_fVolIn = 1.0f;
        mixer.m_fBalIn = 0.5f;
        mixer.m_fVolOut = c.volume;
        mixer.m_fBalOut = c.balance;
        CBlockDriver outDriver;
        const Stereo viaOut =
            outDriver.Run([&](CSampleBuffer* p, int i) { return mixer.ProcessOut(p, i); }, in);
        for (size_t n = 0; n < in.Frames(); ++n) {
            // Allows a few units in the last place, because the stage may round volume times
            // balance differently from the product here.
            ASSERT_FLOAT_EQ(viaIn.ch[0][n], in.ch[0][n] * c.left);
            ASSERT_FLOAT_EQ(viaIn.ch[1][n], in.ch[1][n] * c.right);
            ASSERT_FLOAT_EQ(viaOut.ch[0][n], in.ch[0][n] * c.left);
            ASSERT_FLOAT_EQ(viaOut.ch[1][n], in.ch[1][n] * c.right);
        }
        mixer.Release();
    }
}

TEST_F(DynamicsTest, MixerDefaultsPassTheInputAndHalveTheOutput) {
    CMixer mixer;
    ASSERT_EQ(mixer.Init(TestStream()), 1);
    const Stereo in = Sine(kBlock, 440.0f, 20000.0f);
    CBlockDriver a, b;
    const Stereo viaIn = a.Run([&](CSampleBuffer* p, int i) { return mixer.ProcessIn(p, i); }, in);
    const Stereo viaOut = b.Run([&](CSampleBuffer* p, int i) { return mixer.ProcessOut(p, i); }, in);
    for (size_t n = 0; n < in.Frames(); ++n) {
        // Exact comparison works here because factors of 1 and 0.5 don't round these samples.
        EXPECT_EQ(viaIn.ch[0][n], in.ch[0][n]);
        EXPECT_EQ(viaOut.ch[1][n], 0.5f * in.ch[1][n]);
    }
    mixer.Release();
}

// MeterIn and MeterOut behave alike, each on its own fields.
struct MeterSide {
    const char* name;
    // Pointers to members let one test body run for both directions. The peak fields are arrays of
    // two, left then right, and otherPeak names the opposite direction's field, which must stay
    // untouched.
    CSampleBuffer* (CLevel::*meter)(CSampleBuffer*, int);
    CLevel::Reading (CLevel::*blockPeak)[2];
    CLevel::Reading (CLevel::*peak)[2];
    CLevel::Reading (CLevel::*otherPeak)[2];
};
const MeterSide kMeterSides[] = {
    {"in", &CLevel::MeterIn, &CLevel::m_fBlockPeakIn, &CLevel::m_fPeakIn, &CLevel::m_fPeakOut},
    {"out", &CLevel::MeterOut, &CLevel::m_fBlockPeakOut, &CLevel::m_fPeakOut, &CLevel::m_fPeakIn},
};

TEST_F(DynamicsTest, MeterHoldsTheNegativePeakForThreeBlocks) {
    for (const MeterSide& side : kMeterSides) {
        SCOPED_TRACE(side.name);
        CLevel level;
        ASSERT_EQ(level.Init(TestStream()), 1);
        CBlockDriver driver;
        // The parentheses around level.*side.meter are required, since a call binds tighter than
        // .*; the same goes for the indexing below.
        auto meter = [&](CSampleBuffer* p, int i) { return (level.*side.meter)(p, i); };

        // A single deep sample on the left, then silence: the bar stays up for three blocks.
        const Stereo spike = Impulse(kBlock, 100, -32767.0f, 0.0f);
        // The held peak covers the spike's own block and the next two, then drops to 0 in the
        // fourth. The block peak has no hold and is back at 0 one block after the spike.
        const float expectedHeld[] = {-32767.0f, -32767.0f, -32767.0f, 0.0f};
        const float expectedBlock[] = {-32767.0f, 0.0f, 0.0f, 0.0f};
        for (int block = 0; block < 4; ++block) {
            // One block per Run, so that the fields can be read between blocks.
            const Stereo out = driver.Run(meter, block == 0 ? spike : Stereo(kBlock));
            EXPECT_EQ((level.*side.peak)[0], expectedHeld[block]) << "block " << block;
            EXPECT_EQ((level.*side.blockPeak)[0], expectedBlock[block]) << "block " << block;
            EXPECT_EQ((level.*side.peak)[1], 0.0f);
            EXPECT_EQ((level.*side.otherPeak)[0], 0.0f);
            if (block == 0) {
                EXPECT_EQ(out.ch[0], spike.ch[0]);  // the block passes unchanged
            }
        }

        // Only the negative half-wave counts: a loud positive block shows no bar.
        driver.Run(meter, Constant(4 * kBlock, 32000.0f, 32000.0f));
        // The bar had already fallen to 0 before this run, so any other value would come from the
        // positive samples.
        EXPECT_EQ((level.*side.peak)[0], 0.0f);
        EXPECT_EQ((level.*side.peak)[1], 0.0f);
        level.Release();
    }
}

TEST_F(DynamicsTest, CopyStagesPassTheBlockUnchanged) {
    CEmpty empty;
    ASSERT_EQ(empty.Init(TestStream()), 1);
    CBlockDriver driver;
    Stereo in = Sine(3 * kBlock, 997.0f, 30000.0f);
    // Makes the channels differ, so a stage that swapped them or copied one to both would fail.
    in.ch[1][5] = -12345.0f;
    const Stereo out = driver.Run([&](CSampleBuffer* p, int i) { return empty.Process(p, i); }, in);
    EXPECT_EQ(out.ch[0], in.ch[0]);
    EXPECT_EQ(out.ch[1], in.ch[1]);
    empty.Release();
}

TEST_F(DynamicsTest, LimiterBringsAnOverBlockToTheThreshold) {
    struct Case {
        float sample, gain;
    };
    // Exactly the threshold passes; anything beyond it, of either sign, sets the gain.
    const Case kCases[] = {
        {45000.0f, 30000.0f / 45000.0f},
        {-45000.0f, 30000.0f / 45000.0f},
        {30000.0f, 1.0f},
        {-30000.0f, 1.0f},
        {30000.5f, 30000.0f / 30000.5f},
        {29999.0f, 1.0f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sample);
        // A new limiter for each case, because a gain set by one loud block stays for the blocks
        // after it.
        CLimiter limiter;
        ASSERT_EQ(limiter.Init(TestStream()), 1);
        CBlockDriver driver;
        Stereo in = Constant(kBlock, 1000.0f, -1000.0f);
        in.ch[1][200] = c.sample;
        const Stereo out = driver.Run([&](CSampleBuffer* p, int i) { return limiter.Process(p, i); }, in);
        // The gain is 30000 / |sample|: 45000 gives 0.6667 and comes out at 30000.
        EXPECT_FLOAT_EQ(limiter.m_fGain, c.gain);
        EXPECT_FLOAT_EQ(out.ch[1][200], c.sample * c.gain);
        // One gain serves the whole block and both channels: the loud sample is at frame 200 on
        // the right, yet frame 0 on the left is already turned down. The block must therefore be
        // scanned before any of it is written.
        EXPECT_FLOAT_EQ(out.ch[0][0], 1000.0f * c.gain);
        limiter.Release();
    }
}

TEST_F(DynamicsTest, LimiterGainHoldsUntilALouderBlockOrInit) {
    CLimiter limiter;
    ASSERT_EQ(limiter.Init(TestStream()), 1);
    CBlockDriver driver;
    auto limit = [&](CSampleBuffer* p, int i) { return limiter.Process(p, i); };

    Stereo loud = Constant(kBlock, 100.0f, 100.0f);
    loud.ch[0][7] = 45000.0f;
    driver.Run(limit, loud);
    EXPECT_NEAR(limiter.m_fGain, 0.6667f, 1e-4f);

    // Quiet blocks afterwards are still turned down, also one that just touches the threshold.
    Stereo quietIn = Constant(3 * kBlock, 1000.0f, -1000.0f);
    // These touch 30000 without passing it, so the old gain stays and they come out at 30000 x 2/3
    // = 20000. A gain worked out afresh for each block would let them through at full level.
    quietIn.ch[1][kBlock + 3] = -30000.0f;
    quietIn.ch[1][2 * kBlock + 5] = 30000.0f;
    const Stereo quiet = driver.Run(limit, quietIn);
    for (float v : quiet.ch[0]) ASSERT_FLOAT_EQ(v, 1000.0f * 30000.0f / 45000.0f);
    EXPECT_FLOAT_EQ(quiet.ch[1][kBlock + 3], -20000.0f);
    EXPECT_FLOAT_EQ(quiet.ch[1][2 * kBlock + 5], 20000.0f);
    EXPECT_FLOAT_EQ(quiet.ch[1].back(), -1000.0f * 30000.0f / 45000.0f);

    // A louder block sets a new gain and leaves its own peak exactly at the threshold.
    Stereo louder = Constant(kBlock, 0.0f, 0.0f);
    louder.ch[1][9] = -60000.0f;
    const Stereo out = driver.Run(limit, louder);
    // The peak is measured on the raw input: 30000 / 60000 = 0.5. Measured after the old gain of
    // 2/3 it would be 40000, giving 0.75.
    EXPECT_FLOAT_EQ(limiter.m_fGain, 0.5f);
    EXPECT_FLOAT_EQ(out.ch[1][9], -30000.0f);

    limiter.Release();
    // The same object is started again, which shows that Init itself clears the held gain.
    ASSERT_EQ(limiter.Init(TestStream()), 1);
    EXPECT_EQ(limiter.m_fGain, 1.0f);
    limiter.Release();
}

// The gate's gain at each frame, read back from a quiet carrier: out = (envelope + 0.001) * in.
std::vector<float> Envelope(const Stereo& out, const Stereo& in, int ch) {
    std::vector<float> env(in.Frames());
    for (size_t n = 0; n < env.size(); ++n) env[n] = out.ch[ch][n] / in.ch[ch][n] - 0.001f;
    return env;
}

// Finds the first frame from the given one where the gain has risen to the level. If there is none
// it returns the size, so a gate that never opens shows up as a distance far outside the
// tolerance.
size_t FirstAtLeast(const std::vector<float>& env, size_t from, float level) {
    for (size_t n = from; n < env.size(); ++n)
        if (env[n] >= level) return n;
    return env.size();
}

// The falling counterpart. A closed gate is also below the level, so the search must start once
// the gate is open, or it stops at once.
size_t FirstAtMost(const std::vector<float>& env, size_t from, float level) {
    for (size_t n = from; n < env.size(); ++n)
        if (env[n] <= level) return n;
    return env.size();
}

TEST_F(DynamicsTest, GateBelowThresholdPassesOneThousandth) {
    CNoiseGate gate;
    ASSERT_EQ(gate.Init(TestStream()), 1);
    CBlockDriver driver;
    // The peak of 1999 stays just under the threshold of 2000. The output is compared directly,
    // because Envelope would divide by the zeros of the sine.
    const Stereo in = Sine(10 * kBlock, 220.0f, 1999.0f);
    const Stereo out = driver.Run([&](CSampleBuffer* p, int i) { return gate.Process(p, i); }, in);
    for (int ch = 0; ch < 2; ++ch)
        for (size_t n = 0; n < in.Frames(); ++n) ASSERT_EQ(out.ch[ch][n], 0.001f * in.ch[ch][n]) << n;
    gate.Release();
}

TEST_F(DynamicsTest, GateOpensOnASampleAtTheThreshold) {
    struct Case {
        float sample;
        bool opens;
    };
    // The threshold is inclusive and applies to the magnitude: 2000 and -2000 open the gate,
    // 1999.9 does not.
    const Case kCases[] = {{2000.0f, true}, {-2000.0f, true}, {1999.9f, false}, {-1999.9f, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.sample);
        CNoiseGate gate;
        ASSERT_EQ(gate.Init(TestStream()), 1);
        CBlockDriver driver;
        Stereo in = Constant(2 * kBlock, 100.0f, 100.0f);
        in.ch[0][10] = c.sample;
        const Stereo out = driver.Run([&](CSampleBuffer* p, int i) { return gate.Process(p, i); }, in);
        const std::vector<float> env = Envelope(out, in, 0);
        // The loud sample is at frame 10 of 960, which leaves the attack about 950 frames to bring
        // the gain above 0.5.
        EXPECT_EQ(env.back() > 0.5f, c.opens);
        EXPECT_NEAR(Envelope(out, in, 1).back(), 0.0f, 1e-6f);  // the other channel stays closed
        gate.Release();
    }
}

TEST_F(DynamicsTest, GateAttackHoldAndRelease) {
    struct Case {
        float attack, release;
        size_t attackFrames, releaseFrames;
    };
    // The frame counts are seconds x 48000: 0.01 s is 480 and 0.5 s is 24000.
    const Case kCases[] = {{0.01f, 0.1f, 480, 4800}, {0.1f, 0.5f, 4800, 24000}};
    constexpr size_t kLoud = 1000;
    // 0.25 s at 48 kHz, counted from the loud sample and not from the end of the attack. With the
    // 4800-frame attack, full gain therefore lasts only about 7200 frames.
    constexpr size_t kHold = 12000;
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "attack " << c.attack << " release " << c.release);
        CNoiseGate gate;
        gate.m_fAttack = c.attack;
        gate.m_fRelease = c.release;
        ASSERT_EQ(gate.Init(TestStream()), 1);
        CBlockDriver driver;
        // Room for the hold and the release, plus four blocks so that the last frame lies well
        // after the gate has closed.
        Stereo in = Constant(kLoud + kHold + c.releaseFrames + 4 * kBlock, 100.0f, 100.0f);
        in.ch[0][kLoud] = 5000.0f;
        const Stereo out = driver.Run([&](CSampleBuffer* p, int i) { return gate.Process(p, i); }, in);
        const std::vector<float> env = Envelope(out, in, 0);

        EXPECT_NEAR(env[kLoud - 1], 0.0f, 1e-6f);
        const size_t open = FirstAtLeast(env, kLoud, 1.0f - 1e-5f);
        // Both searches start at or after kLoud, so these unsigned differences cannot wrap around.
        EXPECT_NEAR(static_cast<double>(open - kLoud), c.attackFrames, 2.0);
        // Full gain holds for the hold time after the loud sample, then ramps down.
        const size_t closing = FirstAtMost(env, open, 1.0f - 1e-5f);
        EXPECT_NEAR(static_cast<double>(closing - kLoud), kHold, 2.0);
        const size_t closed = FirstAtMost(env, closing, 1e-6f);
        // Slightly wider than the limits above, since both ends of this distance are found by
        // search.
        EXPECT_NEAR(static_cast<double>(closed - closing), c.releaseFrames, 3.0);
        EXPECT_NEAR(env.back(), 0.0f, 1e-6f);
        gate.Release();
    }
}

TEST_F(DynamicsTest, LoudSampleDuringReleaseDoesNotReopen) {
    CNoiseGate gate;
    ASSERT_EQ(gate.Init(TestStream()), 1);
    CBlockDriver driver;
    // With the default release of 4800 frames the ramp runs from 13000 to 17800. kMidRelease,
    // 15400, is halfway down it, and kAfter, 18760, is 960 frames past its end.
    constexpr size_t kLoud = 1000, kMidRelease = kLoud + 12000 + 2400, kAfter = kLoud + 12000 + 4800 + 960;
    Stereo in = Constant(kAfter + 2 * kBlock, 100.0f, 100.0f);
    in.ch[0][kLoud] = 5000.0f;
    in.ch[0][kMidRelease] = -5000.0f;
    in.ch[0][kAfter] = 5000.0f;
    const Stereo out = driver.Run([&](CSampleBuffer* p, int i) { return gate.Process(p, i); }, in);
    const std::vector<float> env = Envelope(out, in, 0);

    // The release runs straight through the loud sample to 0 on time ...
    const size_t closing = FirstAtMost(env, kLoud + 480, 1.0f - 1e-5f);
    // Within the release the gain may not rise from one frame to the next; 1e-6 absorbs the
    // rounding of the division in Envelope. The search for closing began 480 frames after the loud
    // sample to skip the attack, so it relies on the default attack being over by then.
    for (size_t n = closing + 1; n < kAfter; ++n) ASSERT_LE(env[n], env[n - 1] + 1e-6f) << n;
    const size_t closed = FirstAtMost(env, closing, 1e-6f);
    EXPECT_NEAR(static_cast<double>(closed - closing), 4800.0, 3.0);
    EXPECT_NEAR(env[kAfter - 1], 0.0f, 1e-6f);
    // ... and only a loud sample after it opens the gate again.
    EXPECT_GT(env[kAfter + 100], 0.1f);
    gate.Release();
}
}  // namespace
