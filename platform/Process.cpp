#include "platform/Process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

void (*s_pOnSignal)(int) = nullptr;

// A signal that comes with the one before (a tool that signals both the process and its group)
// counts once.
void SignalThread(sigset_t set) {
    int count = 0;
    auto last = std::chrono::steady_clock::time_point{};
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        const auto now = std::chrono::steady_clock::now();
        if (count > 0 && now - last < std::chrono::seconds(1)) continue;
        last = now;
        if (s_pOnSignal) s_pOnSignal(++count);
    }
}

}  // namespace

void StartQuitSignalThread(void (*pOnSignal)(int count)) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A closed pipe on the standard output ends a report, not the program.
    signal(SIGPIPE, SIG_IGN);
    s_pOnSignal = pOnSignal;
    std::thread(SignalThread, set).detach();
}

int AcquireFileLock(const char* szPath, long* pOwner) {
    if (pOwner) *pOwner = 0;
    // Never through a link: one another user planted would have us write our process id into the
    // file of their choice.
    const int fd = open(szPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -2;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -2;
    }
    // flock belongs to this open file, so no other descriptor of the process can drop it by accident,
    // and the system frees it when the process ends, however it ends.
    int rc;
    do rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool held = errno == EWOULDBLOCK;
        char text[32] = {};
        const ssize_t n = held ? pread(fd, text, sizeof text - 1, 0) : 0;
        if (pOwner && n > 0) *pOwner = std::strtol(text, nullptr, 10);
        close(fd);
        return held ? -1 : -2;
    }
    char pid[32];
    const int n = std::snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(getpid()));
    if (ftruncate(fd, 0) == 0 && pwrite(fd, pid, static_cast<size_t>(n), 0) < 0) {
        // The process id is only a hint for the user; the lock is what counts.
    }
    return fd;
}

void ReleaseFileLock(int handle) {
    if (handle >= 0) close(handle);
}

namespace {

constexpr int kRemoveSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
char s_szRemovePath[4096];
volatile sig_atomic_t s_bRemoveArmed = 0;

// Only async-signal-safe calls: unlink, then the default action of the signal.
void RemoveAndRaise(int sig) {
    if (s_bRemoveArmed) unlink(s_szRemovePath);
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void RemoveFileOnQuitSignal(const char* szPath) {
    if (!szPath || std::strlen(szPath) >= sizeof s_szRemovePath) {
        s_bRemoveArmed = 0;
        for (int sig : kRemoveSignals) signal(sig, SIG_DFL);
        return;
    }
    s_bRemoveArmed = 0;
    std::snprintf(s_szRemovePath, sizeof s_szRemovePath, "%s", szPath);
    s_bRemoveArmed = 1;
    for (int sig : kRemoveSignals) {
        struct sigaction sa {};
        sa.sa_handler = RemoveAndRaise;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}
