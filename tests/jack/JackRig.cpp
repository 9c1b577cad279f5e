/*
 * Starts and ends the child processes that the JACK tests need, and plays and records sound
 * through a dummy server with frame accuracy. The server and the program under test both go
 * through Spawn and Reap, which turn a child's end into one status number. JackServer::Start first
 * frees registry places of dead servers, then polls with a client until the new server answers. It
 * also sets the environment variable by which later clients and children find that server, so it
 * must come before JackProbe::Open and LiveProcess::Start. The probe's two callbacks run on JACK's
 * threads and share atomics with the test thread, which decide who may touch the signal and which
 * recorded samples may be read.
 */
#include "JackRig.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Takes JACK's error and info messages and drops them, because polling for a server that is still
// coming up fails many times on purpose.
void Quiet(const char*) {}

// JACK runs the cycles of its clients one after another, in the graph's order, handing over through
// the server, another process where the thread sanitizer cannot see it. The probe's accesses to the
// port buffers another client of this process (a driver under test) writes or reads are therefore
// left out of its view; its own buffers stay in it.
#ifdef __SANITIZE_THREAD__
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
// The constructor and destructor bracket a scope, so an early return from a callback still ends
// the ignored stretch.
struct UnseenPortReads {
    UnseenPortReads() { AnnotateIgnoreReadsBegin(__FILE__, __LINE__); }
    ~UnseenPortReads() { AnnotateIgnoreReadsEnd(__FILE__, __LINE__); }
};
struct UnseenPortWrites {
    UnseenPortWrites() { AnnotateIgnoreWritesBegin(__FILE__, __LINE__); }
    ~UnseenPortWrites() { AnnotateIgnoreWritesEnd(__FILE__, __LINE__); }
};
#else
// Empty types keep the callbacks the same in both builds; they have no effects, hence the
// [[maybe_unused]] where they are declared.
struct UnseenPortReads {};
struct UnseenPortWrites {};
#endif

