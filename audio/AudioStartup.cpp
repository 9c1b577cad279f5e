/*
 * Chooses the audio path, starts and pauses it, and handles its end. g_iAudioInterface names the
 * path: 0 is the kernel-streaming capture thread, steered by events, 1 is ASIO, and 2 means that
 * no driver is in use. InitAudio settles this value and prepares the path, and StartAudio and
 * StopAudio then act on it. ASIO is torn down in place, but the capture thread ends on its own
 * time, so a restart or a close on that path is finished in OnExitThread once the thread's exit
 * message arrives.
 */
#include "audio/AudioStartup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "DirectKS2/CaptureThread.h"
#include "DirectKS2/enum.h"
#include "audio/Asio.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "platform/AsioJack.h"
#include "platform/MessageBox.h"
#include "platform/SoundDevices.h"
#include "surface/Redraw.h"

int g_iAudioInterface = 1;
int g_iLastAudioInterface = g_iAudioInterface;
int g_bAudioInterfaceFallback = 0;
int g_bAsioPresent = 0;
AudioInterface g_AudioInterfaces[2] = {};
int g_iNumAudioInterfaces = 0;
int g_iSampleRateTable[2][20] = {};
int g_iSampleRateCount[2] = {};
float g_fRequestedSamplingFreq = g_fSamplingFreq;
float g_fLastSamplingFreq = g_fSamplingFreq;
int g_iMaxSamplingFreq = 0;
int g_iCaptureDevice = 0;
int g_iRenderDevice = 0;
int g_iPriorityClass = 32;
// Indexed by eRun, ePause and eAbort. The array itself is handed to the capture thread, so it must
// stay valid while that thread runs.
HANDLE g_hAudioEvent[4] = {};
HANDLE g_hCaptureThread = nullptr;
int g_iPinFailure = 0;
int g_bClosing = 0;
char g_szSoundDevice[260] = {};
int g_iBlockSizeSetting = 0;
int cbPartialBuffer = 4 * 1200;
char g_szCaptureDevices[10][260] = {};
char g_szRenderDevices[10][260] = {};
int g_iNumCaptureDevices = 0;
int g_iNumRenderDevices = 0;

const char* const g_szDriverDownloadAddress = "https://jackaudio.org/downloads/";

HWND g_hWnd = nullptr;

// The frame timer hooks may stay null; OnExitThread tests them before each call.
AudioShellHooks g_AudioShellHooks = {nullptr, nullptr, nullptr};

namespace {

constexpr int kKsRates[9] = {12000, 24000, 36000, 48000, 60000, 72000, 84000, 96000, 192000};
constexpr int kAsioRates[5] = {12000, 24000, 48000, 96000, 192000};

constexpr UINT_PTR kTimerForceQuit = 3;
constexpr UINT_PTR kTimerRestartStop = 6;
constexpr UINT_PTR kTimerRestartStart = 7;

int s_iSoundDevices = 0;  // capture devices taken by the enumeration

void SetInterface(int i, int type, const char* name) {
    g_AudioInterfaces[i].iType = type;
    std::snprintf(g_AudioInterfaces[i].szName, sizeof g_AudioInterfaces[i].szName, "%s", name);
}

}  // namespace

// Row 0 belongs to the kernel-streaming path and row 1 to ASIO. The counts tell how many of a
// row's 20 slots are in use; the rest stay 0.
void InitSampleRateTables() {
    for (int i = 0; i < 9; ++i) g_iSampleRateTable[0][i] = kKsRates[i];
    for (int i = 0; i < 5; ++i) g_iSampleRateTable[1][i] = kAsioRates[i];
    g_iSampleRateCount[0] = 9;
    g_iSampleRateCount[1] = 5;
}

// Zero means that no size was chosen: the default is set, and the flag lets InitAsioStaticData
// replace it with the driver's preferred size. A value such as 256 clears the flag and is used as
// given. A call takes effect at the next Asio.Init.
void RequestBlockSize(int frames) {
    g_bAsioDriverBlock = frames == 0;
    g_iRequestedBlockSize = frames ? frames : kDefaultBlockSize;
}

