// The recorder's transport and its two stages: what is recorded, what plays back, where the
// position goes, and the capacity and position bar arithmetic.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "RecorderFixture.h"
#include "dsp/Memory.h"
#include "surface/Redraw.h"
#include "surface/XEffects.h"

namespace {

using Transport = RecorderTest;

TEST_F(Transport, CapacityFollowsThePhysicalMemory) {
    struct Case {
        uint64_t kb;
        float fs;
        int current;
        int capacity;
    };
    // The size steps at two thresholds, compared strictly. Above 500000 KB it is ten minutes, so
    // 500001 KB at 192000 Hz gives 600 * 192000 = 115200000 frames. Between 250000 and 500000 KB
    // it is five minutes, so 250001 KB at 44100 Hz gives 300 * 44100 = 13230000. On either
    // threshold, or below both, the current capacity comes back unchanged whatever the rate.
    const Case cases[] = {
        {1048576, 48000, 17280000, 28800000},  // 1 GB: ten minutes
        {500001, 192000, 0, 115200000},
        {499999, 48000, 17280000, 14400000},
        {250001, 44100, 0, 13230000},
        {500000, 48000, 17280000, 17280000},  // exactly 500000 KB keeps
        {250000, 48000, 123, 123},
        {1000, 48000, 17280000, 17280000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRecorder::CapacityFor(c.kb, c.fs, c.current), c.capacity) << c.kb << " KB at " << c.fs;
    EXPECT_EQ(CRecorder().m_iCapacity, 17280000) << "six minutes at 48 kHz before the first Init";
    // This machine: the log names the bytes the two arrays hold.
    EXPECT_NE(LogText().find("CRecorder::Init() Record buffer size in bytes =  " +
                             std::to_string(4 * m_Rec.m_iCapacity)),
              std::string::npos);
}

TEST_F(Transport, OutOfMemoryAtInitLeavesNothingAllocated) {
    for (long failAfter : {2L, 3L}) {  // the first array, then the second
        CRecorder r;
        DWORD before = g_dwMemCount;
        SetAllocFailAfter(failAfter);
        EXPECT_EQ(r.Init(TestStream()), 0);
        SetAllocFailAfter(-1);
        EXPECT_EQ(r.m_bReady, 0);
        EXPECT_EQ(r.m_iCapacity, 0);
        r.Release();
        EXPECT_EQ(g_dwMemCount, before);
        // A recorder that is not ready records nothing.
        r.m_bRecording = 1;
        r.m_iEnd = 1000;
        CSampleBuffer* in = Block({1.0f}, {1.0f});
        EXPECT_EQ(r.RecordBlock(in, m_iIndex), in);
    }
    EXPECT_NE(LogText().find("CRecorder::Init() FAILED out of memory"), std::string::npos);
}

TEST_F(Transport, RecordingStoresTruncatedSamplesHeldToTheSixteenBitRange) {
    ASSERT_EQ(m_Rec.Record(), 1);
    // Values beyond the 16-bit range are held at its ends, not wrapped (40000 would wrap to -25536).
    const float in[] = {
        40000.0f, -40000.0f, 1.9f, -1.9f, 32767.5f, -32768.9f, std::numeric_limits<float>::quiet_NaN(),
        1e30f,    12345.0f};
    // Truncation goes toward zero, so -1.9 gives -1 and not -2. NaN needs its own rule, because it
    // fails every ordered comparison and converting it to an integer is undefined; it is stored as
    // 0.
    const short want[] = {32767, -32768, 1, -1, 32767, -32768, 0, 32767, 12345};
    // Block repeats a vector of one entry and otherwise reads B entries, so the left side needs
    // full length even though only nine values matter.
    std::vector<float> l(B, 0.0f);
    for (size_t k = 0; k < std::size(in); ++k) l[k] = in[k];
    CSampleBuffer* block = Block(l, {-7.7f});
    m_Rec.RecordBlock(block, m_iIndex);
    for (size_t k = 0; k < std::size(in); ++k) EXPECT_EQ(m_Rec.m_pnSamples[0][k], want[k]) << in[k];
    EXPECT_EQ(m_Rec.m_pnSamples[1][0], -7) << "the right channel is its own";
    EXPECT_EQ(m_Rec.m_iPos, B);
    EXPECT_EQ(m_Rec.m_iLength, B);
}

TEST_F(Transport, TenBlocksPlayBackExactlyAndStopInTheBlockAfter) {
    ASSERT_EQ(m_Rec.Record(), 1);
    RecordBlocks(10, 100.0f);
    m_Rec.Stop();
    EXPECT_EQ(m_Rec.m_iEnd, 10 * B);
    EXPECT_EQ(m_Rec.m_iLength, 10 * B);
    EXPECT_EQ(m_Rec.m_iPos, 0);

    g_XEffects.m_RecorderButton[1].m_bLit = 1;
    ASSERT_EQ(m_Rec.Play(), 1);
    for (int b = 0; b < 10; ++b) {
        CSampleBuffer* out = nullptr;
        std::vector<float> left = PlayOne(&out);
        EXPECT_EQ(out, &m_Rec.m_fOutput);
        for (int k = 0; k < B; ++k)
            ASSERT_EQ(left[static_cast<size_t>(k)], 100.0f + b * B + k) << "block " << b;
        EXPECT_EQ(out->pfChannel[1][m_iIndex], -(100.0f + b * B)) << "right channel";
        EXPECT_EQ(m_Rec.m_bPlaying, 1);
    }
    EXPECT_EQ(m_Rec.m_dwPercentageLoaded, 90u) << "the position before the last block, rounded";
    // The block after the last one: silence, and playback ends by itself.
    std::vector<float> after = PlayOne();
    for (float v : after) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(m_Rec.m_bPlaying, 0);
    EXPECT_EQ(m_Rec.m_iPos, 10 * B);
    EXPECT_EQ(m_Rec.m_dwPercentageLoaded, 0u);
    EXPECT_EQ(g_XEffects.m_RecorderButton[1].m_bLit, 0) << "the Play lamp goes off";
    EXPECT_EQ(PendingRedrawGroup(), kRedrawRecorderButton);
    EXPECT_EQ(PendingRedrawIndex(), 1);
    // Stopped, the stage passes its input on.
    CSampleBuffer* in = Block({5.0f}, {5.0f});
    EXPECT_EQ(m_Rec.PlayBlock(in, m_iIndex), in);
}

TEST_F(Transport, RecordingStartsWhereThePositionIs) {
    ASSERT_EQ(m_Rec.Record(), 1);
    RecordBlocks(3);
    m_Rec.Stop();
    ASSERT_EQ(m_Rec.Record(), 1);  // right after Stop: from 0
    EXPECT_EQ(m_Rec.m_iPos, 0);
    RecordBlocks(2, 500.0f);
    m_Rec.Stop();
    // The end follows the latest take: it moves back from 192 to 128 frames and does not keep the
    // longer earlier one.
    EXPECT_EQ(m_Rec.m_iEnd, 2 * B);

    // A playback that runs to its end leaves the position there: the next recording continues after
    // the old end, and what lies before it (cleared by Record) plays as silence.
    ASSERT_EQ(m_Rec.Play(), 1);
    // Two blocks hold sound and the third ends playback. Without that third call m_bPlaying would
    // still be 1 and the Record below would be refused.
    for (int b = 0; b < 3; ++b) PlayOne();
    ASSERT_EQ(m_Rec.m_bPlaying, 0);
    ASSERT_EQ(m_Rec.Record(), 1);
    EXPECT_EQ(m_Rec.m_iPos, 2 * B);
    RecordBlocks(1, 900.0f);
    m_Rec.Stop();
    EXPECT_EQ(m_Rec.m_iEnd, 3 * B);
    m_Rec.Play();
    for (float v : PlayOne()) EXPECT_EQ(v, 0.0f);
    // Steps over the second silent block; the new take starts at frame 128, the third block.
    PlayOne();
    EXPECT_EQ(PlayOne()[0], 900.0f);
}

TEST_F(Transport, RecordingAndPlayingExcludeEachOther) {
    ASSERT_EQ(m_Rec.Record(), 1);
    EXPECT_EQ(m_Rec.Play(), 0);
    EXPECT_EQ(m_Rec.Record(), 0);
    RecordBlocks(2);
    m_Rec.Stop();
    ASSERT_EQ(m_Rec.Play(), 1);
    EXPECT_EQ(m_Rec.Record(), 0);
    EXPECT_EQ(m_Rec.m_iLength, 2 * B) << "the refused Record cleared nothing";
    EXPECT_EQ(m_Rec.Play(), 1) << "Play again restarts from the beginning";
    EXPECT_EQ(m_Rec.m_iPos, 0);
}

TEST_F(Transport, RecordingStopsAtTheLastWholeBlockBeforeTheCapacity) {
    struct Case {
        int capacity, blocks;
    };
    // A block is stored only while position + B stays below the capacity. With 330 frames the
    // fifth block ends at 320 and fits; with 320 the fifth would end exactly on the limit and is
    // refused, leaving four; with 64 even the first is refused.
    for (const Case& c : {Case{5 * B + 10, 5}, Case{5 * B, 4}, Case{B, 0}}) {
        // A recording that ends at the limit leaves its position there, so Stop is needed to start
        // the next case from 0.
        m_Rec.Stop();
        m_Rec.m_iCapacity = c.capacity;  // a smaller limit inside the allocated arrays
        ASSERT_EQ(m_Rec.Record(), 1);
        RecordBlocks(c.blocks + 3);
        EXPECT_EQ(m_Rec.m_bRecording, 0) << c.capacity;
        EXPECT_EQ(m_Rec.m_iLength, c.blocks * B) << c.capacity;
        EXPECT_EQ(m_Rec.m_iPos, c.blocks * B);
        // The second case looks at frame 256, where the first case stored 257, so this also
        // depends on Record clearing the old take.
        EXPECT_EQ(m_Rec.m_pnSamples[0][c.blocks * B], 0) << "nothing written past the limit";
        if (c.blocks) {
            // Measured against the capacity, not the length, and rounded down: 320 of 330 gives
            // 96, 256 of 320 gives 80.
            EXPECT_EQ(m_Rec.m_dwPercentageLoaded, static_cast<DWORD>(c.blocks * B * 100 / c.capacity));
        }
    }
}

TEST_F(Transport, PauseFreezesBothStages) {
    ASSERT_EQ(m_Rec.Record(), 1);
    RecordBlocks(1);
    m_Rec.Pause();
    CSampleBuffer* in = Block({3.0f}, {3.0f});
    EXPECT_EQ(m_Rec.RecordBlock(in, m_iIndex), in);
    EXPECT_EQ(m_Rec.m_iPos, B);
    m_Rec.Pause();
    m_Rec.Stop();

    ASSERT_EQ(m_Rec.Play(), 1);
    m_Rec.Pause();
    in = Block({3.0f}, {3.0f});
    // While paused the live input passes through untouched, yet m_bPlaying stays 1, because the
    // pause is a state of its own.
    EXPECT_EQ(m_Rec.PlayBlock(in, m_iIndex), in);
    EXPECT_EQ(m_Rec.m_iPos, 0);
    EXPECT_EQ(m_Rec.m_bPlaying, 1);
    m_Rec.Stop();
    EXPECT_EQ(m_Rec.m_bPaused, 0) << "Stop ends a pause";
}

TEST_F(Transport, RewindAndForwardMoveOneSecondWithinTheRecording) {
    // Only the position arithmetic is tested, so the end is set without recording. One second is
    // 48000 frames at the fixture's rate: 120000 + 48000 is held at 150000, and 30000 - 48000 at
    // 0.
    m_Rec.m_iEnd = 150000;
    struct Case {
        int from;
        bool forward;
        int to;
    };
    const Case cases[] = {{0, true, 48000},       {120000, true, 150000}, {149999, true, 150000},
                          {100000, false, 52000}, {30000, false, 0},      {0, false, 0}};
    for (const Case& c : cases) {
        m_Rec.m_iPos = c.from;
        if (c.forward)
            m_Rec.Forward();
        else
            m_Rec.Rewind();
        EXPECT_EQ(m_Rec.m_iPos, c.to) << c.from << (c.forward ? " forward" : " rewind");
    }
}

TEST_F(Transport, AnotherStartOfAudioKeepsThePositionsButNotTheRecording) {
    ASSERT_EQ(m_Rec.Record(), 1);
    RecordBlocks(4);
    m_Rec.Stop();
    m_Rec.Release();
    m_Rec.Release();  // twice is harmless
    ASSERT_EQ(m_Rec.Init(TestStream()), 1);
    EXPECT_EQ(m_Rec.m_iEnd, 4 * B);
    EXPECT_EQ(m_Rec.m_iLength, 4 * B);
    for (int i = 0; i < 4 * B; ++i) ASSERT_EQ(m_Rec.m_pnSamples[0][i], 0) << "the old take plays as silence";

    // At a rate with room for less, the positions stay inside the new arrays.
    m_Rec.Release();
    m_Rec.m_iEnd = m_Rec.m_iCapacity;
    m_Rec.m_iPos = m_Rec.m_iCapacity;
    StartTestStream(44100.0f, B);
    ASSERT_EQ(m_Rec.Init(TestStream()), 1);
    EXPECT_LE(m_Rec.m_iEnd, m_Rec.m_iCapacity);
    EXPECT_LE(m_Rec.m_iPos, m_Rec.m_iCapacity);
    m_Rec.Play();
    m_Rec.m_iPos = m_Rec.m_iEnd - 10;
    PlayOne();  // ends inside the arrays
    EXPECT_EQ(m_Rec.m_bPlaying, 0);
}

TEST_F(Transport, ThePositionBarFillsItsGroove) {
    struct Case {
        DWORD percent;
        int length;
    };
    // 0.01 is held as a float (0.0099999998), so full is 233 pixels of 234 and half is 116.
    for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{50, 116}, Case{100, 233}, Case{150, 233}}) {
        m_Rec.m_dwPercentageLoaded = c.percent;
        EXPECT_EQ(m_Rec.BarFillLength(), c.length) << c.percent << " %";
    }
    // The percentage is still 150 from the last case, so the rectangle is checked with an overfull
    // count: the fill ends at 669, short of the groove's 672.
    RecorderBar bar = m_Rec.Bar();
    EXPECT_EQ(bar.panelX1, 434);
    EXPECT_EQ(bar.panelX2, 434 + 239);
    EXPECT_EQ(bar.panelY2, 131);
    EXPECT_EQ(bar.grooveX2, 672);
    EXPECT_EQ(bar.fillX2, 436 + 233);
    EXPECT_LE(bar.fillX2, bar.grooveX2) << "a count past 100 stays in the groove";
}

}  // namespace

