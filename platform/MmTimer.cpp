/*
 * Runs each timer on its own thread, kept in a map by id under one global lock, while the timer's
 * own lock and condition variable carry the stop request. timeSetEvent creates the entry and
 * starts the thread. timeKillEvent takes the entry out and signals the thread, and from another
 * thread joins it with the global lock released, so other timers can be set or killed meanwhile.
 */
#include "platform/MmTimer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct Timer {
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
};

std::mutex g_TimersLock;
std::map<UINT, std::unique_ptr<Timer>> g_Timers;
UINT g_uNextId = 1;

void Run(Timer* t, UINT id, UINT period, LPTIMECALLBACK pProc, uintptr_t dwUser, UINT flags) {
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now() + std::chrono::milliseconds(period);
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(t->lock);
            if (t->wake.wait_until(guard, next, [t] { return t->stop; })) return;
        }
        pProc(id, 0, dwUser, 0, 0);
        if (flags != TIME_PERIODIC) return;
        next += std::chrono::milliseconds(period);
        const auto now = Clock::now();
        // Ticks keep to a fixed grid unless the procedure overruns: with a period of 10 and a call
        // lasting from 10 to 35, next would be 20, already past, so it becomes 45.
        if (next < now) next = now + std::chrono::milliseconds(period);
    }
}

}  // namespace

UINT timeSetEvent(UINT period, UINT, LPTIMECALLBACK pProc, uintptr_t dwUser, UINT flags) {
    if (!pProc || period == 0) return 0;
    std::lock_guard<std::mutex> guard(g_TimersLock);
    const UINT id = g_uNextId++;
    auto timer = std::make_unique<Timer>();
    Timer* t = timer.get();
    t->thread = std::thread(Run, t, id, period, pProc, dwUser, flags);
    g_Timers[id] = std::move(timer);
    return id;
}

UINT timeKillEvent(UINT id) {
    std::unique_ptr<Timer> timer;
    {
        std::lock_guard<std::mutex> guard(g_TimersLock);
        auto it = g_Timers.find(id);
        if (it == g_Timers.end()) return 1;
        timer = std::move(it->second);
        g_Timers.erase(it);
    }
    {
        // Set under the timer's lock so that its thread cannot miss the request between checking
        // the flag and going to sleep.
        std::lock_guard<std::mutex> guard(timer->lock);
        timer->stop = true;
    }
    timer->wake.notify_all();
    if (timer->thread.get_id() == std::this_thread::get_id())
        timer->thread.detach();
    else
        timer->thread.join();
    return 0;
}
