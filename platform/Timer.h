#pragma once
// One-shot window timers: the main window's timers that file operations start (1 when a WAV load
// has finished, 2 when a WAV save has finished, 8 after a preset save). A timer is SetTimer on the
// timer window; its WM_TIMER reaches the window procedure, which passes it to OnTimerMessage: that
// kills the timer and calls the timer's procedure on the window's thread.
//
// A program without a window (the offline renderer) has no message loop to wait in: there a timer
// started without a timer window runs its procedure at once, on the calling thread.

#include "platform/Messages.h"

constexpr UINT_PTR kTimerWavLoaded = 1;
constexpr UINT_PTR kTimerWavSaved = 2;
constexpr UINT_PTR kTimerPresetSaved = 8;

typedef void (*TimerProc)(void* pContext);

// The window the timers belong to (the main window); null for none.
void SetTimerWindow(HWND hWnd);
HWND GetTimerWindow();

// Starts timer `id` for `ms` milliseconds, replacing one of the same id that is still waiting.
// Returns 1 when it went to the timer window, 0 when pProc ran at once.
int StartOneShotTimer(UINT_PTR id, UINT ms, TimerProc pProc, void* pContext);

// For the window procedure's WM_TIMER: kills timer `id` and runs its procedure; 1 when `id` was a
// timer started here, 0 for any other (the window handles those itself).
int OnTimerMessage(HWND hWnd, UINT_PTR id);
