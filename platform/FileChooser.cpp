#include "platform/FileChooser.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/Shell.h"

namespace {

const char* kProgramTitle = "Vexaphon";

std::atomic<FileChooserBackend> s_pBackend{nullptr};
std::atomic<WindowTitleSetter> s_pTitleSetter{nullptr};

// The chooser's buffers: the full path and the file's name, kept from one run to the next.
char s_szFile[kChooserPathLen];
char s_szFileTitle[kChooserPathLen];
char s_szTitle[kChooserPathLen + 32];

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
        s_szFile[0] = 0;
        return "";
    }
    s_szFile[kChooserPathLen - 1] = 0;

    // The file's name is the path's last component; one without an extension gets the chooser's.
    const char* slash = std::strrchr(s_szFile, '/');
    std::snprintf(s_szFileTitle, sizeof s_szFileTitle, "%s", slash ? slash + 1 : s_szFile);
    char* dot = std::strchr(s_szFileTitle, '.');
    if (!dot || !dot[1]) {
        const char* add = dot ? "" : ".";
        size_t fileLen = std::strlen(s_szFile), titleLen = std::strlen(s_szFileTitle),
               extLen = std::strlen(szExt);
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

struct Script {
    std::mutex lock;
    std::deque<std::string> answers;
    std::vector<FileChooserCall> calls;
};

Script& S() {
    static Script* s = new Script;
    return *s;
}

int ScriptedChooser(FileChooserRequest* pRequest) {
    Script& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.calls.push_back(FileChooserCall{pRequest->bSave, pRequest->szFilterName, pRequest->szPattern,
                                      pRequest->szInitialDir, pRequest->szFile});
    if (s.answers.empty()) return 0;
    std::string answer = s.answers.front();
    s.answers.pop_front();
    if (answer.empty()) return 0;
    std::snprintf(pRequest->szFile, kChooserPathLen, "%s", answer.c_str());
    return 1;
}

}  // namespace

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

std::vector<std::string> DesktopFileChooserCommand(const char* szProgram, const FileChooserRequest& request) {
    // Start at the previous choice, else in the starting folder (a trailing slash tells the choosers
    // that it is a folder).
    const bool bPrevious = request.szFile && request.szFile[0];
    std::string start(bPrevious ? request.szFile : request.szInitialDir ? request.szInitialDir : "");
    if (start.empty()) start.push_back('.');
    if (!bPrevious && start.back() != '/') start.push_back('/');
    const std::string title = request.bSave ? "Save As" : "Open";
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
