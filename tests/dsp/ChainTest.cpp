// The processing chain CDsp: life cycle, tracked memory, and the path of a block through the
// always-present stages and the switchable ones built so far.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "dsp/Memory.h"
#include "platform/Realtime.h"
#include "support/ChainHelpers.h"
#include "surface/XEffects.h"

namespace {
constexpr float kFs = 48000.0f;
constexpr int kBlock = 480;

struct Counters {
    // The initialisers read the globals when an object is made, so a named Counters keeps the old
    // values while a fresh Counters() holds the current ones.
    DWORD bytes = g_dwMemCount, blocks = g_dwMemBlockCount;
    bool operator==(const Counters&) const = default;
};

// Gives the global chain the shape of a plain callable, which is what CBlockDriver::Run takes.
CSampleBuffer* Chain(CSampleBuffer* pIn, int index) {
    return g_Dsp.Process(pIn, index);
}

void Power(int panel, int on) {
    g_XEffects.m_Panel[panel].m_bPower = on;
    g_Dsp.m_bPower[panel] = on;
}

// The chain is one global object, so it is reset on both sides of each test: settings, power
// switches and buffers must not reach the next one. The block globals are set after the reset and
// before a test allocates by them.
class ChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetChain();
        SetBlockGlobals(kFs, kBlock);
    }
    void TearDown() override { ResetChain(); }
};

// Without InitDSP there are no stage buffers to write to, so Process must hand back the very
// pointer it was given, at either block index.
TEST_F(ChainTest, ProcessBeforeInitReturnsTheInput) {
    CSampleBuffer in;
    ASSERT_EQ(in.Alloc("Input", "m_fInput", g_iBufMonoLen, g_iBlockSize), 1);
    EXPECT_EQ(g_Dsp.m_bInitialised, 0);
    EXPECT_EQ(g_Dsp.Process(&in, 0), &in);
    EXPECT_EQ(g_Dsp.Process(&in, kBlock), &in);
    in.Free("Input", "m_fInput");
}

TEST_F(ChainTest, AllPanelsOffScaleByTheMixerThenLimit) {
    struct Case {
        float volIn, balIn, volOut, balOut, amplitude, left, right;
    };
    const Case kCases[] = {
        {1.0f, 0.5f, 0.5f, 0.5f, 10000.0f, 0.5f, 0.5f},  // defaults: half the input
        {1.0f, 0.25f, 0.5f, 0.5f, 10000.0f, 0.5f, 0.25f},
        {0.5f, 0.5f, 0.5f, 0.75f, 10000.0f, 0.125f, 0.25f},
        {1.0f, 0.5f, 1.0f, 0.5f, 40000.0f, 0.75f, 0.75f},    // 40000 limited to 30000
        {1.0f, 0.5f, 0.5f, 0.5f, 80000.0f, 0.375f, 0.375f},  // halved to 40000, then limited
        {1.0f, 0.5f, 1.0f, 0.5f, 30000.0f, 1.0f, 1.0f},      // exactly at the threshold
    };
    // 1 kHz at 48 kHz: every block of 480 frames holds ten whole cycles, peak sample included.
    const Stereo in = Sine(8 * kBlock, 1000.0f, 1.0f);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.volIn << " " << c.balIn << " " << c.volOut << " " << c.balOut
                                        << " " << c.amplitude);
        ResetChain();
        g_Dsp.m_Mixer.m_fVolIn = c.volIn;
        g_Dsp.m_Mixer.m_fBalIn = c.balIn;
        g_Dsp.m_Mixer.m_fVolOut = c.volOut;
        g_Dsp.m_Mixer.m_fBalOut = c.balOut;
        Stereo loud = in;
        for (auto& ch : loud.ch)
            for (float& v : ch) v *= c.amplitude;
        CBlockDriver driver(true);
        ASSERT_EQ(g_Dsp.InitDSP(), 1);
        const Stereo out = driver.Run(Chain, loud);
        // Every frame from the first on must be the input times one constant, so a limiter that
        // clipped the peaks or faded its gain in would fail here. The tolerance grows with the
        // signal: 0.1 at an amplitude of 10000.
        for (size_t n = 0; n < loud.Frames(); ++n) {
            ASSERT_NEAR(out.ch[0][n], loud.ch[0][n] * c.left, 1e-5f * c.amplitude) << n;
            ASSERT_NEAR(out.ch[1][n], loud.ch[1][n] * c.right, 1e-5f * c.amplitude) << n;
        }
        EXPECT_EQ(driver.m_pLastOutput, &g_Dsp.m_Level.m_fOutput);  // the output meter's copy
    }
}

