#include "app/Shell.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "app/FirstStart.h"
#include "app/Settings.h"
#include "audio/Asio.h"
#include "audio/AudioStartup.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "dsp/Memory.h"
#include "platform/Asio.h"
#include "platform/KernelStreaming.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/System.h"
#include "platform/Timer.h"
#include "presets/PresetList.h"
#include "surface/Controls.h"
#include "surface/Redraw.h"
#include "surface/XEffects.h"

int g_bMouseDown = 0;
int g_iMouseX = 0, g_iMouseY = 0;
ShellHooks g_ShellHooks = {};
ProgramFolders g_ShellFolders;

namespace {

const char* const kShellKey = "Software\\Marvolund Multimedia Studios\\Vexaphon";

// A string setting; "" when it is not set.
std::string ReadSetting(const char* szName) {
    char buffer[260];
    unsigned n = sizeof buffer;
    if (RegQueryString(HKEY_CURRENT_USER, kShellKey, szName, buffer, &n) != ERROR_SUCCESS) return "";
    return buffer;
}

// Where the terminal lines of the shell go, and their prefix; ShellStartUp sets them.
const char* s_szProgram = "vexaphon";
FILE* s_pErr = stderr;

// Opener failures found on the reaping thread, waiting for the window's thread to show them.
std::mutex s_OpenFailuresLock;
std::vector<std::string> s_OpenFailures;

void ReportOpenFailure(HWND hOwner, const std::string& text) {
    std::fprintf(s_pErr, "%s: %s\n", s_szProgram, text.c_str());
    std::fflush(s_pErr);
    MessageBoxA(hOwner, text.c_str(), "Error", MB_OK);
}

void OnMouse(UINT uMsg, LPARAM lParam) {
    const int loading = g_Dsp.m_Recorder.m_bLoading.load();
    if (uMsg == WM_MOUSEMOVE) {
        g_iMouseX = LOWORD(lParam);
        g_iMouseY = HIWORD(lParam);
        if (!loading && g_bMouseDown) g_XEffects.CheckControls(g_iMouseX, g_iMouseY, WM_MOUSEMOVE);
        return;
    }
    // The buttons act where the last move left the pointer.
    if (loading || !g_bFirstFrameDone.load()) return;
    g_bSurfaceDrawn.store(1);
    g_XEffects.CheckControls(g_iMouseX, g_iMouseY, static_cast<int>(uMsg));
    g_bMouseDown = uMsg == WM_LBUTTONDOWN ? 1 : 0;
}

}  // namespace

void ShellStartUp(const char* szProgram, FILE* err, const ProgramFolders& folders, const ShellHooks& hooks) {
    s_szProgram = szProgram;
    s_pErr = err;
    g_ShellFolders = folders;
    g_ShellHooks = hooks;
    if (hooks.pfnMessageBox) SetMessageBoxHandler(hooks.pfnMessageBox);
    if (hooks.pfnFileChooser) SetFileChooserBackend(hooks.pfnFileChooser);
    std::string why;
    if (!MakeFolders(folders.state, &why)) std::fprintf(err, "%s: no log: %s\n", szProgram, why.c_str());
    g_Log.Start(InFolder(folders.state, "Logfile.txt").c_str());
    CpuTest();
    g_Log.Print("Program version = ", kProgramVersion);
    for (const std::string& refusal : RegistryInit()) {
        g_Log.Print("RegistryInit()", refusal.c_str());
        std::fprintf(err, "%s: registry file: %s\n", szProgram, refusal.c_str());
    }
    g_Log.PrintOwner();
    g_Log.PrintWinVersion();
    g_Log.PrintCpuName();
    g_Log.PrintDxVersion();
    g_Log.PrintMemory();
    g_Log.Print("");
    EnumSoundDevices();
    ReadSettings();
    GetCurrentDir(g_szCurrentDir, sizeof g_szCurrentDir);
    g_Log.Print("Current Directory = ", g_szCurrentDir);
}

void ShellOpenPage(HWND hOwner, const char* szWhat, const std::string& target) {
    const std::string lead = std::string("Could not open ") + szWhat + ": ";
    const HWND window = g_hWnd;
    std::string why;
    auto failedLater = [lead, window](const std::string& late) {
        {
            std::lock_guard<std::mutex> guard(s_OpenFailuresLock);
            s_OpenFailures.push_back(lead + late);
        }
        if (PostMessageA(window, CM_OPEN_FAILED, 0, 0)) return;
        // No window to show a box on (the first-run screens come before it): the terminal only.
        std::lock_guard<std::mutex> guard(s_OpenFailuresLock);
        for (const std::string& text : s_OpenFailures)
            std::fprintf(s_pErr, "%s: %s\n", s_szProgram, text.c_str());
        std::fflush(s_pErr);
        s_OpenFailures.clear();
    };
    if (!OpenInDesktop(target.c_str(), &why, failedLater)) ReportOpenFailure(hOwner, lead + why);
}