// A slot number is not an interface type. Below major version 6, Direct KS takes slot 0 and ASIO,
// if present, slot 1; from version 6 on, ASIO takes slot 0 or the list is empty. Callers must read
// iType to tell them apart.
void BuildAudioInterfaceList() {
    g_iNumAudioInterfaces = 0;
    if (g_iWinMajorVersion < 6) {
        SetInterface(0, 0, "Direct KS");
        EnumKsDevices();
        g_iNumAudioInterfaces = 1;
    }
    if (Asio.bIsAsioDriverPresent()) {
        SetInterface(g_iNumAudioInterfaces, 1, "Asio4All v2");
        ++g_iNumAudioInterfaces;
    }
}

namespace {
// The start-up enumeration's filters stay open for the rest of the run.
CKsEnumFilters* s_pCaptureEnum = nullptr;
CKsEnumFilters* s_pRenderEnum = nullptr;

// Returns 0 so that EnumKsDevices can report a failure and leave in one statement.
int FailEnum(const char* szText, HRESULT hr, const char* szBoxText = nullptr) {
    ReportKsFailure(szText, hr, szBoxText);
    return 0;
}
}  // namespace

// Builds both device lists anew, capture before render, and stops at the first failure. If the
// capture side fails to enumerate, the render filters are not enumerated either.
int EnumKsDevices() {
    g_iNumCaptureDevices = 0;
    g_iNumRenderDevices = 0;
    delete s_pCaptureEnum;
    delete s_pRenderEnum;
    // Cleared before the new allocations, so that after an early return FindKsDevice and
    // KsDevicePath find null instead of a deleted list.
    s_pCaptureEnum = s_pRenderEnum = nullptr;
    HRESULT hr = S_OK;
    // Two failures are told apart: the nothrow form gives null when memory runs out, while the
    // constructor reports its own failure through hr.
    s_pCaptureEnum = new (std::nothrow) CKsEnumFilters(&hr);
    if (!s_pCaptureEnum) return FailEnum("Failed to allocate capture CKsEnumFilters", E_OUTOFMEMORY);
    if (FAILED(hr)) return FailEnum("Failed to create capture CKsEnumFilters", hr);
    s_pRenderEnum = new (std::nothrow) CKsEnumFilters(&hr);
    if (!s_pRenderEnum) return FailEnum("Failed to allocate Render CKsEnumFilters", E_OUTOFMEMORY);
    if (FAILED(hr)) return FailEnum("Failed to create capture CKsEnumFilters", hr);

    char text[512];
    const GUID captureCategories[2] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
    hr = s_pCaptureEnum->EnumFilters(eAudCap, captureCategories, 2, 1, 1, 1);
    if (FAILED(hr)) {
        std::snprintf(
            text, sizeof text,
            "DirectKs couldn't find a compatible recording filter.\nPlease download and install the "
            "Asio4All universal driver\nfrom here: %s",
            g_szDriverDownloadAddress);
        return FailEnum(text, hr, g_szNoCaptureDevice);
    }
    const GUID renderCategories[2] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};
    hr = s_pRenderEnum->EnumFilters(eAudRen, renderCategories, 2, 1, 0, 1);
    if (FAILED(hr)) {
        std::snprintf(text, sizeof text,
                      "DirectKs couldn't find a compatible playback filter.\nPlease download and install the "
                      "Asio4All universal driver\nfrom here: %s",
                      g_szDriverDownloadAddress);
        return FailEnum(text, hr, g_szNoPlaybackDevice);
    }
    return 1;
}

// Compares whole paths exactly and counts from the head of the list, the same count that
// KsDevicePath walks. A missing list, a null path and no match all give -1.
int FindKsDevice(int capture, const char* szPath) {
    const CKsEnumFilters* e = capture ? s_pCaptureEnum : s_pRenderEnum;
    if (!e || !szPath) return -1;
    int i = 0;
    for (auto* n = e->m_Filters.Head(); n; n = n->pNext, ++i)
        if (std::strcmp(n->pData->m_szPath, szPath) == 0) return i;
    return -1;
}