// The audio thread records while the user-interface thread stops and starts takes: a new take's
// Clear must not overlap the block the audio thread was still recording into the old one (under
// the ThreadSanitizer build a data race; otherwise old samples left past the new take's end).
TEST_F(Transport, ANewTakeIsClearedOnlyAfterTheAudioThreadLeftTheOldOne) {
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < g_iBufMonoLen; ++k) m_In.pfChannel[ch][k] = 1000.0f;
    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        int index = 0;
        while (!done.load()) {
            if (m_Rec.m_bRecording) m_Rec.RecordBlock(&m_In, index);
            index = index == 0 ? B : 0;
            blocks.fetch_add(1, std::memory_order_release);
        }
    });
    // Waits until the audio loop has begun two passes after this call: the one under way is over.
    auto waitOutTheAudioBlock = [&] {
        const long seen = blocks.load(std::memory_order_acquire);
        while (blocks.load(std::memory_order_acquire) < seen + 2) std::this_thread::yield();
    };

    for (int take = 0; take < 20 && !HasFailure(); ++take) {
        ASSERT_EQ(m_Rec.Record(), 1);
        const long start = blocks.load();
        while (blocks.load() < start + 50 + 37 * (take % 5)) std::this_thread::yield();
        m_Rec.Stop();
        waitOutTheAudioBlock();
        const int end = m_Rec.m_iEnd;
        ASSERT_GT(end, 0);
        for (int ch = 0; ch < 2; ++ch) {
            const short* s = m_Rec.m_pnSamples[ch];
            const int stale = static_cast<int>(
                std::find_if(s + end, s + m_Rec.m_iCapacity, [](short v) { return v != 0; }) - s);
            EXPECT_EQ(stale, m_Rec.m_iCapacity) << "take " << take << " ends at " << end;
        }
    }
    done = true;
    audio.join();
}
