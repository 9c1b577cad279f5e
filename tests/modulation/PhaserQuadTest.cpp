// Phaser and quad chorus: the sweep and its turning points, filter memory across block boundaries,
// where the phaser notches, its stability at the knob extremes, and the quad's mono mix.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "StageRig.h"
#include "effects/Phaser4.h"
#include "effects/Quad.h"

namespace {

// Tests fill this by position in brace lists, and the fields are all floats, so reordering them
// would silently swap knobs and still compile.
struct PhaserKnobs {
    float wetDry, rate, lowFreq, sweepDepth, resonance, stages;
};

// Copies the knobs and then calls Recompute, which derives the top frequency and step from them
// and puts the sweep back at the low frequency. The tests call it after Init and before the first
// block.
void SetKnobs(CPhaser4& phaser, const PhaserKnobs& k) {
    phaser.m_fWetDry = k.wetDry;
    phaser.m_fRate = k.rate;
    phaser.m_fLowFreq = k.lowFreq;
    phaser.m_fSweepDepth = k.sweepDepth;
    phaser.m_fResonance = k.resonance;
    phaser.m_fStages = k.stages;
    phaser.Recompute();
}

// The top is 2^2 * 200 = 800 Hz. At 100 blocks per second the step is 2 * 0.5 * (800 - 200) / 100
// = 6 Hz, so the climb takes 100 blocks.
TEST(PhaserSweep, MovesSixHertzPerBlockAndTurnsAtBothEnds) {
    StageRig rig(48000.0f, 480);
    ASSERT_TRUE(rig.Ready());
    CPhaser4 phaser;
    ASSERT_EQ(phaser.Init(TestStream()), 1);
    SetKnobs(phaser, {0.5f, 0.5f, 200.0f, 2.0f, 0.5f, 4.0f});
    EXPECT_FLOAT_EQ(phaser.m_fHighFreq, 800.0f);
    EXPECT_FLOAT_EQ(phaser.m_fSweepStep, 6.0f);

    Feeder feeder;
    const Signal silence(480);
    // Takes a block count measured from the start of the test, not a number of extra blocks: the
    // closure keeps `done` between calls, so runTo(150) after runTo(100) feeds 50 more.
    auto runTo = [&, done = 0](int blocks) mutable {
        for (; done < blocks; ++done) feeder.Block(phaser, silence, 0, nullptr);
    };
    runTo(1);
    EXPECT_FLOAT_EQ(phaser.m_fSweepFreq[0], 206.0f);
    runTo(100);
    EXPECT_FLOAT_EQ(phaser.m_fSweepFreq[0], 800.0f);  // the top after one second
    EXPECT_FLOAT_EQ(phaser.m_fSweepFreq[1], 800.0f);
    // Reaching 800 at block 100 does not turn the sweep; passing it does. In block 101 the left
    // channel gets to 806, is set back to 800 and reverses the shared increment, so the right
    // channel moves from 800 to 794 in that same block. By block 150 the left has taken 49 steps
    // down.
    runTo(150);  // on the way down the right channel runs one step below the left
    EXPECT_FLOAT_EQ(phaser.m_fSweepFreq[0], 800.0f - 6.0f * 49);
    EXPECT_FLOAT_EQ(phaser.m_fSweepFreq[1], phaser.m_fSweepFreq[0] - 6.0f);
    // The right channel arrives at 200 one block earlier. In block 201 it falls to 194, is set
    // back to 200 and turns the increment upwards just after the left has reached 200, which
    // closes the gap.
    runTo(201);
    EXPECT_FLOAT_EQ(phaser.m_fSweepFreq[0], 200.0f);  // back at the bottom
    runTo(202);
    EXPECT_FLOAT_EQ(phaser.m_fSweepFreq[0], 206.0f);  // and the channels meet again
    EXPECT_FLOAT_EQ(phaser.m_fSweepFreq[1], 206.0f);

    // Any knob change restarts the sweep at the low frequency, upwards.
    runTo(230);
    // At block 230 the sweep stands at 206 + 28 * 6 = 374 Hz, so finding 200 afterwards shows a
    // restart and not a sweep that happened to be at the bottom.
    phaser.m_fResonance = 0.6f;
    phaser.Recompute();
    EXPECT_FLOAT_EQ(phaser.m_fSweepFreq[0], 200.0f);
    EXPECT_FLOAT_EQ(phaser.m_fSweepFreq[1], 200.0f);
    EXPECT_FLOAT_EQ(phaser.m_fSweepInc, 6.0f);

    // "Rate" 0 holds the sweep at the low frequency.
    SetKnobs(phaser, {0.5f, 0.0f, 200.0f, 2.0f, 0.5f, 4.0f});
    runTo(260);
    EXPECT_FLOAT_EQ(phaser.m_fSweepFreq[0], 200.0f);
    phaser.Release();
}

// The phaser written with its filter state in plain variables: block boundaries play no part in
// it except that the coefficients and the sweep move once per block.
Signal PhaserModel(const Signal& in, const PhaserKnobs& k, float fs, int bs) {
    const int stages = static_cast<int>(k.stages);
    const float high = std::pow(2.0f, k.sweepDepth) * k.lowFreq;
    // The factor 2 is there because one cycle covers the range twice, up and down. With rate 2,
    // 300 to 2400 Hz and 100 blocks per second, the step is 2 * 2 * 2100 / 100 = 84 Hz.
    const float step = 2.0f * k.rate * (high - k.lowFreq) / (fs / static_cast<float>(bs));
    // There is one increment for both channels. A turn made by the left channel therefore already
    // applies to the right one in the same block, which is how the channels drift one step apart
    // on the way down.
    float freq[2] = {k.lowFreq, k.lowFreq}, inc = step;
    // Index 0 holds the input of the chain and index j the output of section j, so 13 entries
    // cover at most 12 sections. A larger stage count would run past the arrays.
    float h1[2][13] = {}, h2[2][13] = {};  // previous two values of the input and of each section
    Signal out(in.Frames());
    for (size_t start = 0; start < in.Frames(); start += static_cast<size_t>(bs))
        for (int c = 0; c < 2; ++c) {
            // The coefficients come from the frequency before this block's move, so the first
            // block plays at the low frequency. At 300 Hz and 48 kHz, alpha is about 0.0196, a
            // about 0.9615 and b about -1.96.
            const float omega = 6.28318530717959f * freq[c] / fs;
            const float alpha = std::sin(omega) * 0.5f;
            const float a = (1.0f - alpha) / (1.0f + alpha);
            const float b = -2.0f * std::cos(omega) / (1.0f + alpha);
            for (size_t n = start; n < std::min(in.Frames(), start + static_cast<size_t>(bs)); ++n) {
                float v[13];
                // The feedback is the last section's output from the previous frame, since this
                // frame's value is not known until the chain has run.
                v[0] = in.ch[c][n] + k.resonance * h1[c][stages];
                // Each section is a second-order all-pass: the feed-forward weights a, b, 1 are
                // the feedback weights 1, b, a in reverse, so it changes the phase but not the
                // level. Notches appear when the dry signal is added.
                for (int s = 0; s < stages; ++s)
                    v[s + 1] = a * v[s] + h2[c][s] + b * h1[c][s] - b * h1[c][s + 1] - a * h2[c][s + 1];
                // The older value must be taken from h1 before h1 is overwritten, and the shift
                // has to wait until the whole chain has run, because neighbouring sections read
                // the same history entry.
                for (int j = 0; j <= stages; ++j) h2[c][j] = h1[c][j], h1[c][j] = v[j];
                out.ch[c][n] = k.wetDry * v[stages] + in.ch[c][n];
            }
            freq[c] += inc;
            // The comparison is in whole hertz: with a top of 800, a frequency of 800.9 passes and
            // 801 is pulled back to 800.
            if (static_cast<int>(freq[c]) > static_cast<int>(high)) freq[c] = high, inc = -step;
            if (static_cast<int>(freq[c]) < static_cast<int>(k.lowFreq)) freq[c] = k.lowFreq, inc = step;
        }
    return out;
}

TEST(PhaserBlocks, FilterMemoryCarriesAcrossBlockBoundaries) {
    const PhaserKnobs knobs = {0.8f, 2.0f, 300.0f, 3.0f, 0.7f, 6.0f};
    // The step depends on the block size: these knobs give 4.375, 84 and 350 Hz per block, so the
    // model is run with the same size as the stage.
    for (int bs : {25, 480, 2000}) {
        StageRig rig(48000.0f, bs);
        ASSERT_TRUE(rig.Ready());
        CPhaser4 phaser;
        ASSERT_EQ(phaser.Init(TestStream()), 1);
        SetKnobs(phaser, knobs);
        const Signal in = Noise(48000, 8000.0f);
        Feeder feeder;
        const Signal out = feeder.Run(phaser, in);
        const Signal want = PhaserModel(in, knobs, 48000.0f, bs);
        for (int c = 0; c < 2; ++c)
            for (size_t n = 0; n < in.Frames(); ++n)
                ASSERT_NEAR(out.ch[c][n], want.ch[c][n], 0.05f)
                    << "block " << bs << " channel " << c << " frame " << n;
        phaser.Release();
    }
}

TEST(PhaserBlocks, HeldSweepSoundsTheSameInAnyBlockSize) {
    // With the sweep held, the block size must not be audible at all.
    const PhaserKnobs knobs = {1.0f, 0.0f, 300.0f, 2.0f, 0.9f, 12.0f};
    const Signal in = Noise(24000, 8000.0f);
    Signal reference;
    // 2000 has to come first because its output becomes the reference for the others. Each size
    // divides 24000, so no run ends in a padded block.
    for (int bs : {2000, 25, 480, 1000}) {
        StageRig rig(48000.0f, bs);
        ASSERT_TRUE(rig.Ready());
        CPhaser4 phaser;
        ASSERT_EQ(phaser.Init(TestStream()), 1);
        SetKnobs(phaser, knobs);
        Feeder feeder;
        const Signal out = feeder.Run(phaser, in);
        if (bs == 2000) reference = out;
        // Exact equality is possible because a zero step leaves the coefficients the same in each
        // block.
        for (int c = 0; c < 2; ++c) ASSERT_EQ(out.ch[c], reference.ch[c]) << "block " << bs;
        phaser.Release();
    }
}

TEST(PhaserTone, NotchesEitherSideOfTheLowFrequencyAndPeaksOnIt) {
    // Two sections at 500 Hz: each turns the phase by 90 degrees at 0.618 and 1.618 times the centre,
    // so the pair cancels the dry signal there and adds to it at the centre.
    struct Case {
        float freq;
        double minGain, maxGain;
    };
    // At the notches the wet signal is inverted and the feedback of 0.1 reduces it to 1 / 1.1 =
    // 0.91, leaving about 0.09. At 500 Hz it grows to 1 / 0.9 = 1.11, giving about 2.11 with the
    // dry signal.
    const Case cases[] = {{309.0f, 0.0, 0.15}, {809.0f, 0.0, 0.15}, {500.0f, 1.9, 2.3}, {100.0f, 1.5, 2.3}};
    for (const Case& c : cases) {
        StageRig rig(48000.0f, 480);
        ASSERT_TRUE(rig.Ready());
        CPhaser4 phaser;
        ASSERT_EQ(phaser.Init(TestStream()), 1);
        SetKnobs(phaser, {1.0f, 0.0f, 500.0f, 1.0f, 0.1f, 2.0f});
        Feeder feeder;
        const Signal in = Sine(24000, c.freq, 1000.0f, 48000.0f);
        const Signal out = feeder.Run(phaser, in);
        for (int ch = 0; ch < 2; ++ch) {
            // Measures the second half only, so that the filters' start-up does not count.
            const double gain = Rms(out.ch[ch], 12000, 24000) / Rms(in.ch[ch], 12000, 24000);
            EXPECT_GE(gain, c.minGain) << c.freq << " Hz";
            EXPECT_LE(gain, c.maxGain) << c.freq << " Hz";
        }
        phaser.Release();
    }
}

TEST(PhaserTone, NoWetSignalPassesTheInputUnchanged) {
    StageRig rig(48000.0f, 480);
    ASSERT_TRUE(rig.Ready());
    CPhaser4 phaser;
    ASSERT_EQ(phaser.Init(TestStream()), 1);
    // High resonance and a moving sweep keep the filters busy, yet the result must match exactly:
    // zero times a finite wet value adds nothing.
    SetKnobs(phaser, {0.0f, 3.0f, 200.0f, 3.0f, 0.9f, 8.0f});
    const Signal in = Noise(9600, 10000.0f);
    Feeder feeder;
    const Signal out = feeder.Run(phaser, in);
    EXPECT_EQ(out.ch[0], in.ch[0]);
    EXPECT_EQ(out.ch[1], in.ch[1]);
    phaser.Release();
}

TEST(PhaserExtremes, StaysStableAndInsideItsSweepAtTheKnobExtremes) {
    // Large blocks make huge steps: the first set at 48 kHz and 2000 frames moves 2 * 10 * 15000 /
    // 24 = 12500 Hz per block, so the second move would reach 26000 Hz without the limit at 16000.
    // The second set spans just 100 to about 107.2 Hz, where whole-hertz rounding matters most.
    const PhaserKnobs extremes[] = {{1.0f, 10.0f, 1000.0f, 4.0f, 0.9f, 12.0f},  // sweeps up to 16 kHz
                                    {1.0f, 10.0f, 100.0f, 0.1f, 0.9f, 2.0f},
                                    {1.0f, 0.1f, 100.0f, 4.0f, 0.1f, 12.0f}};
    for (const PhaserKnobs& k : extremes)
        for (float fs : {44100.0f, 48000.0f, 96000.0f})
            for (int bs : {25, 2000}) {
                StageRig rig(fs, bs);
                ASSERT_TRUE(rig.Ready());
                CPhaser4 phaser;
                ASSERT_EQ(phaser.Init(TestStream()), 1);
                SetKnobs(phaser, k);
                const Signal in = Noise(static_cast<size_t>(fs), 10000.0f);
                Feeder feeder;
                Signal out;
                // Blocks are fed one at a time, not through Run, so the sweep can be checked after
                // each move.
                for (size_t start = 0; start < in.Frames(); start += static_cast<size_t>(bs)) {
                    feeder.Block(phaser, in, start, &out);
                    // The ends are compared in whole hertz, so the sweep may pass them by less than 1 Hz.
                    for (float f : phaser.m_fSweepFreq)
                        ASSERT_TRUE(f >= std::trunc(k.lowFreq) && f < std::trunc(phaser.m_fHighFreq) + 1.0f)
                            << f << " Hz";
                }
                const std::string where = "fs " + std::to_string(fs) + " block " + std::to_string(bs);
                for (int c = 0; c < 2; ++c) {
                    for (float v : out.ch[c]) ASSERT_TRUE(std::isfinite(v)) << where;
                    // At most the feedback's resonant gain of 1 / (1 - 0.9) on top of the dry signal.
                    EXPECT_LT(Rms(out.ch[c], 0, out.Frames()), 11.0 * Rms(in.ch[c], 0, in.Frames())) << where;
                }
                phaser.Release();
            }
}

TEST(QuadMix, MonoFromTheLeftInputOnly) {
    StageRig rig(48000.0f, 480);
    ASSERT_TRUE(rig.Ready());
    for (int left : {1, 0}) {
        CQuad quad;
        ASSERT_EQ(quad.Init(TestStream()), 1);
        Signal in = Noise(24000, 8000.0f);
        // Silences the channel not under test: the right one when `left` is 1, otherwise the left.
        std::fill(in.ch[left ? 1 : 0].begin(), in.ch[left ? 1 : 0].end(), 0.0f);
        Feeder feeder;
        const Signal out = feeder.Run(quad, in);
        EXPECT_EQ(out.ch[0], out.ch[1]);
        if (left)
            EXPECT_GT(Rms(out.ch[0], 0, 24000), 0.3 * Rms(in.ch[0], 0, 24000));
        else
            for (float v : out.ch[0]) ASSERT_EQ(v, 0.0f) << "a right-only input is silent";
        quad.Release();
    }
}

TEST(QuadMix, WetDryKnobDoesNotChangeTheSound) {
    StageRig rig(48000.0f, 480);
    ASSERT_TRUE(rig.Ready());
    const Signal in = Noise(24000, 8000.0f);
    Signal outputs[2];
    // A new quad for each setting keeps the first run's delay lines and LFO positions out of the
    // second, so the outputs can be compared exactly.
    for (int i = 0; i < 2; ++i) {
        CQuad quad;
        ASSERT_EQ(quad.Init(TestStream()), 1);
        quad.m_fWetDry = static_cast<float>(i);
        quad.Recompute();
        Feeder feeder;
        outputs[i] = feeder.Run(quad, in);
        quad.Release();
    }
    EXPECT_EQ(outputs[0].ch[0], outputs[1].ch[0]);
}

// Checks a quad that has only been constructed. Voice v has a delay of (v + 1) * 5 ms and a depth
// of (4 - v) * 1 ms, so the longer the delay, the smaller its movement.
TEST(QuadVoices, StaggeredRatesDepthsAndDelays) {
    CQuad quad;
    const float rate[4] = {1.4f, 1.3f, 1.2f, 1.1f}, depth[4] = {0.004f, 0.003f, 0.002f, 0.001f},
                delay[4] = {0.005f, 0.01f, 0.015f, 0.02f};
    for (int v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(quad.m_Voice[v].m_fRate, rate[v]);
        EXPECT_FLOAT_EQ(quad.m_Voice[v].m_fDepth, depth[v]);
        EXPECT_FLOAT_EQ(quad.m_Voice[v].m_fDelay, delay[v]);
        EXPECT_FLOAT_EQ(quad.m_Voice[v].m_fWetDry, 0.5f);
        EXPECT_EQ(quad.m_Voice[v].m_fDelayPan, 0.0f);
        EXPECT_EQ(quad.m_Voice[v].m_fWaveform, 1.0f);
    }
}

TEST(QuadVoices, AlternatingFeedbackUntilTheFirstKnobChangeAfterInit) {
    StageRig rig(48000.0f, 480);
    ASSERT_TRUE(rig.Ready());
    CQuad quad;
    const float constructed[4] = {0.6f, -0.6f, -0.6f, 0.6f};
    for (int v = 0; v < 4; ++v) EXPECT_FLOAT_EQ(quad.m_Voice[v].m_fFeedback, constructed[v]);
    ASSERT_EQ(quad.Init(TestStream()), 1);
    for (int v = 0; v < 4; ++v)
        EXPECT_FLOAT_EQ(quad.m_Voice[v].m_fFeedback, constructed[v]) << "Init keeps them";
    // Recompute gives the four voices the same feedback, sign included, so the alternating signs
    // last only until the first call.
    quad.Recompute();
    for (int v = 0; v < 4; ++v) EXPECT_FLOAT_EQ(quad.m_Voice[v].m_fFeedback, 0.6f);
    quad.Release();
}

TEST(QuadVoices, InvertNegatesTheChorusCopies) {
    struct Case {
        float invert;
        float sign;
    };
    for (const Case& c : {Case{0.0f, 1.0f}, Case{0.7f, 1.0f}, Case{1.0f, -1.0f}}) {
        StageRig rig(48000.0f, 480);
        ASSERT_TRUE(rig.Ready());
        CQuad quad;
        ASSERT_EQ(quad.Init(TestStream()), 1);
        // Without feedback each voice returns the impulse just once, so the copies all share one
        // sign.
        quad.m_fFeedback = 0.0f;
        quad.m_fInvert = c.invert;
        quad.Recompute();
        Feeder feeder;
        const Signal out = feeder.Run(quad, Impulse(4800, 0, 1000.0f));
        EXPECT_FLOAT_EQ(out.ch[0][0], 500.0f) << "the dry half";
        double copies = 0;
        // Starts at 1 because frame 0 holds the dry impulse, which keeps its sign even when the
        // copies are inverted.
        for (size_t n = 1; n < out.Frames(); ++n) {
            ASSERT_GE(out.ch[0][n] * c.sign, 0.0f) << "invert " << c.invert << " frame " << n;
            copies += out.ch[0][n];
        }
        EXPECT_GT(copies * c.sign, 0.0) << "invert " << c.invert;
        quad.Release();
    }
}

TEST(QuadVoices, EveryVoiceStaysInsideItsLineAtTheKnobExtremes) {
    struct Extreme {
        float rate, rateSep, depth, delay;
    };
    const Extreme extremes[] = {{1.0f, 1.0f, 0.005f, 0.005f}, {0.1f, 0.1f, 0.001f, 0.001f}};
    for (const Extreme& x : extremes)
        for (float fs : {44100.0f, 48000.0f, 96000.0f})
            for (int bs : {25, 441, 2000}) {
                StageRig rig(fs, bs);
                ASSERT_TRUE(rig.Ready());
                CQuad quad;
                ASSERT_EQ(quad.Init(TestStream()), 1);
                quad.m_fRate = x.rate;
                quad.m_fRateSep = x.rateSep;
                quad.m_fDepth = x.depth;
                quad.m_fDelay = x.delay;
                // Feedback would mix earlier output into the delay line, and the distance could no
                // longer be worked out from the ramp.
                quad.m_fFeedback = 0.0f;
                quad.Recompute();
                const size_t frames = static_cast<size_t>(fs * 1.2f);
                const Signal ramp = Ramp(frames);
                Feeder feeder;
                std::vector<float> voice[4];
                for (size_t start = 0; start < frames; start += static_cast<size_t>(bs)) {
                    // Block moves the index to the other half before it returns, so the position
                    // of this output has to be read first.
                    const int index = feeder.Index();
                    feeder.Block(quad, ramp, start, nullptr);
                    for (int v = 0; v < 4; ++v)
                        for (int i = 0; i < bs; ++i)
                            voice[v].push_back(quad.m_Voice[v].m_fOutput.pfChannel[0][index + i]);
                }
                for (int v = 0; v < 4; ++v) {
                    // The voice may read from its own delay up to delay plus depth, with one frame
                    // of slack at each end. For the first set at 48 kHz, voice 0 gets 239 to 1201
                    // frames.
                    const int lo = static_cast<int>(fs * x.delay * static_cast<float>(v + 1)) - 1;
                    const int hi = static_cast<int>(fs * (x.delay * static_cast<float>(v + 1) +
                                                          x.depth * static_cast<float>(4 - v))) +
                                   1;
                    // Earlier frames could read from before the start of the ramp, where the line
                    // is silent and the formula below does not hold.
                    for (size_t n = static_cast<size_t>(hi); n < frames; ++n) {
                        // A voice gives half the dry ramp plus the ramp k frames back.
                        const double value = static_cast<double>(n + 1);
                        // The voice is 0.5 * value + (value - k), so k is 1.5 * value minus the
                        // voice. With value 2000 and a voice of 2700, k is 3000 - 2700 = 300.
                        const long k = std::lround(1.5 * value - voice[v][n]);
                        ASSERT_TRUE(k >= lo && k <= hi && k < quad.m_Voice[v].m_iDelayLen)
                            << "voice " << v << " fs " << fs << " block " << bs << " frame " << n
                            << " distance " << k;
                    }
                }
                quad.Release();
            }
}

}  // namespace
