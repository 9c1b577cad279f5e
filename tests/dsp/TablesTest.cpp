// The shared tables, the tracked allocator, the sample buffer and the block rounding.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "dsp/Memory.h"
#include "dsp/SampleBuffer.h"
#include "support/ChainHelpers.h"

namespace {
constexpr float kPi = std::numbers::pi_v<float>;

// Snapshot of the allocator's counters.
struct Counters {
    // Taken when the object is constructed; comparing a fresh Counters() with an earlier one shows
    // whether everything since has been given back.
    DWORD bytes = g_dwMemCount, blocks = g_dwMemBlockCount;
    bool operator==(const Counters&) const = default;
};

// Ten floats are 40 bytes and ten shorts 20, in two blocks. Both free functions take the length
// that was allocated and return null.
TEST(Memory, CountersFollowEveryAllocationAndFree) {
    const Counters before;
    float* f = AllocFloats(10);
    short* s = AllocShorts(10);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(g_dwMemCount, before.bytes + 40 + 20);
    EXPECT_EQ(g_dwMemBlockCount, before.blocks + 2);
    EXPECT_EQ(FreeFloats(f, 10), nullptr);
    EXPECT_EQ(FreeShorts(s, 10), nullptr);
    EXPECT_EQ(Counters(), before);
    // Freeing null counts nothing.
    EXPECT_EQ(FreeFloats(nullptr, 1000), nullptr);
    EXPECT_EQ(FreeShorts(nullptr, 1000), nullptr);
    EXPECT_EQ(Counters(), before);
}

TEST(Memory, FailedAllocationCountsNothing) {
    const Counters before;
    // Lets one allocation through and fails the next.
    SetAllocFailAfter(1);
    float* ok = AllocFloats(8);
    float* failed = AllocFloats(8);
    // Switched off before the assertions, since a failing ASSERT returns at once and would leave
    // the injection on for later tests.
    SetAllocFailAfter(-1);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(g_dwMemCount, before.bytes + 32);
    EXPECT_EQ(g_dwMemBlockCount, before.blocks + 1);
    FreeFloats(ok, 8);
    EXPECT_EQ(Counters(), before);
}

// Free must do no harm before the first Alloc and after an earlier Free, so an owner can call it
// without tracking the state.
TEST(SampleBuffer, AllocZeroesAndFreeIsRepeatable) {
    const Counters before;
    CSampleBuffer b;
    EXPECT_EQ(b.nChannels, 0);
    for (float* p : b.pfChannel) EXPECT_EQ(p, nullptr);
    b.Free("Test", "m_fOutput");  // never allocated: nothing happens
    EXPECT_EQ(Counters(), before);

    // A length of 960 is two blocks of 480. Alloc is given no channel count here and fills two
    // channels; the other two pointers stay null.
    ASSERT_EQ(b.Alloc("Test", "m_fOutput", 960, 480), 1);
    EXPECT_EQ(b.nChannels, 2);
    EXPECT_EQ(b.nLength, 960);
    EXPECT_EQ(b.nBlockSize, 480);
    EXPECT_EQ(b.pfChannel[2], nullptr);
    EXPECT_EQ(b.pfChannel[3], nullptr);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 960; ++i) ASSERT_EQ(b.pfChannel[ch][i], 0.0f);
    EXPECT_EQ(g_dwMemCount, before.bytes + 2 * 960 * 4);
    b.Free("Test", "m_fOutput");
    b.Free("Test", "m_fOutput");
    EXPECT_EQ(Counters(), before);
    EXPECT_EQ(b.pfChannel[0], nullptr);
}