// Each ring holds two blocks. The second half is filled with a marker, block 0 is run and the
// marker must survive; then block 1 is run and the first half must stay as it was.
TEST_F(ChainTest, ConsecutiveBlocksWriteDisjointHalves) {
    ASSERT_EQ(g_Dsp.InitDSP(), 1);
    for (int panel : {kNoiseGate, kFilters, kMTEcho, kEcho}) Power(panel, 1);
    CFilters& f = g_Dsp.m_Filters;
    // Four stages of each filter type, so that all the section rings collected below are in use.
    f.m_fLpStages = f.m_fHpStages = f.m_fBpStages = 4;

    // Every ring a block writes: the stages' outputs and the filter sections' own rings.
    std::vector<float*> rings;
    for (CSampleBuffer* b : {&g_Dsp.m_Mixer.m_fOutput, &g_Dsp.m_Level.m_fOutput, &g_Dsp.m_Empty.m_fOutput,
                             &g_Dsp.m_NoiseGate.m_fOutput, &f.m_fOutput, &g_Dsp.m_Delay.m_fOutput,
                             &g_Dsp.m_Delay2.m_fOutput, &g_Dsp.m_Limiter.m_fOutput})
        rings.insert(rings.end(), {b->pfChannel[0], b->pfChannel[1]});
    for (int k = 0; k < 4; ++k)
        rings.insert(rings.end(),
                     {f.m_Lp[k].m_pfOutput, f.m_Hp[k].m_pfOutput, f.m_Bp[k].m_Output.pfChannel[2]});

    constexpr float kUntouched = 7777.0f;
    // This has to come after InitDSP, which allocates the rings. The raw pointers hold until the
    // next Release.
    for (float* r : rings)
        for (int i = kBlock; i < 2 * kBlock; ++i) r[i] = kUntouched;

    // One driver serves both runs, so the second continues at the next block index.
    CBlockDriver driver(true);
    driver.Run(Chain, Sine(kBlock, 700.0f, 20000.0f));  // index 0
    std::vector<std::vector<float>> firstHalves;
    for (float* r : rings) {
        for (int i = kBlock; i < 2 * kBlock; ++i)
            ASSERT_EQ(r[i], kUntouched) << "ring " << firstHalves.size();
        firstHalves.emplace_back(r, r + kBlock);
    }
    driver.Run(Chain, Sine(kBlock, 300.0f, 20000.0f));  // index g_iBlockSize
    for (size_t k = 0; k < rings.size(); ++k) {
        EXPECT_EQ(std::vector<float>(rings[k], rings[k] + kBlock), firstHalves[k]) << "ring " << k;
        // Looking at the last frame, 959, shows that the second block was written to its end.
        EXPECT_NE(rings[k][2 * kBlock - 1], kUntouched) << "ring " << k;
    }
}

// The impulse enters at frame 0 and is due after 12000 frames. The delay line stands still while
// the panel is off, so the 9600 frames in between do not count: 12000 - 4800 = 7200 frames into
// the last run.
TEST_F(ChainTest, EchoSwitchedOffKeepsItsTail) {
    g_Dsp.m_Delay2.m_fWetDry = 0.0f;  // echo only, 0.25 s = 12000 frames
    ASSERT_EQ(g_Dsp.InitDSP(), 1);
    CBlockDriver driver(true);
    Power(kEcho, 1);
    const Stereo before = driver.Run(Chain, Impulse(4800, 0, 10000.0f, 10000.0f));
    Power(kEcho, 0);
    const Stereo off = driver.Run(Chain, Stereo(9600));
    Power(kEcho, 1);
    const Stereo after = driver.Run(Chain, Stereo(9600));
    EXPECT_TRUE(FramesAbove(before.ch[0], 0.0f).empty());
    EXPECT_TRUE(FramesAbove(off.ch[0], 0.0f).empty());
    // 4800 frames of the delay had passed before the switch-off; the rest follow after it.
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(FramesAbove(after.ch[ch], 0.0f), std::vector<size_t>{7200});
        EXPECT_FLOAT_EQ(after.ch[ch][7200], 5000.0f);  // the output mixer halves it
    }
}

