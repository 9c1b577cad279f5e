// Learning controllers on the surface model, without a display: a right-click arms a control, the
// next controller maps it and MidiMap.txt is rewritten with the user's other lines kept; a
// right-click on a mapped control forgets it, on the armed one cancels, elsewhere re-arms. The
// left button's capture is not touched.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "SurfaceFixture.h"
#include "app/MidiControl.h"
#include "app/MidiLearn.h"
#include "app/MidiMap.h"
#include "diag/Log.h"
#include "platform/Messages.h"
#include "support/TestSupport.h"
#include "surface/Controls.h"
#include "surface/PanelTable.h"
#include "surface/PanelValues.h"
#include "surface/Redraw.h"

namespace {

const char kUserFile[] =
    "# my board\n"
    "1 20 knob 3 3\n"
    "\n"
    "# the right pedal\n"
    "any 21 stop\n"
    "1 22 wah 1\n";

class MidiLearnTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        m_Dir = MakeTempDir(std::string("midi-learn-") + CurrentTestName());
        m_Path = m_Dir + "/MidiMap.txt";
        WriteBytes(m_Path, kUserFile);
        g_Log.Start((m_Dir + "/Logfile.txt").c_str());
        m_pErr = std::tmpfile();
        m_Learn.Start(&m_Midi, m_Path, ReadMidiMap(m_Path), "vexaphon", m_pErr);
        m_Midi.SetMap(m_Learn.Map());
        g_XEffects.m_iCurrentPanel = kEcho;
        m_fVolOut = g_Dsp.m_Mixer.m_fVolOut;
    }
    void TearDown() override {
        m_Learn.Stop();
        g_Log.Stop();
        std::fclose(m_pErr);
        g_Dsp.m_Recorder.Stop();
        g_Dsp.m_Mixer.m_fVolOut = m_fVolOut;
        g_XEffects.m_iCurrentPanel = 0;
        SurfaceTest::TearDown();
    }
    void Cc(int channel, int cc, int value) {
        const uint8_t m[3] = {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(cc),
                              static_cast<uint8_t>(value)};
        m_Midi.Handle(m, 3);
    }
    // A controller arrives for the armed control and the window side takes it.
    void Learn(int channel, int cc) {
        Cc(channel, cc, 100);
        m_Learn.Service();
        EXPECT_FALSE(m_Learn.Armed());
    }
    void RightClickKnob(const CKnob& k) { m_Learn.RightClick(k.m_iCentreX + 2, k.m_iCentreY - 3); }
    void RightClickButton(const CButton& b) { m_Learn.RightClick(b.m_iX1 + 2, b.m_iY1 + 2); }
    std::string Terminal() {
        std::fflush(m_pErr);
        std::rewind(m_pErr);
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, m_pErr)) text += buffer;
        return text;
    }
    bool FileHas(const std::string& line) { return ReadBytes(m_Path).find(line + "\n") != std::string::npos; }
    // The user's own lines that no learning touched.
    void ExpectUserLinesKept() {
        for (const char* line : {"# my board\n", "\n# the right pedal\n", "1 22 wah 1\n"})
            EXPECT_NE(ReadBytes(m_Path).find(line), std::string::npos) << ReadBytes(m_Path);
    }

    std::string m_Dir, m_Path;
    FILE* m_pErr = nullptr;
    CMidiControl m_Midi;
    CMidiLearn m_Learn;
    float m_fVolOut = 0.5f;
};

