/*
 * Asks the user for a path to open or save and turns the answer into a full path, a bare file name
 * and a window title. Both entry points go through RunChooser, which hands a request to the
 * installed backend. The backend writes its choice into the request's file buffer and returns
 * non-zero, or returns 0 for no choice. That buffer also carries the previous choice in, so the
 * next run can start there. The backends here are a scripted one, a desktop program, a dialog of
 * our own, and a selector that picks between the last two.
 */
#include "platform/FileChooser.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include "platform/Dialog.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"

namespace {

const char* kProgramTitle = "Vexaphon";

// Atomic so that a backend or setter can be exchanged while another thread loads it. RunChooser
// loads each pointer once, so the null test and the call see the same value.
std::atomic<FileChooserBackend> s_pBackend{nullptr};
std::atomic<WindowTitleSetter> s_pTitleSetter{nullptr};

// The chooser's buffers: the full path and the file's name, kept from one run to the next.
char s_szFile[kChooserPathLen];
char s_szFileTitle[kChooserPathLen];
// The 32 extra bytes hold the program title, the " - " separator and the terminator, so the
// longest file name still fits uncut.
char s_szTitle[kChooserPathLen + 32];

// Returns s_szFile itself, or "" when nothing was chosen. The text is valid until the next run,
// which reuses the buffer.
const char* RunChooser(int bSave, HWND hWnd, const char* szExt, const char* szFolder) {
    if (!szExt) szExt = "";
    char filterName[64], pattern[48];
    std::snprintf(filterName, sizeof filterName, "%s File (*.%s)", szExt, szExt);
    std::snprintf(pattern, sizeof pattern, "*.%s", szExt);

    FileChooserRequest request;
    request.bSave = bSave;
    request.hOwner = hWnd;
    request.szFilterName = filterName;
    request.szPattern = pattern;
    request.szInitialDir = szFolder ? szFolder : "";
    request.szFile = s_szFile;
    FileChooserBackend backend = s_pBackend.load();
    s_szFile[kChooserPathLen - 1] = 0;
    if (!backend || !backend(&request) || !s_szFile[0]) {
        // A run without a choice also forgets the previous one, so the next run starts in szFolder
        // again. The file name and window title of the last successful run stay as they were.
        s_szFile[0] = 0;
        return "";
    }
    s_szFile[kChooserPathLen - 1] = 0;

    // The file's name is the path's last component; one without an extension gets the chooser's.
    const char* slash = std::strrchr(s_szFile, '/');
    std::snprintf(s_szFileTitle, sizeof s_szFileTitle, "%s", slash ? slash + 1 : s_szFile);
    // The first dot decides: "take" gets ".wav", "take." gets "wav", and "take.1" stays as it is
    // because something follows its dot.
    char* dot = std::strchr(s_szFileTitle, '.');
    if (!dot || !dot[1]) {
        const char* add = dot ? "" : ".";
        size_t fileLen = std::strlen(s_szFile), titleLen = std::strlen(s_szFileTitle),
               extLen = std::strlen(szExt);
        // The 1 is for the dot, and the strict comparison leaves room for the terminator. Both
        // buffers must have room, or neither is changed, so path and name keep the same ending.
        if (fileLen + 1 + extLen < kChooserPathLen && titleLen + 1 + extLen < kChooserPathLen) {
            std::strcat(s_szFile, add);
            std::strcat(s_szFile, szExt);
            std::strcat(s_szFileTitle, add);
            std::strcat(s_szFileTitle, szExt);
        }
    }

    std::snprintf(s_szTitle, sizeof s_szTitle, "%s - %s", kProgramTitle, s_szFileTitle);
    if (WindowTitleSetter setter = s_pTitleSetter.load()) setter(hWnd, s_szTitle);
    return s_szFile;
}

// Answers still to be given and the requests seen so far; the lock guards both.
struct Script {
    std::mutex lock;
    std::deque<std::string> answers;
    std::vector<FileChooserCall> calls;
};

// Created on first use and never destroyed, so it stays usable while other static objects are torn
// down at exit.
Script& S() {
    static Script* s = new Script;
    return *s;
}

// Records the request before looking for an answer, so runs that end without a choice are recorded
// too.
int ScriptedChooser(FileChooserRequest* pRequest) {
    Script& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.calls.push_back(FileChooserCall{pRequest->bSave, pRequest->szFilterName, pRequest->szPattern,
                                      pRequest->szInitialDir, pRequest->szFile});
    if (s.answers.empty()) return 0;
    std::string answer = s.answers.front();
    s.answers.pop_front();
    // An empty answer is used up and counts as a cancel: with "" and then "/a.wav", the first run
    // yields nothing and the second yields /a.wav.
    if (answer.empty()) return 0;
    std::snprintf(pRequest->szFile, kChooserPathLen, "%s", answer.c_str());
    return 1;
}

}  // namespace

