// The real window under Xvfb with a dummy JACK server, driven like a user with xdotool: the first
// frame, a knob that changes the sound, a Power button, a preset, the redraw key, hotkeys, quitting
// and a second copy. Pictures come from ImageMagick's import as PPM files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "WindowFixture.h"
#include "platform/AsioJack.h"
#include "presets/PresetList.h"

namespace {

class WindowTest : public XWindowTest {
protected:
    void SetUp() override { SetUpWindow("window-"); }
    void TearDown() override {
        m_Second.Kill();
        XWindowTest::TearDown();
        if (!m_OldPath.empty()) setenv("PATH", m_OldPath.c_str(), 1);
        unsetenv("VEXAPHON_FILE_CHOOSER");
    }

    // Clicks the list's cell of the preset at `position` (on the first screen of the list); false when
    // it is not shown there.
    bool ClickPreset(int position) {
        for (int y = 0; y < 252; ++y)
            for (int x = 0; x < 693; ++x)
                if (g_PresetList.CellAt(x, y, nullptr, nullptr) == position) {
                    Click(x + 3, y + 3);
                    return true;
                }
        return false;
    }

    // The desktop's chooser played by a stand-in "zenity" first on PATH, which chooses `path`.
    void ChooserChooses(const std::string& path) {
        const std::string bin = m_Dir + "/bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        WriteBytes(bin + "/zenity", "#!/bin/sh\necho '" + path + "'\n");
        chmod((bin + "/zenity").c_str(), 0755);
        const char* old = std::getenv("PATH");
        m_OldPath = old ? old : "/usr/bin:/bin";
        setenv("PATH", (bin + ":" + m_OldPath).c_str(), 1);
        setenv("VEXAPHON_FILE_CHOOSER", "zenity", 1);
    }

    // Plays an impulse and returns the frames from the dry sound to the echo (the second tap). An xrun
    // between the two moves the recording by a period, so a measurement it spoilt is taken again.
    long EchoGap() {
        long gap = -1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const long xruns = m_Probe.Xruns();
            std::vector<float> signal(48000 + 4000, 0.0f);
            signal[1000] = 0.25f;
            EXPECT_TRUE(m_Probe.Play(signal));
            EXPECT_TRUE(m_Probe.WaitPlayed(4096, 10000));
            const int64_t at = m_Probe.StartFrame() + 1000;
            long first = -1, second = -1;
            for (long d = 0; d < 48000 && second < 0; ++d) {
                if (std::fabs(m_Probe.Recorded(0, at + d)) < 0.01f) continue;
                if (first < 0)
                    first = d;
                else if (d > first + 10)
                    second = d;
            }
            gap = first < 0 || second < 0 ? -1 : second - first;
            if (m_Probe.Xruns() == xruns) break;
            std::printf("an xrun during the echo's measurement: measured again\n");
        }
        return gap;
    }

    LiveProcess m_Second;
    std::string m_OldPath;
};

}  // namespace

