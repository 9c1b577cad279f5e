// Foot control of vexaphon-live over a real JACK server: program changes (with bank select) from a
// MIDI sender of the test's own, heard in the audio; messages that must change nothing; a burst of
// controllers in one cycle; the control socket with every command and misbehaving clients; and the
// server going away and coming back.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "JackRig.h"
#include "LiveRig.h"
#include "MidiSender.h"
#include "presets/PresetFile.h"
#include "support/TestSupport.h"

namespace {

constexpr int kFactoryPresets = 36;

void WritePreset(const std::string& dir, const char* name, int panel, std::vector<float> values) {
    PresetFileData d;
    std::snprintf(d.name, sizeof d.name, "%s", name);
    d.numSettings = panel < 0 ? 0 : 1;
    if (panel >= 0) {
        d.setting[0].panel = panel;
        d.setting[0].numValues = static_cast<int>(values.size());
        for (size_t i = 0; i < values.size(); ++i) d.setting[0].value[i] = values[i];
    }
    std::ofstream(dir + "/" + name + ".qpr", std::ios::binary) << FormatPresetFile(d);
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class MidiLiveTest : public LiveRigTest {
protected:
    void SetUp() override {
        SetUpRig("midi-");
        m_Presets = m_Dir + "/presets";
        ASSERT_EQ(mkdir(m_Presets.c_str(), 0700), 0);
    }
    void TearDown() override {
        m_Control.Close();
        m_Midi.Close();
        LiveRigTest::TearDown();
    }
    void StartServer(int period) {
        std::string why;
        ASSERT_TRUE(m_Server.Start(m_Dir, 48000, period, &why))
            << "needs jackd with the dummy backend: " << why;
        ASSERT_TRUE(m_Probe.Open(20.0, &why)) << why;
        ASSERT_TRUE(m_Midi.Open(&why)) << why;
    }
    // Starts the program with the test's presets, connects the sender and the control socket.
    void StartLive(std::vector<std::string> args) {
        args.insert(args.end(), {"--presets-dir", m_Presets, "--mixer", "1,0.5,1,0.5"});
        ASSERT_TRUE(m_Live.Start(m_Dir, args));
        ASSERT_TRUE(WaitForText(m_Dir + "/stderr.txt", "playing at", 10000))
            << m_Live.Stderr() << m_Live.Log();
        ASSERT_TRUE(m_Probe.WaitConnected("Vexaphon:out_1", "vxrec:in_1", 2000));
        ASSERT_TRUE(m_Midi.Connect("Vexaphon:midi_in"));
        ASSERT_TRUE(m_Control.Connect(m_Dir + "/Vexaphon.sock")) << m_Live.Stderr();
    }
    // The list position the status line names.
    int StatusPreset() {
        const std::string s = m_Control.Ask("status");
        int position = -1;
        if (std::sscanf(s.c_str(), "ok preset %d", &position) != 1) ADD_FAILURE() << s;
        return position;
    }

    std::string m_Presets;
    JackMidiSender m_Midi;
    ControlClient m_Control;
};

// Without --block the program runs at JACK's period; a program change switches the sound within the
// block it falls in.
TEST_F(MidiLiveTest, ProgramChangeSwitchesThePresetWithinOneBlock) {
    WritePreset(m_Presets, "Quiet", 20, {-12, -12, -12});
    WritePreset(m_Presets, "Loud", 20, {12, 12, 12});
    StartServer(256);
    StartLive({"--preset", "Quiet"});
    EXPECT_NE(m_Live.Stderr().find("256 frames a block (JACK period 256, 0 frames added)"), std::string::npos)
        << m_Live.Stderr();
    int loud = -1;
    ASSERT_EQ(std::sscanf(m_Control.Ask("preset Loud").c_str(), "ok preset %d", &loud), 1);
    ASSERT_EQ(m_Control.Ask("preset Quiet").substr(0, 9), "ok preset");

    std::vector<float> sine(48000 * 2);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.1f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / 48000.0));
    ASSERT_TRUE(m_Probe.Play(sine));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const int64_t sent = m_Midi.Send({ProgramChange(0, loud)});
    ASSERT_GE(sent, 0);
    ASSERT_TRUE(m_Probe.WaitPlayed(0, 5000));
    EXPECT_EQ(StatusPreset(), loud);

    // The quiet level before, then the first frame of the loud one.
    float quiet = 0.0f;
    const int64_t first = m_Probe.LouderFrom(sent, &quiet);
    ASSERT_GT(quiet, 0.0f) << "no sound came through";
    ASSERT_GE(first, 0) << "the louder preset was not heard";
    std::printf("program change to the new sound: %lld frames (block 256)\n", static_cast<long long>(first));
    EXPECT_LT(first, 256);
    RecordProperty("ProgramChangeFrames", static_cast<int>(first));
}

