#pragma once
// The periodic multimedia timer: a thread of its own calls the procedure every `period` ms on a
// steady clock (a late tick is not made up twice). timeKillEvent stops it and waits for the thread,
// so the procedure is not running once it returns.

#include <cstdint>

#include "platform/WinTypes.h"

typedef void (*LPTIMECALLBACK)(UINT uTimerId, UINT uMsg, uintptr_t dwUser, uintptr_t dw1, uintptr_t dw2);

constexpr UINT TIME_ONESHOT = 0;
constexpr UINT TIME_PERIODIC = 1;

// Returns the timer's id, 0 when it could not start. `resolution` is ignored: the clock is as
// exact as the system's.
UINT timeSetEvent(UINT period, UINT resolution, LPTIMECALLBACK pProc, uintptr_t dwUser, UINT flags);
// 0 when stopped, nonzero for an unknown id.
UINT timeKillEvent(UINT id);
