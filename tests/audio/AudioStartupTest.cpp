// The choice of audio interface, starting and stopping, the restarts, closing, CM_EXIT_THREAD and the
// process priority, on the scripted driver.

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "AudioFixture.h"
#include "audio/Asio.h"
#include "audio/AudioStartup.h"
#include "diag/Log.h"
#include "dsp/DspGlobals.h"
#include "platform/SoundDevices.h"
#include "surface/Redraw.h"

namespace {

// Reads the first g_iNumAudioInterfaces entries and no more, so whatever the array holds past the
// count does not reach the comparison.
std::vector<std::string> InterfaceNames() {
    std::vector<std::string> names;
    for (int i = 0; i < g_iNumAudioInterfaces; ++i) names.push_back(g_AudioInterfaces[i].szName);
    return names;
}

// Runs the calling thread's messages until WM_QUIT or the time is up; true on WM_QUIT.
bool PumpUntilQuit(int ms) {
    // The deadline is tested between drains of the queue, so a handler that runs long can carry
    // the call past ms. The steady clock keeps a change of the system time from altering the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG msg;
    while (std::chrono::steady_clock::now() < end) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT is taken off the queue here, so a later call returns true only for a new
            // quit. A test can therefore close twice on one thread and see each quit by itself.
            if (msg.message == WM_QUIT) return true;
            DispatchMessageA(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Routes messages to the audio handlers the way a main window would. WM_CLOSE does not go on to
// DefWindowProcA, which would destroy the window, so the tests can keep using the window after a
// close and destroy it themselves.
LRESULT AudioWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_TIMER:
            OnAudioTimer(hWnd, wParam);
            return 0;
        case WM_CLOSE:
            OnAudioClose(hWnd);
            return 0;
        case CM_EXIT_THREAD:
            // lParam carries the HRESULT the audio thread ended with. A code that OnExitThread
            // does not take goes to the default handler.
            return OnExitThread(hWnd, lParam) ? 0 : DefWindowProcA(hWnd, uMsg, wParam, lParam);
        default:
            return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }
}

// Polls with a timeout of 0 and never blocks. On an auto-reset event a successful wait also clears
// it, so asking is consuming: a second call returns false unless the event was set again.
bool Signalled(int event) {
    return WaitForSingleObject(g_hAudioEvent[event], 0) == WAIT_OBJECT_0;
}

}  // namespace

// The counts are checked apart from the values because the vectors copy a fixed 9 and 5 entries,
// whatever the counts say.
TEST_F(AudioTest, SampleRateTables) {
    InitSampleRateTables();
    EXPECT_EQ(g_iSampleRateCount[0], 9);
    EXPECT_EQ(g_iSampleRateCount[1], 5);
    EXPECT_EQ(std::vector<int>(g_iSampleRateTable[0], g_iSampleRateTable[0] + 9),
              (std::vector<int>{12000, 24000, 36000, 48000, 60000, 72000, 84000, 96000, 192000}));
    EXPECT_EQ(std::vector<int>(g_iSampleRateTable[1], g_iSampleRateTable[1] + 5),
              (std::vector<int>{12000, 24000, 48000, 96000, 192000}));
}

