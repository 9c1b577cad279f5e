/*
 * Pins down the control surface as initialisation leaves it: positions, ranges, labels, texts and
 * the link from each knob to its parameter. The Layout tests read g_XEffects and g_Dsp, which the
 * fixture has prepared, and compare links by address, so a knob tied to the wrong field fails even
 * when both fields hold the same value. The KnobText tests format a bare CKnob and need no
 * fixture.
 */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "SurfaceFixture.h"
#include "diag/Log.h"
#include "support/TestSupport.h"
#include "surface/KnobText.h"

namespace {

std::string KnobText(const CEffectPanel& p, int i) {
    char text[64];
    // The parameter goes along with the knob because the plain and hertz kinds print the parameter
    // rather than the knob's own value.
    FormatKnobValue(p.m_Knob[i], p.m_pfParam[i], text, sizeof text);
    return text;
}

int SlotOf(const CEffectPanel& p, const char* label) {
    // Searches every slot, not just the first m_iNumKnobs, so that slots a panel fills but does
    // not show are found too. The first match wins, and -1 means no slot has the label.
    for (int i = 0; i < kMaxPanelKnobs; ++i)
        if (std::strcmp(p.m_szLabel[i], label) == 0) return i;
    return -1;
}

}  // namespace

using Layout = SurfaceTest;

TEST_F(Layout, InitLogsFirst) {
    std::string dir = MakeTempDir("surface-init-log");
    std::string path = dir + "/Logfile.txt";
    g_Log.Start(path.c_str());
    g_XEffects.Init();
    // The log is stopped before it is read back, so the test is not reading a file that is still
    // being written.
    g_Log.Stop();
    std::ifstream in(path);
    std::string line, first;
    while (std::getline(in, line)) {
        // Passes over the lines the log writes about itself. The rfind call with position 0 is a
        // prefix test, so whatever follows "CLog::CLog()" on that line does not matter.
        if (line.rfind("CLog::CLog()", 0) == 0 || line == "Marvolund Logfile" || line.empty()) continue;
        first = line;
        break;
    }
    // If nothing but header lines was logged, first is still empty and the comparison fails.
    EXPECT_EQ(first, "CXEffects::Init()");
}

TEST_F(Layout, EveryBoundKnobShowsItsParameter) {
    for (int p = 0; p < kNumPanels; ++p) {
        const CEffectPanel& panel = Panel(p);
        EXPECT_EQ(panel.m_iIndex, p);
        EXPECT_STREQ(panel.m_szTitle, PanelTitle(p));
        // Runs over the hidden and empty slots as well, so a label or pointer left behind past a
        // panel's definition is caught.
        for (int i = 0; i < kMaxPanelKnobs; ++i) {
            SCOPED_TRACE(std::string(panel.m_szTitle) + " slot " + std::to_string(i));
            EXPECT_STREQ(panel.m_Knob[i].m_szLabel, panel.m_szLabel[i]);
            // Compares addresses, and null must match null: a slot without a parameter has to be
            // without one in both places.
            EXPECT_EQ(panel.m_pfParam[i], PanelParam(p, i));
            if (panel.m_pfParam[i]) {
                EXPECT_EQ(panel.m_Knob[i].m_fValue, *panel.m_pfParam[i]);
            }
        }
        // A stage that is built drives every knob its panel shows (the Tuner draws none).
        if (PanelExists(p) && p != kTuner) {
            // A null pointer here would be a visible knob that is tied to no parameter.
            for (int i = 0; i < panel.m_iNumKnobs; ++i)
                EXPECT_NE(panel.m_pfParam[i], nullptr) << p << " " << i;
        }
    }
    // Guards the check above, which tests nothing for a panel whose PanelExists is 0. These four
    // must count as built.
    const int built[] = {kEcho, kMTEcho, kNoiseGate, kFilters};
    for (int p : built) EXPECT_EQ(PanelExists(p), 1) << p;

    // Each knob's angle matches its value.
    for (const CEffectPanel& panel : g_XEffects.m_Panel)
        for (int i = 0; i < panel.m_iNumKnobs; ++i) {
            // Works on a copy, so recomputing the angle leaves the panel's knob as it was. The
            // stored angle must equal the recomputed one exactly.
            CKnob k = panel.m_Knob[i];
            float angle = k.m_fAngle;
            k.SetAngleFromValue();
            EXPECT_EQ(angle, k.m_fAngle);
        }
}

