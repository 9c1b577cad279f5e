#pragma once
// Starting other programs for the user: a page or an address in the desktop's opener (xdg-open),
// the system mixer, and the desktop's file chooser. Every program is started with an argument vector,
// never through a shell, so no file name or address can change what runs.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Messages.h"

constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;

// Opens szFile with the verb "open": a page, a file or an address goes to xdg-open; the system mixer
// "SNDVOL32.EXE" is the mixer setting, with "-r" for its recording controls. Returns more than 32
// when the program was started, 2 when it cannot be (what ShellExecute answers for a missing file).
intptr_t ShellExecuteA(HWND hWnd, const char* szVerb, const char* szFile, const char* szParameters,
                       const char* szDirectory, int nShow);

// Opens a page, a file or an address in the desktop's opener (xdg-open) and does not wait for it.
// 0 when the opener cannot be started, with *pWhy naming what to install ("xdg-open is not installed
// (sudo apt install xdg-utils)"). An opener that starts but fails within kOpenerWatchMs calls
// onFailed with why ("xdg-open failed (exit status 4)"), on a thread of its own; a later end is the
// page's program closing, not a failure to open it.
constexpr int kOpenerWatchMs = 10000;
int OpenInDesktop(const char* szTarget, std::string* pWhy, std::function<void(const std::string&)> onFailed);

// The mixer command: $VEXAPHON_MIXER when set (split at blanks), else pavucontrol when installed,
// else alsamixer in a terminal. bRecording picks the capture controls.
std::vector<std::string> MixerCommand(int bRecording);

// 1 when a program of that name is on PATH.
int ProgramOnPath(const char* szName);

// Starts a program and does not wait for it (it is reaped when it ends); 1 when it started.
typedef int (*ProgramLauncher)(const std::vector<std::string>& argv);
// Installs a launcher (null: the real one) and returns the one it replaces. Tests record instead.
ProgramLauncher SetProgramLauncher(ProgramLauncher pLauncher);
int LaunchProgram(const std::vector<std::string>& argv);

// Runs a program to its end and collects what it writes on its standard output (at most maxBytes).
// Returns its exit status, or -1 when it could not be started or was ended by a signal. Status 127,
// a child that could not run the program (as some systems and emulators report a failed start), is -1.
int RunProgramForOutput(const std::vector<std::string>& argv, std::string* pOutput, size_t maxBytes = 65536);
