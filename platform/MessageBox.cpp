#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>

namespace {

int StandardErrorBox(HWND /*hWnd*/, const char* szText, const char* szCaption, UINT /*uType*/) {
    // One line: the caption, then the text with its line breaks turned into blanks.
    std::fprintf(stderr, "%s: ", szCaption ? szCaption : "");
    for (const char* p = szText ? szText : ""; *p; ++p) std::fputc(*p == '\n' ? ' ' : *p, stderr);
    std::fputc('\n', stderr);
    return IDOK;
}

std::atomic<MessageBoxHandler> s_pHandler{StandardErrorBox};

}  // namespace

int MessageBoxA(HWND hWnd, const char* szText, const char* szCaption, UINT uType) {
    return s_pHandler.load()(hWnd, szText, szCaption, uType);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler pHandler) {
    return s_pHandler.exchange(pHandler ? pHandler : StandardErrorBox);
}