TEST_F(WindowTest, AGuitaristUsesTheWindow) {
    std::string why;
    ASSERT_TRUE(m_Server.Start(m_Dir, 48000, 256, &why)) << "needs jackd with the dummy backend: " << why;
    ASSERT_TRUE(m_Probe.Open(40.0, &why)) << why;
    m_Live.SetProgram("vexaphon");
    const auto start = Clock::now();
    ASSERT_TRUE(m_Live.Start(m_Dir, {}));
    ASSERT_TRUE(WaitForText(m_Dir + "/stderr.txt", "the window is up", 15000))
        << m_Live.Stderr() << m_Live.Log();
    const double firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("first frame on the screen %.0f ms after the start\n%s\n", firstFrameMs,
                m_Live.Stderr().c_str());
    EXPECT_NE(m_Live.Stderr().find("playing through JACK"), std::string::npos) << m_Live.Stderr();
    m_Window = FindWindow("Vexaphon");
    ASSERT_FALSE(m_Window.empty()) << "xdotool found no window named Vexaphon";
    ASSERT_TRUE(m_Probe.WaitConnected("Vexaphon:out_1", "vxrec:in_1", 5000));

    // The first picture: the preset list on top, the Chorus panel below, the top strip's Power lit.
    const Picture first = Shot("first");
    ASSERT_EQ(first.width, 700);
    ASSERT_EQ(first.height, 444);
    const CXEffects& x = g_XEffects;
    const CButton& power = x.m_PowerButton;
    EXPECT_GT(first.RedIn(power.m_iX1, power.m_iY1, power.m_iX2, power.m_iY2), 0) << "the top Power is lit";
    const CButton& echoTab = x.m_TabButton[kEcho];
    EXPECT_EQ(first.RedIn(echoTab.m_iX1, echoTab.m_iY1, echoTab.m_iX2, echoTab.m_iY2), 0);

    // The Echo panel, switched on: its Power button and its tab light up.
    Click((echoTab.m_iX1 + echoTab.m_iX2) / 2, (echoTab.m_iY1 + echoTab.m_iY2) / 2);
    const CButton& echoPower = x.m_Panel[kEcho].m_PowerButton;
    Click((echoPower.m_iX1 + echoPower.m_iX2) / 2, (echoPower.m_iY1 + echoPower.m_iY2) / 2);
    const Picture on = Shot("echo-on");
    EXPECT_GT(on.RedIn(echoPower.m_iX1, echoPower.m_iY1, echoPower.m_iX2, echoPower.m_iY2), 0);
    EXPECT_GT(on.RedIn(echoTab.m_iX1, echoTab.m_iY1, echoTab.m_iX2, echoTab.m_iY2), 0);
    const long gapBefore = EchoGap();
    EXPECT_EQ(gapBefore, 12000) << "the Echo's default delay of 250 ms";

    // "Delay" turned to the right of its top: its value strip changes and so does the echo.
    CKnob delay = x.m_Panel[kEcho].m_Knob[1];
    const int kx = delay.m_iCentreX + 18, ky = delay.m_iCentreY - 6;
    delay.Turn(kx, ky);
    Click(kx, ky);
    const Picture turned = Shot("delay-turned");
    const CEffectPanel& panel = x.m_Panel[kEcho];
    const int vx = panel.ValueX(1);
    EXPECT_FALSE(turned.SameBox(on, vx - 28, panel.m_iY + 80, vx + 28, panel.m_iY + 97)) << "the value strip";
    const long gapAfter = EchoGap();
    EXPECT_NEAR(gapAfter, std::lround(delay.m_fValue * 48000.0f), 2) << "knob value " << delay.m_fValue;
    EXPECT_NE(gapAfter, gapBefore);

    // "Hall" from the preset list: exactly its panels light their tabs.
    const int hall = g_PresetList.Find("Hall");
    ASSERT_GE(hall, 0);
    ASSERT_TRUE(ClickPreset(hall));
    const Picture hallShot = Shot("hall");
    bool named[kNumPanels] = {};
    const CPreset& preset = *g_PresetList.m_pPreset[hall];
    for (int s = 0; s < preset.m_iNumEffects; ++s) named[preset.m_pEffect[s]->m_iEffect] = true;
    for (int k = 0; k < kNumPanels; ++k) {
        const CButton& t = x.m_TabButton[k];
        EXPECT_EQ(hallShot.RedIn(t.m_iX1, t.m_iY1, t.m_iX2, t.m_iY2) > 0, named[k]) << "tab " << k;
    }

    // "r" draws everything again: the same picture.
    Key("r");
    const Picture redrawn = Shot("redrawn");
    EXPECT_TRUE(redrawn.SameBox(hallShot, 0, 253, 700, 444));

    // Hotkeys: "Hotkey", then "5" stores Hall; a click on "Clean" applies that; "5" brings Hall back.
    const CButton& hotkey = g_PresetList.m_HotkeyButton;
    Click((hotkey.m_iX1 + hotkey.m_iX2) / 2, (hotkey.m_iY1 + hotkey.m_iY2) / 2);
    Key("5");
    ASSERT_TRUE(ClickPreset(0));
    const Picture clean = Shot("clean");
    const CButton& reverbTab = x.m_TabButton[kReverb];
    EXPECT_TRUE(named[kReverb]);
    EXPECT_EQ(clean.RedIn(reverbTab.m_iX1, reverbTab.m_iY1, reverbTab.m_iX2, reverbTab.m_iY2), 0);
    Key("5");
    const Picture recalled = Shot("recalled");
    EXPECT_GT(recalled.RedIn(reverbTab.m_iX1, reverbTab.m_iY1, reverbTab.m_iX2, reverbTab.m_iY2), 0);

    // A second copy in the same folder is refused with one line.
    m_Second.SetProgram("vexaphon");
    ASSERT_TRUE(m_Second.Start(m_Dir, {}, true, "second-"));
    EXPECT_EQ(m_Second.Wait(10000), 5);
    EXPECT_NE(m_Second.Stderr().find("Vexaphon is already running in this folder"), std::string::npos)
        << m_Second.Stderr();

    // "q" quits cleanly and writes the settings.
    unlink((m_Dir + "/Settings.dat").c_str());
    Key("q");
    EXPECT_EQ(m_Live.Wait(10000), 0) << m_Live.Stderr();
    EXPECT_EQ(access((m_Dir + "/Settings.dat").c_str(), R_OK), 0);
    EXPECT_NE(m_Live.Log().find("EXITING PROGRAM"), std::string::npos);
}

