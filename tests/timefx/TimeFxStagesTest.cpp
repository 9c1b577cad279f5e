// Properties shared by the tremolo, ring modulator, wah-wah and reverb: knob extremes at every rate and
// block size, resuming after the panel was off, and out-of-memory handling.

#include <gtest/gtest.h>

#include <functional>

#include "TimeFxRig.h"
#include "dsp/Memory.h"
#include "effects/AllPassDelay.h"
#include "effects/Reverb.h"
#include "effects/RingModulator.h"
#include "effects/Tremelo.h"
#include "effects/WahWah.h"

using namespace timefx;

namespace {

const float kRates[] = {44100.0f, 48000.0f, 96000.0f};
const int kBlocks[] = {25, 2000};

// Loud noise with full-scale clicks of both signs, one and a half seconds.
Signal Torture(float fs) {
    Signal s = Noise(static_cast<size_t>(fs * 1.5f), 32767.0f);
    for (size_t n = 0; n < s.Frames(); n += 4410)
        for (auto& ch : s.ch) ch[n] = (n / 4410) % 2 ? -32768.0f : 32767.0f;
    return s;
}

template <class Stage>
void ExpectBoundedAtEveryRate(const std::function<void(Stage&)>& setup, double bound) {
    for (float fs : kRates)
        for (int block : kBlocks) {
            SCOPED_TRACE(testing::Message() << fs << " Hz, block " << block);
            BlockRig rig(fs, block);
            ASSERT_TRUE(rig.Ready());
            Stage stage;
            setup(stage);
            if constexpr (requires { stage.Recompute(0); }) stage.Recompute(0);
            ASSERT_EQ(stage.Init(TestStream()), 1);
            const Signal out = rig.Run(stage, Torture(fs));
            for (int ch = 0; ch < 2; ++ch) {
                EXPECT_TRUE(AllNormalOrZero(out.ch[ch].data(), out.Frames()));
                EXPECT_LE(Peak(out.ch[ch]), bound);
            }
            stage.Release();
        }
}

TEST(TimeFxStages, KnobExtremesStayBoundedAtEveryRateAndBlockSize) {
    const double fullScale = 32768.0;
    ExpectBoundedAtEveryRate<CTremelo>(
        [](CTremelo& t) { t.m_fRate = 0.1f, t.m_fDepth = 0.0f, t.m_fWaveform = 1; }, fullScale);
    ExpectBoundedAtEveryRate<CTremelo>(
        [](CTremelo& t) { t.m_fRate = 10.0f, t.m_fDepth = 1.0f, t.m_fWaveform = 5; }, 2 * fullScale);
    ExpectBoundedAtEveryRate<CRingModulator>(
        [](CRingModulator& r) { r.m_fWetDry = 0, r.m_fRate = 1, r.m_fDepth = 0, r.m_fWaveform = 1; },
        fullScale);
    ExpectBoundedAtEveryRate<CRingModulator>(
        [](CRingModulator& r) { r.m_fWetDry = 0, r.m_fRate = 400, r.m_fDepth = 1, r.m_fWaveform = 3; },
        fullScale);
    ExpectBoundedAtEveryRate<CRingModulator>(
        [](CRingModulator& r) { r.m_fWetDry = 1, r.m_fRate = 400, r.m_fDepth = 1, r.m_fWaveform = 2; },
        fullScale);
    ExpectBoundedAtEveryRate<CWahWah>(
        [](CWahWah& w) {
            w.m_fRate = 0, w.m_fDepth = 1, w.m_fSens = 0, w.m_fLowFreq = 100, w.m_fSweepDepth = 0.1f;
        },
        4 * fullScale);
    ExpectBoundedAtEveryRate<CWahWah>(
        [](CWahWah& w) {
            w.m_fRate = 10, w.m_fDepth = 1, w.m_fSens = 0, w.m_fLowFreq = 1000, w.m_fSweepDepth = 4;
        },
        4 * fullScale);
    ExpectBoundedAtEveryRate<CWahWah>(
        [](CWahWah& w) {
            w.m_fRate = 10, w.m_fDepth = 0.5f, w.m_fSens = 60000, w.m_fLowFreq = 100, w.m_fSweepDepth = 4;
        },
        4 * fullScale);
    ExpectBoundedAtEveryRate<CReverb>(
        [](CReverb& r) { r.m_fWetDry = 0, r.m_fPreDelay = 0.001f, r.m_fRoomSize = 0.1f; }, 8 * fullScale);
    ExpectBoundedAtEveryRate<CReverb>(
        [](CReverb& r) { r.m_fWetDry = 0, r.m_fPreDelay = 0.03f, r.m_fRoomSize = 1.0f; }, 8 * fullScale);
}

// A hand-edited preset file can hold any number; the stages must not read outside their tables and
// lines. A waveform number beyond 1..8 sounds as the nearest table.
template <class Stage>
Signal RunWith(BlockRig& rig, const Signal& in, float waveform, float rate) {
    Stage stage;
    stage.m_fWaveform = waveform;
    stage.m_fRate = rate;
    if (!stage.Init(TestStream())) return Signal();
    const Signal out = rig.Run(stage, in);
    stage.Release();
    return out;
}

bool Finite(const Signal& s) {
    for (const auto& ch : s.ch)
        for (float v : ch)
            if (!std::isfinite(v)) return false;
    return true;
}

TEST(TimeFxStages, ValuesBeyondTheKnobRangesStayInsideTheBuffers) {
    BlockRig rig(44100, 441);
    const Signal in = Torture(44100.0f);
    struct WaveCase {
        float waveform, sameAs;
    };
    for (const WaveCase& w : {WaveCase{0, 1}, WaveCase{-3, 1}, WaveCase{9, 8}, WaveCase{1000, 8}}) {
        SCOPED_TRACE(testing::Message() << "waveform " << w.waveform);
        EXPECT_EQ(RunWith<CTremelo>(rig, in, w.waveform, 3).ch[0],
                  RunWith<CTremelo>(rig, in, w.sameAs, 3).ch[0]);
        EXPECT_EQ(RunWith<CRingModulator>(rig, in, w.waveform, 300).ch[0],
                  RunWith<CRingModulator>(rig, in, w.sameAs, 300).ch[0]);
    }
    for (float rate : {-5.0f, 1e9f, -1e9f}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        EXPECT_TRUE(Finite(RunWith<CTremelo>(rig, in, 8, rate)));
        EXPECT_TRUE(Finite(RunWith<CRingModulator>(rig, in, 8, rate)));
    }
    for (float size : {-1.0f, 0.0f, 100.0f}) {
        SCOPED_TRACE(testing::Message() << "room size and pre-delay " << size);
        CReverb reverb;
        reverb.m_fRoomSize = size;
        reverb.m_fPreDelay = size;
        ASSERT_EQ(reverb.Init(TestStream()), 1);
        EXPECT_TRUE(Finite(rig.Run(reverb, in)));
        reverb.Release();
    }
}

// Blocks A and B, then the panel is off while the driver keeps writing the ring, then block C: C comes
// out as it would right after B. The last skipped block repeats B, so that a band-pass section that
// takes its input history from the ring's other half sees the same history either way.
template <class Stage>
void ExpectResumes(const std::function<void(Stage&)>& setup, const Signal& a, const Signal& b,
                   const Signal& c) {
    Signal expected;
    {
        BlockRig rig(48000, static_cast<int>(a.Frames()));
        Stage stage;
        setup(stage);
        ASSERT_EQ(stage.Init(TestStream()), 1);
        rig.Run(stage, Concat({a, b}));
        expected = rig.Run(stage, c);
        stage.Release();
    }
    BlockRig rig(48000, static_cast<int>(a.Frames()));
    Stage stage;
    setup(stage);
    ASSERT_EQ(stage.Init(TestStream()), 1);
    rig.Run(stage, Concat({a, b}));
    rig.Skip(Concat({Noise(a.Frames() * 5, 30000.0f, 99), b}));
    const Signal resumed = rig.Run(stage, c);
    EXPECT_EQ(resumed.ch[0], expected.ch[0]);
    EXPECT_EQ(resumed.ch[1], expected.ch[1]);
    stage.Release();
}

TEST(TimeFxStages, SwitchedOffAndOnAgainResumesItsState) {
    const size_t n = 1000;
    const Signal a = Sine(n, 440.0, 10000.0f, 48000.0f);
    const Signal b = Sine(n, 330.0, 8000.0f, 48000.0f);
    const Signal c = Sine(n, 550.0, 6000.0f, 48000.0f);
    {
        SCOPED_TRACE("tremolo");
        ExpectResumes<CTremelo>([](CTremelo& t) { t.m_fRate = 7.0f, t.m_fDepth = 1.0f; }, a, b, c);
    }
    {
        SCOPED_TRACE("ring modulator");
        ExpectResumes<CRingModulator>([](CRingModulator& r) { r.m_fRate = 37.0f, r.m_fWaveform = 3; }, a, b,
                                      c);
    }
    {
        SCOPED_TRACE("wah-wah, mid-travel");
        ExpectResumes<CWahWah>([](CWahWah& w) { w.m_fRate = 1.0f; }, a, b, c);
    }
    {
        SCOPED_TRACE("reverb tail");
        ExpectResumes<CReverb>([](CReverb& r) { r.m_fWetDry = 0.0f; }, a, Signal(n), Signal(n));
    }
}

// Every allocation of Init in turn fails: Init returns 0, and Release (twice) frees what was allocated.
// Release after the block size changed still frees exactly what Init took, as a restart of audio does.
template <class Stage>
void ExpectOutOfMemoryHandled(int allocations) {
    BlockRig rig(48000, 480);
    const DWORD bytes = g_dwMemCount, blocks = g_dwMemBlockCount;
    for (int fail = 0; fail <= allocations; ++fail) {
        SCOPED_TRACE(testing::Message() << "allocation " << fail << " fails");
        Stage stage;
        SetAllocFailAfter(fail);
        const int ok = stage.Init(TestStream());
        SetAllocFailAfter(-1);
        EXPECT_EQ(ok, fail == allocations ? 1 : 0);
        SetBlockGlobals(96000, 25);
        stage.Release();
        stage.Release();
        SetBlockGlobals(48000, 480);
        EXPECT_EQ(g_dwMemCount, bytes);
        EXPECT_EQ(g_dwMemBlockCount, blocks);
    }
}

TEST(TimeFxStages, InitFailureReturnsZeroAndReleaseFreesEverything) {
    ExpectOutOfMemoryHandled<CTremelo>(2);
    ExpectOutOfMemoryHandled<CRingModulator>(2);
    ExpectOutOfMemoryHandled<CWahWah>(3);
    ExpectOutOfMemoryHandled<CAllPassDelay>(2);
    ExpectOutOfMemoryHandled<CReverb>(2 + 20 * 2);
}

}  // namespace
