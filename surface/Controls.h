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

// The folder that was current when the program started: the help page lives below it.
extern char g_szCurrentDir[260];

// What the surface's buttons and the window's keys open, modal on the calling thread: the About
// box, the Options dialog, the help page, the web site and the system mixer (its recording controls
// with bRecording). The program sets them; until it does, About and Options show a message box
// saying what the dialog holds and the others do nothing.
struct SurfaceDialogs {
    void (*pfnAbout)();
    void (*pfnOptions)();
    void (*pfnHelp)();
    void (*pfnWebsite)();
    void (*pfnMixer)(int bRecording);
};
extern SurfaceDialogs g_SurfaceDialogs;
