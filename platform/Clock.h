#pragma once
#include "platform/WinTypes.h"

// Milliseconds of a steady clock since the first call; wraps like a 32-bit counter.
DWORD timeGetTime();
