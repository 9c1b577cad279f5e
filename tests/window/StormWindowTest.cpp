// The window program through a storm over a real JACK server: a user clicking tabs, Power buttons,
// knobs, mixer knobs and presets while MIDI program changes and mapped controllers arrive from a
// second writer, and afterwards no report of the thread sanitizer in a build that has it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "../jack/MidiSender.h"
#include "../jack/Storm.h"
#include "WindowFixture.h"
#include "presets/PresetList.h"
#include "support/TsanReports.h"
#include "surface/PanelTable.h"

namespace {

class StormWindowTest : public XWindowTest {
protected:
    void SetUp() override { SetUpWindow("storm-window-"); }
    void TearDown() override {
        m_Storm.Stop();
        m_Midi.Close();
        XWindowTest::TearDown();
    }
    // A point inside the list's cell of preset `position`, or false when the first screen lacks it.
    bool PresetCell(int position, int* pX, int* pY) const {
        int column = 0, row = 0;
        for (int y = 0; y < 252; ++y)
            for (int x = 0; x < 693; ++x)
                if (g_PresetList.CellAt(x, y, &column, &row) == position) {
                    *pX = x + 3;
                    *pY = y + 3;
                    return true;
                }
        return false;
    }
    // Clicks without waiting for the frames: the storm does not look at the picture.
    void Poke(int x, int y) {
        X("xdotool mousemove --window " + m_Window + " " + std::to_string(x) + " " + std::to_string(y) +
          " mousedown 1 mouseup 1");
    }

    MidiStorm m_Storm;
    JackMidiSender m_Midi;
};

}  // namespace

TEST_F(StormWindowTest, ClicksAndMidiFromTwoWriters) {
    const int seconds = StormSeconds();
    WriteBytes(m_Dir + "/MidiMap.txt", kStormMidiMap);
    const std::string tsanLog = m_Dir + "/tsan";
    setenv("TSAN_OPTIONS", TsanOptionsForChild(tsanLog).c_str(), 1);
    StartWindow();
    unsetenv("TSAN_OPTIONS");
    ASSERT_FALSE(HasFatalFailure());
    std::string why;
    ASSERT_TRUE(m_Midi.Open(&why)) << why;
    ASSERT_TRUE(m_Midi.Connect("Vexaphon:midi_in")) << "no MIDI input port";
    std::vector<int> cells;  // the presets the list's first screen shows, as x and y
    for (int p = 0; p < 36; ++p) {
        int x = 0, y = 0;
        if (PresetCell(p, &x, &y)) cells.insert(cells.end(), {x, y});
    }
    ASSERT_FALSE(cells.empty());

    std::vector<float> guitar(static_cast<size_t>(seconds + 5) * 48000);
    for (size_t i = 0; i < guitar.size(); ++i)
        guitar[i] = 0.2f * static_cast<float>((i * 7919) % 401) / 400.0f - 0.1f;
    ASSERT_TRUE(m_Probe.Play(guitar));

    m_Storm.Start(&m_Midi, 33);
    const CXEffects& fx = g_XEffects;
    std::mt19937 random(8);
    int shown = 0, clicks = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end && m_Live.Alive()) {
        const CEffectPanel& panel = fx.m_Panel[shown];
        switch (random() % 6) {
            case 0: {
                shown = static_cast<int>(random() % kNumPanels);
                const CButton& tab = fx.m_TabButton[shown];
                Poke((tab.m_iX1 + tab.m_iX2) / 2, (tab.m_iY1 + tab.m_iY2) / 2);
                break;
            }
            case 1: {
                const CButton& power = panel.m_PowerButton;
                Poke((power.m_iX1 + power.m_iX2) / 2, (power.m_iY1 + power.m_iY2) / 2);
                break;
            }
            case 2:
            case 3: {
                // A knob of the panel shown, or a mixer knob, turned to a point around it.
                const bool mixer = panel.m_iNumKnobs == 0 || random() % 4 == 0;
                const CKnob& knob =
                    mixer ? fx.m_MixerKnob[random() % 4] : panel.m_Knob[random() % panel.m_iNumKnobs];
                const int r = static_cast<int>(knob.m_fRadius);
                Poke(knob.m_iCentreX + static_cast<int>(random() % (2 * r + 1)) - r,
                     knob.m_iCentreY - static_cast<int>(random() % (r + 1)));
                break;
            }
            case 4: {
                const size_t cell = 2 * (random() % (cells.size() / 2));
                Poke(cells[cell], cells[cell + 1]);
                break;
            }
            default:
                Key("r");
                break;
        }
        ++clicks;
    }
    m_Storm.Stop();
    std::printf("%d s: %d clicks and keys, %ld MIDI batches\n", seconds, clicks, m_Storm.Batches());
    EXPECT_TRUE(m_Live.Alive()) << m_Live.Stderr();
    EXPECT_GT(m_Storm.Batches(), 10 * seconds);
    Key("q");
    EXPECT_EQ(m_Live.Wait(60000), 0) << m_Live.Stderr();
    ExpectNoRaceReports(tsanLog, "vexaphon");
}