TEST_F(MidiLearnTest, AKnobLearnsItsControllerAndForgetsIt) {
    CEffectPanel& echo = Panel(kEcho);
    float* delay = KnobField(kEcho, 1);
    ASSERT_NE(delay, nullptr);
    FieldRange range;
    ASSERT_TRUE(PresetFieldRange(kEcho, 1, &range));
    const float before = *delay;

    // A tab pressed with the left button stays captured through a right-click.
    const CButton& tab = g_XEffects.m_TabButton[kChorus];
    g_XEffects.CheckControls(tab.m_iX1 + 2, tab.m_iY1 + 2, WM_LBUTTONDOWN);
    ASSERT_EQ(g_iCaptureGroup, static_cast<int>(kRedrawTab));

    RightClickKnob(echo.m_Knob[1]);
    EXPECT_TRUE(m_Learn.Armed());
    EXPECT_TRUE(m_Midi.Learning());
    EXPECT_EQ(g_XEffects.m_LearnMark.kind, SurfaceControl::kPanelKnob);
    EXPECT_EQ(g_iCaptureGroup, static_cast<int>(kRedrawTab));
    EXPECT_EQ(g_iCaptureIndex, static_cast<int>(kChorus));
    EXPECT_EQ(g_XEffects.m_TabButton[kChorus].m_bPressed, 1);
    EXPECT_EQ(echo.m_Knob[1].m_fValue, before) << "a right-click does not turn the knob";
    EXPECT_NE(Terminal().find("vexaphon: MIDI learn: move a controller for Echo \"Delay\""),
              std::string::npos)
        << Terminal();

    // The controller that arrives is only reported: it moves nothing until it is mapped.
    struct stat old = {};
    ASSERT_EQ(stat(m_Path.c_str(), &old), 0);
    Learn(1, 11);
    EXPECT_EQ(*delay, before);
    EXPECT_EQ(g_XEffects.m_LearnMark.kind, SurfaceControl::kNone);
    EXPECT_TRUE(FileHas("2 11 knob 3 2")) << ReadBytes(m_Path);
    EXPECT_TRUE(FileHas("1 20 knob 3 3"));
    ExpectUserLinesKept();
    struct stat now = {};
    ASSERT_EQ(stat(m_Path.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, old.st_ino) << "the file is replaced by a finished one";
    EXPECT_NE(Terminal().find("controller 11 on channel 2 moves Echo \"Delay\"; saved in " + m_Path),
              std::string::npos)
        << Terminal();

    // Now it turns the knob over its range; another channel's controller 11 does not.
    Cc(1, 11, 127);
    m_Midi.Service();  // the surface follows at the user-interface thread's service
    EXPECT_FLOAT_EQ(*delay, range.max);
    EXPECT_FLOAT_EQ(echo.m_Knob[1].m_fValue, range.max);
    Cc(0, 11, 0);
    EXPECT_FLOAT_EQ(*delay, range.max);
    // What the file says is what a new start reads.
    EXPECT_EQ(ReadMidiMap(m_Path).refusals.size(), 1u);

    // A right-click on the mapped knob forgets it.
    RightClickKnob(echo.m_Knob[1]);
    EXPECT_FALSE(m_Learn.Armed());
    EXPECT_FALSE(FileHas("2 11 knob 3 2")) << ReadBytes(m_Path);
    EXPECT_TRUE(FileHas("1 20 knob 3 3"));
    ExpectUserLinesKept();
    Cc(1, 11, 0);
    EXPECT_FLOAT_EQ(*delay, range.max);
    EXPECT_NE(Terminal().find("Echo \"Delay\" forgets controller 11 on channel 2"), std::string::npos);

    // The left press is released elsewhere as before.
    EXPECT_EQ(g_XEffects.CheckControls(1, 1, WM_LBUTTONUP), 1);
    EXPECT_EQ(g_XEffects.m_TabButton[kChorus].m_bPressed, 0);
    EXPECT_EQ(g_XEffects.m_iCurrentPanel, static_cast<int>(kEcho));
}

TEST_F(MidiLearnTest, PowerMixerAndRecorderReArmingAndCancelling) {
    CEffectPanel& echo = Panel(kEcho);

    // Armed on the Power button, re-armed on "Vol Out": the mixer knob gets the controller.
    RightClickButton(echo.m_PowerButton);
    EXPECT_EQ(m_Learn.ArmedControl().kind, SurfaceControl::kPanelPower);
    RightClickKnob(g_XEffects.m_MixerKnob[2]);
    EXPECT_EQ(m_Learn.ArmedControl().kind, SurfaceControl::kMixerKnob);
    Learn(0, 30);
    EXPECT_TRUE(FileHas("1 30 mixer 3")) << ReadBytes(m_Path);
    Cc(0, 30, 127);
    m_Midi.Service();
    EXPECT_FLOAT_EQ(g_Dsp.m_Mixer.m_fVolOut, 1.0f);
    EXPECT_FLOAT_EQ(g_XEffects.m_MixerKnob[2].m_fValue, 1.0f);

    // The Power button takes a controller the file gave to a knob: the knob's line goes.
    RightClickButton(echo.m_PowerButton);
    Learn(0, 20);
    EXPECT_TRUE(FileHas("1 20 power 3")) << ReadBytes(m_Path);
    EXPECT_FALSE(FileHas("1 20 knob 3 3"));
    Cc(0, 20, 64);
    m_Midi.Service();
    EXPECT_EQ(echo.m_bPower, 1);
    EXPECT_EQ(echo.m_PowerButton.m_bLit, 1);
    EXPECT_EQ(g_XEffects.m_TabButton[kEcho].m_bLit, 1);
    Cc(0, 20, 10);
    m_Midi.Service();
    EXPECT_EQ(echo.m_bPower, 0);
    EXPECT_EQ(echo.m_PowerButton.m_bLit, 0);

    // Record takes the controller the "any" line had for Stop; a rise presses it on the window side.
    RightClickButton(g_XEffects.m_RecorderButton[kRecorderRecord]);
    Learn(4, 21);
    EXPECT_TRUE(FileHas("5 21 record")) << ReadBytes(m_Path);
    EXPECT_FALSE(FileHas("any 21 stop"));
    ExpectUserLinesKept();
    Cc(4, 21, 0);
    Cc(4, 21, 127);
    EXPECT_EQ(g_Dsp.m_Recorder.m_bRecording.load(), 0);
    m_Midi.Service();
    EXPECT_EQ(g_Dsp.m_Recorder.m_bRecording.load(), 1);
    EXPECT_EQ(g_XEffects.m_RecorderButton[kRecorderRecord].m_bLit, 1);

    // A right-click on the armed control, or where no control is, cancels; nothing is mapped then.
    const std::string saved = ReadBytes(m_Path);
    struct Case {
        int x, y;
        const char* what;
    };
    const CKnob& feedback = echo.m_Knob[2];
    const Case kCancels[] = {{feedback.m_iCentreX, feedback.m_iCentreY, "the armed knob"}, {1, 1, "nothing"}};
    for (const Case& c : kCancels) {
        SCOPED_TRACE(c.what);
        RightClickKnob(feedback);
        ASSERT_TRUE(m_Learn.Armed());
        m_Learn.RightClick(c.x, c.y);
        EXPECT_FALSE(m_Learn.Armed());
        EXPECT_FALSE(m_Midi.Learning());
        Cc(0, 40, 127);
        m_Learn.Service();
        EXPECT_EQ(ReadBytes(m_Path), saved);
    }
    EXPECT_NE(Terminal().find("MIDI learn: cancelled"), std::string::npos);
    EXPECT_EQ(ReadMidiMap(m_Path).mappings.size(), 3u);
}

// A large hand-kept map learns with every line kept; one over the limit is refused and untouched.
TEST_F(MidiLearnTest, LearningKeepsALargeMapWholeAndRefusesOneTooLargeToRead) {
    struct Case {
        size_t bytes;
        bool learns;
    };
    const Case kCases[] = {{330 * 1024, true}, {kMidiMapMaxBytes + 1, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bytes);
        // Numbered comment lines, then a mapping at the very end, where a cut would fall.
        std::string text = "\xEF\xBB\xBF# a BOM from an editor\n";
        for (int n = 0; text.size() < c.bytes - 40; ++n) text += "# note " + std::to_string(n) + "\n";
        text += std::string(c.bytes - text.size() - 15, '#') + "\n1 20 knob 3 3\n";
        ASSERT_EQ(text.size(), c.bytes);
        WriteBytes(m_Path, text);
        m_Learn.Stop();
        m_Learn.Start(&m_Midi, m_Path, ReadMidiMap(m_Path), "vexaphon", m_pErr);
        m_Midi.SetMap(m_Learn.Map());
        RightClickKnob(Panel(kEcho).m_Knob[1]);
        Learn(0, 11);
        if (c.learns) {
            EXPECT_EQ(ReadBytes(m_Path), text + "1 11 knob 3 2\n");
            const MidiMap again = ReadMidiMap(m_Path);
            EXPECT_EQ(again.mappings.size(), 2u);
            EXPECT_TRUE(again.refusals.empty()) << again.refusals.front();
        } else {
            EXPECT_EQ(ReadBytes(m_Path), text) << "the file is left as it is";
            EXPECT_NE(Terminal().find(m_Path + " is left as it is: the file is larger than 4 MB; nothing is "
                                               "learnt or forgotten"),
                      std::string::npos)
                << Terminal();
            const float before = *KnobField(kEcho, 1);
            Cc(0, 11, 127);
            EXPECT_EQ(*KnobField(kEcho, 1), before) << "nothing was learnt";
        }
    }
}

// A map that cannot be written keeps the learnt controller for the run and says so.
TEST_F(MidiLearnTest, AFileThatCannotBeWrittenIsSaid) {
    m_Learn.Stop();
    const std::string path = m_Dir + "/missing/MidiMap.txt";
    m_Learn.Start(&m_Midi, path, MidiMap{}, "vexaphon", m_pErr);
    RightClickKnob(Panel(kEcho).m_Knob[2]);
    Learn(0, 12);
    Cc(0, 12, 127);
    EXPECT_FLOAT_EQ(g_Dsp.m_Delay2.m_fFeedback, 0.9f);
    EXPECT_NE(Terminal().find(path + " could not be written"), std::string::npos) << Terminal();
}

}  // namespace
