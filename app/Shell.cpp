/*
 * Carries a program from its instance lock through start-up and its window messages to shutdown.
 * The caller takes the lock first, then runs ShellStartUp, which opens the log and installs the
 * hooks that later code calls. While the message loop runs, MsgProc hands input and timers to the
 * recorder, the preset list, the surface controls and the audio code, and offers the rest to the
 * program's hooks. ShellWatchAudio, driven by a timer of the program, keeps its state in s_Watch
 * and moves between playing, lost and waiting for JACK. Opener failures cross from another thread
 * through a locked list and a posted message.
 */
#include "app/Shell.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "app/FirstStart.h"
#include "app/MidiMap.h"
#include "app/Settings.h"
#include "audio/Asio.h"
#include "audio/AudioStartup.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "dsp/Memory.h"
#include "platform/Asio.h"
#include "platform/AsioJack.h"
#include "platform/Files.h"
#include "platform/KernelStreaming.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/System.h"
#include "platform/Timer.h"
#include "presets/PresetList.h"
#include "surface/Controls.h"
#include "surface/Frame.h"
#include "surface/Redraw.h"
#include "surface/XEffects.h"

int g_bMouseDown = 0;
// Client position of the last WM_MOUSEMOVE; button messages do not change it.
int g_iMouseX = 0, g_iMouseY = 0;
ShellHooks g_ShellHooks = {};
ProgramFolders g_ShellFolders;

namespace {

const char* const kShellKey = "Software\\Marvolund Multimedia Studios\\Vexaphon";

// A string setting; "" when it is not set.
std::string ReadSetting(const char* szName) {
    char buffer[260];
    unsigned n = sizeof buffer;
    // Any result but ERROR_SUCCESS reads as "not set", so a caller cannot tell a missing value
    // from a failed query.
    if (RegQueryString(HKEY_CURRENT_USER, kShellKey, szName, buffer, &n) != ERROR_SUCCESS) return "";
    return buffer;
}

// Where the terminal lines of the shell go, and their prefix; ShellStartUp sets them.
const char* s_szProgram = "vexaphon";
FILE* s_pErr = stderr;

// Opener failures found on the reaping thread, waiting for the window's thread to show them.
std::mutex s_OpenFailuresLock;
// Touched only with s_OpenFailuresLock held: the opener's callback appends, ShellShowOpenFailures
// empties.
std::vector<std::string> s_OpenFailures;

void ReportOpenFailure(HWND hOwner, const std::string& text) {
    // The terminal line is written and flushed before the box opens, because the box may wait for
    // the user.
    std::fprintf(s_pErr, "%s: %s\n", s_szProgram, text.c_str());
    std::fflush(s_pErr);
    MessageBoxA(hOwner, text.c_str(), "Error", MB_OK);
}

void OnMouse(UINT uMsg, LPARAM lParam) {
    // Read once, so that one message is handled under one answer even if a load starts or ends
    // meanwhile.
    const int loading = g_Dsp.m_Recorder.m_bLoading.load();
    if (uMsg == WM_MOUSEMOVE) {
        g_iMouseX = LOWORD(lParam);
        g_iMouseY = HIWORD(lParam);
        // A move reaches the controls only as a drag; without the button it just records the
        // position.
        if (!loading && g_bMouseDown) g_XEffects.CheckControls(g_iMouseX, g_iMouseY, WM_MOUSEMOVE);
        return;
    }
    // The buttons act where the last move left the pointer.
    if (loading || !g_bFirstFrameDone.load()) return;
    g_bSurfaceDrawn.store(1);
    g_XEffects.CheckControls(g_iMouseX, g_iMouseY, static_cast<int>(uMsg));
    // Changed only after CheckControls has returned, so during that call the flag still holds the
    // state before this message.
    g_bMouseDown = uMsg == WM_LBUTTONDOWN ? 1 : 0;
}

constexpr int kLookTicks = 5;   // watch ticks between looks for a server that went away: a second
// With a tick of 200 ms, 25 ticks are 5 seconds.
constexpr int kBackTicks = 25;  // watch ticks the surface says the server is back

const char* const kStatusAway = "the JACK server has stopped: waiting for it";
// ShellWatchAudio compares this pointer, not the text, before it clears the status, so the message
// has to be set through this constant.
const char* const kStatusBack = "the JACK server is back";
const char* const kStatusNoAnswer = "the JACK server does not answer";

// State of the watch, used without a lock. A lost ALSA device sets bLostReported alone; a lost
// JACK server sets bAway as well, unless the program's pfnServerLost hook chooses to end. A
// successful reconnect clears both.
struct AudioWatch {
    AudioWatchHooks hooks{};
    bool bLostReported = false;  // a device or server that went away was reported
    bool bAway = false;          // the JACK server went away: it is looked for
    int iTicks = 0;              // since it was last looked for
    int iBackTicks = 0;          // left to show that it is back
} s_Watch;

// szMore follows szText directly, so one of the two has to bring the space or punctuation between
// them.
void Say(const char* szText, const char* szMore = "") {
    std::fprintf(s_pErr, "%s: %s%s\n", s_szProgram, szText, szMore);
    std::fflush(s_pErr);
}

// On the user-interface thread, when the driver gave up waiting for the server.
void OnJackNoAnswer(const char* /*szCall*/) {
    // s_Watch is left alone here: the search for a returning server is started by OnServerLost,
    // not by this handler.
    g_Log.Print("MsgProc() the JACK server does not answer, the audio is off");
    Say("the JACK server does not answer; the audio is off");
    SetAudioStatus(kStatusNoAnswer);
}

void OnServerLost() {
    s_Watch.bLostReported = true;
    g_Log.Print("MsgProc() WM_TIMER the JACK server has stopped, the audio is off");
    // When the program ends instead of waiting, bAway stays 0 and bLostReported stays set, so
    // later ticks neither look for the server nor report it again.
    if (s_Watch.hooks.pfnServerLost && s_Watch.hooks.pfnServerLost()) return;
    Say("the JACK server has stopped; Vexaphon waits silent for it to come back",
        s_Watch.hooks.szWaitHint ? s_Watch.hooks.szWaitHint : "");
    // The old client is closed while no server answers under its name.
    Asio.Release();
    s_Watch.bAway = true;
    // Counting from zero puts the first look a full five ticks after the loss.
    s_Watch.iTicks = 0;
    SetAudioStatus(kStatusAway);
}

}  // namespace