// With no block size chosen the window plays at JACK's period, so its output is as late as JACK's
// capture and no more; quitting writes no block size into Settings.dat, and vexaphon-live started
// after it plays at the period too. The driver's lines stay in the log.
TEST_F(WindowTest, NoBlockSizeChosenFollowsJacksPeriod) {
    std::string why;
    ASSERT_TRUE(m_Server.Start(m_Dir, 48000, 128, &why)) << "needs jackd with the dummy backend: " << why;
    ASSERT_TRUE(m_Probe.Open(20.0, &why)) << why;
    m_Live.SetProgram("vexaphon");
    ASSERT_TRUE(m_Live.Start(m_Dir, {}, false));
    ASSERT_TRUE(WaitForText(m_Dir + "/stderr.txt", "the window is up", 15000))
        << m_Live.Stderr() << m_Live.Log();
    EXPECT_NE(m_Live.Stderr().find("playing through JACK at 48000 Hz, 128 frames a block"), std::string::npos)
        << m_Live.Stderr();
    // The guitar comes in from the system's capture port.
    ASSERT_EQ(jack_connect(m_Probe.Client(), "system:capture_1", "Vexaphon:in"), 0);
    const long capture = static_cast<long>(m_Probe.Latency("system:capture_1", JackCaptureLatency).max);
    EXPECT_EQ(capture, 128) << "the dummy backend's capture latency is its period";
    long out = -1;
    for (int i = 0; i < 50 && out != capture; ++i) {  // JACK recomputes the figures after connecting
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        out = static_cast<long>(m_Probe.Latency("Vexaphon:out_1", JackCaptureLatency).max);
    }
    EXPECT_EQ(out, capture) << "the driver adds " << out - capture << " frames";

    m_Live.Signal(SIGTERM);
    EXPECT_EQ(m_Live.Wait(10000), 0) << m_Live.Stderr();
    EXPECT_EQ(ReadFile(m_Dir + "/Settings.dat"), "48000\n0\n1\n32\n0\n0\n");
    EXPECT_EQ(m_Live.Stdout().find("ASIOOutputReady"), std::string::npos) << m_Live.Stdout();
    EXPECT_NE(m_Live.Log().find("ASIOOutputReady(); - Supported\n"), std::string::npos);

    ASSERT_TRUE(m_Second.Start(m_Dir, {}, false, "live-"));
    ASSERT_TRUE(WaitForText(m_Dir + "/live-stderr.txt", "playing at", 10000)) << m_Second.Stderr();
    EXPECT_NE(m_Second.Stderr().find("128 frames a block (JACK period 128, 0 frames added)"),
              std::string::npos)
        << m_Second.Stderr();
    m_Second.Signal(SIGINT);
    EXPECT_EQ(m_Second.Wait(10000), 0) << m_Second.Stderr();
    EXPECT_EQ(ReadFile(m_Dir + "/Settings.dat"), "48000\n0\n1\n32\n0\n0\n");
}

