/*
 * Provides Win32-style events, threads, waits and priorities on top of pthreads and Linux
 * scheduling. A handle is the address of an Object listed in Live, and one process-wide mutex
 * guards that list, the objects' states and the audio thread list. A wait registers its own Waiter
 * with its objects and sleeps; Signal, called by SetEvent or at a thread's end, wakes it to check
 * the states again. CloseHandle unlists an object at once, but the memory stays until no wait and
 * no running thread uses it. Priority calls leave their failure text, per calling thread, for
 * PriorityError.
 */
#include "platform/Events.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

enum Kind { kEvent = 1, kThread = 2, kProcess = 3 };

// One waiting thread; the objects it waits on wake it through its own condition.
struct Waiter {
    std::condition_variable cv;
};

struct Object {
    int kind = 0;
    // When set, the signal stays until ResetEvent; when clear, one successful wait uses it up.
    bool manual = false;
    bool signalled = false;
    // The handle is gone, but a waiter or the running thread may still hold the object.
    bool closed = false;
    // Entries point into the stacks of waiting threads, so each wait removes its own before it
    // returns.
    std::vector<Waiter*> waiters;
    // Threads only.
    bool running = false;
    pthread_t thread{};
    pid_t tid = 0;
    // CreateThread waits for this flag, since the new thread alone can find out its kernel id.
    bool tidKnown = false;
    LPTHREAD_START_ROUTINE start = nullptr;
    void* param = nullptr;
    DWORD exitCode = STILL_ACTIVE;
    int priority = THREAD_PRIORITY_NORMAL;
};

// The objects outlive every static destructor: threads may still signal them at process exit.
std::mutex& Lock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::condition_variable& StartedCv() {
    static std::condition_variable* cv = new std::condition_variable;
    return *cv;
}
std::set<Object*>& Live() {
    static std::set<Object*>* s = new std::set<Object*>;
    return *s;
}
std::vector<unsigned long>& AudioThreads() {
    static std::vector<unsigned long>* v = new std::vector<unsigned long>;
    return *v;
}

// A pseudo handle that is never listed in Live; SetThreadPriority compares against it before any
// lookup.
HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

thread_local char t_szPriorityError[200];

void SetPriorityErrorText(const char* what, int err) {
    if (!what) {
        t_szPriorityError[0] = 0;
        return;
    }
    std::snprintf(t_szPriorityError, sizeof t_szPriorityError, "%s (%s)", what, std::strerror(err));
}

// The handle is compared as an address and used as an object only when listed, so closed and
// foreign handles give null. Call with the lock held.
Object* Find(HANDLE h) {
    Object* o = static_cast<Object*>(h);
    return Live().count(o) ? o : nullptr;
}

// Deletes a closed object once nothing refers to it any more. Called with the lock held.
void MaybeDelete(Object* o) {
    if (o->closed && o->waiters.empty() && !o->running) delete o;
}

// Wakes every waiter even for an auto-reset event: the first to get the lock consumes the signal,
// the others find it cleared and sleep on. Call with the lock held.
void Signal(Object* o) {
    o->signalled = true;
    for (Waiter* w : o->waiters) w->cv.notify_one();
}

// Threads and manual-reset events keep their signal, so later waits on them succeed at once.
void Consume(Object* o) {
    if (o->kind == kEvent && !o->manual) o->signalled = false;
}

void* ThreadTrampoline(void* arg) {
    Object* o = static_cast<Object*>(arg);
    {
        std::lock_guard<std::mutex> guard(Lock());
        o->tid = static_cast<pid_t>(syscall(SYS_gettid));
        o->tidKnown = true;
    }
    // All creators share this condition, so all are woken and each checks its own object's flag.
    StartedCv().notify_all();
    DWORD code = o->start(o->param);
    std::lock_guard<std::mutex> guard(Lock());
    auto& audio = AudioThreads();
    // The entry must go before the thread ends, because the system may give the same pthread id to
    // a later thread.
    audio.erase(std::remove(audio.begin(), audio.end(), static_cast<unsigned long>(o->thread)), audio.end());
    // Code and signal change under one lock, so whoever waited for the thread reads its final exit
    // code.
    o->exitCode = code;
    o->running = false;
    Signal(o);
    // Frees the object here if its handle was closed while the thread ran; nothing may touch it
    // afterwards.
    MaybeDelete(o);
    return nullptr;
}