// Returns the backend that was installed before, so a caller can put it back.
FileChooserBackend SetFileChooserBackend(FileChooserBackend pBackend) {
    return s_pBackend.exchange(pBackend);
}

const char* OpenFileChooser(HWND hWnd, const char* szExt, const char* szFolder) {
    return RunChooser(0, hWnd, szExt, szFolder);
}

const char* SaveFileChooser(HWND hWnd, const char* szExt, const char* szFolder) {
    return RunChooser(1, hWnd, szExt, szFolder);
}

WindowTitleSetter SetWindowTitleSetter(WindowTitleSetter pSetter) {
    return s_pTitleSetter.exchange(pSetter);
}

const char* LastChooserTitle() {
    return s_szTitle;
}

// Replaces any leftover answers and drops the recorded calls. The answers are stored before the
// backend is installed, so a run that finds it gets the new ones. Once they are used up, each
// further run counts as cancelled.
void ScriptFileChooser(const std::vector<std::string>& answers) {
    Script& s = S();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.answers.assign(answers.begin(), answers.end());
        s.calls.clear();
    }
    SetFileChooserBackend(ScriptedChooser);
}

std::vector<FileChooserCall> ScriptedFileChooserCalls() {
    Script& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.calls;
}

// Returns "" when no desktop program is to be used. A forced name that is not on the path gives ""
// too, without trying the other program. The result may point into the environment, so use it
// before the variable is changed.
const char* DesktopFileChooserProgram() {
    if (const char* forced = std::getenv("VEXAPHON_FILE_CHOOSER")) {
        if (std::strcmp(forced, "zenity") == 0 || std::strcmp(forced, "kdialog") == 0)
            return ProgramOnPath(forced) ? forced : "";
        return "";  // "none" or anything else: our own chooser
    }
    if (ProgramOnPath("zenity")) return "zenity";
    if (ProgramOnPath("kdialog")) return "kdialog";
    return "";
}

// Filter name and pattern must not be null here, since both are made into strings; RunChooser sets
// them for each request.
std::vector<std::string> DesktopFileChooserCommand(const char* szProgram, const FileChooserRequest& request) {
    // Start at the previous choice, else in the starting folder (a trailing slash tells the choosers
    // that it is a folder).
    const bool bPrevious = request.szFile && request.szFile[0];
    std::string start(bPrevious ? request.szFile : request.szInitialDir ? request.szInitialDir : "");
    // Must come before the slash test, because back() needs a non-empty string. With neither a
    // previous choice nor a folder the start becomes "./"; the folder "/music" becomes "/music/".
    if (start.empty()) start.push_back('.');
    if (!bPrevious && start.back() != '/') start.push_back('/');
    const std::string title = request.bSave ? "Save As" : "Open";
    // kdialog wants the pattern first, "*.wav|wav File (*.wav)", while zenity takes the name
    // first, "wav File (*.wav) | *.wav".
    if (std::strcmp(szProgram, "kdialog") == 0)
        return {"kdialog", "--title",
                title,     request.bSave ? "--getsavefilename" : "--getopenfilename",
                start,     std::string(request.szPattern) + "|" + request.szFilterName};
    std::vector<std::string> argv = {
        "zenity", "--file-selection", "--title=" + title, "--filename=" + start,
        std::string("--file-filter=") + request.szFilterName + " | " + request.szPattern};
    if (request.bSave) {
        argv.push_back("--save");
        argv.push_back("--confirm-overwrite");
    }
    return argv;
}