TEST_F(Layout, EchoDelayTexts) {
    CEffectPanel& mt = Panel(kMTEcho);
    CEffectPanel& echo = Panel(kEcho);
    // The checks below use slot 1 directly, so the test stops here if the Delay knob has moved to
    // another slot.
    ASSERT_EQ(SlotOf(mt, "Delay"), 1);
    ASSERT_EQ(SlotOf(echo, "Delay"), 1);
    // The two echo panels have separate delay stages: MT Echo drives m_Delay and Echo drives
    // m_Delay2.
    EXPECT_EQ(mt.m_pfParam[1], &g_Dsp.m_Delay.m_fDelay);
    EXPECT_EQ(echo.m_pfParam[1], &g_Dsp.m_Delay2.m_fDelay);
    // 2000 ms reaches the magnitude where "%5.0f" takes over; its field width pads it to five.
    EXPECT_EQ(KnobText(mt, 1), " 2000 ms");
    EXPECT_EQ(KnobText(echo, 1), "250.00 ms");
    // Percent knobs hold a fraction, so 0.5 reads as 50.00. Shorter numbers are padded to five
    // characters, which gives the leading space in the next text.
    EXPECT_EQ(KnobText(mt, 0), "50.00 %");
    EXPECT_EQ(KnobText(mt, 3), " 4.00");
    EXPECT_EQ(KnobText(Panel(kNoiseGate), 2), " 2000");
    EXPECT_EQ(KnobText(Panel(kFilters), 1), "130.82 Hz");
}

TEST_F(Layout, MillisecondRangesDriveSeconds) {
    CEffectPanel& mt = Panel(kMTEcho);
    CKnob& delay = mt.m_Knob[1];
    EXPECT_FLOAT_EQ(delay.m_fMin, 0.001f);
    EXPECT_FLOAT_EQ(delay.m_fMax, 2.0f);
    // Screen y grows downwards, so this point is to the lower right of the centre and gives the
    // maximum. The point straight below the centre, used next, gives the minimum.
    ASSERT_EQ(delay.Turn(delay.m_iCentreX + 10, delay.m_iCentreY + 10), 1);
    EXPECT_FLOAT_EQ(delay.m_fValue, 2.0f);
    delay.Turn(delay.m_iCentreX, delay.m_iCentreY + 10);
    EXPECT_FLOAT_EQ(delay.m_fValue, 0.001f);

    struct Case {
        int panel, slot;
        float min, max;
    };
    // Times are held in seconds whatever the text shows: a minimum of 0.01 is 10 ms. Ranges such
    // as -0.9 to 0.9 have zero at their middle.
    const Case cases[] = {{kMTEcho, 6, -0.1f, 0.1f},    {kNoiseGate, 0, 0.01f, 0.1f},
                          {kNoiseGate, 1, 0.01f, 0.5f}, {kChorus, 4, -0.02f, 0.02f},
                          {kMBDist, 7, 0, 0.25f},       {kMTEcho, 2, -0.9f, 0.9f},
                          {kNoiseGate, 2, 10, 10000}};
    for (const Case& c : cases) {
        const CKnob& k = Panel(c.panel).m_Knob[c.slot];
        EXPECT_FLOAT_EQ(k.m_fMin, c.min) << c.panel << " " << c.slot;
        EXPECT_FLOAT_EQ(k.m_fMax, c.max) << c.panel << " " << c.slot;
    }
    // A step of 2 keeps this knob on even numbers: the soak test's TurnKnob turns 5.7 into 2 *
    // trunc(2.85) = 4.
    EXPECT_EQ(Panel(kPhaser).m_Knob[5].m_iStep, 2);
    EXPECT_EQ(Panel(kPhaser).m_Knob[5].m_iKind, kKindWhole);
    EXPECT_EQ(Panel(kMTEcho).m_Knob[3].m_iStep, 1);
}

