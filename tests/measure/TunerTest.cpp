#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "MeasureFixture.h"
#include "diag/Log.h"
#include "measure/Analyser.h"
#include "measure/Tuner.h"
#include "support/TestSupport.h"

namespace {
constexpr int kPanelX = 0, kPanelY = 253;

// A press and a release at (x, y), as the control handling passes them on.
int Click(CTuner2& t, int x, int y) {
    int group = 0, index = -1;
    t.CheckButtons(x, y, WM_LBUTTONDOWN, &group, &index);
    const int hit = t.CheckButtons(x, y, WM_LBUTTONUP, &group, &index);
    return hit ? group * 100 + index : 0;
}
int ClickString(CTuner2& t, int k) {
    return Click(t, kPanelX + 222 + 33 * k + 15, kPanelY + 133);
}
int ClickMinus(CTuner2& t) {
    return Click(t, kPanelX + 142 + 15, kPanelY + 133);
}
int ClickPlus(CTuner2& t) {
    return Click(t, kPanelX + 175 + 15, kPanelY + 133);
}

// The tuner and the analyser as the chain runs them while the Tuner panel is on.
struct STunerRig {
    STunerRig(float fs, int block) : d(fs, block) {
        EXPECT_EQ(a.Init(TestStream()), 1);
        a.SetStartOctave(1);  // the Tuner's power switch
        EXPECT_EQ(t.Init(TestStream()), 1);
        t.CreateButtons(kPanelX, kPanelY);
    }
    ~STunerRig() {
        t.Release();
        a.Release();
    }
    void Play(float freq, float amp, float seconds) {
        const int blocks = static_cast<int>(seconds * g_fSamplingFreq / g_iBlockSize);
        for (int b = 0; b < blocks; ++b) {
            const int index = d.Sine(freq, amp);
            a.Process(&d.in, index);
            t.Process(&d.in, index, &a);
        }
    }
    SDriver d;
    CAnalyser a;
    CTuner2 t;
};
}  // namespace

TEST(Tuner, SinesAgainstStringAOfStdE) {
    struct Case {
        float freq;
        const char* note;
        int light;
        int bar;
    };
    const Case cases[] = {
        {110.0f, "A", kTunerInTune, 0},
        {110.5f, "A", kTunerTuneDown, 5},  // sharp: the bar extends to the
                                           // right
        {109.0f, "A", kTunerTuneUp, -10},
        {15.0f, "", kTunerNoNote, 0},
        {2500.0f, "", kTunerNoNote, 0},
    };
    // With 256 frames a block, nearly every period of 110 Hz spans the wrap of the two-block ring.
    for (int block : {256, 1200}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.freq << " Hz, block " << block);
            STunerRig rig(48000.0f, block);
            ASSERT_EQ(ClickString(rig.t, 1), kTunerStringGroup * 100 + 1);
            rig.Play(c.freq, 10000.0f, 2.0f);
            const STunerReading r = rig.t.Reading();
            EXPECT_STREQ(r.szNote, c.note);
            EXPECT_EQ(r.iLight, c.light) << CTuner2::LightText(r.iLight);
            EXPECT_NEAR(r.iBar, c.bar, 1);
            EXPECT_FLOAT_EQ(r.fReference, 110.0f);
            if (c.light == kTunerNoNote) {
                EXPECT_EQ(r.fShown, 0.0f);
            } else {
                EXPECT_NEAR(r.fShown, c.freq, 0.02f);
            }
        }
    }
}

