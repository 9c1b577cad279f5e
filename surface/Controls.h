#pragma once
// Control handling: what a press, a release or a drag on the surface does. The window procedure
// passes the mouse here; the frame routine redraws what a call reports through the redraw request.

#include <cstdint>

// The widget group and index that last took a press (group codes of the redraw request); a release
// elsewhere lets the pressed button go without acting.
extern int g_iCaptureGroup;
extern int g_iCaptureIndex;

// Window timers of the recorder's wind buttons, repeating while the button is held.
constexpr uintptr_t kTimerRewind = 4;
constexpr uintptr_t kTimerForward = 5;
constexpr unsigned kWindPeriod = 100;  // ms

// Settings of the desktop programs the surface starts. The mixer is a command (words split at
// blanks, no shell); the record argument is added for the "in" button.
extern char g_szMixerCommand[260];
extern char g_szMixerRecordArgument[64];
extern char g_szWebsiteAddress[260];
// The folder that was current when the program started: the help page lives below it.
extern char g_szCurrentDir[260];

// The dialogs the "About" and "Options" buttons open, modal, on the calling thread. Until the
// dialogs exist a message box says what they will hold.
struct SurfaceDialogs {
    void (*pfnAbout)();
    void (*pfnOptions)();
};
extern SurfaceDialogs g_SurfaceDialogs;

// The desktop's mixer: its recording controls with bRecord, else its playback controls.
void StartMixer(int bRecord);
void OpenWebsite();