TEST_F(Layout, KnobSlotsAndPowerButtonPlacement) {
    for (int p = 0; p < kNumPanels; ++p) {
        const CEffectPanel& panel = Panel(p);
        // Equaliser and Filters show nine knobs, more than the other panels. At 54 apart the ninth
        // is centred at 166 + 54 * 8 = 598, where 60 would put it at 646.
        int spacing = p == kEqualiser || p == kFilters ? 54 : 60;
        EXPECT_EQ(panel.KnobSpacing(), spacing);
        // All panels share one origin, since they take turns in the same area below the top part.
        EXPECT_EQ(panel.m_iX, 0);
        EXPECT_EQ(panel.m_iY, 253);
        // Slots get a position whether or not the panel shows them. At a spacing of 60 slot 10 is
        // centred at 766, beyond the panel width of 693.
        for (int i = 0; i < 11; ++i) {
            EXPECT_EQ(panel.m_Knob[i].m_iCentreX, 166 + spacing * i) << p << " " << i;
            EXPECT_EQ(panel.m_Knob[i].m_iCentreY, 377);
            EXPECT_EQ(panel.m_Knob[i].m_fRadius, 15.0f);
        }
        const CButton& power = panel.m_PowerButton;
        EXPECT_EQ(power.m_iX1, 51);
        // The button is 23 high, so starting at 366 puts its middle row at 377, level with the
        // knob centres.
        EXPECT_EQ(power.m_iY1, 366);
        EXPECT_EQ(power.m_iWidth, 60);
        EXPECT_EQ(power.m_iHeight, 23);
        EXPECT_STREQ(power.m_szLabel, "Power");
        EXPECT_EQ(power.m_iKind, kButtonText);
    }
}

TEST_F(Layout, HiddenSlotsAreFilledBeyondTheShownKnobs) {
    struct Case {
        int panel;
        const char* label;
        int slot, numKnobs;
    };
    // In each case the slot number equals the knob count, which makes it the first slot after the
    // shown ones. Raising m_iNumKnobs by one would bring it into view.
    const Case cases[] = {{kFlanger, "Phase", 7, 7},
                          {kReverb, "Stereo", 3, 3},
                          {kDistortion, "Dist Type", 6, 6},
                          {kWahWah, "Bandwidth", 5, 5}};
    for (const Case& c : cases) {
        const CEffectPanel& p = Panel(c.panel);
        EXPECT_EQ(p.m_iNumKnobs, c.numKnobs) << c.label;
        EXPECT_EQ(SlotOf(p, c.label), c.slot) << c.label;
        EXPECT_STREQ(p.m_Knob[c.slot].m_szLabel, c.label);
    }
    // A hidden slot carries a real range too, not just a label.
    EXPECT_FLOAT_EQ(Panel(kWahWah).m_Knob[5].m_fMin, 0.25f);
    EXPECT_FLOAT_EQ(Panel(kWahWah).m_Knob[5].m_fMax, 10.0f);

    struct Count {
        int panel, numKnobs;
    };
    // Together with the four panels above, this covers the knob count of all 22 panels.
    const Count counts[] = {{kChorus, 5},    {kPhaser, 6},    {kEcho, 3},    {kMTEcho, 8},  {kMBEcho, 4},
                            {kMBDist, 8},    {kMBFuzz, 3},    {kVibrato, 3}, {kTremelo, 3}, {kRingMod, 4},
                            {kNoiseGate, 3}, {kEqualiser, 9}, {kFilters, 9}, {kSynth, 3},   {kQuad, 7},
                            {kTuner, 3},     {kPreEQ, 3},     {kPostEQ, 3}};
    for (const Count& c : counts) EXPECT_EQ(Panel(c.panel).m_iNumKnobs, c.numKnobs) << c.panel;
    // Past its definition a panel's slots are empty.
    EXPECT_STREQ(Panel(kEcho).m_szLabel[3], "");
    // Echo shows three knobs in slots 0 to 2, so slot 3 is the first empty one and has neither
    // label nor parameter.
    EXPECT_EQ(Panel(kEcho).m_pfParam[3], nullptr);
}

TEST_F(Layout, EqualiserAndFilterLabels) {
    const char* bands[9] = {"80Hz", "160Hz", "320Hz", "640Hz", "1 KHz", "2 KHz", "5 KHz", "10 KHz", "20 KHz"};
    for (int i = 0; i < 9; ++i) {
        const CKnob& k = Panel(kEqualiser).m_Knob[i];
        EXPECT_STREQ(k.m_szLabel, bands[i]);
        EXPECT_EQ(k.m_iKind, kKindDb);
        EXPECT_EQ(k.m_fMin, -12.0f);
        EXPECT_EQ(k.m_fMax, 12.0f);
    }
    const char* filters[9] = {"LpStages", "LP Freq",  "LP Q",    "HpStages", "HP Freq",
                              "HP Q",     "BpStages", "BP Freq", "BP BW"};
    // Listed in the same order as the labels. Two swapped bindings would still show the right
    // labels, and only the address comparison would notice.
    float* fields[9] = {&g_Dsp.m_Filters.m_fLpStages, &g_Dsp.m_Filters.m_fLpFreq, &g_Dsp.m_Filters.m_fLpQ,
                        &g_Dsp.m_Filters.m_fHpStages, &g_Dsp.m_Filters.m_fHpFreq, &g_Dsp.m_Filters.m_fHpQ,
                        &g_Dsp.m_Filters.m_fBpStages, &g_Dsp.m_Filters.m_fBpFreq, &g_Dsp.m_Filters.m_fBpBW};
    for (int i = 0; i < 9; ++i) {
        EXPECT_STREQ(Panel(kFilters).m_szLabel[i], filters[i]);
        EXPECT_EQ(Panel(kFilters).m_pfParam[i], fields[i]);
    }
}