void ShellShowOpenFailures(HWND hWnd) {
    std::vector<std::string> failures;
    {
        std::lock_guard<std::mutex> guard(s_OpenFailuresLock);
        failures.swap(s_OpenFailures);
    }
    for (const std::string& text : failures) ReportOpenFailure(hWnd, text);
}

int ShellFirstStart() {
    return CheckFirstStart();
}

namespace {
bool s_bLostReported = false;
}  // namespace

void ShellResetAudioWatch() {
    s_bLostReported = false;
}

void ShellWatchAudio(const char* szProgram, const char* szUntil, FILE* err) {
    g_Dsp.m_Tuner.m_Detector.FlushDiagnostics();
    if (s_bLostReported) return;
    if (g_iAudioInterface == 0) {
        const char* why = KsLostDevice();
        if (!why) return;
        s_bLostReported = true;
        g_Log.Print("MsgProc() WM_TIMER the sound device has stopped, the audio is off:", why);
        std::fprintf(err, "%s: the ALSA device %s; Vexaphon keeps running silent %s\n", szProgram, why,
                     szUntil);
        std::fflush(err);
        return;
    }
    long lost = 0;
    if (g_iAudioInterface != 1 || ASIODeviceLost(&lost) != ASE_OK || !lost) return;
    s_bLostReported = true;
    g_Log.Print("MsgProc() WM_TIMER the JACK server has stopped, the audio is off");
    std::fprintf(err, "%s: the JACK server has stopped; Vexaphon keeps running silent %s\n", szProgram,
                 szUntil);
    std::fflush(err);
}

int ReadShellSettings() {
    const int s = std::atoi(ReadSetting("Window Scale").c_str());
    return s >= 1 && s <= 3 ? s : 0;
}

void OnKey(HWND hWnd, int c) {
    if (c >= '0' && c <= '9') {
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
            StartRestartTimer(hWnd);
            break;
        case 'm':
            if (g_SurfaceDialogs.pfnMixer) g_SurfaceDialogs.pfnMixer(0);
            break;
        case 'q':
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

LRESULT MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            g_Log.Print("\nMsgProc() WM_CREATE");
            g_hWnd = hWnd;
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
            if (g_ShellHooks.pfnRightClick && g_bFirstFrameDone.load() && !g_Dsp.m_Recorder.m_bLoading.load())
                g_ShellHooks.pfnRightClick(LOWORD(lParam), HIWORD(lParam));
            break;
        case CM_EXIT_THREAD:
            if (OnExitThread(hWnd, lParam)) return 0;
            break;
        case CM_OPEN_FAILED:
            ShellShowOpenFailures(hWnd);
            return 0;
        default:
            if (g_ShellHooks.pfnMessage && g_ShellHooks.pfnMessage(hWnd, uMsg, wParam, lParam)) return 0;
            break;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

int ShellShutDown(HWND hWnd, int bWriteSettings) {
    if (g_iAudioInterface == 1) Asio.Release();
    if (g_iAudioInterface == 0) {
        KsStreamStats stats;
        GetKsStreamStats(&stats);
        g_Log.Print("Direct KS device xruns = ", static_cast<int>(stats.xruns));
    }
    if (g_ShellHooks.pfnBeforeSettings) g_ShellHooks.pfnBeforeSettings();
    const int written = bWriteSettings ? WriteSettings() : 1;
    if (g_AudioShellHooks.pfnStopFrameTimer) g_AudioShellHooks.pfnStopFrameTimer();
    g_Log.Print("\ng_dwMemCount      = ", g_dwMemCount);
    g_Log.Print("g_dwMemBlockCount = ", g_dwMemBlockCount);
    g_Log.Print("");
    if (g_ShellHooks.pfnReleaseGraphics) g_ShellHooks.pfnReleaseGraphics();
    if (g_hWnd == hWnd) g_hWnd = nullptr;
    if (hWnd) DestroyWindow(hWnd);
    CloseAudioEvents();
    g_Log.Print("EXITING PROGRAM");
    g_Log.WriteTrailer();
    return written;
}
