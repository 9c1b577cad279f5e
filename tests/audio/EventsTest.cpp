// The platform's events, threads, priorities and window messages that the audio start-up stands on.

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Events.h"
#include "platform/Messages.h"

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point t0) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

}  // namespace

TEST(Events, WaitForManyGivesTheLowestSignalledIndex) {
    HANDLE e[4];
    // The second argument, 0, makes the events auto-reset and the third leaves them unsignalled at
    // first.
    for (HANDLE& h : e) h = CreateEventA(nullptr, 0, 0, nullptr);
    // Set in the reverse of their index order, to show that the index decides which one is
    // reported and not the time of setting.
    SetEvent(e[3]);
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(4, e, 0, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(4, e, 0, 0), WAIT_OBJECT_0 + 3);  // auto-reset: each handled once
    EXPECT_EQ(WaitForMultipleObjects(4, e, 0, 0), WAIT_TIMEOUT);

    // A wait released by another thread, and one that times out.
    auto t0 = Clock::now();
    std::thread setter([&] {
        Sleep(30);
        SetEvent(e[2]);
    });
    EXPECT_EQ(WaitForMultipleObjects(4, e, 0, INFINITE), WAIT_OBJECT_0 + 2);
    // The lower bounds, 25 for a sleep of 30 and 38 for a timeout of 40, leave some room for timer
    // granularity.
    EXPECT_GE(ElapsedMs(t0), 25);
    setter.join();
    t0 = Clock::now();
    EXPECT_EQ(WaitForMultipleObjects(4, e, 0, 40), WAIT_TIMEOUT);
    EXPECT_GE(ElapsedMs(t0), 38);

    // Waiting for all consumes all.
    SetEvent(e[0]);
    // The third argument, 1, asks for all events at once. With only e[0] set the wait times out
    // and must leave e[0] signalled, or the next wait could not succeed.
    EXPECT_EQ(WaitForMultipleObjects(2, e, 1, 0), WAIT_TIMEOUT);
    SetEvent(e[1]);
    EXPECT_EQ(WaitForMultipleObjects(2, e, 1, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e[0], 0), WAIT_TIMEOUT);

    for (HANDLE h : e) EXPECT_TRUE(CloseHandle(h));
    // A closed handle and an empty list are reported as failures, which callers can tell apart
    // from a timeout.
    EXPECT_EQ(WaitForSingleObject(e[0], 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, e, 0, 0), WAIT_FAILED);
}

