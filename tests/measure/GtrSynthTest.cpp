#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "MeasureFixture.h"
#include "effects/GtrSynth.h"
#include "measure/Analyser.h"

namespace {
// A synthesiser fed with hand-made band levels (band j is note 24 + j, so band 9 is A2, 110 Hz).
struct SSynthRig {
    SSynthRig(float fs = 48000.0f, int block = 480) : d(fs, block) {
        EXPECT_EQ(s.Init(TestStream()), 1);
        s.m_fWetDry = 0.0f;
        s.m_fWaveform = 1.0f;  // "Sine"
        s.m_fTimbre = 1.0f;
    }
    ~SSynthRig() { s.Release(); }
    // Runs `blocks` blocks of the input sine and returns channel `ch` of the output.
    std::vector<float> Run(int blocks, float inFreq = 0.0f, float inAmp = 0.0f, int ch = 0) {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            const int index = d.Sine(inFreq, inAmp, true, false);
            CSampleBuffer* y = s.Process(&d.in, index, 60, levels);
            out.insert(out.end(), y->pfChannel[ch] + index, y->pfChannel[ch] + index + g_iBlockSize);
        }
        return out;
    }
    int BlocksPerSecond() const { return static_cast<int>(g_fSamplingFreq) / g_iBlockSize; }
    SDriver d;
    CGtrSynth s;
    float levels[60] = {};
};

float Note(int j) {
    return TestStream().m_pNoteFreq[24 + j];
}
}  // namespace

TEST(GtrSynth, PlaysTheBandsNoteWithTheTimbresPartials) {
    struct Partial {
        float freq, amp;
    };
    struct Case {
        float timbre;
        std::vector<Partial> partials;
        std::vector<float> silent;
    };
    const Case cases[] = {
        {1.0f, {{110, 1000}}, {220, 330}},
        {2.0f, {{110, 1000}, {220, 500}, {330, 333.3f}, {440, 250}, {550, 200}}, {165, 660}},
        {5.0f, {{110, 1000}, {165, 666.7f}, {220, 500}, {275, 400}, {330, 333.3f}}, {440}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timbre);
        SSynthRig rig;
        rig.s.m_fTimbre = c.timbre;
        rig.levels[9] = 1000.0f;
        const std::vector<float> left = rig.Run(rig.BlocksPerSecond());
        for (const Partial& p : c.partials)
            EXPECT_NEAR(Amplitude(left, p.freq, 48000), p.amp, p.amp * 0.01f) << p.freq;
        for (float f : c.silent) EXPECT_LT(Amplitude(left, f, 48000), 2.0f) << f;
    }
    // The fundamental alone peaks at the band's level.
    SSynthRig rig;
    rig.levels[9] = 1000.0f;
    float peak = 0.0f;
    for (float v : rig.Run(rig.BlocksPerSecond())) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 1000.0f, 1.0f);
}

TEST(GtrSynth, OnlyBandsStandingOutSound) {
    SSynthRig rig;
    rig.levels[9] = 1000.0f;
    rig.levels[20] = 199.0f;  // below a fifth of the loudest
    rig.levels[30] = 201.0f;
    const std::vector<float> y = rig.Run(rig.BlocksPerSecond());
    EXPECT_NEAR(Amplitude(y, Note(9), 48000), 1000.0f, 10.0f);
    EXPECT_LT(Amplitude(y, Note(20), 48000), 5.0f);
    EXPECT_NEAR(Amplitude(y, Note(30), 48000), 201.0f, 5.0f);
}