TEST(Tuner, DetectorRangeAndPeriodsLongerThanTheRing) {
    // Crossings are counted on a running frame clock, so a ring of 2 x 32 frames still measures
    // 25 Hz (1920 frames a period); measurements outside 20..2000 Hz are dropped.
    struct Case {
        float freq;
        bool accepted;
    };
    for (const Case& c : {Case{15.0f, false}, Case{25.0f, true}, Case{110.0f, true}, Case{1900.0f, true},
                          Case{2500.0f, false}}) {
        SCOPED_TRACE(c.freq);
        SDriver d(48000.0f, 32);
        CTuner det;
        ASSERT_EQ(det.Init(TestStream()), 1);
        const int blocks = static_cast<int>(2.0f * 48000.0f / 32);
        for (int b = 0; b < blocks; ++b) det.Process(&d.in, d.Sine(c.freq, 10000.0f));
        if (c.accepted) {
            EXPECT_NEAR(det.m_fAvgFreq, c.freq, c.freq * 0.002f);
        } else {
            EXPECT_EQ(det.m_iCount, 0);
            EXPECT_EQ(det.m_fAvgFreq, 0.0f);
        }
        det.Release();
    }
}

TEST(Tuner, AQuietBlockDoesNotMeasureAcrossTheGap) {
    // Without a loud band for one block the detector does not run; the crossing before the gap must
    // not be paired with the first one after it.
    STunerRig rig(48000.0f, 1200);
    CAnalyser& a = rig.a;
    const int band = 21;  // A2, 110 Hz, from C1
    ASSERT_NEAR(a.BandFreq(band), 110.0f, 0.01f);
    for (int b = 0; b < 120; ++b) {
        a.m_pfDisplayPeak[band] = (b == 60 || b == 90) ? 0.0f : 5000.0f;
        rig.t.Process(&rig.d.in, rig.d.Sine(110.0f, 10000.0f), &a);
        if (b == 60) {
            EXPECT_EQ(rig.t.Reading().iLight, kTunerNoNote);
        }
        if (b < 20) continue;  // the filters settle
        for (int i = 0; i < 20; ++i)
            ASSERT_NEAR(rig.t.m_Detector.m_fHistory[i], 110.0f, 0.05f) << "block " << b;
    }
    EXPECT_NEAR(rig.t.Reading().fShown, 110.0f, 0.02f);
}

