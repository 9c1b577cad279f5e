#pragma once
// Message boxes. Without a window system the box is one line on the standard error and answers OK
// (and No to a question); the graphical shell and the tests put their own handler in its place.

#include <string>
#include <vector>

#include "platform/Messages.h"

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBoxA(HWND hWnd, const char* szText, const char* szCaption, UINT uType);

typedef int (*MessageBoxHandler)(HWND hWnd, const char* szText, const char* szCaption, UINT uType);
// Installs a handler (null: the standard-error line again) and returns the one it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler pHandler);

// The scripted message box for tests: installed by ScriptMessageBoxes, it records every box shown
// and answers with the given answers in turn; once they run out it answers OK to an OK box and No
// to a question.
struct MessageBoxCall {
    std::string text;
    std::string caption;
    UINT type = 0;
};
void ScriptMessageBoxes(const std::vector<int>& answers = {});
std::vector<MessageBoxCall> ScriptedMessageBoxCalls();
