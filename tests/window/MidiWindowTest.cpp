// Foot control of the window program over a dummy JACK server with the tests' MIDI sender: a
// program change lights its preset in the list and changes the sound; a mapped controller switches
// the Echo on; a right-click on the Echo's "Delay" knob learns a controller, which then sweeps the
// knob, its value strip and the echo, and MidiMap.txt keeps the mapping beside the user's lines.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../jack/MidiSender.h"
#include "WindowFixture.h"
#include "presets/PresetList.h"
#include "surface/PanelTable.h"

namespace {

// Where the list draws a preset's name while the list shows its first screen.
struct Cell {
    int x1, y1, x2, y2;
};
Cell NameBox(int position) {
    const int x = 67 + 150 * (position % 4), y = 52 + 12 * (position / 4);
    return {x, y, x + 140, y + 12};
}

class MidiWindowTest : public XWindowTest {
protected:
    void SetUp() override { SetUpWindow("midi-window-"); }
    void TearDown() override {
        m_Midi.Close();
        XWindowTest::TearDown();
    }
    void StartWindow() {
        XWindowTest::StartWindow();
        ASSERT_FALSE(HasFatalFailure());
        std::string why;
        ASSERT_TRUE(m_Midi.Open(&why)) << why;
        ASSERT_TRUE(m_Midi.Connect("Vexaphon:midi_in")) << "no MIDI input port";
    }
    // Plays an impulse and returns the frames from the dry sound to the strongest echo within 50
    // frames of `expected` (-1 when none): what the delay line held before the delay changed may
    // sound elsewhere.
    long EchoNear(long expected) {
        std::vector<float> signal(48000 + 4000, 0.0f);
        signal[1000] = 0.25f;
        EXPECT_TRUE(m_Probe.Play(signal));
        EXPECT_TRUE(m_Probe.WaitPlayed(4096, 10000));
        const int64_t at = m_Probe.StartFrame() + 1000;
        long dry = -1;
        for (long d = 0; d < 24000 && dry < 0; ++d)
            if (std::fabs(m_Probe.Recorded(0, at + d)) > 0.01f) dry = d;
        if (dry < 0) return -1;
        long echo = -1;
        float loudest = 0.01f;
        for (long d = expected - 50; d <= expected + 50; ++d) {
            const float v = std::fabs(m_Probe.Recorded(0, at + dry + d));
            if (v > loudest) {
                loudest = v;
                echo = d;
            }
        }
        return echo;
    }

    JackMidiSender m_Midi;
};

}  // namespace

