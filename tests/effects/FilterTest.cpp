// The biquad sections (band-pass, low-pass, high-pass) and the "Filters" effect built from them.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "effects/BpFilter.h"
#include "effects/Filters.h"
#include "effects/LpHpFilter.h"
#include "support/ChainHelpers.h"

namespace {
constexpr float kFs = 48000.0f;
constexpr int kBlock = 480;
constexpr size_t kSettle = 24000;  // 0.5 s, long past every section's ring-in
constexpr size_t kWindow = 9600;   // 0.2 s: a whole number of cycles of every probe below

class FilterTest : public ::testing::Test {
protected:
    CTablesScope m_Tables{kFs, kBlock};
};

// A one-channel section seen as a stage: it filters the left channel and writes both outputs.
using Section = std::function<float*(const float*, int)>;

class CSectionStage {
public:
    explicit CSectionStage(Section section) : m_Section(std::move(section)) {
        m_Out.Alloc("Test", "m_fOutput", g_iBufMonoLen, g_iBlockSize);
    }
    ~CSectionStage() { m_Out.Free("Test", "m_fOutput"); }
    CSampleBuffer* operator()(CSampleBuffer* in, int index) {
        const float* y = m_Section(in->pfChannel[0], index);
        for (int i = index; i < index + g_iBlockSize; ++i)
            m_Out.pfChannel[0][i] = m_Out.pfChannel[1][i] = y[i];
        return &m_Out;
    }

private:
    Section m_Section;
    CSampleBuffer m_Out;
};

// Steady-state gain of a section for a sine of frequency f.
float SineGain(Section section, float f) {
    CSectionStage stage(std::move(section));
    CBlockDriver driver;
    const Stereo in = Sine(kSettle + kWindow, f, 10000.0f);
    const Stereo out = driver.Run([&](CSampleBuffer* p, int i) { return stage(p, i); }, in);
    return SineAmplitude(out.ch[0], kSettle, kWindow) / SineAmplitude(in.ch[0], kSettle, kWindow);
}

TEST_F(FilterTest, BandPassGains) {
    struct Case {
        int type;
        float bandwidth, q, probe, minGain, maxGain;
    };
    const Case kCases[] = {
        // Constant 0 dB peak, one octave at 1 kHz: unity at the centre, two octaves off well down.
        {4, 1.0f, 1.0f, 1000.0f, 0.99f, 1.01f},
        {4, 1.0f, 1.0f, 250.0f, 0.0f, 0.2f},
        {4, 1.0f, 1.0f, 4000.0f, 0.0f, 0.2f},
        {3, 1.0f, 5.0f, 1000.0f, 0.99f, 1.01f},
        {3, 1.0f, 5.0f, 1500.0f, 0.0f, 0.3f},
        // Constant skirt gain: the peak gain is Q (about 1.41 for one octave).
        {1, 1.0f, 5.0f, 1000.0f, 4.95f, 5.05f},
        {1, 1.0f, 0.5f, 1000.0f, 0.495f, 0.505f},
        {2, 1.0f, 1.0f, 1000.0f, 1.38f, 1.44f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " probe " << c.probe);
        BpFilter bp;
        bp.m_iType = c.type;
        bp.m_fFreq = 1000.0f;
        bp.m_fBandwidth = c.bandwidth;
        bp.m_fQ = c.q;
        bp.ComputeCoefficients();
        ASSERT_EQ(bp.Init(TestStream()), 1);
        const float gain = SineGain([&](const float* x, int i) { return bp.Process(x, i); }, c.probe);
        EXPECT_GE(gain, c.minGain);
        EXPECT_LE(gain, c.maxGain);
        bp.Release();
    }
}

TEST_F(FilterTest, BandPassUnknownTypeKeepsItsCoefficients) {
    BpFilter bp;
    bp.m_iType = 4;
    bp.m_fFreq = 500.0f;
    bp.ComputeCoefficients();
    const float before[] = {bp.m_fB0, bp.m_fB1, bp.m_fB2, bp.m_fA1, bp.m_fA2};
    bp.m_iType = 7;
    bp.m_fFreq = 3000.0f;
    bp.ComputeCoefficients();
    const float after[] = {bp.m_fB0, bp.m_fB1, bp.m_fB2, bp.m_fA1, bp.m_fA2};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(before[k], after[k]);
}

TEST_F(FilterTest, LowAndHighPassGains) {
    struct Case {
        bool lowPass;
        float probe, minGain, maxGain;
    };
    // Corner 1 kHz, Q 0.7071: flat in the pass band, -3 dB at the corner, -40 dB a decade out.
    const Case kCases[] = {
        {true, 100.0f, 0.99f, 1.01f},    {true, 1000.0f, 0.69f, 0.72f},  {true, 10000.0f, 0.0f, 0.02f},
        {false, 10000.0f, 0.99f, 1.01f}, {false, 1000.0f, 0.69f, 0.72f}, {false, 100.0f, 0.0f, 0.02f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << (c.lowPass ? "low" : "high") << " pass, probe " << c.probe);
        LpFilter lp;
        HpFilter hp;
        lp.m_fFreq = hp.m_fFreq = 1000.0f;
        lp.m_fQ = hp.m_fQ = 0.7071f;
        ASSERT_EQ(lp.Init(TestStream()), 1);
        ASSERT_EQ(hp.Init(TestStream()), 1);
        Section section = [&](const float* x, int i) {
            return c.lowPass ? lp.Process(x, i) : hp.Process(x, i);
        };
        const float gain = SineGain(section, c.probe);
        EXPECT_GE(gain, c.minGain);
        EXPECT_LE(gain, c.maxGain);
        lp.Release();
        hp.Release();
    }
}

// Filtering block by block over the ring must equal one continuous run of the same biquad: at
// index 0 the history comes from the last two frames of the rings, which hold the previous block.
TEST_F(FilterTest, BlockBoundariesCarryTheHistory) {
    struct Coefficients {
        double b0, b1, b2, a1, a2;
    };
    auto lowPass = [](double f, double q) {
        const double w = 2 * std::numbers::pi * f / kFs, c = std::cos(w), a = std::sin(w) / (2 * q);
        return Coefficients{(1 - c) / 2 / (1 + a), (1 - c) / (1 + a), (1 - c) / 2 / (1 + a), -2 * c / (1 + a),
                            (1 - a) / (1 + a)};
    };
    auto highPass = [](double f, double q) {
        const double w = 2 * std::numbers::pi * f / kFs, c = std::cos(w), a = std::sin(w) / (2 * q);
        return Coefficients{(1 + c) / 2 / (1 + a), -(1 + c) / (1 + a), (1 + c) / 2 / (1 + a),
                            -2 * c / (1 + a), (1 - a) / (1 + a)};
    };
    BpFilter bp;
    bp.m_iType = 3;
    bp.m_fFreq = 3000.0f;
    bp.m_fQ = 2.0f;
    bp.ComputeCoefficients();
    ASSERT_EQ(bp.Init(TestStream()), 1);
    LpFilter lp;
    lp.m_fFreq = 2000.0f;
    HpFilter hp;
    hp.m_fFreq = 300.0f;
    hp.m_fQ = 0.9f;
    ASSERT_EQ(lp.Init(TestStream()), 1);
    ASSERT_EQ(hp.Init(TestStream()), 1);

    struct Case {
        const char* name;
        Section section;
        Coefficients k;
    };
    const Case kCases[] = {
        {"band-pass",
         [&](const float* x, int i) { return bp.Process(x, i); },
         {bp.m_fB0, bp.m_fB1, bp.m_fB2, bp.m_fA1, bp.m_fA2}},
        {"low-pass", [&](const float* x, int i) { return lp.Process(x, i); }, lowPass(2000.0, 0.7)},
        {"high-pass", [&](const float* x, int i) { return hp.Process(x, i); }, highPass(300.0, 0.9)},
    };
    // A chirp-like mix so that every block ends on different values.
    Stereo in(6 * kBlock + 17);
    for (size_t n = 0; n < in.Frames(); ++n)
        in.ch[0][n] =
            static_cast<float>(8000.0 * std::sin(0.031 * n + 0.00002 * n * n) + 3000.0 * std::cos(0.4 * n));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CSectionStage stage(c.section);
        CBlockDriver driver;
        const Stereo out = driver.Run([&](CSampleBuffer* p, int i) { return stage(p, i); }, in);
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (size_t n = 0; n < in.Frames(); ++n) {
            const double y = c.k.b0 * in.ch[0][n] + c.k.b1 * x1 + c.k.b2 * x2 - c.k.a1 * y1 - c.k.a2 * y2;
            x2 = x1;
            x1 = in.ch[0][n];
            y2 = y1;
            y1 = y;
            ASSERT_NEAR(out.ch[0][n], y, 1.0 + 1e-3 * std::fabs(y)) << "frame " << n;
        }
    }
    bp.Release();
    lp.Release();
    hp.Release();
}