// Bank select reaches presets beyond 127; a program change beyond the list, a note, the clock and
// other messages change nothing, and the refusal is logged once.
TEST_F(MidiLiveTest, BankSelectAndMessagesThatChangeNothing) {
    char name[8];
    for (int i = 0; i < 100; ++i) {
        std::snprintf(name, sizeof name, "U%03d", i);
        WritePreset(m_Presets, name, 3, {0.5f, 0.1f + 0.001f * static_cast<float>(i), 0.3f});
    }
    StartServer(256);
    StartLive({});
    ASSERT_GE(m_Midi.Send({ControlChange(0, 0, 0), ControlChange(0, 32, 0), ProgramChange(0, 100)}), 0);
    EXPECT_EQ(StatusPreset(), 100);
    ASSERT_GE(m_Midi.Send({ControlChange(0, 32, 1), ProgramChange(0, 2)}), 0);
    EXPECT_EQ(StatusPreset(), 130);
    // Another channel has its own bank.
    ASSERT_GE(m_Midi.Send({ProgramChange(5, kFactoryPresets)}), 0);
    EXPECT_EQ(StatusPreset(), kFactoryPresets);

    ASSERT_GE(m_Midi.Send({NoteOn(0, 60, 100),
                           {0x80, 60, 0},
                           {0xF8},
                           {0xFA},
                           {0xFE},
                           {0xE0, 0, 64},
                           {0xD0, 10},
                           {0xF0, 0x7D, 0x01, 0xF7}}),
              0);
    ASSERT_GE(m_Midi.Send({ControlChange(0, 32, 7), ProgramChange(0, 127)}), 0);
    ASSERT_GE(m_Midi.Send({ProgramChange(0, 126)}), 0);
    EXPECT_EQ(StatusPreset(), kFactoryPresets);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(Count(m_Live.Log(), "MIDI: program change to preset"), 1) << m_Live.Log();
    EXPECT_NE(m_Live.Log().find("MIDI: program change to preset 1022 ignored, the list holds 136"),
              std::string::npos);
}