bool IsRealtimePolicy(int policy) {
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

// Real-time priority for an audio thread: TIME_CRITICAL a step above HIGHEST.
int FifoPriority(int iPriority) {
    int top = sched_get_priority_max(SCHED_FIFO);
    int want = iPriority >= THREAD_PRIORITY_TIME_CRITICAL ? 70 : 60;
    // Capped at the system's limit: with a top of 99, HIGHEST gets 60 and TIME_CRITICAL 70.
    return std::min(want, top);
}

// The tests run from the lowest level up, so a value between two named levels at the bottom takes
// the next higher one's nice value. Levels from HIGHEST up never get here, as SetThreadPriority
// gives them real-time scheduling.
int NiceForThreadPriority(int iPriority) {
    if (iPriority <= THREAD_PRIORITY_IDLE) return 19;
    if (iPriority <= THREAD_PRIORITY_LOWEST) return 10;
    if (iPriority == THREAD_PRIORITY_BELOW_NORMAL) return 5;
    if (iPriority == THREAD_PRIORITY_ABOVE_NORMAL) return -5;
    return 0;
}

}  // namespace

// The name is ignored, so two calls with the same name give two separate events.
HANDLE CreateEventA(void* /*pAttributes*/, BOOL bManualReset, BOOL bInitialState, const char* /*szName*/) {
    Object* o = new Object;
    o->kind = kEvent;
    o->manual = bManualReset != 0;
    o->signalled = bInitialState != 0;
    std::lock_guard<std::mutex> guard(Lock());
    Live().insert(o);
    return o;
}

BOOL SetEvent(HANDLE hEvent) {
    std::lock_guard<std::mutex> guard(Lock());
    Object* o = Find(hEvent);
    if (!o || o->kind != kEvent) return 0;
    Signal(o);
    return 1;
}

BOOL ResetEvent(HANDLE hEvent) {
    std::lock_guard<std::mutex> guard(Lock());
    Object* o = Find(hEvent);
    if (!o || o->kind != kEvent) return 0;
    o->signalled = false;
    return 1;
}

DWORD WaitForSingleObject(HANDLE h, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &h, 0, dwMilliseconds);
}

// Waits for one or all of the objects. The lock is held except while sleeping, so checking the
// states and consuming the signals is one step to other threads. An unknown handle or a process
// handle fails the whole call before anything is registered.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (!pHandles || nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS) return WAIT_FAILED;
    std::unique_lock<std::mutex> lock(Lock());
    Object* objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < nCount; ++i) {
        objects[i] = Find(pHandles[i]);
        if (!objects[i] || objects[i]->kind == kProcess) return WAIT_FAILED;
    }
    // Fixed once, so wake-ups that find nothing to take do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    Waiter waiter;
    bool registered = false;
    auto unregister = [&]() {
        if (!registered) return;
        for (DWORD i = 0; i < nCount; ++i) {
            auto& w = objects[i]->waiters;
            w.erase(std::remove(w.begin(), w.end(), &waiter), w.end());
        }
        // An object may have been closed during the sleep, kept only by this wait's entry; with
        // the entry removed it can be freed.
        for (DWORD i = 0; i < nCount; ++i) MaybeDelete(objects[i]);
        registered = false;
    };
    bool timedOut = false;
    for (;;) {
        if (bWaitAll) {
            bool all = true;
            for (DWORD i = 0; i < nCount; ++i) all = all && objects[i]->signalled;
            if (all) {
                // Signals are taken only when all are present together, so a wait that times out
                // has used up none of them.
                for (DWORD i = 0; i < nCount; ++i) Consume(objects[i]);
                unregister();
                return WAIT_OBJECT_0;
            }
        } else {
            // The lowest index wins: with objects 1 and 2 signalled, object 1 is consumed,
            // WAIT_OBJECT_0 + 1 is returned and object 2 keeps its signal.
            for (DWORD i = 0; i < nCount; ++i) {
                if (objects[i]->signalled) {
                    Consume(objects[i]);
                    unregister();
                    return WAIT_OBJECT_0 + i;
                }
            }
        }
        // A zero timeout gets here after one look at the states and never registers or sleeps.
        if (dwMilliseconds == 0 || timedOut) {
            unregister();
            return WAIT_TIMEOUT;
        }
        if (!registered) {
            for (DWORD i = 0; i < nCount; ++i) objects[i]->waiters.push_back(&waiter);
            registered = true;
        }
        if (dwMilliseconds == INFINITE) {
            waiter.cv.wait(lock);
        } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            timedOut = true;  // look once more before giving up
        }
    }
}