TEST_F(MidiWindowTest, ProgramChangeAndALearntKnob) {
    const std::string userMap = "# the board\n1 13 power 3   # the Echo on and off\n";
    WriteBytes(m_Dir + "/MidiMap.txt", userMap);
    StartWindow();
    const CXEffects& x = g_XEffects;

    // A program change: the preset's name lights, its panels' tabs light, and the sound changes.
    const int metal = g_PresetList.Find("Metal rhythm");
    ASSERT_GE(metal, 0);
    ASSERT_LT(metal, 36);
    const Cell cell = NameBox(metal);
    EXPECT_EQ(Shot("before").RedIn(cell.x1, cell.y1, cell.x2, cell.y2), 0);
    std::vector<float> sine(48000 * 2);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.02f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 48000.0));
    ASSERT_TRUE(m_Probe.Play(sine));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const int64_t sent = m_Midi.Send({ProgramChange(0, metal)});
    ASSERT_GE(sent, 0);
    ASSERT_TRUE(m_Probe.WaitPlayed(0, 5000));
    float quiet = 0.0f;
    const int64_t first = m_Probe.LouderFrom(sent, &quiet);
    ASSERT_GT(quiet, 0.0f) << "no sound came through";
    ASSERT_GE(first, 0) << "the distorted preset was not heard";
    std::printf("vexaphon: program change to the new sound: %lld frames\n%s", static_cast<long long>(first),
                m_Live.Stderr().c_str());
    RecordProperty("ProgramChangeFrames", static_cast<int>(first));
    const Picture lit = Shot("program-change");
    EXPECT_GT(lit.RedIn(cell.x1, cell.y1, cell.x2, cell.y2), 0) << "the preset's name is lit";
    const CPreset& preset = *g_PresetList.m_pPreset[metal];
    bool named[kNumPanels] = {};
    for (int s = 0; s < preset.m_iNumEffects; ++s) named[preset.m_pEffect[s]->m_iEffect] = true;
    for (int k = 0; k < kNumPanels; ++k) {
        const CButton& t = x.m_TabButton[k];
        EXPECT_EQ(lit.RedIn(t.m_iX1, t.m_iY1, t.m_iX2, t.m_iY2) > 0, named[k]) << "tab " << k;
    }

    // Back to "Clean": the dry sound's delay through the window's blocks. The new sound began at the
    // start of the block the program change fell in: at most that delay after the event, and less
    // than one block before it.
    ASSERT_GE(m_Midi.Send({ProgramChange(0, 0)}), 0);
    std::vector<float> impulse(4000, 0.0f);
    impulse[1000] = 0.25f;
    ASSERT_TRUE(m_Probe.Play(impulse));
    ASSERT_TRUE(m_Probe.WaitPlayed(4096, 10000));
    long latency = -1;
    for (long d = 0; d < 24000 && latency < 0; ++d)
        if (std::fabs(m_Probe.Recorded(0, m_Probe.StartFrame() + 1000 + d)) > 0.01f) latency = d;
    int block = 0;
    const size_t at = m_Live.Stderr().find(" Hz, ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(m_Live.Stderr().c_str() + at, " Hz, %d frames a block", &block), 1);
    std::printf("the dry sound's delay: %ld frames; a block: %d frames\n", latency, block);
    // The louder sound is seen a few frames after it starts when the sine is near a zero crossing: at
    // JACK's period the block starts with the event, so nothing else hides those frames.
    EXPECT_LE(first, latency + 8);
    EXPECT_GT(first, latency - block - 2);
    ClickButton(x.m_TabButton[kEcho]);
    // The mapped Power controller switches the Echo on: its Power button and its tab light.
    const CButton& power = x.m_Panel[kEcho].m_PowerButton;
    const CButton& tab = x.m_TabButton[kEcho];
    EXPECT_EQ(Shot("echo-off").RedIn(power.m_iX1, power.m_iY1, power.m_iX2, power.m_iY2), 0);
    ASSERT_GE(m_Midi.Send({ControlChange(0, 13, 127)}), 0);
    const Picture on = Shot("echo-on");
    EXPECT_GT(on.RedIn(power.m_iX1, power.m_iY1, power.m_iX2, power.m_iY2), 0);
    EXPECT_GT(on.RedIn(tab.m_iX1, tab.m_iY1, tab.m_iX2, tab.m_iY2), 0);

    // A right-click on "Delay" arms it: the terminal says so and the knob is framed in red.
    const CEffectPanel& panel = x.m_Panel[kEcho];
    const CKnob& delay = panel.m_Knob[1];
    const int r = static_cast<int>(delay.m_fRadius) + 3;
    const Cell mark = {delay.m_iCentreX - r, delay.m_iCentreY - r, delay.m_iCentreX + r + 1,
                       delay.m_iCentreY - r + 1};
    EXPECT_EQ(Shot("unarmed").RedIn(mark.x1, mark.y1, mark.x2, mark.y2), 0);
    RightClick(delay.m_iCentreX, delay.m_iCentreY);
    ASSERT_TRUE(WaitForText(m_Dir + "/stderr.txt", "MIDI learn: move a controller for Echo \"Delay\"", 3000))
        << m_Live.Stderr();
    EXPECT_GT(Shot("armed").RedIn(mark.x1, mark.y1, mark.x2, mark.y2), 2 * r) << "the learning mark";

    // The controller moved: mapped and saved, the mark gone.
    ASSERT_GE(m_Midi.Send({ControlChange(0, 11, 0)}), 0);
    ASSERT_TRUE(
        WaitForText(m_Dir + "/stderr.txt", "controller 11 on channel 1 moves Echo \"Delay\"; saved in", 3000))
        << m_Live.Stderr();
    EXPECT_EQ(ReadFile(m_Dir + "/MidiMap.txt"), userMap + "1 11 knob 3 2\n");
    const Picture low = Shot("learnt");
    EXPECT_EQ(low.RedIn(mark.x1, mark.y1, mark.x2, mark.y2), 0);

    // A sweep, as a pedal sends it: the value strip follows and so does the echo.
    FieldRange range;
    ASSERT_TRUE(PresetFieldRange(kEcho, 1, &range));
    const int vx = panel.ValueX(1);
    Picture last = low;
    for (int v : {32, 64, 100}) {
        SCOPED_TRACE(v);
        for (int step = v - 30; step <= v; step += 5) ASSERT_GE(m_Midi.Send({ControlChange(0, 11, step)}), 0);
        const Picture now = Shot("sweep-" + std::to_string(v));
        EXPECT_FALSE(now.SameBox(last, vx - 28, panel.m_iY + 80, vx + 28, panel.m_iY + 97))
            << "the value strip";
        last = now;
        const float seconds = range.min + static_cast<float>(v) / 127.0f * (range.max - range.min);
        const long expected = std::lround(seconds * 48000.0f);
        EXPECT_NEAR(EchoNear(expected), expected, 2) << seconds << " s";
    }

    // "q" quits; the mapping is there for the next start.
    Key("q");
    EXPECT_EQ(m_Live.Wait(10000), 0) << m_Live.Stderr();
    EXPECT_NE(ReadFile(m_Dir + "/MidiMap.txt").find("1 11 knob 3 2\n"), std::string::npos);
}
