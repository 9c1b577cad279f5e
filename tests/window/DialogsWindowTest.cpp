// The dialogs of the real program under Xvfb, driven with xdotool: the first-run screens at a first
// start, About, Help and Options from the surface's buttons, the audio-device error box when the
// ALSA device fails at the start or at an Options restart. The desktop's opener and the mixer are
// scripts of the test that write down what they were asked to open. Each dialog's picture is kept
// as a PNG in the test's folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "WindowFixture.h"
#include "audio/AudioStartup.h"
#include "platform/AsioJack.h"
#include "platform/Dialog.h"

namespace {

// The centre of a control at dialog-unit position (x, y), size (cx, cy), in the dialog's pixels.
struct Spot {
    int x, y;
};
Spot Centre(int x, int y, int cx, int cy) {
    return {DialogUnitsToPixelsX(x) + DialogUnitsToPixelsX(cx) / 2,
            DialogUnitsToPixelsY(y) + DialogUnitsToPixelsY(cy) / 2};
}

bool Dark(const unsigned char* p) {
    return p[0] < 90 && p[1] < 90 && p[2] < 90;
}
bool Blue(const unsigned char* p) {
    return p[2] > 160 && p[0] < 110 && p[1] < 110;
}

// Lines of a file that hold `text`.
int CountLines(const std::string& path, const std::string& text) {
    int n = 0;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
}

// An ALSA configuration whose "default" device records or plays through JACK on one channel only,
// so the audio thread's 16-bit stereo pin fails on that side (capture: g_iPinFailure 1, playback:
// 2); the other side is ALSA's null device.
std::string MonoDefaultDevice(bool monoCapture) {
    const std::string mono = monoCapture ? "{ type jack capture_ports { 0 system:capture_1 } }"
                                         : "{ type jack playback_ports { 0 system:playback_1 } }";
    return std::string("pcm.!default { type asym\n  capture.pcm ") + (monoCapture ? mono : "\"null\"") +
           "\n  playback.pcm " + (monoCapture ? "\"null\"" : mono) +
           "\n  hint { show on description \"Vexaphon test device\" } }\n";
}

class DialogsWindowTest : public XWindowTest {
protected:
    // The folder and X server; a fake desktop opener and mixer first on PATH; an ALSA configuration
    // of the test's own.
    void Prepare(bool bFirstStart, bool monoCapture = true, const std::string& prefix = "dialogs-window-") {
        SetUpWindow(prefix, bFirstStart);
        ASSERT_FALSE(HasFatalFailure());
        const std::string bin = m_Dir + "/bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        m_Opened = m_Dir + "/opened.txt";
        WriteBytes(bin + "/xdg-open", "#!/bin/sh\necho xdg-open \"$@\" >> '" + m_Opened + "'\n");
        WriteBytes(bin + "/fake-mixer", "#!/bin/sh\necho mixer \"$@\" >> '" + m_Opened + "'\n");
        chmod((bin + "/xdg-open").c_str(), 0755);
        chmod((bin + "/fake-mixer").c_str(), 0755);
        const char* path = std::getenv("PATH");
        m_OldPath = path ? path : "/usr/bin:/bin";
        setenv("PATH", (bin + ":" + m_OldPath).c_str(), 1);
        setenv("VEXAPHON_MIXER", (bin + "/fake-mixer").c_str(), 1);
        WriteBytes(m_Dir + "/asound.conf", MonoDefaultDevice(monoCapture));
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + m_Dir + "/asound.conf").c_str(), 1);