// Each row sets the Windows version, the driver and the stored choice, then follows them through
// the list and InitAudio. The interface numbers are 0 for kernel streaming, 1 for ASIO and 2 for
// none. They are not indices into the list: on version 6 "Asio4All v2" is entry 0 and is still
// interface 1.
TEST_F(AudioTest, InterfaceChoice) {
    struct Case {
        const char* what;
        int winVersion;
        bool driver;
        int stored;  // g_iAudioInterface and g_iLastAudioInterface before, as Settings.dat leaves them
        bool initFails;
        // What InitAudio returns, then g_iAudioInterface and g_iLastAudioInterface after it. The
        // two differ when the interface in use is not the stored one: with version 5 and a failing
        // ASIO start, a stored 1 gives iface 0 and last 1.
        int result, iface, last;
        std::vector<std::string> list;
        int boxes;
        bool asioStarted;    // CAsio::Init ran
        int threadAttempts;  // CreateCaptureThread calls
        const char* line;    // a line the log must hold, or null
    };
    // A stored 2 on version 5 returns 1 although nothing is started: choosing no audio is a
    // success. On version 6 there is no kernel streaming to fall back on, so a failed ASIO start
    // returns 0 and leaves interface 2.
    const Case cases[] = {
        {"5, driver, kernel streaming stored",
         5,
         true,
         0,
         false,
         1,
         0,
         0,
         {"Direct KS", "Asio4All v2"},
         0,
         false,
         1,
         nullptr},
        {"5, no driver", 5, false, 1, false, 1, 0, 0, {"Direct KS"}, 0, false, 1, nullptr},
        {"5, driver, ASIO", 5, true, 1, false, 1, 1, 1, {"Direct KS", "Asio4All v2"}, 0, true, 0, nullptr},
        {"5, driver, ASIO fails",
         5,
         true,
         1,
         true,
         1,
         0,
         1,
         {"Direct KS", "Asio4All v2"},
         0,
         true,
         1,
         "InitAudio() Asio.Init() FAILED trying DirectKS"},
        {"5, driver, none stored",
         5,
         true,
         2,
         false,
         1,
         2,
         2,
         {"Direct KS", "Asio4All v2"},
         0,
         false,
         0,
         nullptr},
        {"6, no driver",
         6,
         false,
         1,
         false,
         0,
         2,
         2,
         {},
         1,
         false,
         0,
         "InitAudio() Asio.Init() FAILED no audio drivers in use"},
        {"6, driver, kernel streaming stored",
         6,
         true,
         0,
         false,
         1,
         1,
         0,
         {"Asio4All v2"},
         0,
         true,
         0,
         nullptr},
        {"6, driver, ASIO fails",
         6,
         true,
         1,
         true,
         0,
         2,
         1,
         {"Asio4All v2"},
         0,
         true,
         0,
         "InitAudio() Asio.Init() FAILED no audio drivers in use"},
    };
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        // The script lives for one pass of the loop, so scripted failures do not reach the next
        // row. Asio.Release() at the end of the pass runs while it still exists.
        CAsioScript script;
        InstallScriptedAsio(&script);
        // The removal follows the install because a row after a driverless one expects the driver
        // to be listed again.
        if (!c.driver) RemoveDriver();
        if (c.initFails) script.failWith[kCallInit] = ASE_Failed;
        g_iWinMajorVersion = c.winVersion;
        g_iAudioInterface = g_iLastAudioInterface = c.stored;
        // Cleared so that the check at the end of the row sees what this row found and not the
        // result of the row before.
        g_bAsioPresent = 0;
        s_iBoxes = 0;

        BuildAudioInterfaceList();
        EXPECT_EQ(InitAudio(), c.result);
        EXPECT_EQ(g_iAudioInterface, c.iface);
        EXPECT_EQ(g_iLastAudioInterface, c.last);
        // Kernel streaming in place of the JACK the user chose is a stand-in, not a new choice.
        EXPECT_EQ(g_bAudioInterfaceFallback, c.stored == 1 && c.iface == 0);
        // The list depends on the version and the driver alone. A driver that fails to start stays
        // listed, as both rows with initFails show.
        EXPECT_EQ(InterfaceNames(), c.list);
        EXPECT_EQ(s_iBoxes, c.boxes);
        // The line is logged on entry to a start that fails as well, so asioStarted is true in the
        // rows with initFails.
        EXPECT_EQ(Logged("CAsio::Init()"), c.asioStarted ? 1 : 0);
        EXPECT_EQ(g_hCaptureThread != nullptr, c.threadAttempts == 1);
        // Ends the thread before the next row: rows that start none expect g_hCaptureThread to be
        // null, and "5, driver, ASIO" comes right after a row that started one.
        EXPECT_TRUE(EndKsThread());
        if (c.line) {
            EXPECT_EQ(Logged(c.line), 1);
        }
        EXPECT_EQ(g_bAsioPresent, c.driver ? 1 : 0);
        Asio.Release();
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(AudioTest, NoDriverOnVersion6ShowsTheBoxEveryTimeAndStaysSilent) {
    RemoveDriver();
    g_iWinMajorVersion = 6;
    EXPECT_EQ(InitAudio(), 0);
    // The second call proves that the box is not limited to once per run: two failed starts give
    // two boxes.
    EXPECT_EQ(InitAudio(), 0);
    EXPECT_EQ(s_iBoxes, 2);
    EXPECT_EQ(s_LastBoxCaption, "Error");
    EXPECT_EQ(s_LastBoxText, std::string("Audio failed to start: JACK is not available. Install it (sudo apt "
                                         "install jackd2, or PipeWire with pipewire-jack) and start a "
                                         "server; see ") +
                                 g_szDriverDownloadAddress);
    // With no interface in use, starting and stopping succeed without doing anything, and none of
    // the four thread events is set.
    EXPECT_EQ(StartAudio(), 1);
    EXPECT_EQ(StopAudio(), 1);
    for (int e : {eAbort, eStop, ePause, eRun}) EXPECT_FALSE(Signalled(e));

    HWND hWnd = CreateMessageWindow("Vexaphon", AudioWindowProc, nullptr);
    SendMessageA(hWnd, WM_CLOSE, 0, 0);
    // SendMessageA has already run the close handler, but the quit waits in the queue until the
    // messages are pumped.
    EXPECT_TRUE(PumpUntilQuit(100));
    EXPECT_EQ(g_bClosing, 1);
    // KillTimer fails because timer 3 was never set: with no audio thread to wait for, closing
    // needs no forced quit.
    EXPECT_FALSE(KillTimer(hWnd, 3));
    DestroyWindow(hWnd);
}

TEST_F(AudioTest, StartAndStopOnAsioKeepTheBuffers) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(InitAudio(), 1);
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(StartAudio(), 1);
        EXPECT_EQ(m_Script.running, 1);
        EXPECT_EQ(StopAudio(), 1);
        EXPECT_EQ(m_Script.running, 0);
    }
    // The buffers come from InitAudio alone. Two rounds of start and stop make two Start calls and
    // still one CreateBuffers call.
    EXPECT_EQ(m_Script.calls[kCallCreateBuffers], 1);
    EXPECT_EQ(m_Script.calls[kCallStart], 2);

    // The failures are scripted after the counts are checked, since the calls below reach the
    // driver again.
    m_Script.failWith[kCallStart] = ASE_Failed;
    m_Script.failWith[kCallStop] = ASE_Failed;
    EXPECT_EQ(StartAudio(), 0);
    EXPECT_EQ(StopAudio(), 0);
    EXPECT_EQ(Logged("ASIOStart() FAILED"), 1);
    EXPECT_EQ(Logged("StopAudio() FAILED"), 1);
}

