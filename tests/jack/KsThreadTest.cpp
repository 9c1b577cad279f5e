// The kernel-streaming thread in this process on a real ALSA device: the JACK plugin's PCM over a
// dummy server of the test's own, so the pins are paced. Run, pause and run again, then abort.

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "DirectKS2/CaptureThread.h"
#include "JackRig.h"
#include "audio/AudioStartup.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "platform/KsBackend.h"
#include "platform/MessageBox.h"
#include "support/ChainHelpers.h"
#include "support/TestSupport.h"

namespace {

// Zero means that no exit message has arrived yet. Proc writes it on the test's own thread while
// messages are dispatched, so it needs no lock.
LPARAM s_lastExit = 0;

LRESULT Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == CM_EXIT_THREAD) {
        s_lastExit = lParam;
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

// Handles this thread's messages for `ms`.
void PumpFor(int ms) {
    // The deadline is checked only between drains of the queue, so a call lasts at least `ms` and
    // may run a little over.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

TEST(KsThread, RunPauseRunAndAbortOnAPacedAlsaDevice) {
    const std::string dir = MakeTempDir("ksthread");
    JackServer server;
    JackProbe probe;
    std::string why;
    ASSERT_TRUE(server.Start(dir, 48000, 256, &why)) << "needs jackd with the dummy backend: " << why;
    ASSERT_TRUE(probe.Open(12.0, &why)) << why;
    std::ofstream(dir + "/asound.conf")
        << "pcm.vxjack { type plug slave { pcm { type jack playback_ports { 0 vxrec:in_1 1 vxrec:in_2 } "
           "capture_ports { 0 vxplay:out 1 vxplay:out } } } }\n";
    // This must be set before the devices are enumerated below, or "vxjack" would not be among
    // them. The system's file comes first in the list and the test's own definitions are added to
    // it.
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + dir + "/asound.conf").c_str(), 1);
    g_Log.Start((dir + "/Logfile.txt").c_str());
    ScriptMessageBoxes();
    SetKsBackend(nullptr);
    ResetChain();

    HWND hWnd = CreateMessageWindow("Vexaphon", Proc, nullptr);
    g_hWnd = hWnd;
    CreateAudioEvents();
    InitSampleRateTables();
    g_fRequestedSamplingFreq = 48000.0f;
    g_iRequestedBlockSize = 256;
    g_Dsp.m_Mixer.m_fVolOut = 1.0f;
    ASSERT_EQ(EnumKsDevices(), 1);
    g_iCaptureDevice = FindKsDevice(1, "vxjack");
    g_iRenderDevice = FindKsDevice(0, "vxjack");
    ASSERT_GE(g_iCaptureDevice, 0);
    ASSERT_GE(g_iRenderDevice, 0);

    // Ten seconds of tone outlast the three measurements, which take about 3.9 s together (1.8,
    // 0.9 and 1.2 s). The silence measured during the pause therefore comes from the pause and not
    // from the end of the signal.
    std::vector<float> sine(10 * 48000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / 48000.0));
    ASSERT_TRUE(probe.Play(sine));
    g_hCaptureThread = CreateCaptureThread(g_hAudioEvent);
    ASSERT_NE(g_hCaptureThread, nullptr);
    SetEvent(g_hAudioEvent[eRun]);

    // The loudest output over 250 ms from now, once the ring's delay has passed.
    auto loudest = [&](int settleMs) {
        PumpFor(settleMs);
        const int64_t from = jack_frame_time(probe.Client());
        // 300 ms are 14400 frames at 48000 Hz, and 12000 are read, so the window lies in the past
        // with 2400 frames to spare when Take reads it.
        PumpFor(300);
        float peak = 0.0f;
        for (float x : probe.Take(0, from, 12000))
            if (!std::isnan(x)) peak = std::max(peak, std::fabs(x));
        return peak;
    };
    EXPECT_NEAR(loudest(1500), 0.25f, 0.02f);
    ASSERT_EQ(g_iKsThreadState.load(), 1);
    SetEvent(g_hAudioEvent[ePause]);
    EXPECT_LT(loudest(600), 0.001f);
    SetEvent(g_hAudioEvent[eRun]);
    EXPECT_NEAR(loudest(900), 0.25f, 0.02f);

    SetEvent(g_hAudioEvent[eAbort]);
    // Proc runs only when this thread dispatches messages, so the wait pumps in steps of 50 ms,
    // for about 5 s at most, before blocking on the thread's handle.
    for (int i = 0; i < 100 && !s_lastExit; ++i) PumpFor(50);
    EXPECT_EQ(s_lastExit, E_ABORT);
    EXPECT_EQ(WaitForSingleObject(g_hCaptureThread, 5000), WAIT_OBJECT_0);
    const std::string log = ReadFile(dir + "/Logfile.txt");
    EXPECT_NE(log.find("CaptureThreadProc() ePause"), std::string::npos);
    EXPECT_NE(log.find("CaptureThreadProc() eAbort\nCaptureThreadProc() exiting thread"), std::string::npos);

    CloseHandle(g_hCaptureThread);
    g_hCaptureThread = nullptr;
    g_hWnd = nullptr;
    DestroyWindow(hWnd);
    // The events are closed only now, after the wait above has seen the end of the thread that was
    // given them.
    CloseAudioEvents();
    ResetChain();
    g_Log.Stop();
    unsetenv("ALSA_CONFIG_PATH");
}