        std::string why;
        ASSERT_TRUE(m_Server.Start(m_Dir, 48000, 256, &why)) << "needs jackd with the dummy backend: " << why;
        ASSERT_TRUE(m_Probe.Open(60.0, &why)) << why;
        m_Live.SetProgram("vexaphon");
    }
    void TearDown() override {
        XWindowTest::TearDown();
        if (!m_OldPath.empty()) setenv("PATH", m_OldPath.c_str(), 1);
        unsetenv("VEXAPHON_MIXER");
        unsetenv("ALSA_CONFIG_PATH");
    }

    void WaitForWindow() {
        ASSERT_TRUE(WaitForText(m_Dir + "/stderr.txt", "the window is up", 20000))
            << m_Live.Stderr() << m_Live.Log();
        m_Window = FindWindow("Vexaphon");
        ASSERT_FALSE(m_Window.empty()) << "xdotool found no window named Vexaphon";
    }
    void Quit() {
        Key("q");
        EXPECT_EQ(m_Live.Wait(10000), 0) << m_Live.Stderr();
    }
    // Vexaphon's added delay as JACK reports it: its output's capture latency over its input's.
    long ReportedLatency() const {
        return static_cast<long>(m_Probe.Latency("Vexaphon:out_1", JackCaptureLatency).max) -
               static_cast<long>(m_Probe.Latency("Vexaphon:in", JackCaptureLatency).max);
    }
    // Frames from an impulse played into Vexaphon to its first sign on the output; -1 when none.
    long MeasuredDelay() {
        std::vector<float> signal(12000, 0.0f);
        signal[1000] = 0.25f;
        EXPECT_TRUE(m_Probe.Play(signal));
        EXPECT_TRUE(m_Probe.WaitPlayed(4096, 10000));
        const int64_t at = m_Probe.StartFrame() + 1000;
        for (long d = 0; d < 4096; ++d)
            if (std::fabs(m_Probe.Recorded(0, at + d)) > 0.01f) return d;
        return -1;
    }

    std::string m_Opened, m_OldPath;
};

}  // namespace

TEST_F(DialogsWindowTest, FirstStartLeadsThroughThePagesBeforeTheWindow) {
    Prepare(true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_Live.Start(m_Dir, {}));
    const std::string title = "Starting for the first time";
    const std::string w = FindWindow(title);
    ASSERT_FALSE(w.empty()) << "no first-run screens\n" << m_Live.Stderr() << m_Live.Log();
    EXPECT_FALSE(WindowListed("Vexaphon")) << "the first-run screens come before the main window";
    EXPECT_NE(m_Live.Log().find("WinMain() first start on this machine"), std::string::npos);
    EXPECT_EQ(m_Live.Log().find("MsgProc() WM_CREATE"), std::string::npos);
    EXPECT_EQ(access((m_Dir + "/FirstStart.dat").c_str(), R_OK), 0);

    const int width = DialogUnitsToPixelsX(387), height = DialogUnitsToPixelsY(270);
    const int x1 = 15, y1 = 21, x2 = width - 15, y2 = height - 46;  // the page area
    const Picture page1 = ShotOf(w, "first-run-page1", true);
    ASSERT_EQ(page1.width, width);
    ASSERT_EQ(page1.height, height);
    EXPECT_GT(page1.CountIn(x1, y1, x2, y2, Dark), 500) << "the page's text";
    EXPECT_GT(page1.CountIn(x1, y1, x2, y2, Blue), 20) << "its link line in blue";

    // A click on the first page's link line opens the driver's download page.
    ClickIn(w, 60, 295);

    // The keyboard: Tab to "Next", the fifth button, and Return.
    KeyIn(w, "Tab Tab Tab Tab Tab Return");
    const Picture page2 = ShotOf(w, "first-run-page2", true);
    ClickIn(w, 60, 295);  // nothing there on this page
    EXPECT_FALSE(page2.SameBox(page1, x1, y1, x2, y2));
    EXPECT_GT(page2.CountIn(x1, y1, x2, y2, Dark), 500);
    EXPECT_EQ(page2.CountIn(x1, y1, x2, y2, Blue), 0) << "the second page has no link";

    // The mouse: Back shows the first page again; on the first page it does nothing.
    const Spot back = Centre(238, 250, 60, 14), next = Centre(314, 250, 60, 14);
    for (int i = 0; i < 2; ++i) {
        ClickIn(w, back.x, back.y);
        EXPECT_TRUE(ShotOf(w, "first-run-back").SameBox(page1, x1, y1, x2, y2)) << "Back " << i + 1;
    }
    // Help, Mixer In and Mixer Out start their programs; the screens stay.
    for (const Spot s : {Centre(10, 250, 60, 14), Centre(86, 250, 60, 14), Centre(162, 250, 60, 14)})
        ClickIn(w, s.x, s.y);
    ASSERT_TRUE(WaitForText(m_Opened, "mixer\n", 5000)) << ReadFile(m_Opened);
    EXPECT_EQ(ReadFile(m_Opened), std::string("xdg-open ") + g_szDriverDownloadAddress + "\nxdg-open " +
                                      m_Dir + "/help/help.htm\nmixer -r\nmixer\n");
    EXPECT_TRUE(WindowShown(title));

    ClickIn(w, next.x, next.y);
    ClickIn(w, next.x, next.y);
    const Picture page3 = ShotOf(w, "first-run-page3", true);
    EXPECT_FALSE(page3.SameBox(page1, x1, y1, x2, y2));
    EXPECT_FALSE(page3.SameBox(page2, x1, y1, x2, y2));
    // Escape closes the screens and the start goes on.
    KeyIn(w, "Escape");
    EXPECT_TRUE(WaitWindowGone(title));
    WaitForWindow();
    ASSERT_FALSE(HasFatalFailure());
    const std::string log = m_Live.Log();
    const size_t first = log.find("WinMain() first start on this machine");
    EXPECT_LT(first, log.find("Desktop dimensions"));
    EXPECT_LT(log.find("Desktop dimensions"), log.find("MsgProc() WM_CREATE"));
    Quit();

    // The next start has the marker: straight to the window.
    ASSERT_TRUE(m_Live.Start(m_Dir, {}));
    WaitForWindow();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(WindowListed(title));
    EXPECT_EQ(m_Live.Log().find("first start"), std::string::npos);
    Quit();
}