TEST_F(AudioTest, StartAndStopOnKernelStreamingSignalTheThread) {
    // InitAudio is not called, so no capture thread runs that could consume the events before the
    // test reads them.
    g_iAudioInterface = 0;
    EXPECT_EQ(StartAudio(), 1);
    EXPECT_TRUE(Signalled(eRun));
    EXPECT_FALSE(Signalled(eRun));  // auto-reset: one command, handled once
    EXPECT_EQ(StopAudio(), 1);
    EXPECT_TRUE(Signalled(ePause));
    EXPECT_EQ(m_Script.loads, 0);
}

TEST_F(AudioTest, RestartAfterNewOptions) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(InitAudio(), 1);
    ASSERT_EQ(StartAudio(), 1);
    g_iRequestedBlockSize = 256;
    RestartAudio();  // last interface ASIO: release, init, start at once
    testing::internal::GetCapturedStdout();
    // Stated as a difference because the number of loads is not fixed: every load but the latest
    // has been released, so one instance is left.
    EXPECT_EQ(m_Script.releases, m_Script.loads - 1);
    EXPECT_EQ(m_Script.running, 1);
    EXPECT_EQ(m_Script.bufferSize, 256);
    EXPECT_EQ(g_iBlockSize, 256);

    // g_iAudioInterface still says ASIO here. RestartAudio goes by the last chosen interface,
    // which is why this assignment alone changes its path.
    g_iLastAudioInterface = 0;  // kernel streaming: the thread is told to end, nothing else
    const int loads = m_Script.loads;
    RestartAudio();
    EXPECT_TRUE(Signalled(eAbort));
    EXPECT_EQ(m_Script.loads, loads);
}

