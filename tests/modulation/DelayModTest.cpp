// Chorus, flanger and vibrato: where the delayed copies land, how the sweep moves the read point,
// and that the read point stays inside the delay line over the whole knob ranges.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "StageRig.h"
#include "effects/Chorus.h"
#include "effects/Flanger.h"
#include "effects/Vibrato.h"

namespace {

struct Echo {
    int channel;
    int frame;
    float amplitude;
};

// Asserts the listed echoes and silence at every other frame.
void ExpectEchoes(const Signal& out, std::initializer_list<Echo> echoes, const std::string& name) {
    std::map<std::pair<int, int>, float> expected;
    for (const Echo& e : echoes) expected[{e.channel, e.frame}] = e.amplitude;
    for (int c = 0; c < 2; ++c)
        for (size_t n = 0; n < out.Frames(); ++n) {
            auto it = expected.find({c, static_cast<int>(n)});
            const float want = it == expected.end() ? 0.0f : it->second;
            ASSERT_NEAR(out.ch[c][n], want, 1e-6f) << name << ": channel " << c << " frame " << n;
        }
}

TEST(ChorusImpulse, CopiesLandAtTheDelayAndRepeatWithHalfGain) {
    struct Case {
        const char* name;
        float wetDry, delayPan;
        int invert;
        std::initializer_list<Echo> echoes;
    };
    const Case cases[] = {
        {"centred",
         0.0f,
         0.0f,
         0,
         {{0, 960, 1}, {0, 1920, 0.5f}, {0, 2880, 0.25f}, {1, 960, 1}, {1, 1920, 0.5f}, {1, 2880, 0.25f}}},
        {"pan right",
         0.0f,
         0.01f,
         0,
         {{0, 960, 1}, {0, 1920, 0.5f}, {0, 2880, 0.25f}, {1, 1440, 1}, {1, 2880, 0.5f}}},
        {"pan left",
         0.0f,
         -0.01f,
         0,
         {{0, 1440, 1}, {0, 2880, 0.5f}, {1, 960, 1}, {1, 1920, 0.5f}, {1, 2880, 0.25f}}},
        {"dry and inverted wet",
         1.0f,
         0.0f,
         1,
         {{0, 0, 1},
          {0, 960, -1},
          {0, 1920, -0.5f},
          {0, 2880, -0.25f},
          {1, 0, 1},
          {1, 960, -1},
          {1, 1920, -0.5f},
          {1, 2880, -0.25f}}},
    };
    for (const Case& c : cases) {
        StageRig rig(48000.0f, 480);
        ASSERT_TRUE(rig.Ready());
        CChorus chorus;
        chorus.m_fDepth = 0.0f;
        chorus.m_fDelay = 0.02f;
        chorus.m_fWetDry = c.wetDry;
        chorus.m_fDelayPan = c.delayPan;
        chorus.m_bInvert = c.invert;
        ASSERT_EQ(chorus.Init(TestStream()), 1);
        Feeder feeder;
        ExpectEchoes(feeder.Run(chorus, Impulse(3360)), c.echoes, c.name);
        chorus.Release();
    }
}

TEST(FlangerImpulse, HalfTheSumOfDryAndDelayedWithFeedback) {
    struct Case {
        const char* name;
        float wetDry, feedback, delayPan;
        std::initializer_list<Echo> echoes;
    };
    const Case cases[] = {
        {"no feedback", 1.0f, 0.0f, 0.0f, {{0, 0, 0.5f}, {0, 240, 0.5f}, {1, 0, 0.5f}, {1, 240, 0.5f}}},
        {"negative feedback",
         0.0f,
         -0.5f,
         0.0f,
         {{0, 240, 0.5f},
          {0, 480, -0.25f},
          {0, 720, 0.125f},
          {1, 240, 0.5f},
          {1, 480, -0.25f},
          {1, 720, 0.125f}}},
        {"pan right", 0.0f, 0.0f, 0.005f, {{0, 240, 0.5f}, {1, 480, 0.5f}}},
    };
    for (const Case& c : cases) {
        StageRig rig(48000.0f, 480);
        ASSERT_TRUE(rig.Ready());
        CFlanger flanger;
        flanger.m_fDepth = 0.0f;
        flanger.m_fDelay = 0.005f;
        flanger.m_fWetDry = c.wetDry;
        flanger.m_fFeedback = c.feedback;
        flanger.m_fDelayPan = c.delayPan;
        ASSERT_EQ(flanger.Init(TestStream()), 1);
        Feeder feeder;
        ExpectEchoes(feeder.Run(flanger, Impulse(960)), c.echoes, c.name);
        flanger.Release();
    }
}

TEST(VibratoImpulse, WetOnlyCopyAfterTheBaseDelay) {
    struct Case {
        float fs;
        int frame;
    };
    for (const Case& c : {Case{44100.0f, 441}, Case{48000.0f, 480}, Case{96000.0f, 960}}) {
        StageRig rig(c.fs, 256);
        ASSERT_TRUE(rig.Ready());
        CVibrato vibrato;
        vibrato.m_fDepth = 0.0f;
        ASSERT_EQ(vibrato.Init(TestStream()), 1);
        Feeder feeder;
        ExpectEchoes(feeder.Run(vibrato, Impulse(2048)), {{0, c.frame, 1}, {1, c.frame, 1}},
                     "fs " + std::to_string(c.fs));
        vibrato.Release();
    }
}

// Read distance per frame, recovered from a ramp: out = scale * (n + 1 - k).
std::vector<int> ReadDistance(const std::vector<float>& out, float scale) {
    std::vector<int> k(out.size());
    for (size_t n = 0; n < out.size(); ++n)
        k[n] = static_cast<int>(std::lround(static_cast<double>(n + 1) - out[n] / scale));
    return k;
}

TEST(VibratoSweep, TriangleSweepsTheDelayOnceEvery9600Frames) {
    StageRig rig(48000.0f, 480);
    ASSERT_TRUE(rig.Ready());
    CVibrato vibrato;
    vibrato.m_fRate = 5.0f;
    vibrato.m_fDepth = 0.005f;   // 240 frames of sweep above the 480-frame base
    vibrato.m_fWaveform = 3.0f;  // "Tri"
    ASSERT_EQ(vibrato.Init(TestStream()), 1);
    Feeder feeder;
    const Signal out = feeder.Run(vibrato, Ramp(4 * 9600));
    const std::vector<int> k = ReadDistance(out.ch[0], 1.0f);

    // One cycle: the triangle starts in the middle, peaks a quarter in and bottoms out at three quarters.
    const auto first = k.begin() + 9600, last = k.begin() + 2 * 9600;
    EXPECT_NEAR(*std::max_element(first, last), 720, 1);
    EXPECT_NEAR(*std::min_element(first, last), 480, 1);
    auto centre = [&](auto near) {  // mean frame of the cycle where `near` holds
        double sum = 0, count = 0;
        for (auto it = first; it != last; ++it)
            if (near(*it)) sum += static_cast<double>(it - first), count += 1;
        return sum / count;
    };
    EXPECT_NEAR(centre([](int d) { return d > 700; }), 2400, 5);
    EXPECT_NEAR(centre([](int d) { return d < 500; }), 7200, 5);
    for (size_t n = 9600; n < 3 * 9600; ++n) ASSERT_EQ(k[n], k[n + 9600]) << "frame " << n;
    EXPECT_EQ(ReadDistance(out.ch[1], 1.0f)[2 * 9600 + 100], k[2 * 9600 + 100]) << "channels sweep in step";

    // Switching to the square wave takes effect at once and keeps the LFO phase: the first half of
    // the cycle now sits at the longest delay.
    const float pos = vibrato.m_fLfoPos[0];
    vibrato.m_fWaveform = 5.0f;
    Signal tail;
    feeder.Block(vibrato, Ramp(4 * 9600 + 480), 4 * 9600, &tail);
    for (size_t n = 0; n < 480; ++n) {
        const float value = static_cast<float>(4 * 9600 + n + 1);
        ASSERT_EQ(static_cast<int>(std::lround(value - tail.ch[0][n])), 720) << "frame " << n;
    }
    EXPECT_FLOAT_EQ(vibrato.m_fLfoPos[0], pos + 480 * 5.0f);
    vibrato.Release();
}

// Every frame's read distance at the knob extremes lies between the shortest and the longest
// delay the knobs allow and so inside the line, at every rate and block size.
struct Extreme {
    const char* name;
    float depth, delay, pan, waveform;
};

template <class S>
void CheckReach(const char* name, const Extreme& x, float scale, double seconds, bool hasPan) {
    for (float fs : {44100.0f, 48000.0f, 96000.0f})
        for (int bs : {25, 96, 441, 1000, 2000}) {
            StageRig rig(fs, bs);
            ASSERT_TRUE(rig.Ready());
            S stage;
            stage.m_fRate = 10.0f;
            stage.m_fDepth = x.depth;
            stage.m_fDelay = x.delay;
            stage.m_fWaveform = x.waveform;
            if constexpr (requires { stage.m_fFeedback; }) stage.m_fFeedback = 0.0f;
            if constexpr (requires { stage.m_fWetDry; }) stage.m_fWetDry = 0.0f;
            if constexpr (requires { stage.m_fDelayPan; }) stage.m_fDelayPan = x.pan;
            ASSERT_EQ(stage.Init(TestStream()), 1);
            Feeder feeder;
            const size_t frames = static_cast<size_t>(fs * seconds);
            const Signal out = feeder.Run(stage, Ramp(frames));
            for (int c = 0; c < 2; ++c) {
                const bool panned = hasPan && ((x.pan > 0 && c == 1) || (x.pan < 0 && c == 0));
                const float base = x.delay + (panned ? std::fabs(x.pan) : 0.0f);
                const int lo = static_cast<int>(fs * base) - 1;
                const int hi = static_cast<int>(fs * (base + x.depth)) + 1;
                const std::vector<int> k = ReadDistance(out.ch[c], scale);
                int kMin = 1 << 30, kMax = -1;
                for (size_t n = static_cast<size_t>(hi); n < frames; ++n) {
                    ASSERT_TRUE(k[n] >= lo && k[n] <= hi && k[n] < stage.m_iDelayLen)
                        << name << " " << x.name << " fs " << fs << " block " << bs << " channel " << c
                        << " frame " << n << " distance " << k[n];
                    kMin = std::min(kMin, k[n]);
                    kMax = std::max(kMax, k[n]);
                }
                // The sweep really covers the range, so the bounds above were exercised.
                EXPECT_LE(kMin, lo + 2) << name << " " << x.name;
                EXPECT_GE(kMax, hi - 2) << name << " " << x.name;
            }
            stage.Release();
        }
}

TEST(ModulatedDelayReach, ChorusStaysInsideItsLineAtTheKnobExtremes) {
    // The chorus panel has no waveform knob: its LFO is the sine.
    const Extreme extremes[] = {{"longest, right", 0.02f, 0.03f, 0.02f, 1},
                                {"longest, left", 0.02f, 0.03f, -0.02f, 1},
                                {"shortest", 0.0f, 0.001f, 0.0f, 1}};
    for (const Extreme& x : extremes) CheckReach<CChorus>("chorus", x, 1.0f, 1.1, true);
}

TEST(ModulatedDelayReach, FlangerStaysInsideItsLineAtTheKnobExtremes) {
    const Extreme extremes[] = {{"longest, right", 0.01f, 0.01f, 0.01f, 5},
                                {"longest, left", 0.01f, 0.01f, -0.01f, 2},
                                {"shortest", 0.0f, 0.001f, 0.0f, 1}};
    for (const Extreme& x : extremes) CheckReach<CFlanger>("flanger", x, 0.5f, 0.3, true);
}

TEST(ModulatedDelayReach, VibratoStaysInsideItsLineAtTheKnobExtremes) {
    const Extreme extremes[] = {{"deepest square", 0.01f, 0.01f, 0, 5},
                                {"deepest saw", 0.01f, 0.01f, 0, 4},
                                {"no depth", 0.0f, 0.01f, 0, 1}};
    for (const Extreme& x : extremes) CheckReach<CVibrato>("vibrato", x, 1.0f, 0.3, false);
}

// An LFO position reached at 96000 Hz is beyond the 88200-entry tables of 44100 Hz. The position
// survives the restart, but folded into the new cycle so the first table read stays inside.
template <class S>
void CheckLfoAfterRestart() {
    StageRig rig(44100.0f, 441);
    ASSERT_TRUE(rig.Ready());
    S stage;
    stage.m_fLfoPos[0] = stage.m_fLfoPos[1] = 95000.0f;
    ASSERT_EQ(stage.Init(TestStream()), 1);
    for (float pos : stage.m_fLfoPos) EXPECT_FLOAT_EQ(pos, 95000.0f - 2 * 44100.0f);
    Feeder feeder;
    const Signal out = feeder.Run(stage, Noise(441 * 4, 1000.0f));
    for (float v : out.ch[0]) ASSERT_TRUE(std::isfinite(v));
    stage.Release();
}

TEST(ModulatedDelayLfo, PositionFromAHigherRateIsFoldedOnRestart) {
    CheckLfoAfterRestart<CChorus>();
    CheckLfoAfterRestart<CFlanger>();
    CheckLfoAfterRestart<CVibrato>();
}

}  // namespace