// SIGTERM while the first-run screens show ends the program as it does later: the screens close, the
// log gets its trailer and the status is 0.
TEST_F(DialogsWindowTest, AQuitSignalEndsTheFirstRunScreens) {
    Prepare(true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_Live.Start(m_Dir, {}));
    const std::string title = "Starting for the first time";
    ASSERT_FALSE(FindWindow(title).empty()) << "no first-run screens\n" << m_Live.Stderr() << m_Live.Log();
    m_Live.Signal(SIGTERM);
    EXPECT_EQ(m_Live.Wait(10000), 0) << "SIGTERM did not end the first-run screens\n" << m_Live.Stderr();
    EXPECT_FALSE(WindowListed(title));
    const std::string log = m_Live.Log();
    EXPECT_NE(log.find("End of Marvolund Logfile"), std::string::npos) << log;
    EXPECT_EQ(log.find("MsgProc() WM_CREATE"), std::string::npos) << "no main window after the signal";
}

TEST_F(DialogsWindowTest, SurfaceButtonsOpenAboutHelpAndOptions) {
    Prepare(false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_Live.Start(m_Dir, {}));
    WaitForWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_Probe.WaitConnected("Vexaphon:out_1", "vxrec:in_1", 5000));
    const CXEffects& x = g_XEffects;

    // About: its box over the surface, which goes on drawing behind it: the input meter rises with a
    // note played meanwhile.
    ClickButton(x.m_AboutButton);
    const std::string about = FindWindow("About Vexaphon");
    ASSERT_FALSE(about.empty()) << m_Live.Stderr() << m_Live.Log();
    const Picture box = ShotOf(about, "about", true);
    EXPECT_EQ(box.width, DialogUnitsToPixelsX(207));
    EXPECT_EQ(box.height, DialogUnitsToPixelsY(186));
    EXPECT_GT(
        box.CountIn(116, 215, 156, 235, [](const unsigned char* p) { return !(p[0] == 236 && p[1] == 233); }),
        100)
        << "the logo at (116, 215)";
    EXPECT_EQ(m_Live.Log().find("AboutDlgProc() LoadImage() FAILED"), std::string::npos);
    const Picture quiet = Shot("behind-about-quiet");
    std::vector<float> note(96000);
    for (size_t i = 0; i < note.size(); ++i)
        note[i] = 0.7f * std::sin(2.0f * 3.14159265f * 220.0f * i / 48000.0f);
    ASSERT_TRUE(m_Probe.Play(note));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const Picture loud = ShotOf(m_Window, "behind-about-loud", true);
    ShotOf("root", "about-over-the-surface", true);  // the whole screen, for the eye
    EXPECT_FALSE(loud.SameBox(quiet, 23, 52, 59, 170)) << "the level meter did not move behind the About box";
    // Its web-site button opens the address and leaves the box open.
    const Spot website = Centre(109, 165, 81, 14);
    ClickIn(about, website.x, website.y);
    EXPECT_TRUE(WaitForText(m_Opened, "xdg-open https://vexaphon.example.org/\n", 5000))
        << ReadFile(m_Opened);
    EXPECT_TRUE(WindowShown("About Vexaphon"));
    // The click left the focus on that button; Tab takes it to OK and Return presses that.
    KeyIn(about, "Tab Return");
    EXPECT_TRUE(WaitWindowGone("About Vexaphon"));

    // Help: the help page in the desktop's opener.
    ClickButton(x.m_HelpButton);
    EXPECT_TRUE(WaitForText(m_Opened, "xdg-open " + m_Dir + "/help/help.htm\n", 5000)) << ReadFile(m_Opened);
    EXPECT_EQ(access((m_Dir + "/help/help.htm").c_str(), R_OK), 0);

    // Options: a buffer size of 350 frames with the keys (Tab to the track bar, Home to "JACK's
    // period", two pages of 21 positions down), OK with Return; the audio restarts at that size. With
    // none chosen it played at JACK's period, with no delay added.
    const long before = ReportedLatency();
    const std::string portsBefore = Output("jack_lsp -l Vexaphon:out_1");
    EXPECT_EQ(before, 0);
    ClickButton(x.m_OptionsButton);
    std::string options = FindWindow("Options");
    ASSERT_FALSE(options.empty()) << m_Live.Stderr() << m_Live.Log();
    ShotOf(options, "options", true);
    KeyIn(options, "Tab Tab Tab Tab Tab Home Next Next");
    ShotOf(options, "options-350", true);
    const int inits = CountLines(m_Dir + "/Logfile.txt", "create_asio_buffers()");
    KeyIn(options, "Return");
    EXPECT_TRUE(WaitWindowGone("Options"));
    ASSERT_TRUE(WaitForText(m_Dir + "/Logfile.txt", "g_iRequestedBlockSize =  350\n", 5000)) << m_Live.Log();
    ASSERT_TRUE(m_Probe.WaitConnected("Vexaphon:out_1", "vxrec:in_1", 5000));
    EXPECT_EQ(CountLines(m_Dir + "/Logfile.txt", "create_asio_buffers()"), inits + 1) << "one restart";
    const long after = ReportedLatency();
    EXPECT_EQ(after, JackAdapterLatency(350, 256));
    const long measured = MeasuredDelay();
    EXPECT_EQ(measured, after);
    std::printf(
        "Options OK: buffer JACK's period -> 350 frames at a JACK period of 256; JACK's latency through "
        "Vexaphon %ld -> %ld frames, an impulse measured %ld frames\nbefore: %s\nafter:  %s\n",
        before, after, measured, portsBefore.c_str(), Output("jack_lsp -l Vexaphon:out_1").c_str());
    RecordProperty("latency_before", static_cast<int>(before));
    RecordProperty("latency_after", static_cast<int>(after));

    // Options again: "ALSA (direct)", whose ALSA device records mono only. OK restarts the audio there,
    // the audio thread fails and the error box says why; its Help opens the help page, Escape
    // closes it.
    ClickButton(x.m_OptionsButton);
    options = FindWindow("Options");
    ASSERT_FALSE(options.empty());
    // The closed list is 20 pixels high; its lines below are 14 pixels each.
    const int listX = DialogUnitsToPixelsX(105) + 40, listY = DialogUnitsToPixelsY(20);
    ClickIn(options, listX, listY + 10);          // opens the interface list
    ClickIn(options, listX, listY + 20 + 1 + 7);  // its first line, "ALSA (direct)"
    ShotOf(options, "options-direct-ks", true);
    const Spot ok = Centre(50, 280, 50, 14);
    ClickIn(options, ok.x, ok.y);
    EXPECT_TRUE(WaitWindowGone("Options"));
    const std::string error = FindWindow("Error");
    ASSERT_FALSE(error.empty()) << m_Live.Log();
    ShotOf(error, "error-at-restart", true);
    EXPECT_NE(m_Live.Log().find("No audio pins available for recording"), std::string::npos);
    const int helps = CountLines(m_Opened, "help/help.htm");
    const Spot help = Centre(101, 82, 50, 14);
    ClickIn(error, help.x, help.y);
    for (int i = 0; i < 20 && CountLines(m_Opened, "help/help.htm") == helps; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(CountLines(m_Opened, "help/help.htm"), helps + 1);
    EXPECT_TRUE(WindowShown("Error"));
    KeyIn(error, "Escape");
    EXPECT_TRUE(WaitWindowGone("Error"));
    Quit();
}

