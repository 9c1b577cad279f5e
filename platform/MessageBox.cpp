/*
 * Routes each MessageBoxA call to whichever handler is installed, on the caller's thread. The
 * default prints to standard error and answers at once; the scripted one records the call and
 * takes its answer from a queue. ScriptMessageBoxes refills that queue and empties the record
 * before it installs the handler, so a script does not start with answers or calls of the previous
 * one.
 */
#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>

namespace {

int StandardErrorBox(HWND /*hWnd*/, const char* szText, const char* szCaption, UINT uType) {
    // One line: the caption, then the text with its line breaks turned into blanks.
    std::fprintf(stderr, "%s: ", szCaption ? szCaption : "");
    for (const char* p = szText ? szText : ""; *p; ++p) std::fputc(*p == '\n' ? ' ' : *p, stderr);
    std::fputc('\n', stderr);
    // The low four bits of the type hold the buttons, so the icon bits must be masked off:
    // MB_YESNO | MB_ICONERROR is 0x14, and 0x14 & 0xF is 4, which gives IDNO.
    return (uType & 0xF) == MB_YESNO ? IDNO : IDOK;
}

std::atomic<MessageBoxHandler> s_pHandler{StandardErrorBox};

struct Script {
    std::mutex lock;
    std::deque<int> answers;
    std::vector<MessageBoxCall> calls;
};

Script& S() {
    static Script* s = new Script;
    return *s;
}

int ScriptedBox(HWND /*hWnd*/, const char* szText, const char* szCaption, UINT uType) {
    Script& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.calls.push_back(MessageBoxCall{szText ? szText : "", szCaption ? szCaption : "", uType});
    if (s.answers.empty()) return (uType & 0xF) == MB_YESNO ? IDNO : IDOK;
    int answer = s.answers.front();
    s.answers.pop_front();
    return answer;
}

}  // namespace

int MessageBoxA(HWND hWnd, const char* szText, const char* szCaption, UINT uType) {
    return s_pHandler.load()(hWnd, szText, szCaption, uType);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler pHandler) {
    return s_pHandler.exchange(pHandler ? pHandler : StandardErrorBox);
}

void ScriptMessageBoxes(const std::vector<int>& answers) {
    Script& s = S();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.answers.assign(answers.begin(), answers.end());
        s.calls.clear();
    }
    SetMessageBoxHandler(ScriptedBox);
}

std::vector<MessageBoxCall> ScriptedMessageBoxCalls() {
    Script& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.calls;
}