TEST_F(ChainTest, ReleaseIsSafeAnyTime) {
    const Counters before;
    g_Dsp.Release();
    g_Dsp.Release();
    EXPECT_EQ(Counters(), before);
    ASSERT_EQ(g_Dsp.InitDSP(), 1);
    EXPECT_EQ(g_Dsp.m_bInitialised, 1);
    g_Dsp.Release();
    EXPECT_EQ(g_Dsp.m_bInitialised, 0);
    g_Dsp.Release();
    EXPECT_EQ(Counters(), before);
    for (const float* t : g_Dsp.m_Context.m_pLfoTable) EXPECT_EQ(t, nullptr);
    EXPECT_EQ(g_Dsp.m_Context.m_pNoteFreq, nullptr);
    EXPECT_EQ(SharedTableUsers(kFs), 0);
}

// Makes the allocation after the first n fail, for n = 0, 1, 2 and so on, until InitDSP gets
// through. A failed start must leave a chain that passes its input on and that Release can empty.
TEST_F(ChainTest, InitFailingAtAnyAllocationIsFreedByRelease) {
    CSampleBuffer in;
    // Allocated ahead of the snapshot, so that this buffer does not count as a leak.
    ASSERT_EQ(in.Alloc("Input", "m_fInput", g_iBufMonoLen, g_iBlockSize), 1);
    const Counters before;
    long n = 0;
    for (;; ++n) {
        SetAllocFailAfter(n);
        const int ok = g_Dsp.InitDSP();
        // Failure injection is switched off at once, so that it affects InitDSP alone.
        SetAllocFailAfter(-1);
        if (ok) break;
        SCOPED_TRACE(testing::Message() << "allocation " << n << " failed");
        EXPECT_EQ(g_Dsp.m_bInitialised, 0);
        EXPECT_EQ(g_Dsp.Process(&in, 0), &in);
        g_Dsp.Release();
        ASSERT_EQ(Counters(), before);
        // Ends the loop should InitDSP never succeed.
        ASSERT_LT(n, 1000);
    }
    // Nine tables, then every stage's buffers: the loop went through each of them.
    EXPECT_GT(n, 40);
    EXPECT_EQ(g_Dsp.m_bInitialised, 1);
    // The first n that succeeds equals the number of allocations InitDSP makes, so the block count
    // must have risen by exactly n.
    EXPECT_EQ(g_dwMemBlockCount, before.blocks + static_cast<DWORD>(n));
    g_Dsp.Release();
    EXPECT_EQ(Counters(), before);
    in.Free("Input", "m_fInput");
}

// The globals already hold the new rate when Release runs, so the freed sizes must be those of the
// old buffers. Were they worked out from the new rate, the byte count would drift with each
// restart.
TEST_F(ChainTest, RestartAtAnotherRateDoesNotGrow) {
    const Counters before;
    ASSERT_EQ(g_Dsp.InitDSP(), 1);
    const Counters at48;
    // As the audio start-up does: new globals first, then Release and InitDSP.
    SetBlockGlobals(96000.0f, kBlock);
    g_Dsp.Release();
    ASSERT_EQ(g_Dsp.InitDSP(), 1);
    EXPECT_GT(g_dwMemCount, at48.bytes);
    EXPECT_EQ(g_iLfoBufLen, 192000);
    SetBlockGlobals(kFs, kBlock);
    g_Dsp.Release();
    ASSERT_EQ(g_Dsp.InitDSP(), 1);
    EXPECT_EQ(g_iLfoBufLen, 96000);
    // Going to 96 kHz and back must end at the same bytes and blocks as the first start at 48 kHz.
    EXPECT_EQ(Counters(), at48);
    g_Dsp.Release();
    EXPECT_EQ(Counters(), before);
}