TEST(Tuner, StringAndSetButtons) {
    SDriver d(48000.0f, 256);
    CTuner2 t;
    ASSERT_EQ(t.Init(TestStream()), 1);
    t.CreateButtons(kPanelX, kPanelY);
    EXPECT_EQ(t.m_iTuning, 5);
    EXPECT_STREQ(t.TuningName(), "Std E");
    EXPECT_FLOAT_EQ(t.m_fTuningFreq, 82.41f);
    EXPECT_EQ(t.m_StringButton[0].m_bLit, 1);

    // Each step: a click, then the tuning, string, reference and the six labels it leaves.
    struct Step {
        const char* what;
        int (*click)(CTuner2&);
        int tuning, string;
        float reference;
        const char* labels;
    };
    const Step steps[] = {
        {"+ at Std E changes nothing", ClickPlus, 5, 0, 82.41f, "EADGBE"},
        {"- to Dropped D, low string", ClickMinus, 4, 0, 73.42f, "DADGBE"},
        {"string 4", [](CTuner2& x) { return ClickString(x, 4); }, 4, 4, 246.96f, "DADGBE"},
        {"- to D keeps the string", ClickMinus, 3, 4, 220.0f, "DGCFAD"},
        {"- to Dropped C", ClickMinus, 2, 4, 220.0f, "CGCFAD"},
        {"- to C", ClickMinus, 1, 4, 196.0f, "CFBEGC"},
        {"- to B", ClickMinus, 0, 4, 174.62f, "BEADFB"},
        {"- at B changes nothing", ClickMinus, 0, 4, 174.62f, "BEADFB"},
        {"string 0", [](CTuner2& x) { return ClickString(x, 0); }, 0, 0, 61.74f, "BEADFB"},
        {"+ to C", ClickPlus, 1, 0, 65.41f, "CFBEGC"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_NE(s.click(t), 0);
        EXPECT_EQ(t.m_iTuning, s.tuning);
        EXPECT_EQ(t.m_iString, s.string);
        EXPECT_FLOAT_EQ(t.m_fTuningFreq, s.reference);
        std::string labels;
        for (int k = 0; k < 6; ++k) {
            labels += t.m_StringButton[k].m_szLabel;
            EXPECT_EQ(t.m_StringButton[k].m_bLit, k == s.string ? 1 : 0) << k;
        }
        EXPECT_EQ(labels, s.labels);
    }

    // A press on one string button released over another does nothing.
    int group = 0, index = -1;
    EXPECT_EQ(t.CheckButtons(kPanelX + 222 + 15, kPanelY + 133, WM_LBUTTONDOWN, &group, &index), 1);
    EXPECT_EQ(t.CheckButtons(kPanelX + 222 + 33 * 3 + 15, kPanelY + 133, WM_LBUTTONUP, &group, &index), 0);
    EXPECT_EQ(t.m_iString, 0);
    EXPECT_EQ(t.CheckButtons(5, 5, WM_LBUTTONUP, &group, &index), 0);

    // A restart of audio keeps the choice, and the reference stays that of the lit string.
    ClickString(t, 2);
    t.Release();
    ASSERT_EQ(t.Init(TestStream()), 1);
    EXPECT_EQ(t.m_iTuning, 1);
    EXPECT_EQ(t.m_iString, 2);
    EXPECT_FLOAT_EQ(t.m_fTuningFreq, 123.48f);
    t.Release();
}

TEST(Tuner, PowerOffAndQuietInputShowNoNote) {
    STunerRig rig(48000.0f, 480);
    rig.Play(110.0f, 10000.0f, 1.0f);
    ASSERT_STREQ(rig.t.Reading().szNote, "A");
    rig.t.PowerOff();
    STunerReading r = rig.t.Reading();
    EXPECT_STREQ(r.szNote, "");
    EXPECT_EQ(r.fShown, 0.0f);
    EXPECT_EQ(r.iLight, kTunerNoNote);
    EXPECT_EQ(r.iBar, 0);

    rig.Play(110.0f, 10000.0f, 1.0f);
    ASSERT_STREQ(rig.t.Reading().szNote, "A");
    rig.Play(110.0f, 50.0f, 1.0f);  // no band above 1000
    r = rig.t.Reading();
    EXPECT_STREQ(r.szNote, "");
    EXPECT_EQ(r.fShown, 0.0f);
    EXPECT_EQ(r.iLight, kTunerNoNote);
    EXPECT_FLOAT_EQ(r.fReference, 82.41f);
}

TEST(Tuner, LogsTheFirst200MeasurementsOnceFromTheInterfaceThread) {
    const std::string path = MakeTempDir("tuner_log") + "/Logfile.txt";
    g_Log.Start(path.c_str());
    SDriver d(48000.0f, 480);
    CTuner det;
    ASSERT_EQ(det.Init(TestStream()), 1);
    auto lines = [&path](const char* text) {
        std::ifstream f(path);
        std::string line;
        int n = 0;
        while (std::getline(f, line)) n += line.find(text) == 0;
        return n;
    };
    // 440 Hz: 200 periods in 0.46 s, the 201st in the next block.
    for (int b = 0; b < 45; ++b) det.Process(&d.in, d.Sine(440.0f, 10000.0f));
    det.FlushDiagnostics();
    EXPECT_EQ(lines("j = "), 0);
    for (int b = 0; b < 20; ++b) det.Process(&d.in, d.Sine(440.0f, 10000.0f));
    det.FlushDiagnostics();
    det.FlushDiagnostics();
    EXPECT_EQ(lines("j = "), 200);
    EXPECT_EQ(lines("j = 1, Freq = 440.00"), 1);
    EXPECT_EQ(lines("j = 199, Freq = 440.00"), 1);
    EXPECT_EQ(lines("fAvgFreq = "), 1);
    g_Log.Stop();
    det.Release();
}

TEST(Tuner, InitFailureAndRelease) {
    SDriver d(48000.0f, 256);
    // Its output ring, four filter rings, the detector's ring.
    EXPECT_EQ(CountInitAllocations<CTuner2>(), 2 + 4 + 2);
}