// Starts argv with its output in `log` and its working folder `dir`; the process id or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& dir, const std::string& out,
            const std::string& err, const std::string& input = "/dev/null") {
    // The argument array is built before the fork, because allocating memory in the child of a
    // threaded process could hang on a lock that another thread held. The pointers refer to
    // strings in `argv`, which outlives the exec.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Only calls that are safe after fork in a threaded process, up to exec. A test that dies (a
    // sanitizer halting it) takes its server and program with it: a server left running keeps one of
    // JACK's eight places from every other test on the machine.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal will come; a changed parent id
    // shows this. Exit status 126 stands for a failed set-up here, 127 for a failed exec.
    if (getppid() != parent) _exit(126);
    // The folder changes before the files are opened, so relative paths for output and input are
    // looked up in `dir`.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0) _exit(126);
    dup2(o, 1);
    dup2(e, 2);
    const int in = open(input.c_str(), O_RDONLY);
    if (in >= 0) dup2(in, 0);
    // A new process group, so a terminal's Ctrl-C reaches the test only.
    setpgid(0, 0);
    // The signal mask survives exec. Clearing it lets SIGTERM and SIGINT reach the child even if
    // the forking thread had them blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Polls for the end of a child: 1 when it ended, 0 on a time-out, -1 when waitpid fails, as for a
// child already collected. *pStatus is written only with 1. A time-out of 0 checks exactly once
// without sleeping, which the polling loops use.
int Reap(pid_t pid, int timeoutMs, int* pStatus) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // An ordinary exit gives its own code, a signal gives 128 plus its number: SIGKILL (9)
        // comes out as 137.
        if (r == pid) {
            *pStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return 1;
        }
        if (r < 0) return -1;
        if (Clock::now() >= end) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Removes the semaphores JACK leaves behind for clients of the server `name` that went away.
void TidySemaphores(const std::string& name) {
    // The closing underscore keeps a name from matching a longer one: "vxtest-10-1" must not
    // remove the semaphores of "vxtest-10-11", whose server may be running.
    const std::string prefix = "jack_sem.0_" + name + "_";
    if (DIR* d = opendir("/dev/shm")) {
        while (dirent* e = readdir(d))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
                unlink((std::string("/dev/shm/") + e->d_name).c_str());
        closedir(d);
    }
}

// Starts `args` (a jackd under the name of a server that is gone) until it holds that name's place in
// the registry, then ends it cleanly: the place is free again.
void GiveBackPlace(const std::vector<std::string>& args, const std::string& name, const std::string& log) {
    const pid_t pid = Spawn(args, "", log, log + ".err");
    if (pid <= 0) return;
    const auto end = Clock::now() + std::chrono::seconds(3);
    int status = 0;
    bool registered = false;
    // Ends on the first of three events: the entry appears, three seconds pass, or the server
    // exits by itself.
    while (!registered && Clock::now() < end && Reap(pid, 0, &status) == 0) {
        // The name alone is not enough, as the dead server's entry carries the same one; the
        // process id tells that the new server has taken the place over.
        for (const JackRegistryEntry& e : ReadJackRegistry()) registered |= e.pid == pid && e.name == name;
        if (!registered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGTERM);
    if (Reap(pid, 3000, &status) != 1) {
        kill(pid, SIGKILL);
        Reap(pid, 3000, &status);
    }
    TidySemaphores(name);
}

}  // namespace

// Signal 0 only checks for the process. A failure with EPERM means that it exists under another
// user, so only ESRCH counts as gone.
bool JackRegistryEntry::Gone() const {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

std::vector<JackRegistryEntry> ReadJackRegistry(const std::string& path) {
    // JACK's header: "KCAJ", and at byte 16 the header's length; from byte 24 the eight places, each a
    // process id and the name "jack-UID:NAME:" (a free place has process 0).
    constexpr size_t kFirst = 24;
    constexpr size_t kPlaces = 8;
    std::vector<JackRegistryEntry> entries;
    const std::string data = ReadFile(path);
    // A missing file reads as empty and ends here too, with no entries.
    if (data.size() < kFirst || data.compare(0, 4, "KCAJ") != 0) return entries;
    uint32_t length = 0;
    std::memcpy(&length, data.data() + 16, sizeof length);
    // The length comes from the file, so it is checked before any place is read: the header must
    // lie within the data and leave at least 8 bytes a place, 24 + 64 = 88 in all.
    if (length > data.size() || length < kFirst + kPlaces * 8) return entries;
    // The size of a place follows from the header's length, so no name length is built in: a
    // header of 2104 bytes would give (2104 - 24) / 8 = 260 bytes a place.
    const size_t stride = (length - kFirst) / kPlaces;
    for (size_t i = 0; i < kPlaces; ++i) {
        const char* place = data.data() + kFirst + i * stride;
        int32_t pid = 0;
        std::memcpy(&pid, place, sizeof pid);
        // strnlen stops at the end of the place, so a name without a terminating zero does not run
        // into the next one.
        const std::string prefix(place + 4, strnlen(place + 4, stride - 4));
        const size_t colon = prefix.find(':');
        // The order matters: an empty prefix already fails the "jack-" comparison, so back() is
        // not called on an empty string.
        if (pid <= 0 || prefix.compare(0, 5, "jack-") != 0 || colon == std::string::npos ||
            prefix.back() != ':')
            continue;
        JackRegistryEntry e;
        e.pid = pid;
        e.uid = static_cast<unsigned>(std::strtoul(prefix.c_str() + 5, nullptr, 10));
        // Drops the closing colon: "jack-1000:vx:" has 13 characters and its first colon at 9, so
        // 13 - 9 - 2 = 2 characters from position 10 give "vx".
        e.name = prefix.substr(colon + 1, prefix.size() - colon - 2);
        entries.push_back(e);
    }
    return entries;
}

int ReclaimGoneServers() {
    int reclaimed = 0;
    // The loop walks a copy read beforehand, so the servers started inside it may change the
    // registry freely.
    for (const JackRegistryEntry& e : ReadJackRegistry()) {
        if (e.uid != getuid() || !e.Gone()) continue;
        GiveBackPlace({"jackd", "-n", e.name, "-d", "dummy"}, e.name, "/dev/null");
        ++reclaimed;
    }
    return reclaimed;
}

// Whether a holder is gone is checked while the text is built, not when the entries were read.
std::string RegistryFullMessage(const std::vector<JackRegistryEntry>& entries) {
    std::string held;
    for (const JackRegistryEntry& e : entries) {
        held += held.empty() ? "" : ", ";
        held += "\"" + e.name + "\" (user " + std::to_string(e.uid) + ", process " + std::to_string(e.pid) +
                (e.Gone() ? ", gone" : "") + ")";
    }
    return "JACK's server registry (/dev/shm/jack-shm-registry) is full: its " +
           std::to_string(entries.size()) + " places are held by " + held +
           ". Stop one of those servers; a place of another user's server that is gone is theirs to free";
}

// A file that cannot be opened gives an empty string, not an error. The polling callers count on
// this, since a child may not have created its file yet.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Reads the whole file again on each round, so text written in several pieces is still found. With
// a time-out of 0 it returns false without looking.
bool WaitForText(const std::string& file, const std::string& text, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (ReadFile(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The process id separates tests running side by side, the counter the servers of one process:
// process 4711 gets "vxtest-4711-1", then "vxtest-4711-2".
std::string UniqueServerName() {
    static int s_iCount = 0;
    return "vxtest-" + std::to_string(getpid()) + "-" + std::to_string(++s_iCount);
}

bool JackServer::Start(const std::string& dir, int rate, int period, std::string* pWhy,
                       const std::string& name) {
    // Stop comes before the name changes, because it removes the semaphores of the server under
    // its old name.
    Stop();
    m_Name = name.empty() ? UniqueServerName() : name;
    m_Log = dir + "/jackd-" + m_Name + ".log";
    // The arguments are kept because Kill starts the same server once more to give its place back.
    m_Args = {"jackd", "-n", m_Name, "-d", "dummy", "-r", std::to_string(rate), "-p", std::to_string(period)};
    // Children inherit this as well, which is how a program started later reaches this server.
    setenv("JACK_DEFAULT_SERVER", m_Name.c_str(), 1);
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    // JACK keeps eight servers at most on a machine, and a server that died keeps its place: this
    // user's dead servers give theirs back, and tests running side by side wait their turn.
    ReclaimGoneServers();
    // The limit is tested only after a try that found the registry full, so a try under way is not
    // cut short.
    const auto giveUp = Clock::now() + std::chrono::seconds(90);
    for (;;) {
        m_Pid = Spawn(m_Args, "", m_Log, m_Log + ".err");
        if (m_Pid < 0) {
            *pWhy = "cannot start jackd";
            return false;
        }
        const auto end = Clock::now() + std::chrono::seconds(10);
        bool ended = false;
        while (Clock::now() < end && !ended) {
            int status = 0;
            if (Reap(m_Pid, 0, &status) == 1) {
                // The child has been collected, so its id must be forgotten: Stop and Kill would
                // otherwise signal a process that is no longer ours.
                m_Pid = -1;
                ended = true;
                *pWhy = "jackd ended at once with status " + std::to_string(status) + ": " +
                        ReadFile(m_Log + ".err");
                break;
            }
            // Opening a client is the proof that the server is ready. JackNoStartServer keeps the
            // library from launching a server of its own when ours is not up yet.
            jack_status_t st{};
            if (jack_client_t* c = jack_client_open("vxprobe-wait", JackNoStartServer, &st)) {
                jack_client_close(c);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            *pWhy = "jackd -n " + m_Name + " did not come up within 10 s: " + ReadFile(m_Log + ".err");
            Kill();
            return false;
        }
        // Only a full registry is worth another try. Any other early end returns with the reason
        // already in *pWhy.
        if (ReadFile(m_Log + ".err").find("Too many servers") == std::string::npos) return false;
        if (Clock::now() > giveUp) {
            *pWhy = RegistryFullMessage(ReadJackRegistry());
            return false;
        }
        // After reclaiming something the next try follows at once; otherwise the places belong to
        // live servers or other users, and half a second gives one of them time to end.
        if (ReclaimGoneServers() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

// Still readable after Stop or Kill, but a new start under the same name and folder empties the
// file.
std::string JackServer::Messages() const {
    return ReadFile(m_Log + ".err");
}

void JackServer::Pause() const {
    if (m_Pid > 0) kill(m_Pid, SIGSTOP);
}

void JackServer::Resume() const {
    if (m_Pid > 0) kill(m_Pid, SIGCONT);
}

void JackServer::Stop() {
    if (m_Pid <= 0) return;
    Resume();  // a stopped process keeps SIGTERM pending
    kill(m_Pid, SIGTERM);
    int status = 0;
    if (Reap(m_Pid, 3000, &status) != 1) {
        Kill();
        return;
    }
    m_Pid = -1;
    TidySemaphores(m_Name);
}

void JackServer::Kill() {
    if (m_Pid <= 0) return;
    // SIGKILL also ends a stopped process, so a paused server needs no Resume here.
    kill(m_Pid, SIGKILL);
    int status = 0;
    Reap(m_Pid, 3000, &status);
    // Cleared before the place is given back, as the server started for that is a separate child
    // which GiveBackPlace ends itself.
    m_Pid = -1;
    // A killed server keeps its place among JACK's eight until one of the same name ends cleanly.
    GiveBackPlace(m_Args, m_Name, m_Log + ".again");
}

bool JackProbe::Open(double maxSeconds, std::string* pWhy) {
    Close();
    // A new server counts its frames from 0 again.
    m_bArmed.store(0);
    m_Start.store(-1);
    m_RecBase.store(-1);
    m_RecEnd.store(0);
    m_Xruns.store(0);
    jack_status_t st{};
    // With JackUseExactName a taken name is an error. Otherwise JACK could rename the client, and
    // connections made to "vxplay:out" or "vxrec:in_1" would miss it.
    const jack_options_t options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName);
    // A server still busy with a client that just left can refuse a new one for a moment.
    for (int attempt = 0; attempt < 10 && !m_pPlay; ++attempt) {
        m_pPlay = jack_client_open("vxplay", options, &st);
        if (!m_pPlay) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int attempt = 0; attempt < 10 && m_pPlay && !m_pRec; ++attempt) {
        m_pRec = jack_client_open("vxrec", options, &st);
        if (!m_pRec) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!m_pPlay || !m_pRec) {
        char status[32];
        std::snprintf(status, sizeof status, "0x%x", static_cast<unsigned>(st));
        *pWhy = std::string("cannot open the probe's JACK clients (status ") + status + ")";
        return false;
    }
    m_pOut = jack_port_register(m_pPlay, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    m_pIn[0] = jack_port_register(m_pRec, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    m_pIn[1] = jack_port_register(m_pRec, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // The buffers get their full size before activation, so RecProcess never allocates and their
    // addresses stay fixed. Ten seconds at 48000 Hz make 480000 frames per channel.
    const size_t frames = static_cast<size_t>(maxSeconds * jack_get_sample_rate(m_pRec));
    for (auto& r : m_Rec) r.assign(frames, 0.0f);
    // Callbacks have to be set while the clients are inactive; the recorder's can run as soon as
    // it is activated.
    jack_set_process_callback(m_pPlay, PlayProcess, this);
    jack_set_process_callback(m_pRec, RecProcess, this);
    jack_set_xrun_callback(m_pRec, Xrun, this);
    if (!m_pOut || !m_pIn[0] || !m_pIn[1] || jack_activate(m_pPlay) != 0 || jack_activate(m_pRec) != 0) {
        *pWhy = "cannot register or activate the probe's ports";
        return false;
    }
    return true;
}

// The recording and its frame times stay readable after this; Period, Rate, WaitConnected and
// Latency need the open client.
void JackProbe::Close() {
    if (m_pPlay) jack_client_close(m_pPlay);
    if (m_pRec) jack_client_close(m_pRec);
    m_pPlay = m_pRec = nullptr;
}

bool JackProbe::Play(const std::vector<float>& signal) {
    if (m_bArmed.load()) return false;
    m_Signal = signal;
    m_Start.store(-1);
    // Arming comes last: from here on PlayProcess reads the signal and the start, so both must
    // already be in place.
    m_bArmed.store(1);
    return true;
}

int JackProbe::PlayProcess(jack_nframes_t n, void* arg) {
    JackProbe* p = static_cast<JackProbe*>(arg);
    float* out = static_cast<float*>(jack_port_get_buffer(p->m_pOut, n));
    [[maybe_unused]] const UnseenPortWrites unseen;
    // The signal is Play's until it arms it, and this thread's until it has played out.
    if (!p->m_bArmed.load()) {
        std::fill(out, out + n, 0.0f);
        return 0;
    }
    // The frame time at which this cycle began. The recorder reads the same server clock, so both
    // clients' positions can be compared directly.
    const int64_t t = jack_last_frame_time(p->m_pPlay);
    if (p->m_Start.load() < 0) p->m_Start.store(t);
    const int64_t start = p->m_Start.load();
    const int64_t size = static_cast<int64_t>(p->m_Signal.size());
    for (jack_nframes_t i = 0; i < n; ++i) {
        // The position comes from the clock, not from a count of calls, so a skipped cycle loses
        // its samples instead of delaying the rest.
        const int64_t k = t + i - start;
        out[i] = k >= 0 && k < size ? p->m_Signal[static_cast<size_t>(k)] : 0.0f;
    }
    // With a period of 256 and a signal of 300 frames, the first cycle reaches 256 and stays
    // armed; the second plays 44 samples and silence, reaches 512 and disarms. An empty signal
    // disarms after one silent cycle.
    if (t + n - start >= size) p->m_bArmed.store(0);
    return 0;
}

int JackProbe::RecProcess(jack_nframes_t n, void* arg) {
    JackProbe* p = static_cast<JackProbe*>(arg);
    const int64_t t = jack_last_frame_time(p->m_pRec);
    if (p->m_RecBase.load() < 0) p->m_RecBase.store(t);
    const int64_t pos = t - p->m_RecBase.load();
    // A block is kept whole or not at all, so recording stops at the last full period: 480000
    // frames hold 468 blocks of 1024 and leave 768 frames unused.
    if (pos >= 0 && pos + n <= static_cast<int64_t>(p->m_Rec[0].size())) {
        [[maybe_unused]] const UnseenPortReads unseen;
        for (int ch = 0; ch < 2; ++ch) {
            const float* in = static_cast<const float*>(jack_port_get_buffer(p->m_pIn[ch], n));
            std::memcpy(p->m_Rec[ch].data() + pos, in, sizeof(float) * n);
        }
        // Published after both channels are copied, so a reader that stays below this end sees
        // finished samples.
        p->m_RecEnd.store(pos + n);
    }
    return 0;
}

int JackProbe::Xrun(void* arg) {
    static_cast<JackProbe*>(arg)->m_Xruns.fetch_add(1);
    return 0;
}

bool JackProbe::WaitPlayed(int64_t tail, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        // Base plus end is the frame time just past the recording. For a start at 10000, one
        // sample and a tail of 48000 it must reach 58001. The signal must also be disarmed, so
        // that a following Play is accepted. A buffer too short for the tail ends in a time-out.
        const int64_t start = m_Start.load();
        if (start >= 0 && m_RecBase.load() >= 0 &&
            m_RecBase.load() + m_RecEnd.load() >= start + static_cast<int64_t>(m_Signal.size()) + tail &&
            !m_bArmed.load())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

float JackProbe::Recorded(int ch, int64_t t) const {
    // Before the first recorded cycle the end is 0, so any time asked for gives NaN.
    const int64_t k = t - m_RecBase.load();
    if (k < 0 || k >= m_RecEnd.load()) return std::nanf("");
    return m_Rec[ch][static_cast<size_t>(k)];
}

// Frames outside the recording come back as NaN, so the result has `count` entries in any case.
std::vector<float> JackProbe::Take(int ch, int64_t from, size_t count) const {
    std::vector<float> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = Recorded(ch, from + static_cast<int64_t>(i));
    return v;
}

int64_t JackProbe::LouderFrom(int64_t at, float* pQuiet) const {
    // Index i stands for frame at - 4800 + i, so a hit at index 5000 returns 200. Unrecorded
    // frames are NaN, which fmax passes over and the comparison below rejects.
    const std::vector<float> out = Take(0, at - 4800, 9600);
    float quiet = 0.0f;
    for (size_t i = 0; i < 2400; ++i) quiet = std::fmax(quiet, std::fabs(out[i]));
    *pQuiet = quiet;
    for (size_t i = 2400; i < out.size(); ++i)
        if (std::fabs(out[i]) > 3.0f * quiet) return static_cast<int64_t>(i) - 4800;
    return -1;
}

int JackProbe::Period() const {
    return static_cast<int>(jack_get_buffer_size(m_pRec));
}
int JackProbe::Rate() const {
    return static_cast<int>(jack_get_sample_rate(m_pRec));
}

bool JackProbe::WaitConnected(const char* from, const char* to, int timeoutMs) const {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        // Looked up anew each round, since the port may not exist until the other program has
        // registered it.
        jack_port_t* p = jack_port_by_name(m_pRec, from);
        if (p && jack_port_connected_to(p, to)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

jack_latency_range_t JackProbe::Latency(const char* port, jack_latency_callback_mode_t mode) const {
    // An unknown port leaves the range at 0 to 0, the same as a port without latency.
    jack_latency_range_t r{0, 0};
    if (jack_port_t* p = jack_port_by_name(m_pRec, port)) jack_port_get_latency_range(p, mode, &r);
    return r;
}

// The caller must have seen an earlier program end, since its process id is overwritten here. A
// different `tag` keeps the output files of several runs in one folder apart.
bool LiveProcess::Start(const std::string& dir, const std::vector<std::string>& args, bool connectToProbe,
                        const std::string& tag) {
    m_Dir = dir;
    m_Tag = tag;
    const std::string registry = dir + "/" + tag + "registry.txt";
    {
        // The inner scope closes the file, so its text is complete before the program starts.
        std::ofstream reg(registry);
        reg << "[HKEY_LOCAL_MACHINE\\Software\\ASIO\\ASIO4ALL v2]\n";
        if (connectToProbe)
            reg << "JackInput=vxplay:out\nJackOutput1=vxrec:in_1\nJackOutput2=vxrec:in_2\n";
        else
            reg << "JackInput=none\nJackOutput1=none\nJackOutput2=none\n";
    }
    // Gone before the start, so nothing of an earlier run is read as this one's.
    unlink((dir + "/" + tag + "stdout.txt").c_str());
    unlink((dir + "/" + tag + "stderr.txt").c_str());
    setenv("VEXAPHON_REGISTRY", registry.c_str(), 1);
    std::vector<std::string> argv = {std::string(VX_BINARY_DIR) + "/" + m_Program};
    argv.insert(argv.end(), args.begin(), args.end());
    m_Pid = Spawn(argv, dir, dir + "/" + tag + "stdout.txt", dir + "/" + tag + "stderr.txt", m_Input);
    // The variable is set only around the fork: the child has its copy, and later children do not
    // inherit this run's registry.
    unsetenv("VEXAPHON_REGISTRY");
    m_iStatus = -1;
    // True says only that the fork worked. A program that cannot be executed shows up as exit
    // status 127 from Wait.
    return m_Pid > 0;
}

void LiveProcess::Signal(int sig) const {
    if (m_Pid > 0) kill(m_Pid, sig);
}

// A time-out leaves the program running, and Wait may be called again. Once the end is collected,
// further calls return the stored status at once.
int LiveProcess::Wait(int timeoutMs) {
    if (m_Pid <= 0) return m_iStatus;
    int status = 0;
    if (Reap(m_Pid, timeoutMs, &status) != 1) return -1;
    m_Pid = -1;
    m_iStatus = status;
    return status;
}

// Finding the program ended also collects it, so the status is stored for a later Wait.
bool LiveProcess::Alive() {
    if (m_Pid <= 0) return false;
    int status = 0;
    if (Reap(m_Pid, 0, &status) == 1) {
        m_Pid = -1;
        m_iStatus = status;
        return false;
    }
    return true;
}

void LiveProcess::Kill() {
    if (m_Pid <= 0) return;
    kill(m_Pid, SIGKILL);
    // Collects the killed child, so it does not stay behind as a zombie; the stored status is then
    // 137 unless it had already exited.
    Wait(3000);
}

std::string LiveProcess::Stdout() const {
    return ReadFile(m_Dir + "/" + m_Tag + "stdout.txt");
}
std::string LiveProcess::Stderr() const {
    return ReadFile(m_Dir + "/" + m_Tag + "stderr.txt");
}
// This name carries no tag, so runs in the same folder share the one log path.
std::string LiveProcess::Log() const {
    return ReadFile(m_Dir + "/Logfile.txt");
}