// The JACK server killed and started again under the window: the window says so on the terminal and
// on its top strip, plays again by itself within 20 s with the sound it had (the Echo on, its "Delay"
// turned), and "c" then stops and starts the new driver.
TEST_F(WindowTest, TheServerComesBackUnderTheWindow) {
    StartWindow();
    ASSERT_FALSE(HasFatalFailure());
    const CXEffects& x = g_XEffects;
    ClickButton(x.m_TabButton[kEcho]);
    ClickButton(x.m_Panel[kEcho].m_PowerButton);
    CKnob delay = x.m_Panel[kEcho].m_Knob[1];
    const int kx = delay.m_iCentreX + 18, ky = delay.m_iCentreY - 6;
    delay.Turn(kx, ky);
    Click(kx, ky);
    const long gap = EchoGap();
    ASSERT_NEAR(gap, std::lround(delay.m_fValue * 48000.0f), 2);
    const Picture playing = Shot("playing");
    // The strip between the title and the buttons, where the status is written.
    auto statusShown = [&](const Picture& p) { return !p.SameBox(playing, 85, 5, 295, 25); };

    const std::string name = m_Server.Name();
    m_Probe.Close();
    m_Server.Kill();
    ASSERT_TRUE(WaitForText(m_Dir + "/stderr.txt",
                            "the JACK server has stopped; Vexaphon waits silent for it to come back", 5000))
        << m_Live.Stderr();
    const Picture away = Shot("away");
    EXPECT_TRUE(statusShown(away));

    std::string why;
    ASSERT_TRUE(m_Server.Start(m_Dir, 48000, 256, &why, name)) << why;
    const auto restarted = Clock::now();
    ASSERT_TRUE(m_Probe.Open(40.0, &why)) << why;
    ASSERT_TRUE(m_Probe.WaitConnected("Vexaphon:out_1", "vxrec:in_1", 20000)) << m_Live.Stderr();
    EXPECT_LT(Clock::now() - restarted, std::chrono::seconds(20));
    // The ports connect while the driver opens, before the terminal is told.
    EXPECT_TRUE(WaitForText(m_Dir + "/stderr.txt", "the JACK server is back", 2000)) << m_Live.Stderr();
    const Picture back = Shot("back");
    EXPECT_TRUE(statusShown(back));
    EXPECT_FALSE(back.SameBox(away, 85, 5, 295, 25)) << "the status still says the server is away";
    const CButton& echoTab = x.m_TabButton[kEcho];
    EXPECT_GT(back.RedIn(echoTab.m_iX1, echoTab.m_iY1, echoTab.m_iX2, echoTab.m_iY2), 0);
    EXPECT_EQ(EchoGap(), gap) << "the knob's value is not what plays";

    Key("c");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(EchoGap(), gap);
    EXPECT_EQ(m_Live.Log().find("ASIOStart() FAILED"), std::string::npos);
    Key("q");
    EXPECT_EQ(m_Live.Wait(10000), 0) << m_Live.Stderr();
}

// A JACK server that stops answering (SIGSTOP, as a wedged one does) under the window: quitting waits
// for it at most 5 s, and the terminal and the log say why.
TEST_F(WindowTest, QuittingOnAServerThatDoesNotAnswer) {
    StartWindow();
    ASSERT_FALSE(HasFatalFailure());
    m_Server.Pause();
    Key("q");
    EXPECT_EQ(m_Live.Wait(12000), 0) << "the window hangs on the stopped server";
    EXPECT_NE(m_Live.Stderr().find("the JACK server does not answer"), std::string::npos) << m_Live.Stderr();
    EXPECT_NE(m_Live.Log().find("MsgProc() the JACK server does not answer"), std::string::npos);
    EXPECT_NE(m_Live.Log().find("EXITING PROGRAM"), std::string::npos);
}

// "[" loads a preset file: the list selects it and that is what plays, not the preset selected before
// it (whose panels go off).
TEST_F(WindowTest, APresetFileLoadedWithTheKeyIsWhatPlays) {
    const std::string file = m_Dir + "/Slap.qpr";
    WriteBytes(file, "1\n3\nSlap\n1\n3\n3\n0.4\n0.1\n0.2\n");  // the echo alone, 100 ms
    ChooserChooses(file);
    ASSERT_FALSE(HasFatalFailure());
    StartWindow();
    ASSERT_FALSE(HasFatalFailure());

    // "Hall" first, from the list.
    ASSERT_TRUE(ClickPreset(g_PresetList.Find("Hall")));
    const CButton& reverbTab = g_XEffects.m_TabButton[kReverb];
    const CButton& echoTab = g_XEffects.m_TabButton[kEcho];
    EXPECT_GT(Shot("hall").RedIn(reverbTab.m_iX1, reverbTab.m_iY1, reverbTab.m_iX2, reverbTab.m_iY2), 0);

    Key("bracketleft");
    ASSERT_TRUE(WaitForText(m_Dir + "/Logfile.txt", "CPresetList::SelectFile() Filename =  " + file, 5000))
        << m_Live.Log();
    const Picture loaded = Shot("loaded");
    EXPECT_GT(loaded.RedIn(echoTab.m_iX1, echoTab.m_iY1, echoTab.m_iX2, echoTab.m_iY2), 0)
        << "the echo is on";
    EXPECT_EQ(loaded.RedIn(reverbTab.m_iX1, reverbTab.m_iY1, reverbTab.m_iX2, reverbTab.m_iY2), 0)
        << "Hall's reverb is off";
    EXPECT_EQ(EchoGap(), 4800) << "the file's 100 ms echo plays";
    Key("q");
    EXPECT_EQ(m_Live.Wait(10000), 0) << m_Live.Stderr();
}