int ShellTakeLock(const char* szProgram, const ProgramFolders& folders, FILE* err) {
    MakeFolders(folders.runtime, nullptr);
    const std::string path = InFolder(folders.runtime, "Vexaphon.lock");
    long owner = 0;
    const int lock = AcquireFileLock(path.c_str(), &owner);
    // Copied at once, since the output calls below may overwrite errno before the reason is
    // chosen.
    const int why = errno;
    if (lock == -1)
        std::fprintf(err, "%s: Vexaphon is already running %s (process %ld); stop it first\n", szProgram,
                     folders.installed ? "for this user" : "in this folder", owner);
    else if (lock == -2)
        std::fprintf(err,
                     "%s: %s cannot be taken as the lock (%s); it is left alone, and a second copy would "
                     "not be stopped\n",
                     szProgram, path.c_str(),
                     why == ELOOP    ? "it is a symbolic link"
                     : why == EINVAL ? "it is not a regular file"
                                     : std::strerror(why));
    return lock;
}

void ShellStartUp(const char* szProgram, FILE* err, const ProgramFolders& folders, const ShellHooks& hooks) {
    // The program name and stream are set first, because the handlers and messages installed or
    // raised below print through them.
    s_szProgram = szProgram;
    s_pErr = err;
    SetJackNoAnswerHandler(OnJackNoAnswer);
    g_ShellFolders = folders;
    g_ShellHooks = hooks;
    if (hooks.pfnMessageBox) SetMessageBoxHandler(hooks.pfnMessageBox);
    if (hooks.pfnFileChooser) SetFileChooserBackend(hooks.pfnFileChooser);
    std::string why;
    // Neither a folder that cannot be made nor a log that cannot be opened ends the start; each is
    // told on the terminal with its own reason.
    if (!MakeFolders(folders.state, &why)) std::fprintf(err, "%s: no log: %s\n", szProgram, why.c_str());
    const std::string log = InFolder(folders.state, "Logfile.txt");
    if (!g_Log.Start(log.c_str(), &why))
        std::fprintf(err, "%s: no log: %s: %s\n", szProgram, log.c_str(), why.c_str());
    // What a writer killed in the middle of a save left behind (kill -9, a power cut).
    for (const char* name : {"Settings.dat", kMidiMapFileName}) RemoveStaleTemporaries(folders.config, name);
    CpuTest();
    g_Log.Print("Program version = ", kProgramVersion);
    // Refused entries go to the log and to the terminal, and the start goes on without them.
    for (const std::string& refusal : RegistryInit()) {
        g_Log.Print("RegistryInit()", refusal.c_str());
        std::fprintf(err, "%s: the settings override file: %s\n", szProgram, refusal.c_str());
    }
    g_Log.PrintOwner();
    g_Log.PrintWinVersion();
    g_Log.PrintCpuName();
    g_Log.PrintDxVersion();
    g_Log.PrintMemory();
    g_Log.Print("");
    EnumSoundDevices();
    std::string refused;
    ReadSettings(&refused);
    if (!refused.empty()) std::fprintf(err, "%s: Settings.dat is not read: %s\n", szProgram, refused.c_str());
    GetCurrentDir(g_szCurrentDir, sizeof g_szCurrentDir);
    g_Log.Print("Current Directory = ", g_szCurrentDir);
}

