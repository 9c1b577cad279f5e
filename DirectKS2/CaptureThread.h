#pragma once
// The kernel-streaming audio thread: finds the chosen devices, agrees a sampling frequency, connects
// a capture and a render pin in 16-bit stereo, builds the chain and streams, four packets in flight
// each way, until eAbort. It reports its end to the main window with CM_EXIT_THREAD.

#include <atomic>

#include "dsp/SampleBuffer.h"
#include "platform/Events.h"

// The parameter is the four command events, eAbort, eStop, ePause and eRun. Exit code 0 after a
// normal end, 1 after a failed set-up, E_OUTOFMEMORY when the chain could not be built.
DWORD CaptureThreadProc(void* pParam);

extern CSampleBuffer g_KsInput;  // the chain's input ring on this path

// What the thread is doing, for the programs that wait for it: 0 setting up, 1 streaming, 2 ended
// after streaming, -1 failed to set up.
extern std::atomic<int> g_iKsThreadState;
// Frames the thread has processed since its set-up.
extern std::atomic<long long> g_llKsFramesProcessed;

// A failed set-up of the kernel-streaming path, reported as the thread does it: the log line, the
// audio-device error box when no pin could be made (else a message box with the text), then
// CM_EXIT_THREAD with E_FAIL to the main window. The box shows szBoxText when given: the log keeps
// its own line, the user reads what to do on Linux.
void ReportKsFailure(const char* szText, HRESULT hr, const char* szBoxText = nullptr);

// The box texts of an enumeration that found no device to record from or to play to.
extern const char* const g_szNoCaptureDevice;
extern const char* const g_szNoPlaybackDevice;