// An index past the end gives the last device and a negative one the first: with three devices,
// index 7 stops at the third. Don't keep the pointer across a call to EnumKsDevices, which deletes
// the filters it comes from.
const char* KsDevicePath(int capture, int index) {
    const CKsEnumFilters* e = capture ? s_pCaptureEnum : s_pRenderEnum;
    auto* n = e ? e->m_Filters.Head() : nullptr;
    if (!n) return "";
    for (int i = 0; i < index && n->pNext; ++i) n = n->pNext;
    return n->pData->m_szPath;
}

HANDLE CreateCaptureThread(HANDLE* pEvents) {
    // A restart makes a new thread while the old one may still be ending: its handle goes.
    if (g_hCaptureThread) CloseHandle(g_hCaptureThread);
    g_hCaptureThread = nullptr;
    // Reset before the thread exists, since the new thread may change the state as soon as it
    // runs.
    g_iKsThreadState.store(0);
    HANDLE h = CreateThread(nullptr, 0, CaptureThreadProc, pEvents, 0, nullptr);
    // A refused priority is logged, and the thread is used at the priority it has.
    if (h && !SetThreadPriority(h, THREAD_PRIORITY_HIGHEST))
        g_Log.Print("CreateCaptureThread() SetThreadPriority() FAILED", PriorityError());
    return h;
}

// Settles which path is used. From major version 6 on, ASIO is the one choice, and failure leaves
// interface 2 and returns 0. Below that, a missing driver or a failed Asio.Init falls back to
// interface 0 and its capture thread. Nothing streams yet; StartAudio does that.
int InitAudio() {
    InitSampleRateTables();
    if (Asio.bIsAsioDriverPresent()) g_bAsioPresent = 1;
    const int present = g_bAsioPresent;
    // Taken before g_iAudioInterface is overwritten, so that the fallback flag is raised only when
    // ASIO had been asked for.
    const int wantedAsio = g_iAudioInterface == 1;
    g_bAudioInterfaceFallback = 0;

    if (g_iWinMajorVersion >= 6) {
        if (!present) {
            g_iAudioInterface = g_iLastAudioInterface = 2;
            g_Log.Print("InitAudio() Asio.Init() FAILED no audio drivers in use");
            char text[512];
            std::snprintf(
                text, sizeof text,
                "Audio failed to start: JACK is not available. Install it (sudo apt install jackd2, or "
                "PipeWire with pipewire-jack) and start a server; see %s",
                g_szDriverDownloadAddress);
            MessageBoxA(nullptr, text, "Error", MB_OK);
            return 0;
        }
        g_iAudioInterface = 1;
    } else {
        if (!present) {
            g_iAudioInterface = g_iLastAudioInterface = 0;
            g_bAudioInterfaceFallback = wantedAsio;
        }
        if (!present || g_iAudioInterface == 0) {
            g_hCaptureThread = CreateCaptureThread(g_hAudioEvent);
            if (!g_hCaptureThread) g_Log.Print("InitAudio() CreateCaptureThread() FAILED");
        }
        // Only interface 1 goes on to Asio.Init, and by now that implies that the driver was
        // found.
        if (g_iAudioInterface != 1) return 1;
    }

    if (Asio.Init()) {
        g_iAudioInterface = 1;
        return 1;
    }
    if (g_iWinMajorVersion >= 6) {
        g_Log.Print("InitAudio() Asio.Init() FAILED no audio drivers in use");
        g_iAudioInterface = 2;
        return 0;
    }
    g_Log.Print("InitAudio() Asio.Init() FAILED trying DirectKS");
    g_iAudioInterface = 0;
    // Needs no test of wantedAsio, because only a choice of ASIO gets this far.
    g_bAudioInterfaceFallback = 1;
    g_hCaptureThread = CreateCaptureThread(g_hAudioEvent);
    return 1;
}

