// The window procedure on a message window of the test thread: the key table, the timer table, the
// mouse rules, focus, minimise and restore, and closing.

#include <gtest/gtest.h>

#include "ShellFixture.h"

namespace {

int Waiting(HANDLE h) {
    return WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

}  // namespace

TEST_F(ShellTest, KeysOfTheKeyTable) {
    // "r" asks for the whole surface; "s" stops the recorder and reports group 5.
    RequestRedraw(kRedrawTab, 2);
    Send(WM_CHAR, 'r');
    EXPECT_EQ(g_bSurfaceDrawn.load(), 0);
    EXPECT_EQ(PendingRedrawGroup(), kRedrawNone);
    g_Dsp.m_Recorder.m_iLength = 1000;
    g_Dsp.m_Recorder.m_iPos = 500;
    g_Dsp.m_Recorder.m_bPlaying = 1;
    Send(WM_CHAR, 's');
    EXPECT_EQ(g_Dsp.m_Recorder.m_bPlaying.load(), 0);
    EXPECT_EQ(g_Dsp.m_Recorder.m_iPos.load(), 0);
    EXPECT_EQ(PendingRedrawGroup(), kRedrawRecorderStop);
    // "m" the mixer's playback controls, "w" the web site.
    Send(WM_CHAR, 'm');
    Send(WM_CHAR, 'w');
    EXPECT_EQ(s_Opened, (std::vector<std::string>{"mixer", "website"}));
    // "[" asks for a preset file, "]" saves one (refused with nothing switched on).
    ScriptFileChooser({""});
    Send(WM_CHAR, '[');
    EXPECT_EQ(ScriptedFileChooserCalls().size(), 1u);
    Send(WM_CHAR, ']');
    ASSERT_EQ(ScriptedMessageBoxCalls().size(), 1u);
    EXPECT_EQ(ScriptedMessageBoxCalls()[0].text, "Can't save preset as no effects are turned on");
    // Capitals and other characters do nothing.
    g_bSurfaceDrawn.store(1);
    for (int c : {'R', 'C', 'Q', 'M', 'x', ' '}) Send(WM_CHAR, static_cast<WPARAM>(c));
    Drain();
    EXPECT_EQ(g_bSurfaceDrawn.load(), 1);
    EXPECT_FALSE(m_bQuit);
    EXPECT_EQ(s_Opened.size(), 2u);
    // "q" tells the audio thread to end and quits.
    Send(WM_CHAR, 'q');
    Drain();
    EXPECT_TRUE(m_bQuit);
    EXPECT_TRUE(Waiting(g_hAudioEvent[eAbort]));
}

TEST_F(ShellTest, DigitInHotkeyModeStoresThenRecallsThePreset) {
    g_XEffects.m_bShowAnalyser = 0;
    const int hall = g_PresetList.Find("Hall");
    ASSERT_GE(hall, 0);
    g_PresetList.m_iSelected = hall;
    g_PresetList.m_bHotkeyMode = 1;
    Send(WM_CHAR, '4');
    EXPECT_EQ(g_PresetList.m_bHotkeyMode, 0);
    EXPECT_EQ(g_PresetList.m_iHotkey[4], hall);
    g_PresetList.m_iSelected = 0;
    Send(WM_CHAR, '4');
    EXPECT_EQ(g_PresetList.m_iSelected, hall);
    EXPECT_EQ(g_XEffects.m_Panel[kReverb].m_bPower, 1);
    // With the analyser shown, digits do nothing.
    g_XEffects.m_bShowAnalyser = 1;
    g_PresetList.m_iSelected = 0;
    Send(WM_CHAR, '4');
    EXPECT_EQ(g_PresetList.m_iSelected, 0);
}

TEST_F(ShellTest, TimerTableRoutesEveryId) {
    CRecorder& r = g_Dsp.m_Recorder;
    const int second = static_cast<int>(g_fSamplingFreq);
    r.m_iLength = r.m_iEnd = 3 * second;
    r.m_iPos = second / 2;
    Send(WM_TIMER, kTimerRewind);
    EXPECT_EQ(r.m_iPos.load(), 0);  // not below the start
    for (int i = 0; i < 5; ++i) Send(WM_TIMER, kTimerForward);
    EXPECT_EQ(r.m_iPos.load(), 3 * second);  // not beyond the recording
    // 1: a load has finished: the parked meters come back.
    r.m_bLoading = 1;
    g_Dsp.m_Analyser.m_bOn = 1;
    r.ParkMeters();
    StartOneShotTimer(
        kTimerWavLoaded, 1, [](void* p) { static_cast<CRecorder*>(p)->m_bLoading = 0; }, &r);
    r.RestoreMeters();
    ASSERT_TRUE(Pump([&] { return r.m_bLoading.load() == 0; }, 2000));
    // 3: closing with the audio thread silent forces the quit.
    {
        ScopedLog log("timer3");
        Send(WM_TIMER, 3);
        Drain();
        EXPECT_TRUE(m_bQuit);
        EXPECT_EQ(log.Count("MsgProc() WM_TIMER forcing quit"), 1);
    }
}

TEST_F(ShellTest, KeyCStopsTheStreamAndStartsItTwoSecondsLater) {
    ScopedLog log("restart");
    g_iAudioInterface = 0;  // kernel streaming: the commands go to the audio thread's events
    ResetEvent(g_hAudioEvent[ePause]);
    ResetEvent(g_hAudioEvent[eRun]);
    const auto start = std::chrono::steady_clock::now();
    Send(WM_CHAR, 'c');
    ASSERT_TRUE(Pump([&] { return Waiting(g_hAudioEvent[ePause]) != 0; }, 1000));
    const auto paused = std::chrono::steady_clock::now();
    EXPECT_GE(paused - start, std::chrono::milliseconds(90));
    ASSERT_TRUE(Pump([&] { return Waiting(g_hAudioEvent[eRun]) != 0; }, 4000));
    EXPECT_GE(std::chrono::steady_clock::now() - paused, std::chrono::milliseconds(1900));
    g_iAudioInterface = 2;
}

TEST_F(ShellTest, MouseRules) {
    CXEffects& x = g_XEffects;
    const CButton& tab = x.m_TabButton[4];
    const LPARAM at = MAKELPARAM((tab.m_iX1 + tab.m_iX2) / 2, (tab.m_iY1 + tab.m_iY2) / 2);
    // Moves with no button held only record the position.
    Send(WM_MOUSEMOVE, 0, at);
    EXPECT_EQ(g_iMouseX, (tab.m_iX1 + tab.m_iX2) / 2);
    EXPECT_EQ(tab.m_bPressed, 0);
    // Before the first frame the buttons do nothing.
    g_bFirstFrameDone.store(0);
    Send(WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(g_bMouseDown, 0);
    EXPECT_EQ(tab.m_bPressed, 0);
    g_bFirstFrameDone.store(1);
    // The buttons act where the last move left the pointer, whatever their own position.
    Send(WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
    EXPECT_EQ(g_bMouseDown, 1);
    EXPECT_EQ(tab.m_bPressed, 1);
    Send(WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
    EXPECT_EQ(g_bMouseDown, 0);
    EXPECT_EQ(x.m_iCurrentPanel, 4);
    // A release without a press still reaches the control handling.
    Send(WM_MOUSEMOVE, 0, MAKELPARAM(690, 440));
    g_iCaptureGroup = 0;
    RequestRedraw(kRedrawTab, 9);
    Send(WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(PendingRedrawGroup(), kRedrawNone);
    // While a WAV file loads, the mouse is left alone.
    g_Dsp.m_Recorder.m_bLoading = 1;
    Send(WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(g_bMouseDown, 0);
    g_Dsp.m_Recorder.m_bLoading = 0;
}

TEST_F(ShellTest, FocusSuspendsTheMetersAndAClosingLossPausesTheAudio) {
    Send(WM_KILLFOCUS);
    EXPECT_EQ(g_bRenderActive.load(), 0);
    EXPECT_EQ(g_Dsp.m_Analyser.m_bSuspended, 1);
    EXPECT_EQ(g_Dsp.m_Level.m_bSuspended, 1);
    Send(WM_SETFOCUS);
    EXPECT_EQ(g_bRenderActive.load(), 1);
    EXPECT_EQ(g_Dsp.m_Analyser.m_bSuspended, 0);
    EXPECT_EQ(g_Dsp.m_Level.m_bSuspended, 0);
    // Losing the focus while closing pauses the audio thread and leaves the meters alone.
    ResetEvent(g_hAudioEvent[ePause]);
    g_bClosing = 1;
    Send(WM_KILLFOCUS);
    EXPECT_TRUE(Waiting(g_hAudioEvent[ePause]));
    EXPECT_EQ(g_bRenderActive.load(), 1);
    EXPECT_EQ(g_Dsp.m_Analyser.m_bSuspended, 0);
}

TEST_F(ShellTest, MinimiseStopsRedrawsAndRestoreDrawsEverything) {
    Send(WM_SIZE, SIZE_MINIMIZED);
    EXPECT_EQ(g_bRenderActive.load(), 0);
    EXPECT_EQ(g_bSurfaceDrawn.load(), 1);
    Send(WM_SIZE, 2);  // maximised: not offered, nothing
    EXPECT_EQ(g_bRenderActive.load(), 0);
    Send(WM_SIZE, SIZE_RESTORED);
    EXPECT_EQ(g_bRenderActive.load(), 1);
    EXPECT_EQ(g_bSurfaceDrawn.load(), 0);
}

TEST_F(ShellTest, ClosingWithoutAudioQuitsAndKeepsTheWindow) {
    ScopedLog log("close");
    EXPECT_EQ(Send(WM_CLOSE), 0);
    Drain();
    EXPECT_TRUE(m_bQuit);
    EXPECT_EQ(g_bClosing, 1);
    EXPECT_TRUE(IsWindow(m_hWnd));
    EXPECT_EQ(log.Count("MsgProc() WM_CLOSE"), 1);
}

TEST(ShellScale, DpiChoosesTheScale) {
    struct Case {
        float dpi;
        int scale;
    };
    for (const Case& c :
         {Case{0, 1}, Case{96, 1}, Case{143, 1}, Case{144, 2}, Case{192, 2}, Case{240, 3}, Case{400, 3}})
        EXPECT_EQ(ScaleForDpi(c.dpi), c.scale) << c.dpi;
}
