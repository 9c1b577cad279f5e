// The MIDI interpreter on the running chain: controllers sweep knobs over their ranges with a turned
// knob's recomputation and snaps, switch Power, set the mixer and ask for the transport; program
// changes with bank select apply presets; other messages change nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SurfaceFixture.h"
#include "app/MidiControl.h"
#include "app/MidiMap.h"
#include "diag/Log.h"
#include "presets/PresetList.h"
#include "support/TestSupport.h"
#include "surface/PanelBindings.h"

namespace {

std::string ReadFileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class MidiControlTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        const std::string text =
            "1 11 knob 10 4\n"  // the wah's Low Freq
            "1 12 knob 3 3\n"   // the echo's Feedback
            "1 13 knob 5 4\n"   // the MB echo's band count
            "1 14 knob 12 3\n"  // the tremolo's waveform
            "any 15 power 12\n"
            "1 16 mixer 3\n"
            "1 17 record\n1 18 stop\n";
        const MidiMap map = ParseMidiMap(text.data(), text.size());
        ASSERT_TRUE(map.refusals.empty());
        m_Midi.SetMap(map);
        m_fVolOut = g_Dsp.m_Mixer.m_fVolOut;
    }
    void TearDown() override {
        g_Dsp.m_Recorder.Stop();
        g_Dsp.m_Mixer.m_fVolOut = m_fVolOut;
        SurfaceTest::TearDown();
    }
    void Cc(int channel, int cc, int value) {
        const uint8_t m[3] = {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(cc),
                              static_cast<uint8_t>(value)};
        m_Midi.Handle(m, 3);
    }
    void Pc(int channel, int program) {
        const uint8_t m[2] = {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program)};
        m_Midi.Handle(m, 2);
    }
    CMidiControl m_Midi;
    float m_fVolOut = 0.5f;
};

TEST_F(MidiControlTest, ControllersSweepTheWahAndTheEchoOverTheirRanges) {
    CWahWah& wah = g_Dsp.m_WahWah;
    CKnob& lowKnob = Panel(kWahWah).m_Knob[3];
    float lastLow = -1.0f, lastFeedback = -2.0f;
    for (int v = 0; v <= 127; ++v) {
        Cc(0, 11, v);
        Cc(0, 12, v);
        EXPECT_GT(wah.m_fLowFreq, lastLow);
        EXPECT_GT(g_Dsp.m_Delay2.m_fFeedback, lastFeedback);
        lastLow = wah.m_fLowFreq;
        lastFeedback = g_Dsp.m_Delay2.m_fFeedback;
        // The knob shows it once the user-interface thread serves the change, and the wah's upper
        // end follows as after a turn.
        m_Midi.Service();
        EXPECT_EQ(lowKnob.m_fValue, wah.m_fLowFreq);
        EXPECT_FLOAT_EQ(wah.m_fHighFreq, std::pow(2.0f, wah.m_fSweepDepth) * wah.m_fLowFreq);
    }
    EXPECT_FLOAT_EQ(wah.m_fLowFreq, 1000.0f);
    EXPECT_FLOAT_EQ(g_Dsp.m_Delay2.m_fFeedback, 0.9f);
    Cc(0, 11, 0);
    Cc(0, 12, 0);
    EXPECT_FLOAT_EQ(wah.m_fLowFreq, 100.0f);
    EXPECT_FLOAT_EQ(g_Dsp.m_Delay2.m_fFeedback, -0.9f);
    EXPECT_FLOAT_EQ(lowKnob.m_fAngle, Panel(kWahWah).m_Knob[3].m_fAngle);
    // Another channel's controller 11 is not mapped.
    Cc(3, 11, 127);
    EXPECT_FLOAT_EQ(wah.m_fLowFreq, 100.0f);
}