// On interface 0 it signals the capture thread and returns 1 without waiting for it to run.
// Interface 2 has nothing to start and also returns 1.
int StartAudio() {
    if (g_iAudioInterface == 0) SetEvent(g_hAudioEvent[eRun]);
    if (g_iAudioInterface != 1) return 1;
    // From the first callback on, only the driver's thread applies the chain's changes.
    g_Dsp.BeginStreaming();
    if (ASIOStart() != ASE_OK) {
        // No callback will come to apply the chain's changes, so the streaming mode entered above
        // is undone.
        g_Dsp.EndStreaming();
        g_Log.Print("ASIOStart() FAILED");
        return 0;
    }
    return 1;
}

int StopAudio() {
    if (g_iAudioInterface == 0) SetEvent(g_hAudioEvent[ePause]);
    // If the stop fails, streaming mode stays on, since the driver's thread may still be calling
    // back.
    if (g_iAudioInterface == 1 && ASIOStop() != ASE_OK) {
        g_Log.Print("StopAudio() FAILED");
        return 0;
    }
    // No callback runs any more: writers apply their changes themselves again.
    if (g_iAudioInterface == 1) g_Dsp.EndStreaming();
    return 1;
}

// Finds the process through the window's owner. g_iPriorityClass records the class asked for even
// when the system refuses it.
void SetProcessPriority(HWND hWnd, int iPriorityClass) {
    DWORD processId = 0;
    GetWindowThreadProcessId(hWnd, &processId);
    HANDLE hProcess = OpenProcess(PROCESS_SET_INFORMATION, 0, processId);
    if (!SetPriorityClass(hProcess, static_cast<DWORD>(iPriorityClass)))
        g_Log.Print("SetProcessPriority() SetPriorityClass() FAILED", PriorityError());
    g_iPriorityClass = iPriorityClass;
    if (hProcess) CloseHandle(hProcess);
}

// Tries the sources in order: JACK's names for ASIO, the capture device for interface 0, then the
// first device that EnumSoundDevices found. A port "system:capture_1" on server "default" reads
// "system:capture_1 (JACK server default)".
std::string SoundDeviceInUse() {
    std::string server, port;
    if (g_iAudioInterface == 1 && GetJackAsioSource(&server, &port))
        return port.empty() ? "JACK server " + server : port + " (JACK server " + server + ")";
    if (g_iAudioInterface == 0 && g_iNumCaptureDevices > 0) {
        // The audio thread takes the last device for an index beyond the list.
        const int i = std::clamp(g_iCaptureDevice, 0, g_iNumCaptureDevices - 1);
        const std::string path = KsDevicePath(1, i);
        const std::string name = g_szCaptureDevices[i];
        return name.empty() || name == path ? path + " (ALSA)" : path + " (ALSA), " + name;
    }
    return g_szSoundDevice;
}

// Returns 1 in every case, because 0 would end the enumeration. The first device with a GUID
// supplies g_szSoundDevice; after 20 devices the rest are passed over unlogged.
BOOL DSEnumCallback(const void* pGuid, const char* szDescription, const char* szModule, void* /*pContext*/) {
    if (!pGuid) return 1;  // the primary capture device
    if (s_iSoundDevices >= 20) return 1;
    if (s_iSoundDevices == 0)
        std::snprintf(g_szSoundDevice, sizeof g_szSoundDevice, "%s", szDescription ? szDescription : "");
    ++s_iSoundDevices;
    g_Log.Print("Sound device name   = ", szDescription ? szDescription : "");
    g_Log.Print("Sound device driver = ", szModule ? szModule : "");
    g_Log.Print("");
    return 1;
}

void EnumSoundDevices() {
    g_szSoundDevice[0] = 0;
    // The callback recognises the first device by a count of 0, so a repeated enumeration has to
    // start from there.
    s_iSoundDevices = 0;
    if (FAILED(DirectSoundCaptureEnumerateA(DSEnumCallback, nullptr)))
        g_Log.Print("DirectSoundCaptureEnumerate() FAILED");
    g_Log.Print("");
}

// The events reset themselves and start unsignalled, so one SetEvent releases one wait. Call this
// before InitAudio, which hands the array to the capture thread.
void CreateAudioEvents() {
    for (HANDLE& h : g_hAudioEvent) h = CreateEventA(nullptr, 0, 0, nullptr);
}