TEST_F(Layout, TabButtonsInTwoRows) {
    struct Case {
        int panel, x, y;
    };
    // Eleven tabs make a row, so panel 11 starts the second one at the same x as panel 0. Ten
    // steps cover 616 - 22 = 594, or 59.4 each, so positions are cut to whole pixels: 22 + 59.4
    // gives 81.
    const Case cases[] = {{0, 22, 268},  {1, 81, 268},   {5, 319, 268}, {10, 616, 268},
                          {11, 22, 290}, {16, 319, 290}, {21, 616, 290}};
    for (const Case& c : cases) {
        const CButton& tab = g_XEffects.m_TabButton[c.panel];
        EXPECT_EQ(tab.m_iX1, c.x) << c.panel;
        EXPECT_EQ(tab.m_iY1, c.y) << c.panel;
    }
    for (int k = 0; k < kNumPanels; ++k) {
        const CButton& tab = g_XEffects.m_TabButton[k];
        EXPECT_STREQ(tab.m_szLabel, PanelTitle(k));
        EXPECT_EQ(tab.m_iWidth, 57);
        EXPECT_EQ(tab.m_iHeight, 20);
        EXPECT_EQ(tab.m_iKind, kButtonText);
        // The first tab of a row has no neighbour to its left: tab 0 has no predecessor, and tab
        // 11 follows one at the far right of the row above.
        if (k % 11) {
            EXPECT_GT(tab.m_iX1, g_XEffects.m_TabButton[k - 1].m_iX2) << "tabs overlap at " << k;
        }
    }
    const char* titles[kNumPanels] = {"Chorus",  "Flanger",    "Phaser",    "Echo",      "MT Echo", "MB Echo",
                                      "Reverb",  "Distortion", "MB Dist",   "MB Fuzz",   "Wah Wah", "Vibrato",
                                      "Tremelo", "Ring Mod",   "NoiseGate", "Equaliser", "Filters", "Synth",
                                      "Quad",    "Tuner",      "Pre EQ",    "Post EQ"};
    // The tabs and panels were compared with PanelTitle only, so this ties PanelTitle itself to
    // fixed texts.
    for (int k = 0; k < kNumPanels; ++k) EXPECT_STREQ(PanelTitle(k), titles[k]);
    // An index just past either end must give an empty string. EXPECT_STREQ would not accept a
    // null pointer in its place.
    EXPECT_STREQ(PanelTitle(22), "");
    EXPECT_STREQ(PanelTitle(-1), "");
}