TEST_F(MidiControlTest, SnapsPowerMixerAndTransport) {
    for (int v = 0; v <= 127; v += 9) {
        Cc(0, 13, v);
        const float bands = g_Dsp.m_MbEcho.m_fNumBands;
        EXPECT_EQ(bands, SnapBandCount(bands)) << v;
        Cc(0, 14, v);
        const float wave = g_Dsp.m_Tremelo.m_fWaveform;
        EXPECT_EQ(wave, std::trunc(wave)) << v;
    }
    Cc(0, 13, 127);
    EXPECT_EQ(g_Dsp.m_MbEcho.m_fNumBands, 60.0f);

    Cc(9, 15, 64);  // "any" channel
    EXPECT_EQ(g_Dsp.m_bPower[kTremelo], 1);
    m_Midi.Service();
    EXPECT_EQ(Panel(kTremelo).m_bPower, 1);
    Cc(9, 15, 63);
    m_Midi.Service();
    EXPECT_EQ(Panel(kTremelo).m_bPower, 0);

    Cc(0, 16, 127);
    EXPECT_FLOAT_EQ(g_Dsp.m_Mixer.m_fVolOut, 1.0f);
    Cc(0, 16, 0);
    EXPECT_FLOAT_EQ(g_Dsp.m_Mixer.m_fVolOut, 0.0f);

    // The transport waits for the user-interface side, and only a rise past 63 asks.
    const std::string dir = MakeTempDir("midi-control");
    g_Log.Start((dir + "/Logfile.txt").c_str());
    Cc(0, 17, 127);
    EXPECT_EQ(g_Dsp.m_Recorder.m_bRecording.load(), 0);
    m_Midi.Service();
    EXPECT_EQ(g_Dsp.m_Recorder.m_bRecording.load(), 1);
    Cc(0, 18, 100);
    Cc(0, 18, 120);  // held: no second press
    m_Midi.Service();
    EXPECT_EQ(g_Dsp.m_Recorder.m_bRecording.load(), 0);
    g_Log.Stop();
    EXPECT_NE(ReadFileText(dir + "/Logfile.txt").find("MIDI: record\nMIDI: stop"), std::string::npos);
}

TEST_F(MidiControlTest, ProgramChangesWithBankSelect) {
    CPresetList list(0);
    ASSERT_GT(list.m_iCount, 20);
    m_Midi.SetPresetList(&list);
    Pc(0, 5);
    EXPECT_EQ(m_Midi.LastPreset(), 5);
    m_Midi.Service();
    EXPECT_EQ(list.m_iSelected, 5);
    // The named panels end up on, as after a click.
    for (int s = 0; s < list.m_pPreset[5]->m_iNumEffects; ++s)
        EXPECT_EQ(Panel(list.m_pPreset[5]->m_pEffect[s]->m_iEffect).m_bPower, 1);

    // Beyond the list: nothing, and one log line however often.
    const std::string dir = MakeTempDir("midi-control-programs");
    g_Log.Start((dir + "/Logfile.txt").c_str());
    Cc(0, 32, 1);
    Pc(0, 5);
    m_Midi.Service();
    Pc(0, 6);
    m_Midi.Service();
    EXPECT_EQ(list.m_iSelected, 5);
    Cc(0, 32, 0);
    Pc(0, 7);
    m_Midi.Service();
    EXPECT_EQ(list.m_iSelected, 7);
    g_Log.Stop();
    const std::string log = ReadFileText(dir + "/Logfile.txt");
    EXPECT_NE(log.find("MIDI: program change to preset 133 ignored"), std::string::npos) << log;
    EXPECT_EQ(log.find("preset 134"), std::string::npos);

    // Notes, clock, pitch bend, truncated and running-status bytes change nothing.
    const std::vector<std::vector<uint8_t>> ignored = {{0x90, 60, 100}, {0x80, 60, 0}, {0xF8},
                                                       {0xFA},          {0xE0, 0, 64}, {0xC0},
                                                       {0xB0, 11},      {0xC0, 0x85},  {0x05, 0x07}};
    const float low = g_Dsp.m_WahWah.m_fLowFreq;
    for (const auto& m : ignored) m_Midi.Handle(m.data(), m.size());
    m_Midi.Handle(nullptr, 0);
    EXPECT_EQ(list.m_iSelected, 7);
    EXPECT_EQ(g_Dsp.m_WahWah.m_fLowFreq, low);
    EXPECT_EQ(m_Midi.Ignored(), static_cast<long>(ignored.size()) + 1);
    m_Midi.SetPresetList(nullptr);
}

}  // namespace