void ShellOpenPage(HWND hOwner, const char* szWhat, const std::string& target) {
    const std::string lead = std::string("Could not open ") + szWhat + ": ";
    // Copied on the caller's thread, so the callback uses the window of this moment rather than
    // reading g_hWnd from the reaping thread.
    const HWND window = g_hWnd;
    std::string why;
    // Captures by value, because it may run after ShellOpenPage has returned and its locals are
    // gone.
    auto failedLater = [lead, window](const std::string& late) {
        {
            // The text is queued before the message is posted, so the window procedure finds it
            // there. The inner block ends the lock before the post, and the fallback below takes
            // it again.
            std::lock_guard<std::mutex> guard(s_OpenFailuresLock);
            s_OpenFailures.push_back(lead + late);
        }
        if (PostMessageA(window, CM_OPEN_FAILED, 0, 0)) return;
        // No window to show a box on (the first-run screens come before it): the terminal only.
        std::lock_guard<std::mutex> guard(s_OpenFailuresLock);
        // Prints whatever is waiting, not just this failure, and then clears the list so that none
        // of it turns up later in a box.
        for (const std::string& text : s_OpenFailures)
            std::fprintf(s_pErr, "%s: %s\n", s_szProgram, text.c_str());
        std::fflush(s_pErr);
        s_OpenFailures.clear();
    };
    // A failure known at once comes back as false and is shown here; one found later goes through
    // failedLater.
    if (!OpenInDesktop(target.c_str(), &why, failedLater)) ReportOpenFailure(hOwner, lead + why);
}

void ShellShowOpenFailures(HWND hWnd) {
    std::vector<std::string> failures;
    {
        std::lock_guard<std::mutex> guard(s_OpenFailuresLock);
        // The list is taken out under the lock and shown without it, so the reaping thread can add
        // a failure while a box is open. When two failures have posted two messages, the first
        // message may show both and the second finds an empty list.
        failures.swap(s_OpenFailures);
    }
    for (const std::string& text : failures) ReportOpenFailure(hWnd, text);
}

int ShellFirstStart() {
    return CheckFirstStart();
}

void ShellStartAudioWatch(const AudioWatchHooks& hooks) {
    s_Watch = AudioWatch{};
    s_Watch.hooks = hooks;
}

int ShellAudioAway() {
    return s_Watch.bAway ? 1 : 0;
}

