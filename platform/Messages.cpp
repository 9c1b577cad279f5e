/*
 * Gives threads Windows-style message queues on top of one mutex. A window is bound to the queue
 * of the thread that creates it; posting appends to that queue, while sending from another thread
 * lends a pointer to a record on the sender's stack and blocks until it is marked done. The owner
 * drains sent messages first, then posted ones, then the quit flag. Procedures run with the lock
 * released, so they may call back into these functions. A detached thread, started by the first
 * successful SetTimer, turns due timers into posted WM_TIMER messages.
 */
#include "platform/Messages.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {
std::atomic<void (*)()> s_pWake{nullptr};

// Queued work for some thread: a loop that waits elsewhere than in this layer is woken.
void Wake() {
    // The callers hold the state lock here, and it is not recursive, so a hook that called a
    // message function taking that lock would deadlock.
    if (void (*p)() = s_pWake.load(std::memory_order_relaxed)) p();
}
}  // namespace

void SetMessageWakeHook(void (*pWake)()) {
    s_pWake.store(pWake);
}

namespace {

struct Queue;

// Lives on the stack of the thread in SendMessageA. Queues hold only a pointer, so it may not be
// touched once done is set and the lock is released. It carries the sender's queue because the
// sender waits on that queue's condition variable.
struct SentMessage {
    MSG msg{};
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<Queue> sender;
};

struct Queue {
    std::condition_variable cv;
    std::deque<MSG> posted;
    std::deque<SentMessage*> sent;
    bool quit = false;
    int quitCode = 0;
    bool dead = false;
    DWORD threadNumber = 0;
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point due;
    bool waiting;  // a WM_TIMER of it is in the queue
};

}  // namespace

struct WindowObject {
    std::string name;
    WNDPROC proc = nullptr;
    void* user = nullptr;
    std::shared_ptr<Queue> queue;
    bool alive = true;
};

namespace {

// One lock serves every queue, window and timer; the traffic is a few messages a second. The state
// is never destroyed, so threads still running at process exit find it intact.
struct State {
    std::mutex lock;
    std::set<HWND> windows;
    std::vector<HWND> destroyed;  // kept so that a late message to them finds a dead window
    std::vector<Timer> timers;
    std::condition_variable timerCv;
    bool timerThread = false;
    DWORD nextThreadNumber = 1;
};

State& S() {
    static State* s = new State;
    return *s;
}

// The calling thread's queue, made on first use; marked dead when the thread ends, which releases
// every thread still waiting on a message sent to it.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    ~QueueHolder() {
        if (!queue) return;
        std::lock_guard<std::mutex> guard(S().lock);
        queue->dead = true;
        for (SentMessage* sm : queue->sent) {
            sm->done = true;
            sm->sender->cv.notify_all();
        }
        queue->sent.clear();
    }
};
thread_local QueueHolder t_Queue;

// Called with the lock held.
std::shared_ptr<Queue> CurrentQueueLocked() {
    if (!t_Queue.queue) {
        t_Queue.queue = std::make_shared<Queue>();
        t_Queue.queue->threadNumber = S().nextThreadNumber++;
    }
    return t_Queue.queue;
}

bool AliveLocked(HWND h) {
    // The set is searched before the handle is dereferenced, so a handle this layer does not know
    // is refused without reading through it.
    return h && S().windows.count(h) && h->alive;
}

Timer* FindTimerLocked(HWND hwnd, UINT_PTR id) {
    for (Timer& t : S().timers)
        if (t.hwnd == hwnd && t.id == id) return &t;
    return nullptr;
}

// Hands every message sent to this thread to its procedure. Called and returns with the lock held.
void ServeSentLocked(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Queue>& q) {
    while (!q->sent.empty()) {
        // Taken off the queue before the call: the procedure runs unlocked and may itself send and
        // so serve this same queue, which must not find the message again.
        SentMessage* sm = q->sent.front();
        q->sent.pop_front();
        HWND h = sm->msg.hwnd;
        LRESULT result = 0;
        if (AliveLocked(h)) {
            WNDPROC proc = h->proc;
            lock.unlock();
            result = proc(h, sm->msg.message, sm->msg.wParam, sm->msg.lParam);
            lock.lock();
        }
        sm->result = result;
        sm->done = true;
        sm->sender->cv.notify_all();
    }
}

