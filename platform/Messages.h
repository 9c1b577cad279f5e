#pragma once
// Windows as far as messages go. A window is a procedure owned by the thread that created it, and
// every such thread has one message queue. PostMessageA queues a message; SendMessageA calls the
// procedure at once on the owning thread, and from any other thread queues the message and blocks
// until the owner has handled it. GetMessageA and PeekMessageA hand sent messages to their
// procedures before they return a posted one. Window timers post WM_TIMER to their window.

#include <cstdint>

#include "platform/Events.h"

struct WindowObject;
typedef WindowObject* HWND;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t UINT_PTR;
typedef LRESULT (*WNDPROC)(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_USER = 0x0400;

// WM_SIZE's wParam.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;

// Mouse positions in lParam: x in the low word, y in the high word.
constexpr LPARAM MAKELPARAM(int x, int y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}
constexpr int LOWORD(LPARAM l) {
    return static_cast<int>(static_cast<uint32_t>(l) & 0xFFFF);
}
constexpr int HIWORD(LPARAM l) {
    return static_cast<int>((static_cast<uint32_t>(l) >> 16) & 0xFFFF);
}

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

// A window without a picture (the headless program's, or the one a graphical window is built on).
// WM_CREATE reaches the procedure before this returns; a procedure answering -1 to it refuses the
// window (null).
HWND CreateMessageWindow(const char* szName, WNDPROC pProc, void* pUserData);
// Sends WM_DESTROY, kills the window's timers, drops its queued messages and releases every thread
// waiting in SendMessageA on it (their result is 0).
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
void* GetWindowUserData(HWND hWnd);
// Default handling: WM_CLOSE destroys the window; everything else answers 0.
LRESULT DefWindowProcA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

BOOL PostMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// The calling thread's queue. The window and range filters are not supported: pass null and 0.
// GetMessageA returns 0 for WM_QUIT, which comes once no posted message is left.
BOOL GetMessageA(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessageA(MSG* pMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Blocks until a message is queued for the calling thread (sent ones are handled meanwhile).
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* pMsg);
LRESULT DispatchMessageA(const MSG* pMsg);
void PostQuitMessage(int nExitCode);

// A repeating timer of the window; one WM_TIMER at most waits in the queue per timer. Setting an
// existing id restarts it; killing it also drops its waiting WM_TIMER.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, void* pTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// Called whenever a message is queued or sent to some thread, so a loop that waits for other events
// too (the window's) can wake; it runs on the queuing thread and must only signal.
void SetMessageWakeHook(void (*pWake)());

// The window's thread (a number of our own) and the process id.
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* pProcessId);
