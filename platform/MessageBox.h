#pragma once
// Message boxes. Without a window system the box is one line on the standard error and answers OK;
// the graphical shell and the tests put their own handler in its place.

#include "platform/Messages.h"

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr int IDOK = 1;

int MessageBoxA(HWND hWnd, const char* szText, const char* szCaption, UINT uType);

typedef int (*MessageBoxHandler)(HWND hWnd, const char* szText, const char* szCaption, UINT uType);
// Installs a handler (null: the standard-error line again) and returns the one it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler pHandler);
