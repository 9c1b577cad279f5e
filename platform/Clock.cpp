/*
 * Reports elapsed milliseconds cut to 32 bits, so unsigned differences between readings stay right
 * across a wrap.
 */
#include "platform/Clock.h"

#include <chrono>

DWORD timeGetTime() {
    static const auto s_start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::now() - s_start;
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
