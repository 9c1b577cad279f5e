#pragma once
// A message window standing in for the main window: its procedure hands WM_TIMER to the timer
// layer, as the program's window procedure does. Pump() serves the test thread's queue.

#include <chrono>
#include <functional>
#include <thread>

#include "platform/Messages.h"
#include "platform/Timer.h"

class CTimerWindow {
public:
    CTimerWindow() {
        m_hWnd = CreateMessageWindow("Vexaphon", Proc, nullptr);
        SetTimerWindow(m_hWnd);
    }
    ~CTimerWindow() {
        SetTimerWindow(nullptr);
        DestroyWindow(m_hWnd);
    }
    CTimerWindow(const CTimerWindow&) = delete;
    CTimerWindow& operator=(const CTimerWindow&) = delete;

    // Dispatches this thread's messages until done() holds or the time runs out; false on timeout.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    HWND m_hWnd = nullptr;

private:
    static LRESULT Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
        if (uMsg == WM_TIMER && OnTimerMessage(hWnd, wParam)) return 0;
        return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }
};