namespace {
std::atomic<HandleCloser> s_pOtherCloser{nullptr};
}  // namespace

void SetOtherHandleCloser(HandleCloser pCloser) {
    s_pOtherCloser.store(pCloser);
}

BOOL CloseHandle(HANDLE h) {
    std::unique_lock<std::mutex> guard(Lock());
    Object* o = Find(h);
    if (!o) {
        // Released first because the mutex is not recursive: the other closer may call back into
        // these functions.
        guard.unlock();
        HandleCloser other = s_pOtherCloser.load();
        return other && h ? other(h) : 0;
    }
    // From here on the handle is unknown to every call, though waits already running go on with
    // the object.
    Live().erase(o);
    o->closed = true;
    MaybeDelete(o);
    return 1;
}

void Sleep(DWORD dwMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

// Starts a detached thread and returns once it is running and its kernel id is known. Nobody joins
// it; its end shows through the object's signal and exit code.
HANDLE CreateThread(void* /*pAttributes*/, size_t stackSize, LPTHREAD_START_ROUTINE pStart, void* pParameter,
                    DWORD /*dwFlags*/, DWORD* pThreadId) {
    if (!pStart) return nullptr;
    Object* o = new Object;
    o->kind = kThread;
    // A finished thread stays signalled for any number of waits.
    o->manual = true;
    o->start = pStart;
    o->param = pParameter;
    o->running = true;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // A small request is raised to the pthread minimum, which would otherwise refuse it; zero
    // keeps the system's default.
    if (stackSize > 0) pthread_attr_setstacksize(&attr, std::max<size_t>(stackSize, PTHREAD_STACK_MIN));
    // Held across pthread_create so the new thread cannot pass its first lock until the thread
    // field is filled in; the wait below releases it.
    std::unique_lock<std::mutex> lock(Lock());
    Live().insert(o);
    int rc = pthread_create(&o->thread, &attr, ThreadTrampoline, o);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        Live().erase(o);
        delete o;
        return nullptr;
    }
    // The thread's kernel id is needed for its nice value; it is known once the thread runs.
    StartedCv().wait(lock, [o] { return o->tidKnown; });
    if (pThreadId) *pThreadId = static_cast<DWORD>(o->tid);
    return o;
}

BOOL GetExitCodeThread(HANDLE hThread, DWORD* pExitCode) {
    std::lock_guard<std::mutex> guard(Lock());
    Object* o = Find(hThread);
    if (!o || o->kind != kThread || !pExitCode) return 0;
    *pExitCode = o->exitCode;
    return 1;
}

HANDLE GetCurrentThread() {
    return kCurrentThread;
}

// Levels from HIGHEST up become SCHED_FIFO, the others SCHED_OTHER with a nice value. The system
// calls run without the lock.
BOOL SetThreadPriority(HANDLE hThread, int iPriority) {
    pthread_t thread;
    pid_t tid;
    Object* o = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (hThread == kCurrentThread) {
            thread = pthread_self();
            tid = static_cast<pid_t>(syscall(SYS_gettid));
        } else {
            o = Find(hThread);
            if (!o || o->kind != kThread || !o->running) {
                SetPriorityErrorText("no such thread", ESRCH);
                return 0;
            }
            thread = o->thread;
            tid = o->tid;
        }
    }
    SetPriorityErrorText(nullptr, 0);
    int rc = 0;
    if (iPriority >= THREAD_PRIORITY_HIGHEST) {
        sched_param sp{};
        sp.sched_priority = FifoPriority(iPriority);
        rc = pthread_setschedparam(thread, SCHED_FIFO, &sp);
        if (rc != 0) SetPriorityErrorText("real-time scheduling refused", rc);
        // Listed even when real-time scheduling was refused, so a later SetPriorityClass tries
        // again.
        std::lock_guard<std::mutex> guard(Lock());
        auto& audio = AudioThreads();
        if (std::find(audio.begin(), audio.end(), static_cast<unsigned long>(thread)) == audio.end())
            audio.push_back(static_cast<unsigned long>(thread));
    } else {
        sched_param sp{};
        // SCHED_OTHER accepts only priority 0; the level is expressed through the nice value,
        // which Linux keeps per thread.
        sp.sched_priority = 0;
        rc = pthread_setschedparam(thread, SCHED_OTHER, &sp);
        if (rc == 0 &&
            setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceForThreadPriority(iPriority)) != 0) {
            rc = errno;
        }
        if (rc != 0) SetPriorityErrorText("thread priority refused", rc);
    }
    std::lock_guard<std::mutex> guard(Lock());
    // The handle may have been closed since the first lookup, so it is looked up again before the
    // write. The requested level is kept even if the system refused it.
    if (o && Find(hThread)) o->priority = iPriority;
    return rc == 0;
}