TEST(GtrSynth, WetDryMixesTheDryLeftChannel) {
    // Levels at or below 50 are silence; the output is then the dry share of the left input.
    struct Case {
        float wetDry, level;
    };
    for (const Case& c : {Case{0.5f, 50.0f}, Case{0.25f, 0.0f}, Case{1.0f, 5000.0f}}) {
        SCOPED_TRACE(c.wetDry);
        SSynthRig rig;
        rig.s.m_fWetDry = c.wetDry;
        for (float& l : rig.levels) l = c.level;
        for (int b = 0; b < 4; ++b) {
            const int index = rig.d.Sine(300.0f, 1000.0f, true, false);  // right input silent
            CSampleBuffer* y = rig.s.Process(&rig.d.in, index, 60, rig.levels);
            for (int n = index; n < index + g_iBlockSize; ++n) {
                ASSERT_FLOAT_EQ(y->pfChannel[0][n], c.wetDry * rig.d.in.pfChannel[0][n]) << n;
                ASSERT_FLOAT_EQ(y->pfChannel[1][n], y->pfChannel[0][n]) << n;
            }
        }
    }
}

TEST(GtrSynth, VibratoAdvancesOncePerSoundingBand) {
    SSynthRig rig;
    rig.s.m_fVibRate = 1.0f;
    rig.s.m_fVibDepth = 1.0f;
    rig.levels[9] = 1000.0f;
    rig.levels[16] = 1000.0f;
    rig.Run(1);
    EXPECT_FLOAT_EQ(rig.s.m_fVibPhase, 2.0f * g_iBlockSize);
    // The vibrato bends the fundamental: 110 Hz no longer stands alone in its bin.
    SSynthRig plain;
    plain.levels[9] = 1000.0f;
    rig.levels[16] = 0.0f;
    rig.s.m_fVibRate = 10.0f;
    rig.s.m_fVibDepth = 20.0f;
    EXPECT_LT(Amplitude(rig.Run(rig.BlocksPerSecond()), 110.0f, 48000),
              0.9f * Amplitude(plain.Run(plain.BlocksPerSecond()), 110.0f, 48000));
}

TEST(GtrSynth, SwitchedOffItResumesFromItsState) {
    // Blocks A, B, C in a row against A, B, a block with the effect off, then C: C sounds the same.
    SSynthRig run, paused;
    for (SSynthRig* r : {&run, &paused}) {
        r->s.m_fTimbre = 9.0f;
        r->s.m_fWaveform = 2.0f;
        r->s.m_fVibRate = 1.0f;
        r->s.m_fVibDepth = 1.0f;
    }
    auto block = [](SSynthRig& r, std::vector<int> bands) {
        for (float& l : r.levels) l = 0.0f;
        for (int j : bands) r.levels[j] = 1000.0f + 100.0f * j;
        return r.Run(1);
    };
    for (SSynthRig* r : {&run, &paused}) {
        block(*r, {9});      // A
        block(*r, {9, 16});  // B
    }
    paused.d.Silence();  // the driver moves on to the other half while the synth is off
    const std::vector<float> c1 = block(run, {9, 21});
    const std::vector<float> c2 = block(paused, {9, 21});
    EXPECT_NE(run.d.index, paused.d.index);
    EXPECT_EQ(c1, c2);
}