TEST_F(AudioTest, KeyboardRestartStopsThenStarts) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(InitAudio(), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(StartAudio(), 1);
    HWND hWnd = CreateMessageWindow("Vexaphon", AudioWindowProc, nullptr);
    // Taken before the timer is set, so a measured time can't come out shorter than the real
    // delay.
    const auto t0 = std::chrono::steady_clock::now();
    StartRestartTimer(hWnd);
    // Pumps until the driver reaches the state and returns the milliseconds since t0. The limit of
    // 4 seconds also counts from t0, so both calls share it; on a timeout the result is about
    // 4000.
    auto pumpUntil = [&](int state) {
        while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(4) && m_Script.running != state)
            PumpUntilQuit(5);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    };
    // The stop has to be awaited first: the host is already running, so waiting for state 1 here
    // would return at once.
    const auto stopped = pumpUntil(0);
    const auto started = pumpUntil(1);
    EXPECT_GE(stopped, 95);
    EXPECT_LT(stopped, 600);
    // A stop at 102 ms and a start at 2105 ms give 2003 and pass. A start that never comes would
    // give about 3900 and pass too, so the running check below is what catches it.
    EXPECT_GE(started - stopped, 1900);
    EXPECT_EQ(m_Script.running, 1);
    // The restart goes through stop and start, not through a new Init, so the buffers are still
    // the first ones.
    EXPECT_EQ(m_Script.calls[kCallCreateBuffers], 1);
    DestroyWindow(hWnd);
}

TEST_F(AudioTest, ClosingByInterface) {
    // ASIO: released and the loop ends at once.
    testing::internal::CaptureStdout();
    ASSERT_EQ(InitAudio(), 1);
    testing::internal::GetCapturedStdout();
    HWND hWnd = CreateMessageWindow("Vexaphon", AudioWindowProc, nullptr);
    PostMessageA(hWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntilQuit(200));
    // Equal counts mean that no loaded driver instance is left after closing.
    EXPECT_EQ(m_Script.releases, m_Script.loads);
    EXPECT_EQ(Logged("CAsio::Release()"), 1);

    // Kernel streaming: the thread is told to end, and timer 3 forces the quit when it does not answer.
    g_iAudioInterface = 0;
    // The same window serves again, as its procedure did not let the first close destroy it.
    PostMessageA(hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(PumpUntilQuit(100));
    EXPECT_TRUE(Signalled(eAbort));
    // Calls the handler directly to save the wait. It posts the quit that the next pump finds.
    EXPECT_EQ(OnAudioTimer(hWnd, 3), 1);  // as if the 5000 ms had passed
    EXPECT_TRUE(PumpUntilQuit(100));
    EXPECT_EQ(Logged("MsgProc() WM_TIMER forcing quit"), 1);
    EXPECT_FALSE(KillTimer(hWnd, 3));  // it killed itself
    DestroyWindow(hWnd);
}

// The audio thread sends CM_EXIT_THREAD and waits until the window has handled it.
TEST_F(AudioTest, ExitThreadMessage) {
    // Static because the hooks are lambdas without captures, which can reach statics but not
    // locals. The reset below matters when the test runs more than once in a process.
    static int s_iStops = 0, s_iStarts = 0;
    s_iStops = s_iStarts = 0;
    g_AudioShellHooks = {[] { ++s_iStops; }, [] { ++s_iStarts; }, nullptr};
    struct Case {
        HRESULT hr;
        int closing;
        bool quits;
        bool restarts;  // the audio runs again afterwards
        std::vector<std::string> lines;
    };
    // E_ABORT has two meanings, told apart by g_bClosing: with 0 the thread ended for a restart
    // and the host comes up again, with 1 the program is closing and the loop quits.
    const Case cases[] = {
        {E_FAIL, 0, false, false, {"MsgProc() CM_EXIT_THREAD : FAILED E_FAIL"}},
        {E_OUTOFMEMORY, 0, true, false, {"MsgProc() CM_EXIT_THREAD : FAILED, Out of memory"}},
        {E_ABORT, 0, false, true, {"MsgProc() CM_EXIT_THREAD : Aborted", "CAsio::Init()"}},
        {E_ABORT,
         1,
         true,
         false,
         {"MsgProc() CM_EXIT_THREAD : Aborted", "MsgProc() CM_EXIT_THREAD E_ABORT Quitting Application"}},
    };
    testing::internal::CaptureStdout();
    HWND hWnd = CreateMessageWindow("Vexaphon", AudioWindowProc, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hr);
        ClearLog();
        g_bClosing = c.closing;
        g_iAudioInterface = g_iLastAudioInterface = 1;
        s_iBoxes = 0;
        // Puts each row in the same state: g_bSurfaceDrawn 0 and no group pending. The rows
        // without a restart must leave it so.
        RequestFullRedraw();
        // 0 until the message has been handled, then 1 when the log held the handler's first line
        // or -1 when it did not.
        std::atomic<int> sent{0};
        std::thread audioThread([&] {
            SendMessageA(hWnd, CM_EXIT_THREAD, 0, static_cast<LPARAM>(c.hr));
            // Handled by now: the log already holds the handler's first line.
            sent = Logged(c.lines[0]) == 1 ? 1 : -1;
        });
        // SendMessageA on the other thread returns only once this thread has handled the message,
        // so the pump must come before the join; joining first would hang both. Rows that do not
        // quit use up the full 300 ms.
        const bool quit = PumpUntilQuit(300);
        audioThread.join();
        EXPECT_EQ(sent.load(), 1);
        EXPECT_EQ(quit, c.quits);
        EXPECT_TRUE(LoggedInOrder(c.lines));
        EXPECT_EQ(s_iBoxes, c.hr == E_OUTOFMEMORY ? 1 : 0);
        EXPECT_EQ(m_Script.running, c.restarts ? 1 : 0);
        // A restart asks for the power buttons only; the rest of the picture is kept.
        EXPECT_EQ(PendingRedrawGroup(), c.restarts ? kRedrawPowerButtons : kRedrawNone);
        EXPECT_EQ(g_bSurfaceDrawn, c.restarts ? 1 : 0);
        // Takes down the host that a restart brought up, so that the next row starts without one.
        Asio.Release();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_LastBoxText, "Your computer doesn't have enough available memory");
    EXPECT_EQ(s_iStops, 2);   // both aborts stop the frame timer
    EXPECT_EQ(s_iStarts, 1);  // only the restart starts it again
    // The hooks are global and would still count calls from later tests.
    g_AudioShellHooks = {nullptr, nullptr, nullptr};
    DestroyWindow(hWnd);
}