int ShellReconnectAudio() {
    // Also restarts the count after a look asked for with the c key, so the next automatic look is
    // a full interval away.
    s_Watch.iTicks = 0;
    // bAway stays set on this return and on the failed start below, so the search goes on.
    if (!JackServerAvailable()) return 0;
    // The chain is built anew for the new driver: no frame draws from it meanwhile.
    if (g_AudioShellHooks.pfnStopFrameTimer) g_AudioShellHooks.pfnStopFrameTimer();
    // StartAudio runs only when Init succeeded; a failure of either releases the driver, so the
    // next try begins without a half-started one.
    const bool started = Asio.Init() && StartAudio();
    if (!started) Asio.Release();
    // Runs after a failed start too: the surface keeps drawing while the audio is silent.
    if (g_AudioShellHooks.pfnStartFrameTimer) g_AudioShellHooks.pfnStartFrameTimer();
    if (!started) {
        g_Log.Print("MsgProc() WM_TIMER the JACK server is back, but the audio did not start");
        return 0;
    }
    // Interface 1 is JACK; it is set only once the audio has started.
    g_iAudioInterface = 1;
    s_Watch.bAway = false;
    s_Watch.bLostReported = false;
    s_Watch.iBackTicks = kBackTicks;
    g_Log.Print("MsgProc() WM_TIMER the JACK server is back, the audio is on");
    Say("the JACK server is back");
    SetAudioStatus(kStatusBack);
    if (s_Watch.hooks.pfnServerBack) s_Watch.hooks.pfnServerBack();
    return 1;
}

void ShellWatchAudio() {
    // Done on each tick before the returns below, so the tuner's lines reach the log whatever
    // state the audio is in.
    g_Dsp.m_Tuner.m_Detector.FlushDiagnostics();
    // After a reconnect the count falls from 25 to 0 in 25 ticks. The status is cleared only if it
    // is still the "back" message, so a newer one set meanwhile stays.
    if (s_Watch.iBackTicks > 0 && --s_Watch.iBackTicks == 0 && g_pszAudioStatus.load() == kStatusBack)
        SetAudioStatus(nullptr);
    if (g_iAudioInterface == 0) {
        // A null answer means there is nothing to report; once a loss was reported the device is
        // not asked again.
        const char* why = s_Watch.bLostReported ? nullptr : KsLostDevice();
        if (!why) return;
        s_Watch.bLostReported = true;
        g_Log.Print("MsgProc() WM_TIMER the sound device has stopped, the audio is off:", why);
        const std::string text = std::string("the ALSA device ") + why + "; Vexaphon keeps running silent ";
        Say(text.c_str(), s_Watch.hooks.szAlsaUntil ? s_Watch.hooks.szAlsaUntil : "");
        return;
    }
    // With any value other than 0 or 1 there is no device or server to watch.
    if (g_iAudioInterface != 1) return;
    long lost = 0;
    if (s_Watch.bAway) {
        // The Options dialog may have started a driver meanwhile.
        if (ASIODeviceLost(&lost) == ASE_OK && !lost) {
            s_Watch.bAway = false;
            SetAudioStatus(nullptr);
        } else if (++s_Watch.iTicks >= kLookTicks) {
            // The result can be ignored: a failed try has set iTicks back to 0 and left bAway set,
            // so the next look comes five ticks later.
            ShellReconnectAudio();
        }
        return;
    }
    // A query that does not return ASE_OK is not taken as a loss; only a clear "lost" answer is.
    if (s_Watch.bLostReported || ASIODeviceLost(&lost) != ASE_OK || !lost) return;
    OnServerLost();
}

int ReadShellSettings() {
    // atoi turns an empty or non-numeric value into 0, which falls out of the range below like any
    // other bad number: "2" gives 2, while "4" and "" give 0.
    const int s = std::atoi(ReadSetting("Window Scale").c_str());
    return s >= 1 && s <= 3 ? s : 0;
}