// Takes the next posted message or the quit message. Called with the lock held.
bool TakeLocked(const std::shared_ptr<Queue>& q, MSG* pMsg, bool remove) {
    if (!q->posted.empty()) {
        *pMsg = q->posted.front();
        if (remove) {
            q->posted.pop_front();
            if (pMsg->message == WM_TIMER) {
                // Only removal clears the mark; a peek that leaves the WM_TIMER in place also
                // keeps the timer from queuing a second one.
                if (Timer* t = FindTimerLocked(pMsg->hwnd, pMsg->wParam)) t->waiting = false;
            }
        }
        return true;
    }
    if (q->quit) {
        *pMsg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0};
        if (remove) q->quit = false;
        return true;
    }
    return false;
}

void TimerThread() {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.lock);
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        // With no timer due sooner the thread sleeps for an hour; SetTimer notifies it so that a
        // new timer can shorten the wait.
        auto next = now + std::chrono::hours(1);
        for (Timer& t : s.timers) {
            // A due timer whose last WM_TIMER still waits queues nothing. The due time then
            // advances in whole periods past now, so missed ticks are skipped: with period 10, due
            // at 100 and now 135, four additions give 140.
            if (t.due <= now) {
                if (!t.waiting && AliveLocked(t.hwnd)) {
                    t.hwnd->queue->posted.push_back(MSG{t.hwnd, WM_TIMER, t.id, 0});
                    t.hwnd->queue->cv.notify_all();
                    Wake();
                    t.waiting = true;
                }
                while (t.due <= now) t.due += t.period;
            }
            next = std::min(next, t.due);
        }
        s.timerCv.wait_until(lock, next);
    }
}

}  // namespace

HWND CreateMessageWindow(const char* szName, WNDPROC pProc, void* pUserData) {
    if (!pProc) return nullptr;
    HWND h = new WindowObject;
    h->name = szName ? szName : "";
    h->proc = pProc;
    h->user = pUserData;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        // The window is registered before WM_CREATE so that the procedure can already post, send
        // or set timers on it.
        h->queue = CurrentQueueLocked();
        S().windows.insert(h);
    }
    // A refused window goes through DestroyWindow, so its procedure also sees WM_DESTROY before
    // null is returned.
    if (pProc(h, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    return h;
}

BOOL DestroyWindow(HWND hWnd) {
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        if (!AliveLocked(hWnd)) return 0;
        proc = hWnd->proc;
    }
    // WM_DESTROY goes out while the window still counts as alive, so its procedure can still use
    // the handle; the lock is released for the call and taken anew for the cleanup.
    proc(hWnd, WM_DESTROY, 0, 0);
    std::lock_guard<std::mutex> guard(S().lock);
    State& s = S();
    hWnd->alive = false;
    s.windows.erase(hWnd);
    s.destroyed.push_back(hWnd);
    s.timers.erase(
        std::remove_if(s.timers.begin(), s.timers.end(), [hWnd](const Timer& t) { return t.hwnd == hWnd; }),
        s.timers.end());
    auto& posted = hWnd->queue->posted;
    posted.erase(
        std::remove_if(posted.begin(), posted.end(), [hWnd](const MSG& m) { return m.hwnd == hWnd; }),
        posted.end());
    auto& sent = hWnd->queue->sent;
    for (auto it = sent.begin(); it != sent.end();) {
        // Only sends not yet served are found here; one already being handled was taken off by
        // ServeSentLocked and completes there with the procedure's result.
        if ((*it)->msg.hwnd == hWnd) {
            (*it)->done = true;
            (*it)->sender->cv.notify_all();
            it = sent.erase(it);
        } else {
            ++it;
        }
    }
    return 1;
}

BOOL IsWindow(HWND hWnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    return AliveLocked(hWnd);
}

void* GetWindowUserData(HWND hWnd) {
    std::lock_guard<std::mutex> guard(S().lock);
    return AliveLocked(hWnd) ? hWnd->user : nullptr;
}

LRESULT DefWindowProcA(HWND hWnd, UINT uMsg, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    if (uMsg == WM_CLOSE) DestroyWindow(hWnd);
    return 0;
}

BOOL PostMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(S().lock);
    if (!AliveLocked(hWnd) || hWnd->queue->dead) return 0;
    hWnd->queue->posted.push_back(MSG{hWnd, uMsg, wParam, lParam});
    hWnd->queue->cv.notify_all();
    Wake();
    return 1;
}

LRESULT SendMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    std::unique_lock<std::mutex> lock(S().lock);
    if (!AliveLocked(hWnd) || hWnd->queue->dead) return 0;
    std::shared_ptr<Queue> own = CurrentQueueLocked();
    if (hWnd->queue == own) {
        WNDPROC proc = hWnd->proc;
        lock.unlock();
        return proc(hWnd, uMsg, wParam, lParam);
    }
    SentMessage sm;
    sm.msg = MSG{hWnd, uMsg, wParam, lParam};
    sm.sender = own;
    std::shared_ptr<Queue> target = hWnd->queue;
    target->sent.push_back(&sm);
    target->cv.notify_all();
    Wake();
    // Messages sent to this thread meanwhile are served, so two threads sending to each other go on.
    while (!sm.done) {
        ServeSentLocked(lock, own);
        // Serving may have released the lock, and the owner may have finished in that time;
        // waiting without this check could miss the notification.
        if (sm.done) break;
        own->cv.wait(lock);
    }
    return sm.result;
}

