#pragma once
// Audio start-up and the choice of driver: which interface runs (ASIO through "ASIO4ALL v2", or
// direct kernel streaming below Windows 6), starting, pausing and restarting it, the sampling
// frequency tables of the Options dialog, the sound-device lines of the log and the process
// priority. Everything here runs on the user-interface thread.

#include <string>

#include "platform/Events.h"
#include "platform/Messages.h"

struct AudioInterface {
    int iType;  // 0 kernel streaming, 1 ASIO
    char szName[16];
};

enum { eAbort = 0, eStop, ePause, eRun };  // the audio thread's commands, in g_hAudioEvent

// The private message by which the audio code reports to the main window; lParam is E_ABORT,
// E_FAIL or E_OUTOFMEMORY.
constexpr UINT CM_EXIT_THREAD = WM_USER;

extern int g_iAudioInterface;      // 0 kernel streaming, 1 ASIO, 2 none
extern int g_iLastAudioInterface;  // the interface last applied
// 1 while kernel streaming stands in for a JACK server that was not running at the start: the
// settings keep JACK, so the next start looks for the server again.
extern int g_bAudioInterfaceFallback;
extern int g_bAsioPresent;  // 1 once the driver was found; never cleared
extern AudioInterface g_AudioInterfaces[2];
extern int g_iNumAudioInterfaces;
extern int g_iSampleRateTable[2][20];  // row 0 kernel streaming, row 1 ASIO
extern int g_iSampleRateCount[2];
extern float g_fRequestedSamplingFreq;  // Hz asked for
extern float g_fLastSamplingFreq;       // Hz when audio last started
extern int g_iMaxSamplingFreq;          // highest rate the running interface takes
extern int g_iCaptureDevice;
extern int g_iRenderDevice;
extern int g_iPriorityClass;
extern HANDLE g_hAudioEvent[4];
extern HANDLE g_hCaptureThread;
extern int g_iPinFailure;
extern int g_bClosing;
extern char g_szSoundDevice[260];
// The buffer-size setting that Settings.dat and the Options dialog keep: frames per block, or 0 when
// none was chosen (JACK's period through JACK, kDefaultBlockSize frames through ALSA).
extern int g_iBlockSizeSetting;
constexpr int kDefaultBlockSize = 1200;
extern int cbPartialBuffer;  // the direct-streaming block in bytes; frames on the ASIO path

// The kernel-streaming device lists of the Options dialog.
extern char g_szCaptureDevices[10][260];
extern char g_szRenderDevices[10][260];
extern int g_iNumCaptureDevices;
extern int g_iNumRenderDevices;

// The main window, to which the audio code sends CM_EXIT_THREAD; set when it is created.
extern HWND g_hWnd;

// Where the message boxes send the user for the driver.
extern const char* const g_szDriverDownloadAddress;

void InitSampleRateTables();
// Makes `frames` (a buffer-size setting, or a block for one run) the block the next start asks for:
// g_iRequestedBlockSize, and for 0 the driver's own buffer size (g_bAsioDriverBlock).
void RequestBlockSize(int frames);
void BuildAudioInterfaceList();
int EnumKsDevices();
int InitAudio();
int StartAudio();
int StopAudio();
HANDLE CreateCaptureThread(HANDLE* pEvents);
// The place of a kernel-streaming device (its device path, as ALSA names it) in the list that
// g_iCaptureDevice (capture 1) or g_iRenderDevice (capture 0) indexes, from EnumKsDevices' last
// run; -1 when it is not there.
int FindKsDevice(int capture, const char* szPath);
// The device path at that place ("" when there is none); past the end, the last one's, as the audio
// thread picks it.
const char* KsDevicePath(int capture, int index);
void SetProcessPriority(HWND hWnd, int iPriorityClass);

// The sound device the About box names: the port the JACK input is connected to with the server's
// name, or the ALSA device the audio thread records from; with no audio running, g_szSoundDevice.
std::string SoundDeviceInUse();

// The capture-device enumeration's callback and the start-up step that runs it.
BOOL DSEnumCallback(const void* pGuid, const char* szDescription, const char* szModule, void* pContext);
void EnumSoundDevices();

// The main window's share of the audio: the four command events (its WM_CREATE), the restart after
// new options, closing (its WM_CLOSE), timers 3, 6 and 7, and CM_EXIT_THREAD.
void CreateAudioEvents();
void CloseAudioEvents();
void RestartAudio();
void StartRestartTimer(HWND hWnd);  // key "c": stop 100 ms later, start 2000 ms after that
void OnAudioClose(HWND hWnd);
// 1 when the timer was one of the audio's.
int OnAudioTimer(HWND hWnd, UINT_PTR id);
// 1 when the message is consumed (E_OUTOFMEMORY and E_FAIL: the window procedure answers 0).
int OnExitThread(HWND hWnd, LPARAM lParam);

// What the graphical shell does around an audio restart; the headless program leaves them null.
struct AudioShellHooks {
    void (*pfnStopFrameTimer)();
    void (*pfnStartFrameTimer)();
    void (*pfnAudioErrorDialog)();  // the audio-device error box, by g_iPinFailure
};
extern AudioShellHooks g_AudioShellHooks;