TEST_F(ChainTest, SuspendedMetersStopButTheOutputIsUnchanged) {
    Stereo in = Sine(6 * kBlock, 500.0f, 20000.0f);
    CLevel& level = g_Dsp.m_Level;
    auto run = [&](int suspended, CSampleBuffer** last) {
        ResetChain();
        // Set after ResetChain, so that the reset cannot undo it.
        level.m_bSuspended = suspended;
        EXPECT_EQ(g_Dsp.InitDSP(), 1);
        CBlockDriver driver(true);
        Stereo out = driver.Run(Chain, in);
        *last = driver.m_pLastOutput;
        return out;
    };
    CSampleBuffer* last = nullptr;
    const Stereo metered = run(0, &last);
    EXPECT_EQ(last, &level.m_fOutput);
    // Peaks keep their sign: the value expected is the trough of the sine. The output peak is half
    // of it through the default output volume.
    EXPECT_FLOAT_EQ(level.m_fPeakIn[0], -20000.0f);
    EXPECT_FLOAT_EQ(level.m_fPeakOut[1], -10000.0f);

    const Stereo suspended = run(1, &last);
    // Suspended meters make no copy, so the last buffer out of the chain is the limiter's own.
    EXPECT_EQ(last, &g_Dsp.m_Limiter.m_fOutput);
    EXPECT_EQ(suspended.ch[0], metered.ch[0]);
    EXPECT_EQ(suspended.ch[1], metered.ch[1]);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(level.m_fPeakIn[ch], 0.0f);
        EXPECT_EQ(level.m_fPeakOut[ch], 0.0f);
    }
    // Getting the focus back starts the meters again.
    level.m_bSuspended = 0;
    // No reset and no InitDSP here: clearing the flag must be enough on the running chain.
    CBlockDriver driver(true);
    driver.Run(Chain, in);
    EXPECT_FLOAT_EQ(level.m_fPeakIn[0], -20000.0f);
}
}  // namespace

// A note dying into silence leaves the equaliser's sections in denormal numbers, many times slower
// than normal ones, and there they would stay. The chain flushes them whichever thread calls it, and
// leaves the caller's own floating-point mode as it was.
TEST_F(ChainTest, DenormalsAreFlushedInsideTheChainOnly) {
    ASSERT_FALSE(FlushesDenormals()) << "the test thread must start without flush-to-zero";
    ASSERT_EQ(g_Dsp.InitDSP(), 1);
    Power(kEqualiser, 1);
    CBlockDriver driver;
    // 20 s are 960000 frames. The first 4800 carry a pattern of seven frames, three at 9000 and
    // four at -7000; the rest is silence in which the sections can decay all the way down.
    Stereo in(static_cast<size_t>(20 * kFs));
    for (size_t i = 0; i < 4800; ++i) in.ch[0][i] = in.ch[1][i] = (i % 7 < 3 ? 9000.0f : -7000.0f);
    driver.Run(Chain, in);
    EXPECT_FALSE(FlushesDenormals());
    for (int k = 0; k < g_Dsp.m_Equaliser.m_iNumBands; ++k) {
        const BpFilter& band = g_Dsp.m_Equaliser.m_pBands[0][k];
        // The state must have ended at zero or at a normal number. The left channel's bands stand
        // for both, as the two inputs are equal.
        for (float v : {band.m_fX1, band.m_fX2, band.m_fY1, band.m_fY2})
            EXPECT_NE(std::fpclassify(v), FP_SUBNORMAL) << "band " << k;
    }
}

namespace {

// A chain with the driver's input ring at its block size, fed a plucked note at its rate.
class OwnChain {
public:
    // The programs' chain, brought up for the block globals as the audio start-up does.
    OwnChain(CDsp& dsp, float fs, int block) : m_fFs(fs), m_iBlock(block), m_Dsp(dsp) {
        SetBlockGlobals(fs, block);
        Start(m_Dsp.InitDSP());
    }
    // A chain of its own at a rate and block the globals know nothing of.
    OwnChain(float fs, int block)
        : m_fFs(fs), m_iBlock(block), m_pOwned(std::make_unique<CDsp>()), m_Dsp(*m_pOwned) {
        // The same effects on as in the programs' chain: each chain owns its switches.
        std::copy(std::begin(g_Dsp.m_bPower), std::end(g_Dsp.m_bPower), std::begin(m_Dsp.m_bPower));
        Start(m_Dsp.InitDSP(fs, block));
    }
    ~OwnChain() {
        m_Input.Free("Input", "Input");
        m_Dsp.Release();
    }
    bool Up() const { return m_bUp; }
    double Seconds() const { return static_cast<double>(m_Out.size() / 2) / m_fFs; }