// Each round takes blocks of all sizes, checks that they read as zero, fills them and frees them.
// The second round is the real test: it has to find zeros although the first one wrote to the
// region.
TEST(SampleBuffer, ZeroPageRegionGivesSeparateZeroedBlocksAndFreshPagesAfterTheLastFree) {
    const Counters before;
    UseZeroPageRegion(true);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Blocks of every size class, an empty one among them: each reads as zero, none overlaps the
        // next, and writing them all is seen by no other (the second round writes the same region).
        const size_t kSizes[] = {0, 1, 15, 960, 4096, 100000};
        std::vector<float*> blocks;
        for (size_t n : kSizes) {
            blocks.push_back(AllocZeroedFloats(n));
            // Holds for length 0 too: an empty block still has an address of its own.
            ASSERT_NE(blocks.back(), nullptr);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(blocks.back()[i], 0.0f) << n << " at " << i;
        }
        // Each block gets its own non-zero number, 1 for the first, so that the check below can
        // tell the blocks apart.
        for (size_t b = 0; b < blocks.size(); ++b)
            for (size_t i = 0; i < kSizes[b]; ++i) blocks[b][i] = static_cast<float>(b + 1);
        for (size_t b = 0; b + 1 < blocks.size(); ++b) EXPECT_NE(blocks[b], blocks[b + 1]);
        // Reads back after all the writes are done; had two blocks overlapped, the earlier one
        // would now show the later one's number.
        for (size_t b = 0; b < blocks.size(); ++b)
            for (size_t i = 0; i < kSizes[b]; ++i) ASSERT_EQ(blocks[b][i], static_cast<float>(b + 1)) << b;
        for (size_t b = 0; b < blocks.size(); ++b) FreeFloats(blocks[b], kSizes[b]);
        EXPECT_EQ(Counters(), before);
    }
    // A block taken before the region was switched off still goes back to it.
    float* kept = AllocZeroedFloats(64);
    UseZeroPageRegion(false);
    FreeFloats(kept, 64);
    EXPECT_EQ(Counters(), before);
}

// With one allocation allowed, the left channel exists and the right one does not. Alloc returns 0
// without cleaning up, so the owner has to call Free even after a failure.
TEST(SampleBuffer, FailedAllocLeavesTheFirstChannelForFree) {
    const Counters before;
    CSampleBuffer b;
    SetAllocFailAfter(1);
    EXPECT_EQ(b.Alloc("Test", "m_fOutput", 100, 50), 0);
    SetAllocFailAfter(-1);
    EXPECT_NE(b.pfChannel[0], nullptr);
    EXPECT_EQ(b.pfChannel[1], nullptr);
    b.Free("Test", "m_fOutput");
    EXPECT_EQ(Counters(), before);
}

TEST(RoundUpToBlocks, NextWholeBlockStrictlyAbove) {
    struct Case {
        int block;
        float frames;
        int expected;
    };
    const Case kCases[] = {
        {480, 0.0f, 0},      {480, 1.0f, 480},    {480, 479.9f, 480},       {480, 480.0f, 960},
        {480, 960.0f, 1440}, {480, 959.99f, 960}, {256, 120000.0f, 120064}, {64, 22050.0f, 22080},
        {480, 0.5f, 480},    {1, 10.0f, 11},
    };
    for (const Case& c : kCases) {
        CDspContext ctx;
        ctx.m_iBlockSize = c.block;
        EXPECT_EQ(ctx.RoundUpToBlocks(c.frames), c.expected) << c.frames << " frames, block " << c.block;
    }
}

class NoteTable : public ::testing::Test {
protected:
    CTablesScope m_Tables{48000.0f, 480};
    const CDspContext& m_Ctx = TestStream();
    const float* m_pNote = m_Ctx.m_pNoteFreq;
};

TEST_F(NoteTable, EntriesAreSemitonesAroundA440) {
    ASSERT_NE(m_pNote, nullptr);
    EXPECT_EQ(m_pNote[57], 440.0f);
    EXPECT_NEAR(m_pNote[0], 16.35f, 0.01f);
    EXPECT_NEAR(m_pNote[99], 4978.03f, 0.05f);
    EXPECT_NEAR(m_pNote[48], 261.63f, 0.01f);  // middle C
    for (int i = 1; i < 100; ++i) EXPECT_NEAR(m_pNote[i] / m_pNote[i - 1], 1.0594631f, 1e-5f);
}