// CFilters runs one test signal through a fresh effect with the given settings.
struct FilterSettings {
    float lpStages = 0, lpFreq = 130.82f, hpStages = 0, hpFreq = 130.82f, bpStages = 0, bpFreq = 130.82f;
};

Stereo RunFilters(const FilterSettings& s, const Stereo& in) {
    CFilters filters;
    filters.m_fLpStages = s.lpStages;
    filters.m_fLpFreq = s.lpFreq;
    filters.m_fHpStages = s.hpStages;
    filters.m_fHpFreq = s.hpFreq;
    filters.m_fBpStages = s.bpStages;
    filters.m_fBpFreq = s.bpFreq;
    EXPECT_EQ(filters.Init(TestStream()), 1);
    CBlockDriver driver;
    Stereo out = driver.Run([&](CSampleBuffer* p, int i) { return filters.Process(p, i); }, in);
    filters.Release();
    return out;
}

TEST_F(FilterTest, FiltersAllOffPassTheLeftChannelToBoth) {
    Stereo in = Sine(4 * kBlock, 1234.0f, 20000.0f);
    for (float& v : in.ch[1]) v = -3.0f * v + 7.0f;  // the right input is ignored
    const Stereo out = RunFilters({}, in);
    EXPECT_EQ(out.ch[0], in.ch[0]);
    EXPECT_EQ(out.ch[1], in.ch[0]);
}