// The error box at the start, by the side that fails: the capture device (mono only) or the playback
// device; one is closed with the keyboard, the other with the mouse.
TEST_F(DialogsWindowTest, DeviceFailureAtTheStartShowsTheErrorBox) {
    struct Case {
        bool monoCapture;
        const char* logLine;
        bool byKey;
    };
    for (const Case c : {Case{true, "No audio pins available for recording", true},
                         Case{false, "No audio pins available for rendering", false}}) {
        SCOPED_TRACE(c.logLine);
        Prepare(false, c.monoCapture, c.monoCapture ? "dialogs-recording-" : "dialogs-playback-");
        ASSERT_FALSE(HasFatalFailure());
        WriteBytes(m_Dir + "/Settings.dat", "48000\n1200\n0\n32\n0\n0\n");  // Direct KS, device 0
        ASSERT_TRUE(m_Live.Start(m_Dir, {}));
        const std::string error = FindWindow("Error");
        ASSERT_FALSE(error.empty()) << m_Live.Stderr() << m_Live.Log();
        ShotOf(error, c.monoCapture ? "error-recording" : "error-playback", true);
        EXPECT_NE(m_Live.Log().find(c.logLine), std::string::npos);
        if (c.byKey) {
            KeyIn(error, "Return");
        } else {
            const Spot ok = Centre(33, 82, 50, 14);
            ClickIn(error, ok.x, ok.y);
        }
        EXPECT_TRUE(WaitWindowGone("Error"));
        WaitForWindow();
        ASSERT_FALSE(HasFatalFailure());
        Quit();
        TearDown();
        m_XvfbPid = -1;
    }
}

