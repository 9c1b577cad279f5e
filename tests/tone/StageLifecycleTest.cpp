#include <gtest/gtest.h>

#include <vector>

#include "ToneRig.h"
#include "dsp/Memory.h"
#include "effects/Distortion.h"
#include "effects/Distortion2.h"
#include "effects/EQMulti.h"
#include "effects/EQMulti2.h"
#include "effects/Equaliser.h"

namespace {
struct Knob {
    float* field;
    float min, max;
};

// Each stage as its panel drives it: what the panel set-up does before Init, the knobs with their
// ranges, the recomputation a knob change runs, and settings under which its state carries across
// a block boundary.
struct DistortionPanel {
    using Stage = CDistortion2;
    static void Prepare(Stage&) {}
    static std::vector<Knob> Knobs(Stage& s) {
        return {{&s.m_fVolumeDb, 0, 12}, {&s.m_fGainDb, 0, 30},  {&s.m_fDistortion, 1, 10},
                {&s.m_fBassDb, -12, 12}, {&s.m_fMidDb, -12, 12}, {&s.m_fTrebleDb, -12, 12}};
    }
    static void Apply(Stage& s) { s.Recompute(); }
    static void Busy(Stage& s) {
        s.m_fGainDb = 12.0f;
        s.m_fBassDb = 6.0f;
        Apply(s);
    }
};

struct PreEqPanel {
    using Stage = CDistortion;
    static void Prepare(Stage&) {}
    static std::vector<Knob> Knobs(Stage& s) {
        return {{&s.m_fBassDb, -12, 12}, {&s.m_fMidDb, -12, 12}, {&s.m_fTrebleDb, -12, 12}};
    }
    static void Apply(Stage& s) { s.Recompute(); }
    static void Busy(Stage& s) {
        s.m_fTrebleDb = -6.0f;
        Apply(s);
    }
};

struct EqualiserPanel {
    using Stage = CEqualiser;
    static void Prepare(Stage&) {}
    static std::vector<Knob> Knobs(Stage& s) {
        std::vector<Knob> knobs;
        for (int k = 0; k < 9; ++k) knobs.push_back({&s.m_pfGainDb[k], -12, 12});
        return knobs;
    }
    static void Apply(Stage& s) { s.Recompute(); }
    static void Busy(Stage& s) {
        s.m_pfGainDb[1] = 9.0f;
        s.SetBandGain(1, 9.0f);
    }
};

struct MbDistPanel {
    using Stage = CEQMulti;
    static void Prepare(Stage&) {}
    static std::vector<Knob> Knobs(Stage& s) {
        return {{&s.m_fVolumeDb, -12, 12},      {&s.m_fGainDb, 0, 40},
                {&s.m_fNumBands, 4, 12},        {&s.m_fBandDistDb[0], -12, 12},
                {&s.m_fBandDistDb[1], -12, 12}, {&s.m_fBandDistDb[2], -12, 12},
                {&s.m_fBandDistDb[3], -12, 12}, {&s.m_fDelay, 0, 0.25f}};
    }
    static void Apply(Stage& s) { s.Recompute(); }
    static void Busy(Stage& s) {
        s.m_fDelay = 0.01f;
        s.m_fNumBands = 8.0f;
        Apply(s);
    }
};

struct MbFuzzPanel {
    using Stage = CEQMulti;
    static void Prepare(Stage& s) { s.m_fMode = 2.0f; }
    static std::vector<Knob> Knobs(Stage& s) {
        return {{&s.m_fVolumeDb, 0, 12}, {&s.m_fGainDb, 0, 20}, {&s.m_fNumBands, 4, 12}};
    }
    static void Apply(Stage& s) { s.Recompute(); }
    static void Busy(Stage& s) {
        s.m_fDelay = 0.005f;
        s.m_fNumBands = 12.0f;
        Apply(s);
    }
};

struct MbEchoPanel {
    using Stage = CEQMulti2;
    static void Prepare(Stage&) {}
    static std::vector<Knob> Knobs(Stage& s) {
        return {{&s.m_fWetDry, 0, 1},
                {&s.m_fDelay, 0.001f, 2.0f},
                {&s.m_fDirection, 0, 1},
                {&s.m_fNumBands, 4, 60}};
    }
    static void Apply(Stage& s) { s.Recompute(); }
    static void Busy(Stage& s) {
        s.m_fDelay = 0.004f;
        s.m_fDirection = 1.0f;
        Apply(s);
    }
};

std::vector<float> Join(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const std::vector<float>& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
}  // namespace

template <class Panel>
class ToneStage : public ::testing::Test {};
using Panels =
    ::testing::Types<DistortionPanel, PreEqPanel, EqualiserPanel, MbDistPanel, MbFuzzPanel, MbEchoPanel>;
TYPED_TEST_SUITE(ToneStage, Panels);

// A stage switched off keeps its filter memories, rings and write position: processing A, B, a pause
// in which another instance of the class plays, then C gives the same C as A, B, C straight through.
TYPED_TEST(ToneStage, ResumesWhereItStoppedWhenSwitchedOnAgain) {
    using Stage = typename TypeParam::Stage;
    ChainGlobals globals(48000.0f, 256);
    Stage straight, paused, other, fresh;
    for (Stage* s : {&straight, &paused, &other, &fresh}) {
        TypeParam::Prepare(*s);
        ASSERT_EQ(s->Init(TestStream()), 1);
        TypeParam::Busy(*s);
    }
    const std::vector<float> a = Noise(8000.0f, 256, 1), b = Noise(8000.0f, 256, 2),
                             c = Noise(8000.0f, 256, 3);
    InputRing ringStraight, ringPaused, ringOther, ringFresh;
    const StereoOut all = ringStraight.Run(straight, Join({a, b, c}));
    ringPaused.Run(paused, Join({a, b}));
    ringOther.Run(other, Noise(20000.0f, 256 * 5, 4));
    const StereoOut resumed = ringPaused.Run(paused, c);

    const std::vector<float> left(all.left.begin() + 512, all.left.end());
    const std::vector<float> right(all.right.begin() + 512, all.right.end());
    EXPECT_EQ(resumed.left, left);
    EXPECT_EQ(resumed.right, right);
    // C does depend on what came before it.
    EXPECT_NE(ringFresh.Run(fresh, c).left, left);
    for (Stage* s : {&straight, &paused, &other, &fresh}) s->Release();
}

// An allocation failing anywhere in Init makes it return 0, and Release then frees everything it got.
TYPED_TEST(ToneStage, InitFailureReturnsZeroAndReleaseFreesAll) {
    using Stage = typename TypeParam::Stage;
    ChainGlobals globals(48000.0f, 256);
    const DWORD bytes = g_dwMemCount, blocks = g_dwMemBlockCount;
    long failAt = 0;
    for (;; ++failAt) {
        Stage s;
        TypeParam::Prepare(s);
        SetAllocFailAfter(failAt);
        const int ok = s.Init(TestStream());
        SetAllocFailAfter(-1);
        s.Release();
        s.Release();
        EXPECT_EQ(g_dwMemCount, bytes) << "failing allocation " << failAt;
        EXPECT_EQ(g_dwMemBlockCount, blocks) << "failing allocation " << failAt;
        if (ok) break;
        EXPECT_EQ(ok, 0);
        ASSERT_LT(failAt, 1000);
    }
    EXPECT_GT(failAt, 1);
}

// A preset applied while audio is stopped recomputes a stage that holds no buffers; a restart that
// skipped Release must not leak the first set of buffers.
TYPED_TEST(ToneStage, RecomputeBeforeInitAndInitTwiceAreHarmless) {
    using Stage = typename TypeParam::Stage;
    ChainGlobals globals(44100.0f, 128);
    const DWORD bytes = g_dwMemCount;
    Stage s;
    TypeParam::Prepare(s);
    TypeParam::Apply(s);
    s.Release();
    EXPECT_EQ(g_dwMemCount, bytes);
    ASSERT_EQ(s.Init(TestStream()), 1);
    const DWORD held = g_dwMemCount;
    ASSERT_EQ(s.Init(TestStream()), 1);
    EXPECT_EQ(g_dwMemCount, held);
    {
        InputRing ring;
        EXPECT_TRUE(AllFinite(ring.Run(s, Noise(10000.0f, 1024, 5)).left));
    }
    s.Release();
    EXPECT_EQ(g_dwMemCount, bytes);
}

// Every knob at either end of its range, at the usual rates and at small and large blocks: the output
// stays finite and bounded under a full-scale input.
TYPED_TEST(ToneStage, KnobExtremesStayFiniteAndBounded) {
    using Stage = typename TypeParam::Stage;
    for (float fs : {22050.0f, 44100.0f, 48000.0f, 96000.0f}) {
        for (int block : {25, 441, 2000}) {
            ChainGlobals globals(fs, block);
            for (int pattern = 0; pattern < 4; ++pattern) {
                Stage s;
                TypeParam::Prepare(s);
                ASSERT_EQ(s.Init(TestStream()), 1);
                const std::vector<Knob> knobs = TypeParam::Knobs(s);
                for (size_t k = 0; k < knobs.size(); ++k) {
                    // All low, all high, and the two alternations.
                    const bool high =
                        pattern == 1 || (pattern == 2 && k % 2 == 0) || (pattern == 3 && k % 2 == 1);
                    *knobs[k].field = high ? knobs[k].max : knobs[k].min;
                }
                TypeParam::Apply(s);
                const int frames =
                    static_cast<int>(fs * 0.25f) > 2 * block ? static_cast<int>(fs * 0.25f) : 2 * block;
                InputRing ring;
                const std::vector<float> x =
                    Join({Noise(32767.0f, frames / 2, 6), Sine(0.4f * fs, 32767.0f, frames / 2)});
                const StereoOut out = ring.Run(s, x);
                ASSERT_TRUE(AllFinite(out.left) && AllFinite(out.right))
                    << fs << " Hz, block " << block << ", pattern " << pattern;
                EXPECT_LT(MaxAbs(out.left, 0, static_cast<int>(out.left.size())), 1.0e6f)
                    << fs << " Hz, block " << block << ", pattern " << pattern;
                s.Release();
            }
        }
    }
}
