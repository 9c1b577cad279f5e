#include <cmath>
#include <cstdlib>

#include "SurfaceFixture.h"

using PanelValues = SurfaceTest;

TEST(PresetFields, CountPerPanel) {
    // Knob fields of the shown knobs, plus the Flanger's phase, the Reverb's stereo field and the
    // Synth's vibrato rate and depth; the Tuner has none.
    const int counts[kNumPanels] = {5, 8, 6, 3, 8, 4, 4, 6, 8, 3, 5, 3, 3, 4, 3, 9, 9, 5, 7, 0, 3, 3};
    for (int p = 0; p < kNumPanels; ++p) EXPECT_EQ(PresetFieldCount(p), counts[p]) << PanelTitle(p);
    EXPECT_EQ(PresetFieldCount(-1), 0);
    EXPECT_EQ(PresetFieldCount(22), 0);
    EXPECT_EQ(PresetField(22, 0), nullptr);
}

TEST_F(PanelValues, FieldsFollowTheKnobOrder) {
    const CDelay& d = g_Dsp.m_Delay;
    const float* mt[8] = {&d.m_fWetDry,   &d.m_fDelay,    &d.m_fFeedback, &d.m_fNumTaps,
                          &d.m_fTapDelay, &d.m_fTapDecay, &d.m_fDelayPan, &d.m_fCrossover};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(PresetField(kMTEcho, i), mt[i]) << i;
    EXPECT_EQ(PresetField(kMTEcho, 8), nullptr);
    EXPECT_EQ(PresetField(kMTEcho, -1), nullptr);
    const CNoiseGate& g = g_Dsp.m_NoiseGate;
    EXPECT_EQ(PresetField(kNoiseGate, 0), &g.m_fAttack);
    EXPECT_EQ(PresetField(kNoiseGate, 2), &g.m_fThreshold);
    EXPECT_EQ(PresetField(kEcho, 2), &g_Dsp.m_Delay2.m_fFeedback);
    EXPECT_EQ(PresetField(kTuner, 0), nullptr);

    // Every panel whose stage is built has all its preset fields; the hidden slots that presets set
    // are the same fields as the panel's knob slots.
    for (int p = 0; p < kNumPanels; ++p) {
        if (!PanelExists(p)) continue;
        for (int i = 0; i < PresetFieldCount(p); ++i) EXPECT_NE(PresetField(p, i), nullptr) << p << " " << i;
    }
    EXPECT_EQ(PresetField(kFlanger, 7), PanelParam(kFlanger, 7));
    EXPECT_EQ(PresetField(kReverb, 3), PanelParam(kReverb, 3));
}

TEST_F(PanelValues, ApplyWritesInOrderAndSwitchesOn) {
    const float values[10] = {0.25f, 1.5f, 0.3f, 6, 0.05f, 0.5f, -0.01f, 0.2f, 99, 99};
    const int before = g_Dsp.m_Delay.m_iWritePos;
    ApplyPanelSetting(kMTEcho, values, 10);

    const CDelay& d = g_Dsp.m_Delay;
    const float got[8] = {d.m_fWetDry,   d.m_fDelay,    d.m_fFeedback, d.m_fNumTaps,
                          d.m_fTapDelay, d.m_fTapDecay, d.m_fDelayPan, d.m_fCrossover};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], values[i]) << i;
    EXPECT_EQ(d.m_iWritePos, before);  // the two extra values went nowhere

    CEffectPanel& p = g_XEffects.m_Panel[kMTEcho];
    EXPECT_EQ(p.m_bPower, 1);
    EXPECT_EQ(p.m_PowerButton.m_bLit, 1);
    EXPECT_EQ(g_XEffects.m_TabButton[kMTEcho].m_bLit, 1);
    for (int i = 0; i < 8; ++i) {
        CKnob expect = p.m_Knob[i];
        expect.SetAngleFromValue();
        EXPECT_EQ(p.m_Knob[i].m_fValue, values[i]) << i;
        EXPECT_EQ(p.m_Knob[i].m_fAngle, expect.m_fAngle) << i;
    }
    EXPECT_NEAR(p.m_Knob[1].m_fAngle, kFiveQuarterPi + (1.5f - 0.001f) * kThreeHalfPi / 1.999f, 1e-5f);

    // Other panels are not touched.
    EXPECT_EQ(g_XEffects.m_Panel[kEcho].m_bPower, 0);
    EXPECT_EQ(g_XEffects.m_TabButton[kEcho].m_bLit, 0);
    EXPECT_EQ(g_Dsp.m_Delay2.m_fDelay, 0.25f);
}