void CloseAudioEvents() {
    for (HANDLE& h : g_hAudioEvent) {
        if (h) CloseHandle(h);
        // Cleared so that a second call closes nothing twice.
        h = nullptr;
    }
}

void RestartAudio() {
    if (g_iLastAudioInterface != 0) {
        // Release has to come first: InitAudio's presence check loads and unloads the driver
        // itself, which must not happen under a running stream.
        Asio.Release();
        InitAudio();
        StartAudio();
    } else {
        // The audio thread stops and closes its pins; its CM_EXIT_THREAD starts the audio again.
        SetEvent(g_hAudioEvent[eAbort]);
    }
}

// The first of two steps: after 100 ms OnAudioTimer stops the audio, and 2000 ms later it starts
// it again. InitAudio is not called, so the rate and block size stay as they are.
void StartRestartTimer(HWND hWnd) {
    SetTimer(hWnd, kTimerRestartStop, 100, nullptr);
}

void OnAudioClose(HWND hWnd) {
    // Set before the abort is signalled, so that OnExitThread quits instead of restarting the
    // audio.
    g_bClosing = 1;
    if (g_iAudioInterface == 0) {
        SetEvent(g_hAudioEvent[eAbort]);
        // If the thread's exit message has not ended the program within five seconds, this timer
        // does.
        SetTimer(hWnd, kTimerForceQuit, 5000, nullptr);
    } else if (g_iAudioInterface == 1) {
        Asio.Release();
        PostQuitMessage(0);
    } else {
        PostQuitMessage(0);
    }
}

// Window timers repeat, so each case kills its own first and acts once. The result 0 tells the
// caller that the id belongs to someone else.
int OnAudioTimer(HWND hWnd, UINT_PTR id) {
    switch (id) {
        case kTimerForceQuit:
            KillTimer(hWnd, kTimerForceQuit);
            g_Log.Print("MsgProc() WM_TIMER forcing quit");
            PostQuitMessage(0);
            return 1;
        case kTimerRestartStop:
            KillTimer(hWnd, kTimerRestartStop);
            StopAudio();
            SetTimer(hWnd, kTimerRestartStart, 2000, nullptr);
            return 1;
        case kTimerRestartStart:
            KillTimer(hWnd, kTimerRestartStart);
            StartAudio();
            return 1;
        default:
            return 0;
    }
}

// lParam carries the thread's HRESULT. Out of memory ends the program, E_FAIL is only logged, and
// E_ABORT answers the eAbort event by quitting or restarting. The first two return 1; an abort and
// other codes return 0.
int OnExitThread(HWND /*hWnd*/, LPARAM lParam) {
    const HRESULT hr = static_cast<HRESULT>(lParam);
    if (hr == E_OUTOFMEMORY) {
        g_Log.Print("MsgProc() CM_EXIT_THREAD : FAILED, Out of memory");
        MessageBoxA(nullptr, "Your computer doesn't have enough available memory", "Error", MB_OK);
        PostQuitMessage(0);
        return 1;
    }
    if (hr == E_FAIL) {
        g_Log.Print("MsgProc() CM_EXIT_THREAD : FAILED E_FAIL");
        return 1;
    }
    if (hr == E_ABORT) {
        g_Log.Print("MsgProc() CM_EXIT_THREAD : Aborted");
        if (g_AudioShellHooks.pfnStopFrameTimer) g_AudioShellHooks.pfnStopFrameTimer();
        if (g_bClosing) {
            g_Log.Print("MsgProc() CM_EXIT_THREAD E_ABORT Quitting Application");
            PostQuitMessage(0);
        } else {
            // The thread has reported its end, so InitAudio may choose the path afresh, and the
            // frame timer resumes only after StartAudio.
            InitAudio();
            StartAudio();
            if (g_AudioShellHooks.pfnStartFrameTimer) g_AudioShellHooks.pfnStartFrameTimer();
            // The power buttons show the switches again; the rest of the picture is kept.
            RequestRedraw(kRedrawPowerButtons, 0);
            g_bSurfaceDrawn = 1;
        }
    }
    return 0;
}