    // One block in, as a driver runs it: the next input goes into the other half of what came out.
    void Block() {
        for (int i = 0; i < m_iBlock; ++i, ++m_lFrame) {
            const double t = static_cast<double>(m_lFrame) / m_fFs;
            const float v = static_cast<float>(12000.0 * std::sin(2 * M_PI * 196.0 * t) * std::exp(-3.0 * t));
            m_pNext->pfChannel[0][m_iIndex + i] = m_pNext->pfChannel[1][m_iIndex + i] = v;
        }
        CSampleBuffer* out = m_Dsp.Process(m_pNext, m_iIndex);
        for (int ch = 0; ch < 2; ++ch)
            m_Out.insert(m_Out.end(), out->pfChannel[ch] + m_iIndex,
                         out->pfChannel[ch] + m_iIndex + m_iBlock);
        m_pNext = out;
        m_iIndex = m_iIndex == 0 ? m_iBlock : 0;
    }
    const std::vector<float>& Out() const { return m_Out; }

private:
    void Start(int initialised) {
        m_bUp = initialised == 1 && m_Input.Alloc("Input", "Input", 2 * m_iBlock, m_iBlock) == 1;
        m_pNext = &m_Input;
    }

    float m_fFs;
    int m_iBlock;
    std::unique_ptr<CDsp> m_pOwned;
    CDsp& m_Dsp;
    CSampleBuffer m_Input;
    CSampleBuffer* m_pNext = nullptr;
    int m_iIndex = 0;
    long m_lFrame = 0;
    bool m_bUp = false;
    std::vector<float> m_Out;
};

constexpr double kChainSeconds = 0.5;
// Every effect that reads the rate, the block or a table, at once.
constexpr int kRateReaders[] = {kChorus,    kFlanger,    kPhaser, kEcho,    kMTEcho,  kMBEcho,
                                kReverb,    kDistortion, kWahWah, kVibrato, kTremelo, kRingMod,
                                kEqualiser, kFilters,    kSynth,  kQuad,    kTuner,   kPreEQ};

// The programs' one chain at a rate, as it sounds alone.
std::vector<float> Alone(float fs, int block) {
    ResetChain();
    for (int panel : kRateReaders) Power(panel, 1);
    OwnChain c(g_Dsp, fs, block);
    EXPECT_TRUE(c.Up());
    while (c.Up() && c.Seconds() < kChainSeconds) c.Block();
    return c.Out();
}

}  // namespace

// A plugin host or a module holds several chains at different rates in one process: each stage hears
// only its own chain's rate, block and tables (never the globals the audio start-up sets for g_Dsp),
// and side by side each chain sounds exactly as the programs' chain does alone at that rate.
TEST_F(ChainTest, TwoChainsAtDifferentRatesSideBySideSoundAsEachAlone) {
    const std::vector<float> low = Alone(44100.0f, 64);
    const std::vector<float> high = Alone(96000.0f, 1200);
    ResetChain();
    EXPECT_EQ(SharedTableUsers(44100.0f) + SharedTableUsers(96000.0f), 0);

    for (int panel : kRateReaders) Power(panel, 1);
    SetBlockGlobals(kFs, kBlock);  // neither chain's
    OwnChain a(44100.0f, 64), b(96000.0f, 1200);
    ASSERT_TRUE(a.Up() && b.Up());
    // Block by block, whichever chain lags behind in time runs next.
    while (a.Seconds() < kChainSeconds || b.Seconds() < kChainSeconds) {
        if (b.Seconds() >= kChainSeconds || (a.Seconds() < kChainSeconds && a.Seconds() <= b.Seconds()))
            a.Block();
        else
            b.Block();
    }
    ASSERT_EQ(a.Out().size(), low.size());
    ASSERT_EQ(b.Out().size(), high.size());
    EXPECT_TRUE(a.Out() == low) << "the 44.1 kHz chain beside the other differs from it alone";
    EXPECT_TRUE(b.Out() == high) << "the 96 kHz chain beside the other differs from it alone";
}
