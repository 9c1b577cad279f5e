#pragma once
// The application shell both live programs run on: the start-up steps in their fixed order, the
// main window's procedure with its keys and timers, and the shutdown. `vexaphon` runs it with the
// drawn window and the frame timer; `vexaphon-live` runs it headless, on a message window, with
// the same order, messages and timers.

#include <cstdio>
#include <string>

#include "platform/FileChooser.h"
#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"

extern int g_bMouseDown;  // left button held on the surface
extern int g_iMouseX, g_iMouseY;

// What a program adds to the shell; null members do nothing (or keep the platform's default).
struct ShellHooks {
    // How the program shows a message box and a file chooser (the window's, or one line on the
    // terminal); installed by ShellStartUp.
    MessageBoxHandler pfnMessageBox;
    FileChooserBackend pfnFileChooser;
    // Window timers of the program's own (ids 10 and up); 1 when the id was one of them.
    int (*pfnTimer)(HWND hWnd, UINT_PTR id);
    // Runs first in WM_CLOSE (the program stops its own timers).
    void (*pfnClose)(HWND hWnd);
    // Runs at shutdown before Settings.dat is written (the program puts back what only this run chose).
    void (*pfnBeforeSettings)();
    // A message of the program's own (above WM_USER); 1 when it was one of them.
    int (*pfnMessage)(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    // The window's client area moved to (x, y) on the screen.
    void (*pfnMove)(int x, int y);
    // A right-click at client position (x, y), once the surface is drawn and no file is loading; the
    // left button's capture is not touched.
    void (*pfnRightClick)(int x, int y);
    // Releases the textures and the drawing device, after the memory counters are logged.
    void (*pfnReleaseGraphics)();
};
extern ShellHooks g_ShellHooks;

// The folders of this run, as ShellStartUp found them.
extern ProgramFolders g_ShellFolders;

// The single-instance lock in the runtime folder: its handle, or -1 when another copy holds it (said on
// err). A lock that cannot be taken (a symbolic link, which is never followed, or a folder that cannot
// be written) is said on err and the start goes on without it (-2).
int ShellTakeLock(const char* szProgram, const ProgramFolders& folders, FILE* err);

// Start-up up to the audio interface list (the log, CPU test, version, system lines, devices,
// settings, current directory), with `hooks` installed. `szProgram` prefixes what the terminal is
// told.
void ShellStartUp(const char* szProgram, FILE* err, const ProgramFolders& folders, const ShellHooks& hooks);
// 1 on the first start of the program on this machine: the first-start marker beside Settings.dat
// did not exist (it is created now).
int ShellFirstStart();

// How a program lives with a sound device or server that goes away.
struct AudioWatchHooks {
    const char* szAlsaUntil;  // an ALSA device lost: "... Vexaphon keeps running silent " + this
    const char* szWaitHint;   // the JACK server lost: "... waits silent for it to come back" + this
    // The JACK server went away (after the log line); 1 when the program ends instead of waiting.
    int (*pfnServerLost)();
    // The audio plays again on a JACK server that came back (after "the JACK server is back").
    void (*pfnServerBack)();
};
// A new run of the watch: nothing reported, nothing waited for.
void ShellStartAudioWatch(const AudioWatchHooks& hooks);
// Every 200 ms or so: the tuner's diagnostic lines (kept off the audio thread) go to the log, and a
// sound device or server that went away is reported once, in the log, on the terminal and on the
// surface. A JACK server that went away is looked for once a second; when it answers again the driver
// is opened anew and the chain plays on with the settings it had.
void ShellWatchAudio();
// 1 while a JACK server that went away is waited for.
int ShellAudioAway();
// Looks for that server now; 1 when the audio plays again.
int ShellReconnectAudio();

// Opens a page or an address for the user in the desktop's opener. When the opener is missing or
// fails, the terminal and a message box say so, naming what to install: "Could not open " + szWhat +
// ": xdg-open is not installed (sudo apt install xdg-utils)". A failure found after the start reaches
// the window through CM_OPEN_FAILED.
constexpr UINT CM_OPEN_FAILED = WM_USER + 31;
void ShellOpenPage(HWND hOwner, const char* szWhat, const std::string& target);
// Shows the failures CM_OPEN_FAILED announced (the window procedure calls it).
void ShellShowOpenFailures(HWND hWnd);

// The window procedure: mouse (the right button through pfnRightClick), keys, timers 1 to 8, focus, minimise
// and restore, closing and CM_EXIT_THREAD.
LRESULT MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// One typed character, as WM_CHAR handles it.
void OnKey(HWND hWnd, int c);
// 1 when the id was one of the shell's timers.
int OnShellTimer(HWND hWnd, UINT_PTR id);

// Shutdown after the message loop: the ASIO driver, Settings.dat (with bWriteSettings; returns 0
// when it could not be written), the frame timer, the memory counters, the textures and the
// device, the window, then "EXITING PROGRAM" and the log's trailer.
int ShellShutDown(HWND hWnd, int bWriteSettings);

// The window scale setting from the registry layer (HKEY_CURRENT_USER "Software\Marvolund
// Multimedia Studios\Vexaphon", "Window Scale"); 0 when not set.
int ReadShellSettings();
