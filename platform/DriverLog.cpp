/*
 * Keeps one atomic writer pointer, loaded once per line so check and call agree.
 */
#include "platform/DriverLog.h"

#include <atomic>

namespace {

std::atomic<DriverLogProc> s_pLog{nullptr};

}  // namespace

void SetDriverLog(DriverLogProc pProc) {
    s_pLog.store(pProc);
}

void DriverLog(const char* szLine) {
    if (DriverLogProc p = s_pLog.load()) p(szLine);
}