TEST_F(FilterTest, FiltersAddTheDryInputWhileAnyKindIsOff) {
    struct Case {
        FilterSettings s;
        float minGain, maxGain;
    };
    // A 1 kHz probe that a 20 Hz low-pass, a 10 kHz high-pass and a 20 Hz band-pass all reject.
    const Case kCases[] = {
        {{1, 20.0f, 1, 10000.0f, 1, 20.0f}, 0.0f, 0.05f},  {{1, 20.0f, 1, 10000.0f, 0, 20.0f}, 0.95f, 1.05f},
        {{0, 20.0f, 1, 10000.0f, 1, 20.0f}, 0.95f, 1.05f}, {{1, 20.0f, 0, 10000.0f, 1, 20.0f}, 0.95f, 1.05f},
        {{4, 20.0f, 4, 10000.0f, 4, 20.0f}, 0.0f, 0.01f},
    };
    const Stereo in = Sine(kSettle + kWindow, 1000.0f, 10000.0f);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "stages " << c.s.lpStages << "/" << c.s.hpStages << "/" << c.s.bpStages);
        const Stereo out = RunFilters(c.s, in);
        const float gain = SineAmplitude(out.ch[0], kSettle, kWindow) / 10000.0f;
        EXPECT_GE(gain, c.minGain);
        EXPECT_LE(gain, c.maxGain);
        EXPECT_EQ(out.ch[0], out.ch[1]);
    }
}

TEST_F(FilterTest, FiltersLowPassAt20HzIsDryPlusTheBass) {
    // A steady level passes the low-pass as well as the dry path: twice the input once settled
    // (within the 1 % that single-precision coefficients allow at 20 Hz); a 1 kHz tone hears only
    // the dry path.
    FilterSettings s;
    s.lpStages = 1;
    s.lpFreq = 20.0f;
    const Stereo dc = RunFilters(s, Constant(96000, 1000.0f, 0.0f));
    EXPECT_NEAR(dc.ch[0].back(), 2000.0f, 20.0f);
    EXPECT_NEAR(dc.ch[1].back(), 2000.0f, 20.0f);
    const Stereo tone = RunFilters(s, Sine(kSettle + kWindow, 1000.0f, 10000.0f));
    EXPECT_NEAR(SineAmplitude(tone.ch[0], kSettle, kWindow) / 10000.0f, 1.0f, 0.01f);
}

// The low-pass part of the output, with the dry path taken out again.
float LowPassGain(float stages, float probe) {
    FilterSettings s;
    s.lpStages = stages;
    s.lpFreq = 1000.0f;
    const Stereo in = Sine(kSettle + kWindow, probe, 10000.0f);
    Stereo out = RunFilters(s, in);
    for (size_t n = 0; n < in.Frames(); ++n) out.ch[0][n] -= in.ch[0][n];
    return SineAmplitude(out.ch[0], kSettle, kWindow) / 10000.0f;
}

TEST_F(FilterTest, FiltersStagesCascade) {
    // Each further section steepens the slope: two octaves above the corner one section gives
    // about -24 dB, two about -48 dB; the pass band stays flat.
    const float one = LowPassGain(1, 4000.0f), two = LowPassGain(2, 4000.0f), four = LowPassGain(4, 4000.0f);
    EXPECT_GT(one, 0.04f);
    EXPECT_LT(one, 0.09f);
    EXPECT_LT(two, 0.01f);
    EXPECT_LT(four, two / 10.0f);
    EXPECT_NEAR(LowPassGain(2, 100.0f), 1.0f, 0.02f);
}

TEST_F(FilterTest, FiltersFractionalStageCountUsesTheWholePart) {
    struct Case {
        float count, same;
    };
    const Case kCases[] = {{2.7f, 2.0f}, {0.9f, 0.0f}, {4.5f, 4.0f}};
    const Stereo in = Sine(8 * kBlock, 3000.0f, 10000.0f);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.count);
        FilterSettings a, b;
        a.lpStages = a.hpStages = a.bpStages = c.count;
        b.lpStages = b.hpStages = b.bpStages = c.same;
        a.lpFreq = b.lpFreq = 1000.0f;
        EXPECT_EQ(RunFilters(a, in).ch[0], RunFilters(b, in).ch[0]);
    }
}