TEST_F(AudioTest, SoundDeviceEnumerationCallback) {
    // Gives the callback 25 different non-null addresses as identifiers; the primary device above
    // is the one passed with null.
    int dummy[25];
    EXPECT_EQ(DSEnumCallback(nullptr, "Primary Sound Capture Driver", "", nullptr), 1);  // skipped
    for (int i = 0; i < 25; ++i) {
        const std::string name = "Card " + std::to_string(i);
        // The result stays 1 past the limit, so the enumeration is not cut short: cards 20 to 24
        // are accepted but not logged.
        EXPECT_EQ(DSEnumCallback(&dummy[i], name.c_str(), "hw:0", nullptr), 1);
    }
    // The first device that is not skipped is kept, and the later ones do not replace it.
    EXPECT_STREQ(g_szSoundDevice, "Card 0");
    EXPECT_EQ(Logged("Sound device name   =  Card 0"), 1);
    EXPECT_EQ(Logged("Sound device name   =  Card 19"), 1);
    EXPECT_EQ(Logged("Sound device name   =  Card 20"), 0);  // at most 20
    EXPECT_EQ(Logged("Sound device driver =  hw:0"), 20);
    EXPECT_EQ(Logged("Sound device name   =  Primary Sound Capture Driver"), 0);
}

