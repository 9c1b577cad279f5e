#pragma once
// The JACK rig of the tests: a dummy-backend server of the test's own, a probe that plays into one
// port and records two others in the same process cycles (so delays are measured to the frame), and
// the live program run as a child process.

#include <jack/jack.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// A jackd with the dummy backend under a name of its own. Clients of this process reach it through
// JACK_DEFAULT_SERVER, which Start sets.
class JackServer {
public:
    JackServer() = default;
    ~JackServer() { Stop(); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Starts the server and waits (at most 10 s) until a client can open; false with the reason.
    // A server started again under its old `name` is the one its clients knew.
    bool Start(const std::string& dir, int rate, int period, std::string* pWhy, const std::string& name = "");
    // Ends it (SIGTERM, then SIGKILL after 3 s); harmless when not running.
    void Stop();
    // Kills it at once, as a crash would (its place among JACK's servers is given back afterwards).
    void Kill();
    // Stops it answering (SIGSTOP), as a wedged server does, and lets it go on (SIGCONT). Stop and
    // Kill go on with it first.
    void Pause() const;
    void Resume() const;
    const std::string& Name() const { return m_Name; }
    pid_t Pid() const { return m_Pid; }
    // What the server wrote on its error output (its xrun lines name the late client).
    std::string Messages() const;
    bool Running() const { return m_Pid > 0; }

private:
    pid_t m_Pid = -1;
    std::string m_Name, m_Log;
    std::vector<std::string> m_Args;
};

// Two clients of the test: "vxplay" with an output "out", and "vxrec" with inputs "in_1" and "in_2".
// Both run in every cycle; a signal armed on the player starts at the next cycle, and the recorder
// keeps everything from its first cycle on, by the server's frame time.
class JackProbe {
public:
    JackProbe() = default;
    ~JackProbe() { Close(); }
    JackProbe(const JackProbe&) = delete;
    JackProbe& operator=(const JackProbe&) = delete;

    bool Open(double maxSeconds, std::string* pWhy);
    void Close();

    // Plays `signal` from the next cycle on; false when one is still playing.
    bool Play(const std::vector<float>& signal);
    // Waits until the signal has played and `tail` frames more are recorded.
    bool WaitPlayed(int64_t tail, int timeoutMs);
    // The frame time at which signal[0] was played.
    int64_t StartFrame() const { return m_Start.load(); }
    // Recorded sample of input ch (0, 1) at frame time t; NaN when not recorded.
    float Recorded(int ch, int64_t t) const;
    // Channel ch from frame time `from`, `count` frames.
    std::vector<float> Take(int ch, int64_t from, size_t count) const;
    // The first frame of a louder sound after frame time `at` on input 0: the frame, counted from
    // `at`, that is over three times the loudest of the 2400 frames 4800 before `at` (their level in
    // *pQuiet); -1 when none comes within 4800 frames.
    int64_t LouderFrom(int64_t at, float* pQuiet) const;

    long Xruns() const { return m_Xruns.load(); }
    jack_client_t* Client() const { return m_pRec; }
    int Period() const;
    int Rate() const;
    // Waits (at most timeoutMs) until port `from` is connected to port `to`.
    bool WaitConnected(const char* from, const char* to, int timeoutMs) const;
    // Latency range of a port, by name.
    jack_latency_range_t Latency(const char* port, jack_latency_callback_mode_t mode) const;

private:
    static int PlayProcess(jack_nframes_t n, void* arg);
    static int RecProcess(jack_nframes_t n, void* arg);
    static int Xrun(void* arg);

    jack_client_t* m_pPlay = nullptr;
    jack_client_t* m_pRec = nullptr;
    jack_port_t* m_pOut = nullptr;
    jack_port_t* m_pIn[2] = {nullptr, nullptr};
    std::vector<float> m_Signal;
    std::atomic<int> m_bArmed{0};
    std::atomic<int64_t> m_Start{-1};
    std::vector<float> m_Rec[2];
    std::atomic<int64_t> m_RecBase{-1};
    std::atomic<int64_t> m_RecEnd{0};  // frames recorded from the base
    std::atomic<long> m_Xruns{0};
};

// The live program, run in `dir` against the rig's server with a registry file that connects it to
// the probe's ports.
class LiveProcess {
public:
    LiveProcess() = default;
    ~LiveProcess() { Kill(); }
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;

    // Writes dir/<tag>registry.txt (connections to the probe unless connectToProbe is false) and
    // starts the program with `args`; its output goes to dir/<tag>stdout.txt and <tag>stderr.txt.
    bool Start(const std::string& dir, const std::vector<std::string>& args, bool connectToProbe = true,
               const std::string& tag = "");
    void Signal(int sig) const;
    // Waits for the exit; the exit status, or -1 on a time-out, 128 + n for a signal n.
    int Wait(int timeoutMs);
    bool Alive();
    void Kill();
    std::string Stdout() const;
    std::string Stderr() const;
    std::string Log() const;
    pid_t Pid() const { return m_Pid; }
    // The program of the build folder to run (vexaphon-live unless set).
    void SetProgram(const std::string& name) { m_Program = name; }
    // The file its standard input reads (/dev/null unless set).
    void SetInput(const std::string& path) { m_Input = path; }

private:
    pid_t m_Pid = -1;
    int m_iStatus = -1;
    std::string m_Program = "vexaphon-live";
    std::string m_Input = "/dev/null";
    std::string m_Dir, m_Tag;
};

// A server's place in JACK's shared-memory registry, which holds eight: its owner, its process and
// its name. A server that dies without ending cleanly keeps its place.
struct JackRegistryEntry {
    unsigned uid = 0;
    pid_t pid = 0;
    std::string name;
    bool Gone() const;  // no process `pid` any more
};
// The registry's entries; none when there is no registry (no server ran since the machine started).
std::vector<JackRegistryEntry> ReadJackRegistry(const std::string& path = "/dev/shm/jack-shm-registry");
// Gives back the places of this user's servers that are gone, by starting a server under each name
// and ending it cleanly (JACK hands a dead server's place to a new one of its name); how many.
// Nobody else's entries, nor any whose server still runs, are touched.
int ReclaimGoneServers();
// What to tell when JACK's registry has no free place: who holds the places.
std::string RegistryFullMessage(const std::vector<JackRegistryEntry>& entries);

// Waits (at most timeoutMs) until `file` holds `text`.
bool WaitForText(const std::string& file, const std::string& text, int timeoutMs);
std::string ReadFile(const std::string& path);
// A server name for this test: unique across processes and within one.
std::string UniqueServerName();