void OnKey(HWND hWnd, int c) {
    if (c >= '0' && c <= '9') {
        // While the analyser is shown a digit is swallowed: it selects no preset and does not
        // reach the switch below.
        if (g_XEffects.m_bShowAnalyser == 0) g_PresetList.OnDigitKey(c - '0');
        return;
    }
    switch (c) {
        case '[':
            g_PresetList.SelectFile();
            break;
        case ']':
            g_PresetList.Save();
            break;
        case 'c':
            // A server that went away is looked for at once; a running driver is stopped and started.
            if (!ShellAudioAway())
                StartRestartTimer(hWnd);
            else if (!ShellReconnectAudio())
                Say("no JACK server answers yet; Vexaphon goes on waiting for one");
            break;
        case 'm':
            if (g_SurfaceDialogs.pfnMixer) g_SurfaceDialogs.pfnMixer(0);
            break;
        case 'q':
            // Wakes whoever waits on the abort event before the loop is told to end. This key
            // posts the quit directly, so the WM_CLOSE branch of MsgProc does not run.
            if (g_hAudioEvent[eAbort]) SetEvent(g_hAudioEvent[eAbort]);
            PostQuitMessage(0);
            break;
        case 'r':
            RequestFullRedraw();
            break;
        case 's':
            g_Dsp.m_Recorder.Stop();
            RequestRedraw(kRedrawRecorderStop, 0);
            break;
        case 'w':
            if (g_SurfaceDialogs.pfnWebsite) g_SurfaceDialogs.pfnWebsite();
            break;
        default:
            break;
    }
}

int OnShellTimer(HWND hWnd, UINT_PTR id) {
    // Each handler claims its own ids by returning 1; an id nobody claims ends in 0, and MsgProc
    // then offers it to pfnTimer.
    if (OnTimerMessage(hWnd, id)) return 1;  // 1, 2 and 8: the file jobs and the preset save
    if (OnAudioTimer(hWnd, id)) return 1;    // 3, 6 and 7
    if (id == kTimerRewind) {
        g_Dsp.m_Recorder.Rewind();
        return 1;
    }
    if (id == kTimerForward) {
        g_Dsp.m_Recorder.Forward();
        return 1;
    }
    return 0;
}

// A case that returns 0 has dealt with the message completely; one that breaks still passes it to
// DefWindowProcA.
LRESULT MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            g_Log.Print("\nMsgProc() WM_CREATE");
            g_hWnd = hWnd;
            // The counterpart is CloseAudioEvents in ShellShutDown.
            CreateAudioEvents();
            break;
        case WM_DESTROY:
            g_Log.Print("MsgProc() WM_DESTROY");
            PostQuitMessage(0);
            return 0;
        case WM_MOVE:
            if (g_ShellHooks.pfnMove) g_ShellHooks.pfnMove(LOWORD(lParam), HIWORD(lParam));
            break;
        case WM_SIZE:
            // Other kinds of resize, such as maximising, leave both flags as they are.
            if (wParam == SIZE_RESTORED) {
                g_bRenderActive.store(1);
                g_bSurfaceDrawn.store(0);
            } else if (wParam == SIZE_MINIMIZED) {
                g_bRenderActive.store(0);
            }
            break;
        case WM_SETFOCUS:
            g_bRenderActive.store(1);
            g_Dsp.m_Analyser.m_bSuspended = 0;
            g_Dsp.m_Level.m_bSuspended = 0;
            break;
        case WM_KILLFOCUS:
            // During closing a lost focus signals ePause; otherwise it stops the rendering and
            // suspends the analyser and the level until WM_SETFOCUS.
            if (g_bClosing) {
                if (g_hAudioEvent[ePause]) SetEvent(g_hAudioEvent[ePause]);
            } else {
                g_bRenderActive.store(0);
                g_Dsp.m_Analyser.m_bSuspended = 1;
                g_Dsp.m_Level.m_bSuspended = 1;
            }
            break;
        case WM_CLOSE:
            g_Log.Print("\nMsgProc() WM_CLOSE");
            if (g_ShellHooks.pfnClose) g_ShellHooks.pfnClose(hWnd);
            KillTimer(hWnd, kTimerRewind);
            KillTimer(hWnd, kTimerForward);
            OnAudioClose(hWnd);
            // Returning here keeps DefWindowProcA from destroying the window, which ShellShutDown
            // does after the loop.
            return 0;
        case WM_SHOWWINDOW:
            g_Log.Print("MsgProc() WM_SHOWWINDOW");
            break;
        case WM_CHAR:
            OnKey(hWnd, static_cast<int>(wParam));
            break;
        case WM_TIMER:
            if (!OnShellTimer(hWnd, wParam) && g_ShellHooks.pfnTimer) g_ShellHooks.pfnTimer(hWnd, wParam);
            break;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            OnMouse(uMsg, lParam);
            break;
        case WM_RBUTTONDOWN:
            // Held back by the same two conditions as the left button.
            if (g_ShellHooks.pfnRightClick && g_bFirstFrameDone.load() && !g_Dsp.m_Recorder.m_bLoading.load())
                g_ShellHooks.pfnRightClick(LOWORD(lParam), HIWORD(lParam));
            break;
        case CM_EXIT_THREAD:
            if (OnExitThread(hWnd, lParam)) return 0;
            break;
        case CM_OPEN_FAILED:
            ShellShowOpenFailures(hWnd);
            return 0;
        case CM_FRAME:
#if VX_GUI
            OnFrameMessage();  // a build without the window has no frames
#endif
            return 0;
        default:
            // The hook sees only messages without a case above, so a program cannot use it to
            // override one of those.
            if (g_ShellHooks.pfnMessage && g_ShellHooks.pfnMessage(hWnd, uMsg, wParam, lParam)) return 0;
            break;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

namespace {

// The direct-ALSA thread ends before anything it may still use goes away: it is told to abort, and its
// last messages (a failure's box, CM_EXIT_THREAD, both sent and waited for) are served meanwhile.
void EndCaptureThread() {
    if (!g_hCaptureThread) return;
    g_bClosing = 1;  // its E_ABORT must not start the audio again
    if (g_hAudioEvent[eAbort]) SetEvent(g_hAudioEvent[eAbort]);
    // At most 500 waits of 10 ms, about 5 seconds plus the time spent on messages, so a thread
    // that hangs cannot hold up the exit for good. A WM_QUIT met here is dropped, because the
    // program is already ending.
    for (int i = 0; i < 500 && WaitForSingleObject(g_hCaptureThread, 10) == WAIT_TIMEOUT; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message != WM_QUIT) DispatchMessageA(&msg);
    }
}

}  // namespace

int ShellShutDown(HWND hWnd, int bWriteSettings) {
    // Comes first, because the driver, the window and the events released below may still be in
    // use by that thread.
    EndCaptureThread();
    if (g_iAudioInterface == 1) Asio.Release();
    if (g_iAudioInterface == 0) {
        KsStreamStats stats;
        GetKsStreamStats(&stats);
        g_Log.Print("Direct KS device xruns = ", static_cast<int>(stats.xruns));
    }
    if (g_ShellHooks.pfnBeforeSettings) g_ShellHooks.pfnBeforeSettings();
    // 1 when no write was asked for, so a caller that reports 0 as a failure stays quiet.
    const int written = bWriteSettings ? WriteSettings() : 1;
    if (g_AudioShellHooks.pfnStopFrameTimer) g_AudioShellHooks.pfnStopFrameTimer();
    g_Log.Print("\ng_dwMemCount      = ", g_dwMemCount);
    g_Log.Print("g_dwMemBlockCount = ", g_dwMemBlockCount);
    g_Log.Print("");
    if (g_ShellHooks.pfnReleaseGraphics) g_ShellHooks.pfnReleaseGraphics();
    // Forgotten before it is destroyed, so that code run by DestroyWindow does not find the old
    // handle. hWnd is null when the start ended before there was a window.
    if (g_hWnd == hWnd) g_hWnd = nullptr;
    if (hWnd) DestroyWindow(hWnd);
    CloseAudioEvents();
    g_Log.Print("EXITING PROGRAM");
    // Last, after the final Print, so that nothing follows the trailer.
    g_Log.WriteTrailer();
    return written;
}