// ALSA's capture devices, from a private configuration, are the sound devices of the log.
TEST_F(AudioTest, SoundDevicesFromAlsa) {
    const std::string conf = m_Dir + "/asound.conf";
    {
        FILE* f = std::fopen(conf.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // A file device on top of null with /dev/zero as its input needs no sound hardware. The
        // hint with show on puts it in ALSA's device listing under its description.
        std::fprintf(f,
                     "pcm.vxguitar { type file slave.pcm null file \"/dev/null\" infile \"/dev/zero\"\n"
                     "  hint { show on description \"Vexaphon test guitar\" } }\n");
        std::fclose(f);
    }
    // ALSA reads the files in this order, so the stock definitions stay in force and the private
    // one is added to them.
    const std::string path = "/usr/share/alsa/alsa.conf:" + conf;
    setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    EnumSoundDevices();
    // The variable belongs to the whole process, so it is removed before other tests open ALSA.
    unsetenv("ALSA_CONFIG_PATH");
    EXPECT_EQ(Logged("Sound device name   =  Vexaphon test guitar"), 1);
    EXPECT_EQ(Logged("Sound device driver =  vxguitar"), 1);
    EXPECT_EQ(Logged("DirectSoundCaptureEnumerate() FAILED"), 0);
    // ALSA's null device and its plugins are no sound device (Debian lists them all).
    for (const char* plugin : {"null", "lavrate", "samplerate", "speexrate", "upmix", "vdownmix"})
        EXPECT_EQ(Logged(std::string("Sound device driver =  ") + plugin), 0) << plugin;
    // "Discard all samples" is how ALSA describes its null device, which must not become the sound
    // device shown.
    EXPECT_EQ(std::string(g_szSoundDevice).find("Discard all samples"), std::string::npos) << g_szSoundDevice;
}

// A plugin's name counts alone or with a suffix after "_" or ":", as in "samplerate_best" and
// "dmix:CARD=PCH,DEV=0". A longer word such as "nullish" or "samplerates" does not match, and
// neither does an empty name.
TEST(SoundDevices, PluginsThatAreNoDevice) {
    struct Case {
        const char* name;
        bool plugin;
    };
    // clang-format off
    const Case kCases[] = {
        {"null", true},          {"lavrate", true},         {"samplerate_best", true}, {"speexrate_medium", true},
        {"speex", true},         {"upmix", true},           {"vdownmix", true},        {"dmix:CARD=PCH,DEV=0", true},
        {"hw:CARD=PCH,DEV=0", false}, {"plughw:0,0", false}, {"default", false},      {"sysdefault:CARD=PCH", false},
        {"dsnoop:CARD=PCH", false},   {"jack", false},       {"pulse", false},        {"nullish", false},
        {"samplerates", false},       {"", false},
    };
    // clang-format on
    for (const Case& c : kCases) EXPECT_EQ(IsAlsaPluginOnly(c.name), c.plugin) << c.name;
}

namespace {
// Takes CAP_SYS_NICE away from the calling thread only.
bool DropNiceCapability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface spreads the capabilities over two 32-bit words, so the kernel
    // fills two entries.
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // Clears one bit and keeps the others that capget returned. CAP_SYS_NICE is 23, so this is
    // word 0, bit 23. The effective set is the one the kernel checks when a nice value is lowered.
    data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    return syscall(SYS_capset, &header, data) == 0;
}
}  // namespace

TEST_F(AudioTest, ProcessPriority) {
    HWND hWnd = CreateMessageWindow("Vexaphon", AudioWindowProc, nullptr);
    ClearLog();
    SetProcessPriority(hWnd, 128);
    EXPECT_EQ(g_iPriorityClass, 128);
    // On Linux this reads the nice value of the calling thread. Going from 0 to -10 needs
    // CAP_SYS_NICE or a suitable RLIMIT_NICE, so the test depends on the rights it is run with.
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), -10);
    SetProcessPriority(hWnd, 32);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 0);
    EXPECT_TRUE(LogLines().empty());  // nothing was refused

    // Where the system refuses, the class is kept all the same and the refusal is logged.
    std::thread([&] {
        // The capability is dropped in a thread that ends right after, so the main thread keeps
        // its own. A failed ASSERT leaves this lambda only, not the test.
        ASSERT_TRUE(DropNiceCapability());
        SetProcessPriority(hWnd, 256);
    }).join();
    EXPECT_EQ(g_iPriorityClass, 256);
    bool refused = false;
    // Matches the start of the line, so the check does not depend on what follows the fixed text.
    for (const std::string& l : LogLines())
        refused = refused || l.rfind("SetProcessPriority() SetPriorityClass() FAILED", 0) == 0;
    EXPECT_TRUE(refused);
    // Leaves class 32 in the global instead of the 256 set above.
    SetProcessPriority(hWnd, 32);
    DestroyWindow(hWnd);
}