TEST_F(PanelValues, ShortSettingKeepsTheRemainingFields) {
    const float values[2] = {0.05f, 0.4f};
    ApplyPanelSetting(kNoiseGate, values, 2);
    EXPECT_EQ(g_Dsp.m_NoiseGate.m_fAttack, 0.05f);
    EXPECT_EQ(g_Dsp.m_NoiseGate.m_fRelease, 0.4f);
    EXPECT_EQ(g_Dsp.m_NoiseGate.m_fThreshold, 2000.0f);
    EXPECT_EQ(g_XEffects.m_Panel[kNoiseGate].m_Knob[2].m_fValue, 2000.0f);
    EXPECT_EQ(g_XEffects.m_Panel[kNoiseGate].m_bPower, 1);

    ApplyPanelSetting(kEcho, nullptr, 0);  // a setting with no values only switches on
    EXPECT_EQ(g_XEffects.m_Panel[kEcho].m_bPower, 1);
    EXPECT_EQ(g_Dsp.m_Delay2.m_fDelay, 0.25f);

    const float tuner[3] = {440, 1, 2};
    ApplyPanelSetting(kTuner, tuner, 3);
    EXPECT_EQ(g_XEffects.m_Panel[kTuner].m_bPower, 1);
    EXPECT_EQ(g_XEffects.m_TabButton[kTuner].m_bLit, 1);

    ApplyPanelSetting(22, tuner, 3);  // no such panel: nothing happens
    ApplyPanelSetting(-1, tuner, 3);
}

TEST_F(PanelValues, ApplyReachesTheChain) {
    // An applied Echo setting is what the chain's echo stage processes with.
    const float values[3] = {0.0f, 0.002f, 0.0f};
    ApplyPanelSetting(kEcho, values, 3);
    CSampleBuffer in;
    ASSERT_TRUE(in.Alloc("Test", "in", g_iBufMonoLen, g_iBlockSize));
    in.pfChannel[0][0] = in.pfChannel[1][0] = 10000.0f;
    CSampleBuffer* out = g_Dsp.Process(&in, 0);
    ASSERT_NE(out, nullptr);
    // Wet/Dry 0 leaves the echo alone, 2 ms (96 frames) later in the next block.
    float peak = 0;
    int at = -1;
    for (int index = g_iBlockSize, n = 0; n < 4; ++n, index ^= g_iBlockSize) {
        for (int i = 0; i < g_iBlockSize; ++i) in.pfChannel[0][index + i] = in.pfChannel[1][index + i] = 0;
        out = g_Dsp.Process(&in, index);
        for (int i = 0; i < g_iBlockSize; ++i)
            if (std::fabs(out->pfChannel[0][index + i]) > peak) {
                peak = std::fabs(out->pfChannel[0][index + i]);
                at = (n + 1) * g_iBlockSize + i;
            }
    }
    in.Free("Test", "in");
    EXPECT_GT(peak, 100.0f);
    EXPECT_NEAR(at, 96, 1);
}

TEST_F(PanelValues, BandCountKnobsSnapOnATurn) {
    struct Case {
        int panel, knob;
        float turned, shown;
    };
    const Case cases[] = {
        {kMBEcho, 3, 20, 24}, {kMBDist, 2, 7.3f, 8}, {kMBFuzz, 2, 5, 4}, {kMBEcho, 3, 60, 60}};
    for (const Case& c : cases) {
        CKnob& k = g_XEffects.m_Panel[c.panel].m_Knob[c.knob];
        ASSERT_EQ(k.m_iKind, kKindBands) << c.panel;
        k.m_fValue = c.turned;
        RecomputePanel(c.panel, c.knob);
        EXPECT_EQ(k.m_fValue, c.shown) << c.panel;
        if (float* field = KnobField(c.panel, c.knob)) {
            EXPECT_EQ(*field, c.shown) << c.panel;
        }
    }
    // Other knobs keep what they were turned to.
    CKnob& taps = g_XEffects.m_Panel[kMTEcho].m_Knob[3];
    taps.m_fValue = 5.5f;
    RecomputePanel(kMTEcho, 3);
    EXPECT_EQ(taps.m_fValue, 5.5f);
    // A preset's recomputation (no knob) snaps nothing.
    CKnob& bands = g_XEffects.m_Panel[kMBEcho].m_Knob[3];
    bands.m_fValue = 20;
    RecomputePanel(kMBEcho);
    EXPECT_EQ(bands.m_fValue, 20);
}

TEST(SnapBandCount, Table) {
    struct Case {
        float in, out;
    };
    const Case cases[] = {{-1, -1},     {-0.01f, -0.01f}, {0, 4},       {5.99f, 4}, {6, 8},
                          {9.99f, 8},   {10, 12},         {17.99f, 12}, {18, 24},   {20, 24},
                          {29.99f, 24}, {30, 36},         {41.99f, 36}, {42, 48},   {53.99f, 48},
                          {54, 60},     {65.99f, 60},     {66, 66},     {100, 100}};
    for (const Case& c : cases) EXPECT_EQ(SnapBandCount(c.in), c.out) << c.in;
}

// A millisecond range end typed in seconds is inside the range: "0.01" for the noise gate's 10 ms.
TEST(PresetFields, MillisecondEndsReadAsTyped) {
    FieldRange r;
    ASSERT_TRUE(PresetFieldRange(kNoiseGate, 0, &r));
    EXPECT_EQ(r.min, std::strtof("0.01", nullptr));
    EXPECT_EQ(r.max, std::strtof("0.1", nullptr));
    EXPECT_EQ(ClampToFieldRange(kNoiseGate, 0, std::strtof("0.01", nullptr)), r.min);
}
