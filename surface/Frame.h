#pragma once
// The frame routine: every 100 ms it draws what was asked for (one widget group or the whole
// surface), then the displays that move on their own, and presents the picture. The back buffer
// is kept between frames, so a frame repaints only what changed.

#include <cstdint>

#include "platform/Messages.h"
#include "platform/WinTypes.h"

class CLevel;
class CRecorder;

// The surface's layout offset: the top area's rows are laid out 110 pixels below their numbers.
constexpr int kLayoutOffset = 110;

// The timer's callback; the arguments are not used.
void FrameRoutine(UINT uTimerId, UINT uMsg, uintptr_t dwUser, uintptr_t dw1, uintptr_t dw2);
// One frame, as the timer runs it (tests and benchmarks call it directly).
void DrawFrame();
void FullRedraw();
// The partial redraw of one group code; codes without a drawing are consumed doing nothing.
void RedrawGroup(int group, int index);

// The frame timer the window starts once everything is up: every g_iFramePeriod ms a frame is drawn.
// With an owner the timer posts CM_FRAME to it (one at a time) and the owner's thread draws in
// OnFrameMessage, so the widget model has one thread only, the one that handles the input; without
// one the frame routine runs on the timer's thread. Stopping waits for a frame in progress there.
extern int g_iFramePeriod;
constexpr UINT CM_FRAME = WM_USER + 32;
void StartFrameTimer(HWND hOwner = nullptr);
void StopFrameTimer();
// The owner's answer to CM_FRAME: draws one frame unless the timer was stopped since it was posted.
void OnFrameMessage();

// The display well's inner shadow along its top and left edges, over the part of the well in
// (x1, y1)-(x2, y2) that was just filled (flat fills have none).
void WellShadow(int x1, int y1, int x2, int y2);
// The level meters (the input and output bars at the left of the display).
void DrawLevel(CLevel& level, int bFrameUpdate);

// Lets the recorder's file threads draw their progress on the device.
void InstallRecorderProgress();
void DrawRecorderProgress(CRecorder* pRecorder);