TEST_F(Layout, TopAreaWidgets) {
    CXEffects& x = g_XEffects;
    EXPECT_EQ(x.m_iTopX2, 693);
    EXPECT_EQ(x.m_iTopY2, 252);
    // The panel area begins one row below the top area, and 253 + 190 gives its lower edge at 443.
    EXPECT_EQ(x.m_iPanelY1, 253);
    EXPECT_EQ(x.m_iPanelY2, 443);
    EXPECT_EQ(x.m_iPanelW, 693);
    EXPECT_EQ(x.m_iPanelH, 190);
    EXPECT_EQ(x.m_iNumPanels, 22);

    struct ButtonCase {
        const CButton* b;
        int x, y, w, h;
        const char* label;
        int kind, icon;
        COLORREF text;
    };
    const COLORREF grey = kTextGrey, blue = kTextLightBlue;
    // Samples each group of buttons, with its ends where the spacing matters. Analyser buttons
    // step by 22, so the fifth is at 312 + 88 = 400, and the first six recorder buttons do the
    // same from 434. Recorder button k has icon 5 + 2k, which also holds for Fx, Load and Save
    // although these are drawn as text.
    const ButtonCase cases[] = {
        {&x.m_PresetsButton, 301, 9, 60, 16, "Presets", kButtonText, 0, grey},
        {&x.m_OptionsButton, 363, 9, 60, 16, "Options", kButtonText, 0, grey},
        {&x.m_WebsiteButton, 425, 9, 60, 16, "Website", kButtonText, 0, grey},
        {&x.m_HelpButton, 487, 9, 60, 16, "Help", kButtonText, 0, grey},
        {&x.m_AboutButton, 549, 9, 60, 16, "About", kButtonText, 0, grey},
        {&x.m_PowerButton, 611, 9, 60, 16, "Power", kButtonText, 0, grey},
        {&x.m_InButton, 244, 211, 25, 20, "in", kButtonText, 0, grey},
        {&x.m_OutButton, 271, 211, 25, 20, "out", kButtonText, 0, grey},
        {&x.m_AnalyserButton[0], 312, 211, 20, 20, "on", kButtonText, 0, grey},
        {&x.m_AnalyserButton[4], 400, 211, 20, 20, "z+", kButtonText, 0, grey},
        {&x.m_RecorderButton[0], 434, 209, 24, 24, "Rewind", kButtonIcon, 5, grey},
        {&x.m_RecorderButton[1], 456, 209, 24, 24, "Play", kButtonIcon, 7, grey},
        {&x.m_RecorderButton[5], 544, 209, 24, 24, "Record", kButtonIcon, 15, grey},
        {&x.m_RecorderButton[6], 568, 211, 20, 20, "Fx", kButtonText, 17, blue},
        {&x.m_RecorderButton[7], 590, 211, 40, 20, "Load", kButtonText, 19, blue},
        {&x.m_RecorderButton[8], 632, 211, 40, 20, "Save", kButtonText, 21, blue},
    };
    for (const ButtonCase& c : cases) {
        // The same checks run for every case, so the label tells which button failed.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.b->m_iX1, c.x);
        EXPECT_EQ(c.b->m_iY1, c.y);
        EXPECT_EQ(c.b->m_iWidth, c.w);
        EXPECT_EQ(c.b->m_iHeight, c.h);
        EXPECT_STREQ(c.b->m_szLabel, c.label);
        EXPECT_EQ(c.b->m_iKind, c.kind);
        EXPECT_EQ(c.b->m_iIcon, c.icon);
        EXPECT_EQ(c.b->m_crText, c.text);
    }
    const char* analyser[5] = {"on", "<", ">", "z-", "z+"};
    // The table above covers only some analyser and recorder buttons. These lists check the labels
    // of all of them, in array order.
    for (int k = 0; k < 5; ++k) EXPECT_STREQ(x.m_AnalyserButton[k].m_szLabel, analyser[k]);
    const char* recorder[9] = {"Rewind", "Play", "Pause", "Stop", "Forward", "Record", "Fx", "Load", "Save"};
    for (int k = 0; k < 9; ++k) EXPECT_STREQ(x.m_RecorderButton[k].m_szLabel, recorder[k]);

    EXPECT_EQ(x.m_bSamplerOn, 1);
    EXPECT_EQ(x.m_PowerButton.m_bLit, 1);
    // Compared with the analyser's actual state rather than a fixed value, because the button has
    // to follow the stage.
    EXPECT_EQ(x.m_AnalyserButton[0].m_bLit, AnalyserIsOn());

    const char* mixer[4] = {"Vol In", "Bal In", "Vol Out", "Bal Out"};
    // Only the input volume starts at full; the output volume and both balances start at 0.5.
    const float values[4] = {1.0f, 0.5f, 0.5f, 0.5f};
    for (int k = 0; k < 4; ++k) {
        const CKnob& knob = x.m_MixerKnob[k];
        EXPECT_STREQ(knob.m_szLabel, mixer[k]);
        // The centres fall at 36, 93, 150 and 207.
        EXPECT_EQ(knob.m_iCentreX, 36 + 57 * k);
        EXPECT_EQ(knob.m_iCentreY, 210);
        EXPECT_FLOAT_EQ(knob.m_fMin, 0.01f);
        EXPECT_FLOAT_EQ(knob.m_fMax, 1.0f);
        EXPECT_EQ(knob.m_fValue, values[k]);
        EXPECT_EQ(knob.m_iKind, kKindPlain);
        ASSERT_NE(MixerParam(k), nullptr);
    }
    EXPECT_EQ(MixerParam(0), &g_Dsp.m_Mixer.m_fVolIn);
    EXPECT_EQ(MixerParam(3), &g_Dsp.m_Mixer.m_fBalOut);
    // Index 4 is one past the last mixer knob and must give null, not a neighbouring field.
    EXPECT_EQ(MixerParam(4), nullptr);
}