// A cancel, a failed program and unusable output all return 0 and leave the request's file buffer
// untouched.
int DesktopFileChooser(FileChooserRequest* pRequest) {
    const char* program = DesktopFileChooserProgram();
    if (!*program) return 0;
    std::string output;
    if (RunProgramForOutput(DesktopFileChooserCommand(program, *pRequest), &output, kChooserPathLen * 2) != 0)
        return 0;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    // One path, absolute, that fits: anything else is not a choice the program can use.
    if (output.empty() || output[0] != '/' || output.find('\n') != std::string::npos ||
        output.size() >= kChooserPathLen)
        return 0;
    std::snprintf(pRequest->szFile, kChooserPathLen, "%s", output.c_str());
    return 1;
}

namespace {

// Ids of the controls that OwnChooserProc reads or fills. The fixed captions in the table share
// -1, as nothing addresses them.
enum { kIdFolder = 101, kIdFiles = 102, kIdName = 103, kIdProblem = 104 };

// clang-format off
const DialogItemTemplate kOwnChooserItems[] = {
    {-1,        eDlgLabel,    "Folder:",     7,   7,  40,  8},
    {kIdFolder, eDlgLabel,    "",           50,   7, 200, 16},
    {-1,        eDlgLabel,    "Files:",      7,  28,  40,  8},
    {kIdFiles,  eDlgComboBox, "",           50,  26, 200, 120},
    {-1,        eDlgLabel,    "File name:",  7,  48,  40,  8},
    {kIdName,   eDlgEdit,     "",           50,  46, 200,  13},
    {kIdProblem, eDlgLabel,   "",           50,  64, 200,  8},
    {IDOK,      eDlgButton,   "OK",        130,  78,  55, 14, 1},
    {IDCANCEL,  eDlgButton,   "Cancel",    195,  78,  55, 14},
};
// clang-format on
const DialogTemplate kOwnOpenDialog = {
    301,
    "Open",
    0,
    0,
    260,
    100,
    kOwnChooserItems,
    static_cast<int>(sizeof kOwnChooserItems / sizeof kOwnChooserItems[0])};
// Shares its controls with the open dialog; only the id and the title differ. OwnChooserProc tells
// the two apart by the request's bSave.
const DialogTemplate kOwnSaveDialog = {
    302,
    "Save As",
    0,
    0,
    260,
    100,
    kOwnChooserItems,
    static_cast<int>(sizeof kOwnChooserItems / sizeof kOwnChooserItems[0])};

// State of one run of our own dialog. The combo box is filled from files in order, so its
// selection index is also the index into files; keep the two in step.
struct OwnChooser {
    FileChooserRequest* pRequest;
    std::string folder;
    std::vector<std::string> files;
};

// The names in the folder that end in the pattern's extension ("*.wav": ".wav"), sorted.
std::vector<std::string> MatchingFiles(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    const std::string ext = pattern.size() > 1 && pattern[0] == '*' ? pattern.substr(1) : std::string();
    // With error codes instead of exceptions, a folder that cannot be read gives an empty list,
    // and an entry whose kind cannot be determined is skipped.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        std::string name = it->path().filename().string();
        if (ext.empty() ||
            (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0))
            names.push_back(name);
        // The limit applies before sorting, so in a larger folder the entries kept are the first
        // 500 matches in the order the directory yields them. Other files can still be typed by
        // name.
        if (names.size() >= 500) break;
    }
    std::sort(names.begin(), names.end());
    return names;
}