// With no window manager nothing hands the focus back when a dialog closes: the window takes it, so
// the very next click on a tab shows that panel.
TEST_F(DialogsWindowTest, TheSurfaceAnswersAClickRightAfterADialogCloses) {
    Prepare(false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_Live.Start(m_Dir, {}));
    WaitForWindow();
    ASSERT_FALSE(HasFatalFailure());
    const CXEffects& x = g_XEffects;
    struct Case {
        const char* title;
        const CButton* opener;
        bool byEscape;  // else its Cancel button
        int tab;
    };
    for (const Case& c : {Case{"About Vexaphon", &x.m_AboutButton, true, kEcho},
                          Case{"Options", &x.m_OptionsButton, false, kReverb}}) {
        SCOPED_TRACE(c.title);
        ClickButton(*c.opener);
        const std::string dialog = FindWindow(c.title);
        ASSERT_FALSE(dialog.empty()) << m_Live.Stderr() << m_Live.Log();
        if (c.byEscape) {
            KeyIn(dialog, "Escape");
        } else {
            const Spot cancel = Centre(140, 280, 50, 14);
            ClickIn(dialog, cancel.x, cancel.y);
        }
        ASSERT_TRUE(WaitWindowGone(c.title));
        const Picture before = Shot("before-tab");
        ClickButton(x.m_TabButton[c.tab]);
        EXPECT_FALSE(Shot("after-tab").SameBox(before, 0, 312, 693, 440))
            << "the click on the tab did nothing";
    }
    Quit();
}

// A box that cannot be shown is printed on the terminal; one that can be is shown (by zenity here,
// SDL's box on its own) and hands the focus back when it closes.
TEST_F(DialogsWindowTest, MessageBoxesAreShownOrPrinted) {
    Prepare(false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(HaveProgram("zenity")) << "zenity is not installed (tools/install-deps.sh installs it)";
    // SDL's boxes without a parent run zenity: the test's stand-in fails while the flag file exists.
    const std::string flag = m_Dir + "/zenity-fails";
    WriteBytes(m_Dir + "/bin/zenity",
               "#!/bin/sh\n[ -e '" + flag + "' ] && exit 1\nexec /usr/bin/zenity \"$@\"\n");
    chmod((m_Dir + "/bin/zenity").c_str(), 0755);
    WriteBytes(flag, "");
    ASSERT_TRUE(m_Live.Start(m_Dir, {}));
    WaitForWindow();
    ASSERT_FALSE(HasFatalFailure());

    const std::string text = "Can't save preset as no effects are turned on";
    Key("bracketright");  // no effect is on
    EXPECT_TRUE(WaitForText(m_Dir + "/stderr.txt", "Error: " + text + "\n", 5000)) << m_Live.Stderr();

    unlink(flag.c_str());
    Key("bracketright");
    const std::string box = FindWindow("Error");
    ASSERT_FALSE(box.empty()) << "no box shown\n" << m_Live.Stderr();
    KeyIn(box, "Return");
    EXPECT_TRUE(WaitWindowGone("Error"));
    EXPECT_EQ(CountLines(m_Dir + "/stderr.txt", text), 1) << "a box shown is not printed as well";
    const Picture before = Shot("before-tab");
    ClickButton(g_XEffects.m_TabButton[kFlanger]);
    EXPECT_FALSE(Shot("after-tab").SameBox(before, 0, 312, 693, 440)) << "the click on the tab did nothing";
    Quit();
}
