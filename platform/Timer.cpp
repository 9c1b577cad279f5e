/*
 * Keeps waiting one-shot timers in a map by id, guarded by s_lock: StartOneShotTimer enters them,
 * OnTimerMessage takes them out and runs them.
 */
#include "platform/Timer.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

struct Pending {
    HWND hWnd;
    TimerProc pProc;
    void* pContext;
};

std::atomic<HWND> s_hWnd{nullptr};
std::mutex s_lock;

std::map<UINT_PTR, Pending>& Timers() {
    static auto* timers = new std::map<UINT_PTR, Pending>;
    return *timers;
}

}  // namespace

void SetTimerWindow(HWND hWnd) {
    s_hWnd.store(hWnd);
}

HWND GetTimerWindow() {
    return s_hWnd.load();
}

int StartOneShotTimer(UINT_PTR id, UINT ms, TimerProc pProc, void* pContext) {
    HWND hWnd = s_hWnd.load();
    if (hWnd && IsWindow(hWnd)) {
        {
            std::lock_guard<std::mutex> guard(s_lock);
            // Entered before SetTimer, so that a WM_TIMER handled at once on the window's thread
            // finds it.
            Timers()[id] = Pending{hWnd, pProc, pContext};
        }
        if (SetTimer(hWnd, id, ms, nullptr)) return 1;
        std::lock_guard<std::mutex> guard(s_lock);
        Timers().erase(id);
    }
    if (pProc) pProc(pContext);
    return 0;
}

int OnTimerMessage(HWND hWnd, UINT_PTR id) {
    Pending pending;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        auto it = Timers().find(id);
        if (it == Timers().end() || it->second.hWnd != hWnd) return 0;
        pending = it->second;
        Timers().erase(it);
    }
    // The entry is gone and the lock released before the procedure runs, so it can start a timer
    // with the same id.
    KillTimer(hWnd, id);
    if (pending.pProc) pending.pProc(pending.pContext);
    return 1;
}