TEST(Events, ManualResetStaysSignalled) {
    // Manual reset and signalled from the start: waits succeed without consuming the signal until
    // ResetEvent clears it.
    HANDLE e = CreateEventA(nullptr, 1, 1, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    ResetEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST(Events, ThreadHandleIsSignalledAtTheEnd) {
    static std::atomic<int> s_iRan{0};
    s_iRan = 0;
    HANDLE go = CreateEventA(nullptr, 0, 0, nullptr);
    DWORD id = 0;
    HANDLE t = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            // The thread parks here until the test sets the event, so the checks for a running
            // thread do not depend on timing.
            WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
            s_iRan = 1;
            return 7;
        },
        go, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // A thread's handle stays unsignalled while it runs, so this wait has to time out.
    EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
    SetEvent(go);
    EXPECT_EQ(WaitForSingleObject(t, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(s_iRan.load(), 1);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(t);
    CloseHandle(go);
}

// The audio threads' priority: real-time scheduling where the system allows it (it does for root).
TEST(Events, HighestThreadPriorityIsRealTime) {
    static std::atomic<int> s_iPolicy{-1};
    HANDLE t = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            // The priority is set from outside after the thread has started; the sleep lets that
            // happen before the thread reads its own policy.
            Sleep(50);
            s_iPolicy = sched_getscheduler(0);
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_HIGHEST)) << PriorityError();
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(WaitForSingleObject(t, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(s_iPolicy.load(), SCHED_FIFO);
    CloseHandle(t);
}

namespace {

// Records what the window procedure saw. The atomics may be read and written across threads, while
// the order list is filled only by posted messages, which the owner dispatches on its own thread.
struct Probe {
    std::atomic<int> created{0}, destroyed{0};
    std::atomic<std::thread::id> handledOn{};
    std::vector<UINT> order;
};
// Each test must set this before it creates its window, because WM_CREATE already counts through
// it.
Probe* s_pProbe = nullptr;

LRESULT ProbeProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            ++s_pProbe->created;
            return 0;
        case WM_DESTROY:
            ++s_pProbe->destroyed;
            return 0;
        case WM_USER + 1:
            s_pProbe->handledOn = std::this_thread::get_id();
            Sleep(30);
            // The sum shows that both parameters and the result cross between the threads: 40 and
            // 2 come back as 42.
            return static_cast<LRESULT>(wParam + lParam);
        case WM_USER + 2:
            s_pProbe->order.push_back(static_cast<UINT>(wParam));
            return 0;
        default:
            return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    }
}

}  // namespace

TEST(Messages, SendFromAnotherThreadBlocksUntilTheOwnerHandledIt) {
    Probe probe;
    s_pProbe = &probe;
    HWND hWnd = CreateMessageWindow("probe", ProbeProc, nullptr);
    ASSERT_NE(hWnd, nullptr);
    EXPECT_EQ(probe.created.load(), 1);

    std::atomic<LRESULT> result{0};
    std::atomic<long> waited{0};
    std::thread sender([&] {
        const auto t0 = Clock::now();
        result = SendMessageA(hWnd, WM_USER + 1, 40, 2);
        waited = ElapsedMs(t0);
    });
    Sleep(50);  // the sender waits meanwhile: nothing is handled outside the owner's loop
    EXPECT_EQ(result.load(), 0);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // served inside, not returned
    sender.join();
    EXPECT_EQ(result.load(), 42);
    // The owner sleeps 50 ms before it looks and the handler takes another 30, about 80 in all; 75
    // allows for a sender that starts late.
    EXPECT_GE(waited.load(), 75);
    EXPECT_EQ(probe.handledOn.load(), std::this_thread::get_id());

    // On the owner's own thread it is a plain call.
    EXPECT_EQ(SendMessageA(hWnd, WM_USER + 1, 1, 1), 2);
    DestroyWindow(hWnd);
    EXPECT_EQ(probe.destroyed.load(), 1);
    // Once the window is gone, sending returns 0 at once instead of blocking and posting reports
    // failure.
    EXPECT_EQ(SendMessageA(hWnd, WM_USER + 1, 1, 1), 0);
    EXPECT_FALSE(PostMessageA(hWnd, WM_USER + 2, 0, 0));
}

// This thread never pumps messages, so only DestroyWindow can release the sender. If it did not,
// the join would hang.
TEST(Messages, DestroyingTheWindowReleasesAWaitingSender) {
    Probe probe;
    s_pProbe = &probe;
    HWND hWnd = CreateMessageWindow("probe", ProbeProc, nullptr);
    std::atomic<int> back{0};
    std::thread sender([&] {
        SendMessageA(hWnd, WM_USER + 1, 1, 1);
        back = 1;
    });
    Sleep(30);
    DestroyWindow(hWnd);
    sender.join();
    EXPECT_EQ(back.load(), 1);
}

TEST(Messages, PostedMessagesInOrderThenQuit) {
    Probe probe;
    s_pProbe = &probe;
    HWND hWnd = CreateMessageWindow("probe", ProbeProc, nullptr);
    std::thread poster([&] {
        for (UINT i = 0; i < 5; ++i) PostMessageA(hWnd, WM_USER + 2, i, 0);
    });
    // Joining first puts all five numbers in the queue before the quit is requested.
    poster.join();
    PostQuitMessage(3);
    PostMessageA(hWnd, WM_USER + 2, 5, 0);  // posted after the quit, still comes before it
    MSG msg;
    int loops = 0;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        DispatchMessageA(&msg);
        ++loops;
    }
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    // Five messages from the other thread and one from this thread; WM_QUIT ends the loop without
    // being counted.
    EXPECT_EQ(loops, 6);
    EXPECT_EQ(probe.order, (std::vector<UINT>{0, 1, 2, 3, 4, 5}));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(hWnd);
}

TEST(Messages, TimersRepeatWithoutPilingUp) {
    Probe probe;
    s_pProbe = &probe;
    HWND hWnd = CreateMessageWindow("probe", ProbeProc, nullptr);
    EXPECT_EQ(SetTimer(hWnd, 6, 20, nullptr), 6u);
    // About seven periods of 20 ms go by, yet a single message may be waiting.
    Sleep(150);  // several periods pass, one WM_TIMER waits
    MSG msg;
    int timers = 0;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) timers += msg.message == WM_TIMER && msg.wParam == 6;
    EXPECT_EQ(timers, 1);
    const auto t0 = Clock::now();
    // Waits for the next tick, which must still come in step with the period after the long gap.
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_LE(ElapsedMs(t0), 60);
    EXPECT_TRUE(KillTimer(hWnd, 6));
    EXPECT_FALSE(KillTimer(hWnd, 6));
    // Three periods without a message show that killing the timer stops further ticks and leaves
    // none queued.
    Sleep(60);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(hWnd);
}

TEST(Messages, DefaultCloseDestroysTheWindow) {
    Probe probe;
    s_pProbe = &probe;
    HWND hWnd = CreateMessageWindow("probe", ProbeProc, nullptr);
    // ProbeProc leaves WM_CLOSE to the default procedure, which destroys the window. That is why
    // this test has no DestroyWindow of its own.
    SendMessageA(hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_EQ(probe.destroyed.load(), 1);
}