TEST_F(FilterTest, FiltersResumeTheirStateAfterBeingSkipped) {
    // Switched off, the stage is not called; back on, it must carry on from its own last frames
    // whichever half of the rings the next block lands in (an odd number of skipped blocks brings it
    // back on the same half as its last block).
    const Stereo noise = [] {
        Stereo s(3 * kBlock);
        unsigned seed = 12345;
        for (size_t i = 0; i < s.Frames(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            s.ch[0][i] = s.ch[1][i] = static_cast<float>(static_cast<int>(seed >> 16) - 32768) * 0.25f;
        }
        return s;
    }();
    auto runBlock = [&](CFilters& f, CSampleBuffer& in, int index, size_t from) {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i) in.pfChannel[ch][index + i] = noise.ch[ch][from + i];
        CSampleBuffer* out = f.Process(&in, index);
        return std::vector<float>(out->pfChannel[0] + index, out->pfChannel[0] + index + kBlock);
    };
    for (int skipped : {1, 2, 3}) {
        SCOPED_TRACE(skipped);
        CFilters straight, resumed;
        for (CFilters* f : {&straight, &resumed}) {
            ASSERT_EQ(f->Init(TestStream()), 1);
            f->m_fLpStages = f->m_fHpStages = f->m_fBpStages = 4;
            f->m_fLpFreq = 2000.0f;
            f->m_fHpFreq = 200.0f;
            f->m_fBpFreq = 700.0f;
        }
        CSampleBuffer inA, inB;
        inA.Alloc("Test", "Input", g_iBufMonoLen, g_iBlockSize);
        inB.Alloc("Test", "Input", g_iBufMonoLen, g_iBlockSize);
        runBlock(straight, inA, 0, 0);
        runBlock(straight, inA, kBlock, kBlock);
        const std::vector<float> expected = runBlock(straight, inA, 0, 2 * kBlock);
        runBlock(resumed, inB, 0, 0);
        runBlock(resumed, inB, kBlock, kBlock);
        const int index = (2 + skipped) % 2 == 0 ? 0 : kBlock;
        EXPECT_EQ(runBlock(resumed, inB, index, 2 * kBlock), expected);
        inA.Free("Test", "Input");
        inB.Free("Test", "Input");
        straight.Release();
        resumed.Release();
    }
}
}  // namespace

// A bank of sections on one input ends every ring and history exactly as each section's own Process
// would, whatever the number of sections (spare lanes, one, two or three registers' worth).
TEST_F(FilterTest, BankMatchesEachSectionAlone) {
    std::vector<float> input(static_cast<size_t>(g_iBufMonoLen));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 9000.0f * std::sin(0.013f * i) + 3000.0f * std::sin(0.31f * i + 1.0f);
    for (int count : {1, 3, 4, 5, 8, 9, 12}) {
        SCOPED_TRACE(count);
        std::vector<BpFilter> bank(static_cast<size_t>(count)), alone(static_cast<size_t>(count));
        std::vector<BpFilter*> pointers;
        for (int k = 0; k < count; ++k) {
            for (BpFilter* f : {&bank[static_cast<size_t>(k)], &alone[static_cast<size_t>(k)]}) {
                ASSERT_TRUE(f->Init(TestStream()));
                f->m_iType = 1 + k % 4;
                f->m_fFreq = 100.0f * (k + 1);
                f->m_fBandwidth = 0.5f;
                f->m_fQ = 2.0f;
                f->ComputeCoefficients();
            }
            pointers.push_back(&bank[static_cast<size_t>(k)]);
        }
        // Both halves in turn, then the same half twice, as after a skipped block.
        for (int index : {0, kBlock, 0, 0, kBlock}) {
            BpFilter::ProcessBank(pointers.data(), count, input.data(), index);
            for (BpFilter& f : alone) f.Process(input.data(), index);
            for (int k = 0; k < count; ++k) {
                const BpFilter& a = alone[static_cast<size_t>(k)];
                const BpFilter& b = bank[static_cast<size_t>(k)];
                for (int n = index; n < index + kBlock; ++n)
                    ASSERT_EQ(b.m_Output.pfChannel[2][n], a.m_Output.pfChannel[2][n]) << "section " << k;
                EXPECT_EQ(b.m_fX1, a.m_fX1);
                EXPECT_EQ(b.m_fX2, a.m_fX2);
                EXPECT_EQ(b.m_fY1, a.m_fY1);
                EXPECT_EQ(b.m_fY2, a.m_fY2);
            }
        }
        for (BpFilter& f : bank) f.Release();
        for (BpFilter& f : alone) f.Release();
    }
}