TEST_F(Layout, InitResetsTheViewButKeepsTheSwitches) {
    // The view is first moved away from its initial values, as otherwise the checks after Init
    // would pass even if it reset nothing.
    g_XEffects.m_iCurrentPanel = 7;
    g_XEffects.m_bSamplerOn = 0;
    Panel(kEcho).m_bPower = 1;  // switched on by a preset before the surface was laid out
    g_XEffects.Init();
    EXPECT_EQ(g_XEffects.m_iCurrentPanel, 0);
    EXPECT_EQ(g_XEffects.m_bSamplerOn, 1);
    EXPECT_EQ(Panel(kEcho).m_bPower, 1);
}

TEST(KnobText, FormatsByKind) {
    struct Case {
        int kind;
        float value;
        const char* text;
    };
    // The cases sit on both sides of each boundary. Two decimals are kept up to 999.99 and dropped
    // from 1000, judged after scaling, so 2.0 seconds prints as 2000. Waveforms and switches cut
    // the value to a whole number first: 3.7 selects entry 3, 0.9 is still OFF, and -1 is ON
    // because it is not zero. Waveforms count from 1, notes use 0 for OFF, and a number outside
    // either list gives an empty text.
    const Case cases[] = {
        {kKindPlain, 0.5f, " 0.50"},
        {kKindPlain, 999.99f, "999.99"},
        {kKindPlain, 1000, " 1000"},
        {kKindPlain, -1500, "-1500"},
        {kKindPlain, 60000, "60000"},
        {kKindMs, 0.25f, "250.00 ms"},
        {kKindMs, 2.0f, " 2000 ms"},
        {kKindMs, -0.1f, "-100.00 ms"},
        {kKindMs, 0.001f, " 1.00 ms"},
        {kKindPercent, 0.5f, "50.00 %"},
        {kKindPercent, -0.9f, "-90.00 %"},
        {kKindHz, 440, "440.00 Hz"},
        {kKindHz, 10000, "10000 Hz"},
        {kKindDb, -12, "-12.00 db"},
        {kKindDb, 0, " 0.00 db"},
        {kKindWaveform, 1, "Sine"},
        {kKindWaveform, 3.7f, "Tri"},
        {kKindWaveform, 8, "All Hrm"},
        {kKindWaveform, 0, ""},
        {kKindWaveform, 9, ""},
        {kKindNote, 0, "OFF"},
        {kKindNote, 1, "C"},
        {kKindNote, 2, "C#"},
        {kKindNote, 12, "B"},
        {kKindNote, 13, ""},
        {kKindOnOff, 0.9f, "OFF"},
        {kKindOnOff, 1, "ON"},
        {kKindOnOff, -1, "ON"},
        {kKindWhole, 6, " 6.00"},
        {kKindBands, 24, "24.00"},
    };
    for (const Case& c : cases) {
        CKnob k;
        k.m_iKind = c.kind;
        k.m_fValue = c.value;
        char text[64];
        // With no parameter given, the plain and hertz kinds fall back to the knob's own value.
        FormatKnobValue(k, nullptr, text, sizeof text);
        EXPECT_STREQ(text, c.text) << "kind " << c.kind << " value " << c.value;
    }
}

TEST(KnobText, PlainAndHertzShowTheParameter) {
    CKnob k;
    // The knob and the parameter hold different numbers, so the text shows which of the two was
    // printed.
    k.m_fValue = 1;
    float param = 82.41f;
    char text[64];
    k.m_iKind = kKindHz;
    FormatKnobValue(k, &param, text, sizeof text);
    EXPECT_STREQ(text, "82.41 Hz");
    k.m_iKind = kKindPlain;
    FormatKnobValue(k, &param, text, sizeof text);
    EXPECT_STREQ(text, "82.41");
    k.m_iKind = kKindDb;  // the other kinds show the knob's own value
    FormatKnobValue(k, &param, text, sizeof text);
    EXPECT_STREQ(text, " 1.00 db");

    // Five bytes hold four characters and the terminator, so "250.00 ms" must be cut to "250." and
    // still end properly.
    char small[5];
    k.m_iKind = kKindMs;
    k.m_fValue = 0.25f;
    FormatKnobValue(k, nullptr, small, sizeof small);
    EXPECT_STREQ(small, "250.");
}
