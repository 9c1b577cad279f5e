#pragma once
// Kernel objects of the platform layer: events with a wait for one or many (the lowest signalled
// index wins), threads with priorities, and the process priority class.

#include <cstddef>

#include "platform/WinTypes.h"

typedef void* HANDLE;
typedef int BOOL;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// An event: auto-reset ones are consumed by the one wait they release; manual-reset ones stay
// signalled until reset. The attributes and the name are not used.
HANDLE CreateEventA(void* pAttributes, BOOL bManualReset, BOOL bInitialState, const char* szName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// Waits until the object is signalled: an event, or a thread that has ended.
DWORD WaitForSingleObject(HANDLE h, DWORD dwMilliseconds);
// With bWaitAll 0: WAIT_OBJECT_0 + the lowest index among the signalled objects. With bWaitAll 1:
// WAIT_OBJECT_0 once all are signalled together. WAIT_TIMEOUT, or WAIT_FAILED for a bad handle.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// Closes an event or a thread handle (a running thread goes on without its handle), or a handle of
// another kind through the closer installed for it.
BOOL CloseHandle(HANDLE h);
// The kernel-streaming layer closes its filters and pins through this; it answers 1 when it did.
typedef BOOL (*HandleCloser)(HANDLE h);
void SetOtherHandleCloser(HandleCloser pCloser);

void Sleep(DWORD dwMilliseconds);

// Threads.
typedef DWORD (*LPTHREAD_START_ROUTINE)(void* pParameter);
HANDLE CreateThread(void* pAttributes, size_t stackSize, LPTHREAD_START_ROUTINE pStart, void* pParameter,
                    DWORD dwFlags, DWORD* pThreadId);
BOOL GetExitCodeThread(HANDLE hThread, DWORD* pExitCode);
constexpr DWORD STILL_ACTIVE = 259;

// A handle that stands for the calling thread.
HANDLE GetCurrentThread();

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// HIGHEST and TIME_CRITICAL mark an audio thread and give it real-time (FIFO) scheduling; the others
// set its nice value. 0 when the system refuses; PriorityError() then says why.
BOOL SetThreadPriority(HANDLE hThread, int iPriority);
int GetThreadPriority(HANDLE hThread);

// The process and its priority class.
constexpr DWORD PROCESS_SET_INFORMATION = 0x200;
constexpr DWORD NORMAL_PRIORITY_CLASS = 32;
constexpr DWORD HIGH_PRIORITY_CLASS = 128;
constexpr DWORD REALTIME_PRIORITY_CLASS = 256;
constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 32768;

DWORD GetCurrentProcessId();
// Only the own process can be opened; null for any other id.
HANDLE OpenProcess(DWORD dwAccess, BOOL bInherit, DWORD dwProcessId);
// Sets the nice value of every thread of the process by the class (0, -5, -10, -15) and gives the
// audio threads real-time scheduling where they do not have it yet. 0 when any part was refused.
BOOL SetPriorityClass(HANDLE hProcess, DWORD dwClass);

// Why the calling thread's last SetThreadPriority or SetPriorityClass was refused ("" when it was not).
const char* PriorityError();

// Audio threads that the platform did not create itself (a sound server's callback thread) are
// named here by their native thread id so that the priority class reaches them.
void AddAudioThread(unsigned long nativeThread);
void RemoveAudioThread(unsigned long nativeThread);