// WM_INITDIALOG brings the OwnChooser in lParam; the static pointer keeps it for the later
// messages, so only one of these dialogs may be open at a time.
INT_PTR OwnChooserProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    static OwnChooser* s_pChooser = nullptr;
    switch (uMsg) {
        case WM_INITDIALOG: {
            s_pChooser = reinterpret_cast<OwnChooser*>(lParam);
            SetDlgItemTextA(hDlg, kIdFolder, s_pChooser->folder.c_str());
            for (const std::string& name : s_pChooser->files)
                SendDlgItemMessageA(hDlg, kIdFiles, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            const char* previous = s_pChooser->pRequest->szFile;
            if (previous && previous[0]) {
                const char* slash = std::strrchr(previous, '/');
                SetDlgItemTextA(hDlg, kIdName, slash ? slash + 1 : previous);
            }
            return 1;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kIdFiles: {
                    // A negative index means that nothing is selected.
                    const LRESULT i = SendDlgItemMessageA(hDlg, kIdFiles, CB_GETCURSEL, 0, 0);
                    if (HIWORD(wParam) == CBN_SELCHANGE && i >= 0 &&
                        i < static_cast<LRESULT>(s_pChooser->files.size()))
                        SetDlgItemTextA(hDlg, kIdName, s_pChooser->files[i].c_str());
                    return 1;
                }
                case IDOK: {
                    std::string name = GetDlgItemText(hDlg, kIdName);
                    if (name.empty()) return 1;
                    // A typed absolute path is taken as it stands; "a.wav" in the folder "/music"
                    // becomes "/music/a.wav".
                    std::string path = name[0] == '/' ? name : s_pChooser->folder + "/" + name;
                    // Checked before the copy below, which would otherwise cut the path short and
                    // name a different file.
                    if (path.size() >= kChooserPathLen) {
                        SetDlgItemTextA(hDlg, kIdProblem, "That name is too long.");
                        return 1;
                    }
                    std::error_code ec;
                    const bool exists = std::filesystem::exists(path, ec);
                    if (!s_pChooser->pRequest->bSave && !exists) {
                        SetDlgItemTextA(hDlg, kIdProblem, "There is no such file in this folder.");
                        return 1;
                    }
                    if (s_pChooser->pRequest->bSave && exists) {
                        const std::string question = name + " already exists.\nDo you want to replace it?";
                        // Any answer but Yes returns to the dialog with the typed name still
                        // there.
                        if (MessageBoxA(hDlg, question.c_str(), "Save As", MB_YESNO) != IDYES) return 1;
                    }
                    // The only place where the dialog writes the request's buffer, so Cancel
                    // leaves it unchanged.
                    std::snprintf(s_pChooser->pRequest->szFile, kChooserPathLen, "%s", path.c_str());
                    EndDialog(hDlg, IDOK);
                    return 1;
                }
                case IDCANCEL:
                    EndDialog(hDlg, IDCANCEL);
                    return 1;
            }
            return 0;
    }
    return 0;
}

}  // namespace

int OwnFileChooser(FileChooserRequest* pRequest) {
    // Can live on the stack because DialogBoxParamA returns only after the dialog has ended.
    OwnChooser chooser;
    chooser.pRequest = pRequest;
    chooser.folder = pRequest->szInitialDir && pRequest->szInitialDir[0] ? pRequest->szInitialDir : ".";
    if (pRequest->szFile && pRequest->szFile[0]) {
        // Start where the previous choice was.
        std::string previous = pRequest->szFile;
        const size_t slash = previous.rfind('/');
        // The previous choice's folder wins over the starting folder: "/music/take.wav" gives
        // "/music", and the dialog fills in "take.wav" as the name.
        if (slash != std::string::npos && slash > 0) chooser.folder = previous.substr(0, slash);
    }
    while (chooser.folder.size() > 1 && chooser.folder.back() == '/') chooser.folder.pop_back();
    chooser.files = MatchingFiles(chooser.folder, pRequest->szPattern ? pRequest->szPattern : "");
    const DialogTemplate* dialog = pRequest->bSave ? &kOwnSaveDialog : &kOwnOpenDialog;
    return DialogBoxParamA(dialog, pRequest->hOwner, OwnChooserProc, reinterpret_cast<LPARAM>(&chooser)) ==
           IDOK;
}

// Our own dialog is used only when no desktop program is available. A 0 from the desktop program
// is final, so cancelling there does not open a second chooser.
int WindowFileChooser(FileChooserRequest* pRequest) {
    if (!*DesktopFileChooserProgram()) return OwnFileChooser(pRequest);
    CModalRun run;  // the desktop's chooser is a program of its own, as modal as our dialogs
    return DesktopFileChooser(pRequest);
}