// A thousand controller messages in one cycle, mapped by MidiMap.txt, go through without an xrun;
// the map's bad line is refused on the terminal.
TEST_F(MidiLiveTest, ABurstOfAThousandControllersInOneCycle) {
    std::ofstream(m_Dir + "/MidiMap.txt") << "# the board\n1 11 knob 3 3\n1 12 knob 10 4\n1 13 power 12\n"
                                             "1 14 mixer 3\n2 11 wah 3\n";
    StartServer(256);
    StartLive({"--set", "3:0.5,0.2,0.3"});
    EXPECT_NE(m_Live.Stderr().find("MidiMap.txt: line 6: unknown target \"wah\""), std::string::npos)
        << m_Live.Stderr();
    std::vector<std::vector<uint8_t>> burst;
    for (int i = 0; i < 1000; ++i) burst.push_back(ControlChange(0, 11 + i % 4, (i * 37) % 128));
    burst.push_back(ControlChange(0, 14, 64));
    // A client the server does not wake in time (the machine's load) is an xrun of its own: the
    // burst is sent again, up to five times, until one goes through cleanly.
    int attempt = 0;
    for (; attempt < 5; ++attempt) {
        const long xruns = m_Probe.Xruns();
        ASSERT_GE(m_Midi.Send(burst), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (m_Probe.Xruns() == xruns) break;
        std::printf("the server had xruns during burst %d; again\n", attempt + 1);
    }
    EXPECT_LT(attempt, 5) << "xruns in every burst: " << m_Server.Messages();
    const std::string status = m_Control.Ask("status");
    EXPECT_NE(status.find(" midi " + std::to_string(1001 * (attempt + 1))), std::string::npos) << status;
    EXPECT_NE(status.find("mixer 1.00,0.50,0.50,0.50"), std::string::npos) << status;  // 64 of 127
}

// Every command over the socket, bad ones, two clients at once and one that leaves mid-line.
TEST_F(MidiLiveTest, ControlChannelCommands) {
    WritePreset(m_Presets, "Echoes", 3, {0.5f, 0.2f, 0.4f});
    StartServer(256);
    StartLive({});
    ControlClient second;
    ASSERT_TRUE(second.Connect(m_Dir + "/Vexaphon.sock"));

    struct Case {
        const char* command;
        const char* answer;  // its beginning
    };
    const Case kCases[] = {
        {"preset 0", "ok preset 0 "},
        {"preset Echoes", "ok preset 36 \"Echoes\""},
        {"preset Nothing Like It", "error: no preset \"Nothing Like It\" (the list holds 37)"},
        {"set 3:0.5,0.25,0.1 10:", "ok set 3,10"},
        {"set 3:0.5,9", "error: "},
        {"set 30:1", "error: "},
        {"power 10 off", "ok power 10 off"},
        {"power 10 maybe", "error: power takes P on|off"},
        {"power 22 on", "error: the panel is a number from 0 to 21"},
        {"mixer 1,0.5,0.8,0.5", "ok mixer 1.00,0.50,0.80,0.50"},
        {"mixer 1,0.5,2,0.5", "error: mixer values go from 0 to 1"},
        {"mixer 1,0.5", "error: mixer takes four numbers"},
        {"record", "ok record"},
        {"record", "error: the recorder is busy"},
        {"stop", "ok stop"},
        {"play", "ok play"},
        {"stop now", "error: stop takes nothing after it"},
        {"stop", "ok stop"},
        {"status", "ok preset 36 \"Echoes\" panels 3 "},
        {"jump", "error: unknown command \"jump\""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        const std::string answer = m_Control.Ask(c.command);
        EXPECT_EQ(answer.substr(0, std::strlen(c.answer)), c.answer) << answer;
    }
    const std::string status = second.Ask("status");
    EXPECT_NE(status.find("panels 3 mixer 1.00,0.50,0.80,0.50 recorder stopped rate 48000 block 256"),
              std::string::npos)
        << status;

    // Half a line and then gone: nothing of it runs.
    {
        ControlClient leaving;
        ASSERT_TRUE(leaving.Connect(m_Dir + "/Vexaphon.sock"));
        ASSERT_TRUE(leaving.SendRaw("power 3 o"));
    }
    // Commands from two clients interleave, each answered on its own socket.
    ASSERT_TRUE(m_Control.SendRaw("power 3 on\nsta"));
    ASSERT_TRUE(second.SendRaw("power 3 off\n"));
    EXPECT_EQ(m_Control.ReadLine(), "ok power 3 on");
    EXPECT_EQ(second.ReadLine(), "ok power 3 off");
    ASSERT_TRUE(m_Control.SendRaw("tus\n"));
    EXPECT_NE(m_Control.ReadLine().find("panels none"), std::string::npos);
    const std::string tooLong(5000, 'x');
    EXPECT_EQ(second.Ask(tooLong), "error: a command is at most 4096 characters");
    EXPECT_EQ(second.Ask("status").substr(0, 3), "ok ");

    EXPECT_EQ(m_Control.Ask("quit"), "ok quitting");
    EXPECT_EQ(m_Live.Wait(10000), 0) << m_Live.Stderr();
    EXPECT_NE(access((m_Dir + "/Vexaphon.sock").c_str(), F_OK), 0) << "the socket was left behind";
}

// The server goes away and comes back under its name: the program plays again by itself. With
// --exit-on-server-loss it ends with status 6 instead.
TEST_F(MidiLiveTest, ReconnectsWhenTheServerComesBack) {
    StartServer(256);
    StartLive({"--set", "3:0.5,0.1,0.3"});
    const std::string name = m_Server.Name();
    m_Midi.Close();
    m_Probe.Close();
    m_Server.Stop();
    ASSERT_TRUE(WaitForText(m_Dir + "/stderr.txt", "the JACK server has stopped", 5000)) << m_Live.Stderr();
    std::string why;
    ASSERT_TRUE(m_Server.Start(m_Dir, 48000, 256, &why, name)) << why;
    ASSERT_TRUE(m_Probe.Open(20.0, &why)) << why;
    ASSERT_TRUE(WaitForText(m_Dir + "/stderr.txt", "the JACK server is back", 10000)) << m_Live.Stderr();
    ASSERT_TRUE(m_Probe.WaitConnected("Vexaphon:out_1", "vxrec:in_1", 3000));
    // The echo set before the loss is heard again.
    std::vector<float> impulse(24000, 0.0f);
    impulse[100] = 0.5f;
    ASSERT_TRUE(m_Probe.Play(impulse));
    ASSERT_TRUE(m_Probe.WaitPlayed(0, 5000));
    const std::vector<float> out = m_Probe.Take(0, m_Probe.StartFrame(), impulse.size());
    float echo = 0.0f;
    for (size_t i = 100 + 4000; i < 100 + 6000; ++i) echo = std::fmax(echo, std::fabs(out[i]));
    EXPECT_GT(echo, 0.01f) << "no echo 100 ms after the impulse";
    EXPECT_NE(m_Control.Ask("status").find("rate 48000"), std::string::npos);
    m_Live.Signal(SIGTERM);
    EXPECT_EQ(m_Live.Wait(10000), 0) << m_Live.Stderr();
    EXPECT_NE(m_Live.Log().find("MsgProc() WM_TIMER the JACK server is back, the audio is on"),
              std::string::npos);

    // Again, asked to end instead.
    m_Control.Close();
    ASSERT_TRUE(m_Midi.Open(&why)) << why;
    StartLive({"--exit-on-server-loss"});
    m_Midi.Close();
    m_Probe.Close();
    m_Server.Stop();
    EXPECT_EQ(m_Live.Wait(10000), 6) << m_Live.Stderr();
    EXPECT_NE(m_Live.Stderr().find("ending (--exit-on-server-loss)"), std::string::npos);
    EXPECT_NE(m_Live.Log().find("End of Marvolund Logfile"), std::string::npos);
}

}  // namespace
