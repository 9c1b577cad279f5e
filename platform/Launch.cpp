/*
 * Starts programs without a shell and without waiting for them, through one replaceable handler.
 * LaunchProgram is the single way in, and OpenAddress goes through it too, so swapping the handler
 * catches both. The default spawns a real process; the recording one only stores the argument
 * vector in a locked list that ScriptedLaunches copies out.
 */
#include "platform/Launch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// The program gets a session of its own (closing the window leaves it running); a detached thread
// reaps it when it ends, so no zombie stays behind.
int SpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return 0;
    // The pointers borrow argv's strings, which outlive the spawn call; the null entry ends the
    // array as posix_spawnp requires.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, and looks a name without a
    // slash up in PATH.
    const int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return 0;
    std::thread([pid] {
        int status = 0;
        // A signal may interrupt the wait; only then is it tried again.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 1;
}

std::atomic<LaunchHandler> s_pHandler{SpawnDetached};

struct Script {
    std::mutex lock;
    std::vector<std::vector<std::string>> calls;
};

Script& S() {
    static Script* s = new Script;
    return *s;
}

int RecordLaunch(const std::vector<std::string>& argv) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().calls.push_back(argv);
    return 1;
}

}  // namespace

int LaunchProgram(const std::vector<std::string>& argv) {
    return s_pHandler.load()(argv);
}

int OpenAddress(const std::string& address) {
    return LaunchProgram({"xdg-open", address});
}

LaunchHandler SetLaunchHandler(LaunchHandler pHandler) {
    return s_pHandler.exchange(pHandler ? pHandler : SpawnDetached);
}

void ScriptLaunches() {
    {
        std::lock_guard<std::mutex> guard(S().lock);
        S().calls.clear();
    }
    SetLaunchHandler(RecordLaunch);
}

std::vector<std::vector<std::string>> ScriptedLaunches() {
    std::lock_guard<std::mutex> guard(S().lock);
    return S().calls;
}

std::vector<std::string> SplitCommand(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}