int GetThreadPriority(HANDLE hThread) {
    std::lock_guard<std::mutex> guard(Lock());
    Object* o = Find(hThread);
    return o && o->kind == kThread ? o->priority : THREAD_PRIORITY_NORMAL;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

// Only the process's own id can be opened; the handle serves SetPriorityClass and is released by
// CloseHandle.
HANDLE OpenProcess(DWORD /*dwAccess*/, BOOL /*bInherit*/, DWORD dwProcessId) {
    if (dwProcessId != GetCurrentProcessId()) return nullptr;
    Object* o = new Object;
    o->kind = kProcess;
    std::lock_guard<std::mutex> guard(Lock());
    Live().insert(o);
    return o;
}

// Turns the class into a nice value, for example -10 for HIGH, and applies it to each thread,
// replacing what SetThreadPriority set. It carries on after a refusal and reports the first one.
BOOL SetPriorityClass(HANDLE hProcess, DWORD dwClass) {
    {
        std::lock_guard<std::mutex> guard(Lock());
        Object* o = Find(hProcess);
        if (!o || o->kind != kProcess) {
            SetPriorityErrorText("no such process", ESRCH);
            return 0;
        }
    }
    int nice = 0;
    switch (dwClass) {
        case NORMAL_PRIORITY_CLASS:
            nice = 0;
            break;
        case ABOVE_NORMAL_PRIORITY_CLASS:
            nice = -5;
            break;
        case HIGH_PRIORITY_CLASS:
            nice = -10;
            break;
        case REALTIME_PRIORITY_CLASS:
            nice = -15;
            break;
        default:
            SetPriorityErrorText("unknown priority class", EINVAL);
            return 0;
    }
    SetPriorityErrorText(nullptr, 0);
    const char* refused = nullptr;
    int refusedErr = 0;

    // Every thread of the process takes the class's nice value.
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            id_t tid = static_cast<id_t>(std::strtoul(e->d_name, nullptr, 10));
            // ESRCH means the thread ended after it was listed, which is no failure.
            if (setpriority(PRIO_PROCESS, tid, nice) != 0 && errno != ESRCH && !refused) {
                refused = "process priority refused";
                refusedErr = errno;
            }
        }
        closedir(dir);
    }

    // The audio threads run with real-time scheduling whatever the class, where the system allows it.
    std::vector<unsigned long> audio;
    {
        std::lock_guard<std::mutex> guard(Lock());
        // Copied so that the scheduling calls below run without holding the lock.
        audio = AudioThreads();
    }
    for (unsigned long t : audio) {
        int policy = 0;
        sched_param sp{};
        if (pthread_getschedparam(static_cast<pthread_t>(t), &policy, &sp) != 0) continue;
        // Left alone so that a TIME_CRITICAL thread at 70 is not lowered to 60.
        if (IsRealtimePolicy(policy)) continue;
        sp.sched_priority = FifoPriority(THREAD_PRIORITY_HIGHEST);
        int rc = pthread_setschedparam(static_cast<pthread_t>(t), SCHED_FIFO, &sp);
        if (rc != 0 && !refused) {
            refused = "real-time scheduling of the audio thread refused";
            refusedErr = rc;
        }
    }
    if (refused) {
        SetPriorityErrorText(refused, refusedErr);
        return 0;
    }
    return 1;
}

// Describes the calling thread's last priority call, empty after success; the next such call
// overwrites the buffer.
const char* PriorityError() {
    return t_szPriorityError;
}

// For threads not started by CreateThread, given by pthread id. They must be taken off with
// RemoveAudioThread before they end; the trampoline does that only for its own.
void AddAudioThread(unsigned long nativeThread) {
    std::lock_guard<std::mutex> guard(Lock());
    auto& audio = AudioThreads();
    if (std::find(audio.begin(), audio.end(), nativeThread) == audio.end()) audio.push_back(nativeThread);
}

void RemoveAudioThread(unsigned long nativeThread) {
    std::lock_guard<std::mutex> guard(Lock());
    auto& audio = AudioThreads();
    audio.erase(std::remove(audio.begin(), audio.end(), nativeThread), audio.end());
}