TEST_F(NoteTable, NearestNoteAndName) {
    struct Case {
        float f;
        int note;
        const char* name;
    };
    const Case kCases[] =
        {
            {440.0f, 57, "A"},    {452.0f, 57, "A"}, {454.0f, 58, "A#"},  {261.6f, 48, "C"},
            {16.0f, 0, "C"},      {0.0f, 0, "C"},    {5000.0f, 99, "D#"}, {82.41f, 28, "E"},
            {14000.0f, 99, "D#"},  // still within 10000 Hz of the top entry
            {20000.0f, 0, "C"},    // farther than 10000 Hz from every entry
        };
    for (const Case& c : kCases) {
        EXPECT_EQ(m_Ctx.NearestNote(c.f), c.note) << c.f << " Hz";
        EXPECT_STREQ(m_Ctx.NoteName(c.f), c.name) << c.f << " Hz";
    }
}

TEST_F(NoteTable, ExactMidpointGoesToTheLowerNote) {
    // Midpoints that are exact floats make the two distances exactly equal.
    int checked = 0;
    for (int i = 0; i + 1 < 100; ++i) {
        const double mid = (static_cast<double>(m_pNote[i]) + m_pNote[i + 1]) / 2.0;
        const float f = static_cast<float>(mid);
        if (static_cast<double>(f) != mid) continue;
        if (std::fabs(f - m_pNote[i]) != std::fabs(f - m_pNote[i + 1])) continue;
        EXPECT_EQ(m_Ctx.NearestNote(f), i) << f << " Hz";
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// The first number is the waveform kind that LfoWave takes, not a table index; the tables get
// theirs from g_iLfoKind. Kind 4 falls from 1 to -1 over the cycle, and kind 6 is still 1 at
// exactly half a cycle. The last rows are sums of harmonics: for kind 11 at an eighth of a cycle,
// the second adds 0.5 and the sixth takes away 0.1666.
TEST(LfoWave, ShapesOverOneCycle) {
    struct Case {
        int kind;
        float x, value;
    };
    const Case kCases[] = {
        {0, kPi / 2, 1.0f},
        {0, 3 * kPi / 2, -1.0f},
        {2, 0.0f, 0.0f},
        {2, kPi / 2, 1.0f},
        {2, kPi, 0.0f},
        {2, 3 * kPi / 2, -1.0f},
        {1, 0.0f, 0.0f},
        {1, kPi / 4, 0.5f},
        {1, kPi / 2, 1.0f},
        {1, kPi, 0.0f},
        {1, 3 * kPi / 2, -1.0f},
        {1, 2 * kPi + kPi / 2, 1.0f},  // the phase is reduced
        {4, 0.0f, 1.0f},
        {4, kPi, 0.0f},
        {4, 1.999f * kPi, -0.999f},
        {6, 0.0f, 1.0f},
        {6, kPi, 1.0f},
        {6, kPi + 0.001f, -1.0f},
        {6, 1.9f * kPi, -1.0f},
        {10, kPi / 2, 1.0f - 0.33f + 0.2f - 0.1429f},
        {11, kPi / 2, 1.0f},
        {11, kPi / 4, 0.7071068f + 0.5f - 0.1666f},
        {12, kPi / 2, 1.0f - 0.33f},
    };
    for (const Case& c : kCases)
        EXPECT_NEAR(LfoWave(c.x, c.kind), c.value, 2e-3f) << "kind " << c.kind << " at " << c.x;
}

TEST(LfoTables, TwoCyclesOfEachWaveform) {
    const Counters before;
    CDspContext ctx;
    const float* const* table = ctx.m_pLfoTable;
    {
        ASSERT_EQ(ctx.Init(48000.0f, 480), 1);
        ASSERT_EQ(ctx.m_iLfoBufLen, 96000);
        EXPECT_EQ(g_dwMemCount, before.bytes + 8 * 96000 * 4 + 100 * 4);
        EXPECT_EQ(g_dwMemBlockCount, before.blocks + 9);
        const char* kNames[] = {"Sine", "Circle", "Tri", "Saw", "Square", "Odd Hrm", "Even Hrm", "All Hrm"};
        for (int t = 0; t < 8; ++t) {
            ASSERT_NE(table[t], nullptr);
            EXPECT_STREQ(g_szWaveformName[t], kNames[t]);
        }
        const float* sine = table[0];
        EXPECT_NEAR(sine[12000], 1.0f, 1e-5f);
        EXPECT_NEAR(sine[48000], 0.0f, 5e-3f);
        EXPECT_NEAR(sine[36000], -1.0f, 1e-4f);
        // The second cycle repeats the first, so a read one cycle beyond stays on the wave.
        for (int j = 0; j < 48000; j += 997) EXPECT_NEAR(sine[j + 48000], sine[j], 1e-2f) << j;
        EXPECT_NEAR(table[2][12000], 1.0f, 1e-3f);   // triangle peak
        EXPECT_EQ(table[3][0], 1.0f);                // saw starts at the top
        EXPECT_EQ(table[4][30000], -1.0f);           // square, second half
        EXPECT_NEAR(table[1][36000], -1.0f, 1e-2f);  // circle trough
        // The harmonic waveforms are not normalised.
        float peak = 0.0f;
        for (int j = 0; j < 48000; ++j) peak = std::fmax(peak, table[7][j]);
        EXPECT_GT(peak, 1.2f);
    }
    ctx.Release();
    EXPECT_EQ(Counters(), before);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(table[t], nullptr);
    EXPECT_EQ(ctx.m_pNoteFreq, nullptr);
}

TEST(LfoTables, EveryEntryIsItsWaveformOfTheAccumulatedPhaseToTheLastBit) {
    for (float rate : {8000.0f, 44100.0f, 48000.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        CTablesScope tables(rate, 480);
        const float* const* table = TestStream().m_pLfoTable;
        const float step = 6.28318530717959f / rate;
        for (int t = 0; t < 8; ++t) {
            float phase = 0.0f;
            int wrong = 0;
            for (int j = 0; j < TestStream().m_iLfoBufLen && wrong < 3; ++j) {
                const float expected = LfoWave(phase, g_iLfoKind[t]);
                if (std::memcmp(&table[t][j], &expected, sizeof expected) != 0) {
                    ADD_FAILURE() << "table " << t << " entry " << j << ": " << table[t][j] << " for "
                                  << expected;
                    ++wrong;
                }
                phase += step;
            }
        }
    }
}

TEST(LfoTables, ASetTakesOnlyItsTablesWithTheEntriesOfTheFullBuild) {
    CDspContext all;
    ASSERT_EQ(all.Init(44100.0f, 480), 1);
    std::vector<std::vector<float>> full;
    for (const float* t : all.m_pLfoTable) full.emplace_back(t, t + all.m_iLfoBufLen);
    all.Release();
    const Counters before;
    // Each harmonic table alone, the sine alone, the plain shapes, and a mixture; then more of them
    // added to a set already built, as a render does before its first block.
    struct Case {
        unsigned set, added;
    };
    const Case kCases[] = {{0x00u, 0x00u}, {0x01u, 0x00u}, {0x20u, 0x00u}, {0x40u, 0x00u}, {0x80u, 0x00u},
                           {0x1Eu, 0x00u}, {0xA4u, 0x00u}, {0x00u, 0xA4u}, {0x20u, 0xC1u}, {0x81u, 0x7Eu}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.set << " then " << c.added);
        CDspContext ctx;
        ASSERT_EQ(ctx.Init(44100.0f, 480, c.set), 1);
        if (c.added) {
            ASSERT_EQ(ctx.AddLfoTables(c.added), 1);
        }
        const unsigned set = c.set | c.added;
        for (int t = 0; t < 8; ++t) {
            if (!(set & (1u << t))) {
                EXPECT_EQ(ctx.m_pLfoTable[t], nullptr) << t;
                continue;
            }
            ASSERT_NE(ctx.m_pLfoTable[t], nullptr) << t;
            EXPECT_EQ(std::memcmp(ctx.m_pLfoTable[t], full[t].data(), full[t].size() * sizeof(float)), 0)
                << t;
        }
        // The LFO tables of the set and the note table.
        EXPECT_EQ(g_dwMemBlockCount, before.blocks + static_cast<DWORD>(__builtin_popcount(set)) + 1);
        ctx.Release();
        EXPECT_EQ(Counters(), before);
    }
}

TEST(LfoTables, ChainsAtOneRateShareOneSetAndTheLastReleaseFreesIt) {
    const Counters before;
    CDspContext a, b, other;
    ASSERT_EQ(a.Init(44100.0f, 64), 1);
    const Counters one;
    // Another block size at the same rate takes the same tables and allocates nothing.
    ASSERT_EQ(b.Init(44100.0f, 1200), 1);
    EXPECT_EQ(Counters(), one);
    EXPECT_EQ(SharedTableUsers(44100.0f), 2);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(a.m_pLfoTable[t], b.m_pLfoTable[t]) << t;
    EXPECT_EQ(a.m_pNoteFreq, b.m_pNoteFreq);
    // Another rate has tables of its own.
    ASSERT_EQ(other.Init(96000.0f, 64), 1);
    EXPECT_EQ(other.m_iLfoBufLen, 192000);
    EXPECT_NE(other.m_pLfoTable[0], a.m_pLfoTable[0]);
    EXPECT_EQ(SharedTableUsers(44100.0f), 2);
    EXPECT_EQ(SharedTableUsers(96000.0f), 1);
    other.Release();
    EXPECT_EQ(Counters(), one);
    // The first release leaves the tables to the chain still running; the last one frees them.
    a.Release();
    a.Release();
    EXPECT_EQ(SharedTableUsers(44100.0f), 1);
    EXPECT_EQ(Counters(), one);
    EXPECT_NEAR(b.m_pLfoTable[0][11025], 1.0f, 1e-5f);  // still a sine a quarter cycle in
    b.Release();
    EXPECT_EQ(SharedTableUsers(44100.0f), 0);
    EXPECT_EQ(Counters(), before);
}

TEST(LfoTables, ARestartAtAnotherRateGivesTheOldTablesBack) {
    const Counters before;
    CDspContext ctx;
    ASSERT_EQ(ctx.Init(96000.0f, 480), 1);
    EXPECT_EQ(ctx.m_iLfoBufLen, 192000);
    // Taken again without a release in between, as a restart does: nothing of the old rate stays.
    ASSERT_EQ(ctx.Init(48000.0f, 480), 1);
    EXPECT_EQ(SharedTableUsers(96000.0f), 0);
    ASSERT_EQ(ctx.Init(48000.0f, 480), 1);
    EXPECT_EQ(SharedTableUsers(48000.0f), 1);
    ctx.Release();
    EXPECT_EQ(Counters(), before);
}

TEST(LfoTables, FailedBuildIsFreedLaterAndLeavesNoHalfBuiltTable) {
    const Counters before;
    CDspContext reference;
    ASSERT_EQ(reference.Init(32000.0f, 480), 1);
    const std::vector<float> odd(reference.m_pLfoTable[5], reference.m_pLfoTable[5] + reference.m_iLfoBufLen);
    reference.Release();
    // Eight LFO tables and the note table: every one of the nine allocations may fail.
    for (long n = 0; n <= 9; ++n) {
        SCOPED_TRACE(n);
        CDspContext ctx;
        SetAllocFailAfter(n);
        const int built = ctx.Init(32000.0f, 480);
        SetAllocFailAfter(-1);
        EXPECT_EQ(built, n == 9 ? 1 : 0);
        // A second chain at the rate, started before the first releases, finds whole tables.
        CDspContext next;
        ASSERT_EQ(next.Init(32000.0f, 480), 1);
        EXPECT_EQ(std::memcmp(next.m_pLfoTable[5], odd.data(), odd.size() * sizeof(float)), 0);
        ctx.Release();
        next.Release();
        EXPECT_EQ(Counters(), before);
    }
}
}  // namespace