TEST(GtrSynth, PlaysTheNoteTheAnalyserHears) {
    // The Synth's power switch puts the analyser's bands on semitones from C2.
    SDriver d(48000.0f, 480);
    CAnalyser a;
    CGtrSynth s;
    ASSERT_EQ(a.Init(TestStream()), 1);
    ASSERT_EQ(s.Init(TestStream()), 1);
    a.SetStartOctave(2);
    s.m_fWetDry = 0.0f;
    s.m_fWaveform = 1.0f;
    std::vector<float> out;
    for (int b = 0; b < 200; ++b) {
        const int index = d.Sine(110.0f, 8000.0f);
        a.Process(&d.in, index);
        CSampleBuffer* y = s.Process(&d.in, index, a.m_iBands, a.m_pfDisplayPeak);
        if (b >= 100) out.insert(out.end(), y->pfChannel[0] + index, y->pfChannel[0] + index + 480);
    }
    EXPECT_EQ(a.LoudestBand(), 9);
    EXPECT_NEAR(Amplitude(out, 110.0f, 48000), a.DisplayPeak(9), 0.02f * a.DisplayPeak(9));
    // All of the output's power is in that one sine: no neighbouring band sounds.
    double power = 0.0;
    for (float v : out) power += static_cast<double>(v) * v;
    const float amp = Amplitude(out, 110.0f, 48000);
    EXPECT_NEAR(power / out.size(), amp * amp / 2.0, 0.01 * amp * amp / 2.0);

    // In silence no band stands out, in any layout: the synthesiser stays silent.
    a.SetMode(0);
    float loudest = 0.0f;
    for (int b = 0; b < 200; ++b) {
        const int index = d.Silence();
        a.Process(&d.in, index);
        CSampleBuffer* y = s.Process(&d.in, index, a.m_iBands, a.m_pfDisplayPeak);
        if (b >= 100)
            for (int n = index; n < index + 480; ++n)
                loudest = std::max(loudest, std::fabs(y->pfChannel[0][n]));
    }
    EXPECT_EQ(loudest, 0.0f);
    a.Release();
    s.Release();
}

TEST(GtrSynth, ValuesOutsideTheKnobRangesPlayTheNearestRow) {
    // Timbre rows and waveforms beyond the tables (an edited preset file) play the nearest entry.
    struct Case {
        float timbre, waveform, sameTimbre, sameWaveform;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, 1.0f},   {-3.0f, 1.0f, 1.0f, 1.0f}, {25.0f, 1.0f, 18.0f, 1.0f},
        {1e30f, 1.0f, 18.0f, 1.0f}, {nan, 1.0f, 1.0f, 1.0f},   {18.5f, 0.0f, 18.0f, 1.0f},
        {2.0f, 12.0f, 2.0f, 8.0f},  {2.0f, nan, 2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timbre << " / " << c.waveform);
        SSynthRig odd, ref;
        odd.s.m_fTimbre = c.timbre;
        odd.s.m_fWaveform = c.waveform;
        ref.s.m_fTimbre = c.sameTimbre;
        ref.s.m_fWaveform = c.sameWaveform;
        odd.levels[40] = ref.levels[40] =
            1000.0f;  // note 64, E5: row 12's 24th partial is still below 24 kHz
        EXPECT_EQ(odd.Run(10), ref.Run(10));
    }
}

TEST(GtrSynth, APartialAboveHalfTheRateIsSilent) {
    // At 44.1 kHz the 24th partial of B5 (23.7 kHz) cannot be played; it must not leave a DC offset.
    SSynthRig rig(44100.0f, 441);
    rig.s.m_fTimbre = 12.0f;   // 1, 3, 6, 12, 24
    rig.s.m_fWaveform = 4.0f;  // "Saw", +1 at phase 0
    rig.levels[59] = 1000.0f;
    const std::vector<float> y = rig.Run(100);
    double mean = 0.0;
    for (float v : y) mean += v;
    mean /= static_cast<double>(y.size());
    EXPECT_LT(std::fabs(mean), 5.0);
    EXPECT_GT(Amplitude(y, Note(59), 44100), 500.0f);  // the partials below it still sound
}

TEST(GtrSynth, WithoutLevelsTheOutputIsLeftAlone) {
    SSynthRig rig;
    rig.s.m_fOutput.pfChannel[0][0] = 123.0f;
    const int index = rig.d.Sine(300.0f, 1000.0f);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(rig.s.Process(&rig.d.in, index, 60, nullptr), &rig.s.m_fOutput);
    EXPECT_EQ(rig.s.m_fOutput.pfChannel[0][0], 123.0f);
}

TEST(GtrSynth, InitFailureAndRelease) {
    SDriver d(48000.0f, 256);
    EXPECT_EQ(CountInitAllocations<CGtrSynth>(), 4);  // the output ring and the unused delay buffer
}
