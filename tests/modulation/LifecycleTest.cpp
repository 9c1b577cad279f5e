// Every modulation stage: switched off and on again it resumes where it stopped, and an
// out-of-memory Init fails cleanly and releases everything.

#include <gtest/gtest.h>

#include "StageRig.h"
#include "dsp/Memory.h"
#include "effects/Chorus.h"
#include "effects/Flanger.h"
#include "effects/Phaser4.h"
#include "effects/Quad.h"
#include "effects/Vibrato.h"

namespace {

// Settings that keep every part of a stage's state audible in the next block: long feedback
// tails, a moving LFO or sweep and strong resonance. Applied after Init, as a knob change would be.
void Configure(CChorus& s) {
    s.m_fDelayPan = 0.005f;
}
void Configure(CFlanger& s) {
    s.m_fFeedback = 0.6f;
    s.m_fRate = 3.0f;
}
void Configure(CVibrato& s) {
    s.m_fDepth = 0.008f;
}
void Configure(CPhaser4& s) {
    s.m_fResonance = 0.9f;
    s.m_fStages = 12.0f;
    s.m_fRate = 2.0f;
    s.Recompute();
}
void Configure(CQuad& s) {
    s.Recompute();
}

template <class S>
class ModulationStage : public ::testing::Test {};

using Stages = ::testing::Types<CChorus, CFlanger, CVibrato, CPhaser4, CQuad>;
TYPED_TEST_SUITE(ModulationStage, Stages);

TYPED_TEST(ModulationStage, ResumesItsStateAfterBeingSkipped) {
    constexpr int bs = 480;
    StageRig rig(48000.0f, bs);
    ASSERT_TRUE(rig.Ready());
    const Signal in = Noise(3 * bs, 8000.0f);
    // An odd number of skipped blocks brings the stage back on the same half of the rings as its
    // last block, an even number on the other half.
    for (int skipped : {1, 2, 3}) {
        TypeParam straight, resumed;
        ASSERT_EQ(straight.Init(TestStream()), 1);
        ASSERT_EQ(resumed.Init(TestStream()), 1);
        Configure(straight);
        Configure(resumed);
        Feeder a, b;
        for (int block = 0; block < 2; ++block) {
            a.Block(straight, in, static_cast<size_t>(block * bs), nullptr);
            b.Block(resumed, in, static_cast<size_t>(block * bs), nullptr);
        }
        for (int i = 0; i < skipped; ++i) b.Skip();
        Signal want, got;
        a.Block(straight, in, 2 * bs, &want);
        b.Block(resumed, in, 2 * bs, &got);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < bs; ++n)
                ASSERT_EQ(got.ch[c][n], want.ch[c][n])
                    << skipped << " skipped, channel " << c << " frame " << n;
        straight.Release();
        resumed.Release();
    }
}

TYPED_TEST(ModulationStage, FailedInitReturnsZeroAndReleaseFreesEverything) {
    StageRig rig(48000.0f, 480);
    ASSERT_TRUE(rig.Ready());
    const DWORD bytes = g_dwMemCount, blocks = g_dwMemBlockCount;
    int failures = 0;
    for (long allowed = 0;; ++allowed) {
        TypeParam stage;
        SetAllocFailAfter(allowed);
        const int result = stage.Init(TestStream());
        SetAllocFailAfter(-1);
        stage.Release();
        stage.Release();
        EXPECT_EQ(g_dwMemCount, bytes) << allowed << " allocations allowed";
        EXPECT_EQ(g_dwMemBlockCount, blocks) << allowed << " allocations allowed";
        if (result == 1) break;
        EXPECT_EQ(result, 0);
        ++failures;
        ASSERT_LT(allowed, 100) << "Init never succeeds";
    }
    EXPECT_GE(failures, 4) << "every buffer's allocation was made to fail once";
}

}  // namespace
