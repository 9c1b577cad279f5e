/*
 * Starts child processes with posix_spawnp and sees to it that their end is collected. Spawn does
 * each real start; programs left to run go on to Reap, which waits on a detached thread, while
 * RunProgramForOutput reads the child's output and waits in the caller. LaunchProgram goes through
 * the replaceable s_pLauncher. OpenInDesktop uses Spawn directly while the real launcher is
 * installed, because it needs the error and the exit status that a launcher's plain 0 or 1 cannot
 * carry.
 */
#include "platform/Shell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// The pointers lead into argv's own strings, so argv must outlive the result and stay unchanged.
// The closing null marks the end of the list for the spawn call.
std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
    std::vector<char*> v;
    for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// The child's id, or -1 with the error in *pError when it cannot be started.
pid_t Spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* pActions,
            int* pError = nullptr) {
    // Nothing to run: *pError is left as the caller set it.
    if (argv.empty() || argv[0].empty()) return -1;
    std::vector<char*> v = ArgumentVector(argv);
    pid_t pid = -1;
    // The call returns its error number directly rather than through errno, and looks along PATH
    // when the name has no slash.
    const int error = posix_spawnp(&pid, v[0], pActions, nullptr, v.data(), environ);
    if (pError) *pError = error;
    return error == 0 ? pid : -1;
}

// Waits for a started child on a thread of its own; `ended` gets its wait status.
void Reap(pid_t pid, std::function<void(int status)> ended) {
    // The thread outlives this call, so it captures copies. Without the wait, each ended child
    // would remain as a zombie.
    std::thread([pid, ended] {
        int status = 0;
        // An interrupted wait is repeated; any other error ends the thread without calling
        // `ended`.
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return;
        }
        if (ended) ended(status);
    }).detach();
}

int RealLauncher(const std::vector<std::string>& argv) {
    pid_t pid = Spawn(argv, nullptr);
    if (pid < 0) return 0;
    Reap(pid, nullptr);
    return 1;
}

// What the opener's end says, for the user.
std::string OpenerEnd(int status) {
    // Tested first because an exit status has meaning only for a child that exited by itself.
    if (WIFSIGNALED(status)) return "xdg-open was stopped by signal " + std::to_string(WTERMSIG(status));
    const int code = WEXITSTATUS(status);
    if (code == 3) return "xdg-open found no program to show it (install a web browser)";
    if (code == 127) return "xdg-open is not installed (sudo apt install xdg-utils)";
    return "xdg-open failed (exit status " + std::to_string(code) + ")";
}

// Never null, since SetProgramLauncher puts RealLauncher in place of null; callers can therefore
// call it unchecked. Atomic, so it can be swapped while another thread launches.
std::atomic<ProgramLauncher> s_pLauncher{RealLauncher};

}  // namespace

int ProgramOnPath(const char* szName) {
    if (!szName || !*szName) return 0;
    // A name with a slash is a path already and is not looked up on PATH.
    if (std::strchr(szName, '/')) return access(szName, X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry, as in "/bin::/usr/bin", would turn into "/name" and test the root
        // folder.
        if (folder.empty()) continue;
        if (access((folder + "/" + szName).c_str(), X_OK) == 0) return 1;
    }
    return 0;
}

std::vector<std::string> MixerCommand(int bRecording) {
    std::vector<std::string> argv;
    // Splitting knows no quotes: "mymixer -x" becomes two arguments, with "-r" as a third for
    // recording. A setting of blanks only gives an empty vector, which the real launcher refuses.
    if (const char* setting = std::getenv("VEXAPHON_MIXER"); setting && *setting) {
        std::stringstream words(setting);
        std::string word;
        while (words >> word) argv.push_back(word);
        if (bRecording && !argv.empty()) argv.push_back("-r");
        return argv;
    }
    if (ProgramOnPath("pavucontrol")) return {"pavucontrol", bRecording ? "--tab=4" : "--tab=3"};
    return {"x-terminal-emulator", "-e", "alsamixer", "-V", bRecording ? "capture" : "playback"};
}