BOOL GetMessageA(MSG* pMsg, HWND /*hWnd*/, UINT /*wMsgFilterMin*/, UINT /*wMsgFilterMax*/) {
    if (!pMsg) return 0;
    std::unique_lock<std::mutex> lock(S().lock);
    std::shared_ptr<Queue> q = CurrentQueueLocked();
    for (;;) {
        ServeSentLocked(lock, q);
        if (TakeLocked(q, pMsg, true)) return pMsg->message != WM_QUIT;
        q->cv.wait(lock);
    }
}

BOOL PeekMessageA(MSG* pMsg, HWND /*hWnd*/, UINT /*wMsgFilterMin*/, UINT /*wMsgFilterMax*/, UINT wRemoveMsg) {
    if (!pMsg) return 0;
    std::unique_lock<std::mutex> lock(S().lock);
    std::shared_ptr<Queue> q = CurrentQueueLocked();
    ServeSentLocked(lock, q);
    return TakeLocked(q, pMsg, (wRemoveMsg & PM_REMOVE) != 0);
}

BOOL WaitMessage() {
    std::unique_lock<std::mutex> lock(S().lock);
    std::shared_ptr<Queue> q = CurrentQueueLocked();
    for (;;) {
        ServeSentLocked(lock, q);
        // Sent messages are served but do not end the wait; only a posted message or a quit does,
        // and it stays queued for the next GetMessageA or PeekMessageA.
        if (!q->posted.empty() || q->quit) return 1;
        q->cv.wait(lock);
    }
}

BOOL TranslateMessage(const MSG* /*pMsg*/) {
    return 0;
}

LRESULT DispatchMessageA(const MSG* pMsg) {
    if (!pMsg) return 0;
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        // A message taken earlier may name a window destroyed since; it is dropped with the answer
        // 0.
        if (!AliveLocked(pMsg->hwnd)) return 0;
        proc = pMsg->hwnd->proc;
    }
    return proc(pMsg->hwnd, pMsg->message, pMsg->wParam, pMsg->lParam);
}

void PostQuitMessage(int nExitCode) {
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<Queue> q = CurrentQueueLocked();
    q->quit = true;
    q->quitCode = nExitCode;
    q->cv.notify_all();
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, void* /*pTimerFunc*/) {
    std::lock_guard<std::mutex> guard(S().lock);
    State& s = S();
    if (!AliveLocked(hWnd) || nIDEvent == 0) return 0;
    // A period of 0 is raised to 1 ms, because TimerThread adds the period until the due time has
    // passed and would loop forever on 0.
    const auto period = std::chrono::milliseconds(std::max<UINT>(uElapse, 1));
    const auto due = std::chrono::steady_clock::now() + period;
    // Restarting keeps the waiting mark, so a WM_TIMER already queued still counts as the timer's
    // one pending message.
    if (Timer* t = FindTimerLocked(hWnd, nIDEvent)) {
        t->period = period;
        t->due = due;
    } else {
        s.timers.push_back(Timer{hWnd, nIDEvent, period, due, false});
    }
    // Started once, on first use, with the lock held; the new thread blocks on that lock until
    // this call lets go of it.
    if (!s.timerThread) {
        s.timerThread = true;
        std::thread(TimerThread).detach();
    }
    s.timerCv.notify_all();
    return nIDEvent;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    std::lock_guard<std::mutex> guard(S().lock);
    State& s = S();
    auto it = std::find_if(s.timers.begin(), s.timers.end(),
                           [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
    if (it == s.timers.end()) return 0;
    s.timers.erase(it);
    if (AliveLocked(hWnd)) {
        auto& posted = hWnd->queue->posted;
        posted.erase(std::remove_if(posted.begin(), posted.end(),
                                    [&](const MSG& m) {
                                        return m.hwnd == hWnd && m.message == WM_TIMER &&
                                               m.wParam == uIDEvent;
                                    }),
                     posted.end());
    }
    return 1;
}

DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* pProcessId) {
    std::lock_guard<std::mutex> guard(S().lock);
    if (!AliveLocked(hWnd)) return 0;
    if (pProcessId) *pProcessId = static_cast<DWORD>(getpid());
    return hWnd->queue->threadNumber;
}
