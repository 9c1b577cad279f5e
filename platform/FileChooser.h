#pragma once
// The open and save file choosers. OpenFileChooser and SaveFileChooser fill in the request (a filter
// of one entry for the extension, the starting folder, the previous choice), run the chooser dialog
// of the installed backend, add the extension to a chosen name that has none and put the file's
// name into the owner window's title. The dialog itself is a backend: the desktop's chooser in the
// graphical program, a scripted one in the tests; without one the chooser answers "cancelled".

#include <string>
#include <vector>

#include "platform/Messages.h"

constexpr int kChooserPathLen = 1024;

// One run of the dialog. The backend gets the filter's description ("wav File (*.wav)") and pattern
// ("*.wav"), the starting folder and, in szFile, the previous choice ("" the first time); it writes
// the chosen full path into szFile and returns 1, or returns 0 when the user cancels.
struct FileChooserRequest {
    int bSave = 0;
    HWND hOwner = nullptr;
    const char* szFilterName = "";
    const char* szPattern = "";
    const char* szInitialDir = "";
    char* szFile = nullptr;  // kChooserPathLen characters
};
typedef int (*FileChooserBackend)(FileChooserRequest* pRequest);

// Installs a backend (null: none, every run is cancelled) and returns the one it replaces.
FileChooserBackend SetFileChooserBackend(FileChooserBackend pBackend);

// The chosen full path, or "" when the user cancels. The text lives in the chooser's buffer, which
// the next call overwrites.
const char* OpenFileChooser(HWND hWnd, const char* szExt, const char* szFolder);
const char* SaveFileChooser(HWND hWnd, const char* szExt, const char* szFolder);

// The desktop's chooser: zenity when installed, else kdialog (each started with an argument vector),
// 0 when neither is. The filter offers the request's pattern; the start is the previous choice when
// there is one, else the starting folder. A save chooser asks before replacing a file.
int DesktopFileChooser(FileChooserRequest* pRequest);
// The program DesktopFileChooser would start ("zenity", "kdialog" or "" for none).
const char* DesktopFileChooserProgram();
// The argument vector for that program and request.
std::vector<std::string> DesktopFileChooserCommand(const char* szProgram, const FileChooserRequest& request);

// Our own chooser on the dialog layer, for a desktop without zenity and kdialog: the starting
// folder's files that match the pattern in a list, a name to type, OK and Cancel. A save chooser asks
// before replacing a file, an open chooser takes only a file that exists.
int OwnFileChooser(FileChooserRequest* pRequest);
// The desktop's chooser when one is installed, else our own: the window shell's backend.
int WindowFileChooser(FileChooserRequest* pRequest);

// Sets a window's title; the window layer installs its own. The chooser titles its owner with the
// program's title, " - " and the chosen file's name.
typedef void (*WindowTitleSetter)(HWND hWnd, const char* szTitle);
WindowTitleSetter SetWindowTitleSetter(WindowTitleSetter pSetter);
// The title the choosers last gave their owner ("" before any).
const char* LastChooserTitle();

// The scripted backend for tests: installed by ScriptFileChooser, it answers the runs in turn with
// the given paths ("" means cancel; once they run out every run is cancelled) and records each run.
struct FileChooserCall {
    int bSave = 0;
    std::string filterName, pattern, initialDir, previous;
};
void ScriptFileChooser(const std::vector<std::string>& answers);
std::vector<FileChooserCall> ScriptedFileChooserCalls();