// Returning the old launcher in the same atomic step lets the caller put it back afterwards.
ProgramLauncher SetProgramLauncher(ProgramLauncher pLauncher) {
    return s_pLauncher.exchange(pLauncher ? pLauncher : RealLauncher);
}

int LaunchProgram(const std::vector<std::string>& argv) {
    return s_pLauncher.load()(argv);
}

// A return of 1 says only that the opener started. What becomes of it is learnt later on Reap's
// thread, so onFailed may run after this function has returned and must not rely on the caller's
// locals.
int OpenInDesktop(const char* szTarget, std::string* pWhy, std::function<void(const std::string&)> onFailed) {
    const std::vector<std::string> argv = {"xdg-open", szTarget ? szTarget : ""};
    if (s_pLauncher.load() != RealLauncher) {  // the tests' stand-in records the start
        if (LaunchProgram(argv)) return 1;
        if (pWhy) *pWhy = "xdg-open could not be started";
        return 0;
    }
    int error = 0;
    // Looked for first: where the start cannot report a missing program itself (under an emulator the
    // child only exits with 127), the user still learns what to install.
    pid_t pid = -1;
    if (ProgramOnPath("xdg-open"))
        pid = Spawn(argv, nullptr, &error);
    else
        error = ENOENT;
    // EACCES gets the same advice as ENOENT: either way no xdg-open could be run.
    if (pid < 0) {
        if (pWhy)
            *pWhy = error == ENOENT || error == EACCES
                        ? std::string("xdg-open is not installed (sudo apt install xdg-utils)")
                        : std::string("xdg-open could not be started: ") + std::strerror(error);
        return 0;
    }
    const auto started = std::chrono::steady_clock::now();
    // With a 10000 ms watch, exit status 4 after 2 seconds is reported, while the same status
    // after 15 seconds is ignored. The steady clock keeps a change of the system time from
    // distorting this.
    Reap(pid, [started, onFailed](int status) {
        const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        if (failed && onFailed &&
            std::chrono::steady_clock::now() - started < std::chrono::milliseconds(kOpenerWatchMs))
            onFailed(OpenerEnd(status));
    });
    return 1;
}

intptr_t ShellExecuteA(HWND /*hWnd*/, const char* szVerb, const char* szFile, const char* szParameters,
                       const char* /*szDirectory*/, int /*nShow*/) {
    // A null verb counts as "open"; any other verb is refused with 2. The 42 returned below merely
    // has to exceed 32.
    if (!szFile || !*szFile || (szVerb && std::strcmp(szVerb, "open") != 0)) return 2;
    if (strcasecmp(szFile, "SNDVOL32.EXE") != 0) return OpenInDesktop(szFile, nullptr, nullptr) ? 42 : 2;
    return LaunchProgram(MixerCommand(szParameters && std::strcmp(szParameters, "-r") == 0)) ? 42 : 2;
}

int RunProgramForOutput(const std::vector<std::string>& argv, std::string* pOutput, size_t maxBytes) {
    int fds[2];
    // Close-on-exec, so a program another thread starts meanwhile does not hold the pipe open.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made on descriptor 1 does not inherit close-on-exec, so the child keeps its
    // standard output although the pipe's own descriptors close.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = Spawn(argv, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the read loop would never see the end of the
    // output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Output beyond maxBytes is still read and dropped, so the child does not block on a full
        // pipe. With a limit of 5000, a first read of 4096 is kept whole and the next adds at most
        // 904.
        if (output.size() < maxBytes) output.append(buffer, std::min<size_t>(n, maxBytes - output.size()));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // Handed over before the status is judged, so the caller gets the output even when a signal or
    // status 127 makes the result -1.
    if (pOutput) *pOutput = output;
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
    return WEXITSTATUS(status);
}
