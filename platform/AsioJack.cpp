#include "platform/AsioJack.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>

#include "platform/DriverLog.h"
#include "platform/Events.h"
#include "platform/Realtime.h"
#include "platform/Registry.h"

namespace {

constexpr long kMinHostFrames = 16;
constexpr long kMaxHostFrames = 8192;
// The rings are sized from this, so Cycle plays silence instead of queuing a longer period.
constexpr long kMaxPeriod = 8192;     // the largest JACK period the adapter has room for
constexpr int kMaxMidiEvents = 4096;  // events kept between the cycle that reads them and their block
constexpr const char* kSettingsKey = "Software\\ASIO\\ASIO4ALL v2";

// JACK's own messages would land on the terminal; the driver reports through its results instead.
void QuietJack(const char*) {}

// The result is a string of its own, so a fallback that points into a JACK port list may be freed
// once this returns.
std::string Setting(const char* name, const char* fallback) {
    char data[512];
    unsigned size = sizeof data;
    if (RegQueryString(HKEY_LOCAL_MACHINE, kSettingsKey, name, data, &size) != ERROR_SUCCESS) return fallback;
    return data;
}

// Full scale is 2^31, one more than an int32_t can hold, so both ends are clamped before the
// conversion: 1.0 gives INT32_MAX, -1.0 gives INT32_MIN and 0.5 gives 1073741824. The negated
// comparison also catches NaN, which becomes 0.
inline int32_t FloatToInt32(float f) {
    double d = static_cast<double>(f) * 2147483648.0;
    if (!(d > -2147483648.0)) return d != d ? 0 : INT32_MIN;
    if (d >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(std::lrint(d));
}

// INT32_MIN gives exactly -1.0. INT32_MAX rounds up to 2^31 as a float and so gives 1.0.
inline float Int32ToFloat(int32_t s) {
    return static_cast<float>(s) * (1.0f / 2147483648.0f);
}

// This has to stay the steady clock, because the value is handed to the host as an ASIOTimeStamp.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A fixed ring of floats, filled and emptied by the process cycle only.
struct FloatRing {
    // The oldest value is at `read` and the next free place is `count` places further on, wrapping
    // at `capacity`.
    float* data = nullptr;
    long capacity = 0;
    long read = 0;
    long count = 0;

    // Call this on an empty ring. On failure the capacity stays 0, and Free may still be called.
    bool Alloc(long n) {
        data = static_cast<float*>(std::calloc(static_cast<size_t>(n), sizeof(float)));
        capacity = data ? n : 0;
        read = count = 0;
        return data != nullptr;
    }
    void Free() {
        std::free(data);
        data = nullptr;
        capacity = read = count = 0;
    }
    void Clear() { read = count = 0; }
    // There is no test for a full ring: the caller must keep count below capacity. One subtraction
    // is then enough to wrap, as with capacity 10, read 8 and count 3, where 11 becomes place 1.
    void Push(float v) {
        long w = read + count;
        if (w >= capacity) w -= capacity;
        data[w] = v;
        ++count;
    }
    // The caller must know that count is above 0; an empty ring is not detected here.
    float Pop() {
        float v = data[read];
        if (++read == capacity) read = 0;
        --count;
        return v;
    }
};

class CJackAsioDriver;
std::atomic<CJackAsioDriver*> s_pCurrent{nullptr};
std::atomic<JackMidiHandler> s_MidiHandler{nullptr};
std::atomic<JackNoAnswerHandler> s_NoAnswerHandler{nullptr};
std::atomic<int> s_iLateCalls{0};  // calls given up on that have not returned yet

// A JACK client and what its callbacks reach first. The driver and the threads that run the calls
// which wait for the server share it: a call the driver gave up on keeps it, and closes the client
// when it returns, so the callbacks' argument outlives every callback.
struct JackClient {
    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    jack_port_t* out[2] = {nullptr, nullptr};
    jack_port_t* midiIn = nullptr;
    jack_status_t status{};
    bool portsRefused = false;
    int activated = 0;                              // jack_activate succeeded
    int opened = 0;                                 // a client could be opened (the server's probe)
    std::atomic<CJackAsioDriver*> driver{nullptr};  // where the callbacks go; null once let go
    std::atomic<int> inCallbacks{0};
    std::atomic<int> abandoned{0};  // the driver gave up waiting: the call's next steps are skipped
};

// A call to the server on a thread of its own, waited for at most kJackAnswerMs. False when it did not
// return in time: the thread then keeps the client and closes it once the call returns.
bool CallServer(const char* szCall, const std::shared_ptr<JackClient>& jc,
                const std::function<void(JackClient&)>& call) {
    struct Pending {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
    };
    auto pending = std::make_shared<Pending>();
    std::thread worker([pending, jc, call] {
        call(*jc);
        std::unique_lock<std::mutex> hold(pending->lock);
        pending->finished = true;
        if (!pending->abandoned) {
            pending->done.notify_all();
            return;
        }
        hold.unlock();
        if (jc->client) jack_client_close(jc->client);
        jc->client = nullptr;
        s_iLateCalls.fetch_sub(1);
    });
    std::unique_lock<std::mutex> hold(pending->lock);
    if (pending->done.wait_for(hold, std::chrono::milliseconds(kJackAnswerMs),
                               [&] { return pending->finished; })) {
        hold.unlock();
        worker.join();
        return true;
    }
    pending->abandoned = true;
    jc->abandoned.store(1);
    s_iLateCalls.fetch_add(1);
    hold.unlock();
    worker.detach();
    char line[200];
    std::snprintf(line, sizeof line,
                  "ASIO4ALL v2 (JACK): %s got no answer in %d s: the JACK server does not answer", szCall,
                  kJackAnswerMs / 1000);
    DriverLog(line);
    if (JackNoAnswerHandler h = s_NoAnswerHandler.load()) h(szCall);
    return false;
}

// Opens the client with its ports and callbacks (the callbacks reach jc), on the calling thread.
void OpenClient(JackClient& jc, const char* szName, JackProcessCallback process,
                JackInfoShutdownCallback shutdown, JackXRunCallback xrun, JackLatencyCallback latency,
                JackThreadInitCallback threadInit) {
    // A server busy with a client that just left can refuse a new one for a moment: try again a few
    // times, but not when there is no server at all.
    for (int attempt = 0; attempt < 5 && !jc.abandoned.load(); ++attempt) {
        jc.client = jack_client_open(szName, JackNoStartServer, &jc.status);
        if (jc.client || (jc.status & JackServerFailed)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!jc.client || jc.abandoned.load()) return;
    jack_set_process_callback(jc.client, process, &jc);
    jack_set_thread_init_callback(jc.client, threadInit, &jc);
    jack_on_info_shutdown(jc.client, shutdown, &jc);
    jack_set_xrun_callback(jc.client, xrun, &jc);
    jack_set_latency_callback(jc.client, latency, &jc);
    jc.in = jack_port_register(jc.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jc.out[0] = jack_port_register(jc.client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jc.out[1] = jack_port_register(jc.client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jc.midiIn = jack_port_register(jc.client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (jc.in && jc.out[0] && jc.out[1] && jc.midiIn) return;
    jc.portsRefused = true;
    jack_client_close(jc.client);
    jc.client = nullptr;
    jc.in = jc.out[0] = jc.out[1] = jc.midiIn = nullptr;
}

// A MIDI event waiting for its host buffer: `pos` is its frame in the input ring.
struct MidiEvent {
    long pos;
    uint8_t size;
    uint8_t data[3];
};

void Connect(jack_client_t* client, const char* from, const char* to) {
    char line[600];
    if (jack_connect(client, from, to) == 0)
        std::snprintf(line, sizeof line, "ASIO4ALL v2 (JACK): connected %s to %s", from, to);
    else
        std::snprintf(line, sizeof line, "ASIO4ALL v2 (JACK): cannot connect %s to %s", from, to);
    DriverLog(line);
}

// The input from the system's first capture port, the outputs to its first two playback ports,
// unless the settings name others.
void ConnectPorts(const JackClient& jc) {
    jack_client_t* c = jc.client;
    const char** capture =
        jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsOutput);
    const char** playback =
        jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    std::string in = Setting("JackInput", capture && capture[0] ? capture[0] : "");
    std::string out1 = Setting("JackOutput1", playback && playback[0] ? playback[0] : "");
    std::string out2 = Setting("JackOutput2", playback && playback[0] && playback[1] ? playback[1] : "");
    if (capture) jack_free(capture);
    if (playback) jack_free(playback);
    if (!in.empty() && in != "none") Connect(c, in.c_str(), jack_port_name(jc.in));
    if (!out1.empty() && out1 != "none") Connect(c, jack_port_name(jc.out[0]), out1.c_str());
    if (!out2.empty() && out2 != "none") Connect(c, jack_port_name(jc.out[1]), out2.c_str());

    const std::string midi = Setting("JackMidiInput", "");
    if (midi == "none") return;
    if (!midi.empty()) {
        Connect(c, midi.c_str(), jack_port_name(jc.midiIn));
        return;
    }
    const char** controllers =
        jack_get_ports(c, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsPhysical | JackPortIsOutput);
    for (const char** n = controllers; n && *n; ++n) Connect(c, *n, jack_port_name(jc.midiIn));
    if (controllers) jack_free(controllers);
}

class CJackAsioDriver final : public IAsioDriver {
public:
    CJackAsioDriver() {
        std::snprintf(m_szError, sizeof m_szError, "%s", "No ASIO Driver Error");
        s_pCurrent.store(this);
    }
    ~CJackAsioDriver() override {
        stop();
        disposeBuffers();
        if (m_pClient) {
            LetGo();
            CallServer("jack_client_close", m_pJack, [](JackClient& jc) {
                jack_client_close(jc.client);
                jc.client = nullptr;
            });
        }
        LetGo();
        CJackAsioDriver* self = this;
        s_pCurrent.compare_exchange_strong(self, nullptr);
    }

    ASIOBool init(void* /*sysRef*/) override {
        if (m_pClient) return ASIOTrue;
        if (m_pJack) return ASIOFalse;  // given up on: a driver opens one client only
        jack_set_error_function(QuietJack);
        jack_set_info_function(QuietJack);
        const std::string name = Setting("JackClientName", "Vexaphon");
        m_pJack = std::make_shared<JackClient>();
        m_pJack->driver.store(this);
        if (!CallServer("jack_client_open", m_pJack, [name](JackClient& jc) {
                OpenClient(jc, name.c_str(), Process, Shutdown, Xrun, Latency, ThreadInit);
            })) {
            GiveUp();
            return ASIOFalse;
        }
        const JackClient& jc = *m_pJack;
        if (!jc.client) {
            if (jc.portsRefused)
                std::snprintf(m_szError, sizeof m_szError, "%s", "Cannot register the JACK ports");
            else if (jc.status & JackServerFailed)
                std::snprintf(m_szError, sizeof m_szError, "%s", kJackNoServerMessage);
            else
                std::snprintf(m_szError, sizeof m_szError, "Cannot open a JACK client (status 0x%x)",
                              static_cast<unsigned>(jc.status));
            LetGo();
            m_pJack.reset();
            return ASIOFalse;
        }
        m_pClient = jc.client;
        m_pIn = jc.in;
        m_pOut[0] = jc.out[0];
        m_pOut[1] = jc.out[1];
        m_pMidiIn = jc.midiIn;
        return ASIOTrue;
    }

    void getDriverName(char* name) override { std::snprintf(name, 32, "%s", kJackAsioDriverName); }
    long getDriverVersion() override { return 2; }
    void getErrorMessage(char* string) override { std::snprintf(string, 124, "%s", m_szError); }

    ASIOError start() override {
        if (!m_pClient || !m_pHost) return ASE_WrongState;
        if (m_bLost.load()) return ASE_Failed;
        // The restart flag goes up before the running flag. A cycle that sees the driver running
        // then also sees that it must reset its rings and begin at buffer half 0.
        m_bRestart.store(1);
        m_bRunning.store(1);
        return ASE_OK;
    }

    // Once this returns no buffer switch runs or will run until the next start.
    ASIOError stop() override {
        // Cycle raises m_bInCallback before it reads m_bRunning, and this side writes and reads in
        // the opposite order. Either the cycle sees the 0 and leaves the host alone, or the wait
        // below sees the cycle at work.
        m_bRunning.store(0);
        // A host may stop from inside its own buffer switch. Waiting there would mean waiting for
        // the very cycle that is making this call.
        if (m_pClient && pthread_equal(pthread_self(), jack_client_thread_id(m_pClient))) return ASE_OK;
        // The wait is bounded: 20000 sleeps of 100 microseconds, at least 2 seconds, before it
        // gives up.
        for (int i = 0; i < 20000 && m_bInCallback.load(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        return ASE_OK;
    }

    ASIOError getChannels(long* numInputChannels, long* numOutputChannels) override {
        if (!m_pClient) return ASE_NotPresent;
        *numInputChannels = 1;
        *numOutputChannels = 2;
        return ASE_OK;
    }

    // Taken from the ports connected now: JACK's own figures for ours may not be recomputed yet.
    ASIOError getLatencies(long* inputLatency, long* outputLatency) override {
        // The adapter's delay is counted on the output side alone, since that is where Reset puts
        // the silence. A port without connections counts as 0.
        if (!m_pClient) return ASE_NotPresent;
        *inputLatency = ConnectedLatency(m_pIn, JackCaptureLatency);
        *outputLatency = std::max(ConnectedLatency(m_pOut[0], JackPlaybackLatency),
                                  ConnectedLatency(m_pOut[1], JackPlaybackLatency)) +
                         m_lAddedLatency.load();
        return ASE_OK;
    }

    ASIOError getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) override {
        // Any size in the range works because the rings join it to the period. The period itself
        // is preferred since it adds no delay: the greatest common divisor is then the whole host
        // buffer.
        if (!m_pClient) return ASE_NotPresent;
        *minSize = kMinHostFrames;
        *maxSize = kMaxHostFrames;
        *preferredSize = static_cast<long>(jack_get_buffer_size(m_pClient));
        *granularity = 1;
        return ASE_OK;
    }

    ASIOError getSampleRate(ASIOSampleRate* sampleRate) override {
        if (!m_pClient) return ASE_NotPresent;
        *sampleRate = static_cast<double>(jack_get_sample_rate(m_pClient));
        return ASE_OK;
    }

    // The server's rate is the only one there is.
    ASIOError setSampleRate(ASIOSampleRate sampleRate) override {
        if (!m_pClient) return ASE_NotPresent;
        return sampleRate == static_cast<double>(jack_get_sample_rate(m_pClient)) ? ASE_OK : ASE_Refused;
    }

    // Inside a buffer switch these are the first frame of the block being processed and the time
    // just before the host was called, because Cycle advances the position only after the host
    // returns.
    ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override {
        if (!m_pClient) return ASE_NotPresent;
        *sPos = m_llSamplePos.load(std::memory_order_relaxed);
        *tStamp = m_llTimeStamp.load(std::memory_order_relaxed);
        return ASE_OK;
    }

    ASIOError getChannelInfo(ASIOChannelInfo* info) override {
        if (!m_pClient) return ASE_NotPresent;
        const long ch = info->channel;
        if (ch < 0 || ch > 1) return ASE_BadParameter;
        info->isActive = m_pHost ? ASIOTrue : ASIOFalse;
        info->channelGroup = 0;
        info->type = ASIOSTInt32LSB;
        const char* name = "(silent)";  // the second input has no port
        if (info->isInput && ch == 0) name = jack_port_name(m_pIn);
        if (!info->isInput) name = jack_port_name(m_pOut[ch]);
        std::snprintf(info->name, sizeof info->name, "%s", name);
        return ASE_OK;
    }

    ASIOError createBuffers(ASIOBufferInfo* infos, long numChannels, long bufferSize,
                            ASIOCallbacks* callbacks) override {
        if (!m_pClient) return ASE_NotPresent;
        if (m_pHost) return ASE_WrongState;
        if (m_bLost.load()) return ASE_Failed;
        if (bufferSize < kMinHostFrames || bufferSize > kMaxHostFrames) return ASE_Refused;
        for (long i = 0; i < numChannels; ++i) {
            if (infos[i].channelNum < 0 || infos[i].channelNum > 1) return ASE_BadParameter;
        }
        // One zeroed block for every requested channel's two halves, and one silent block for what is
        // not requested.
        const size_t block = static_cast<size_t>(bufferSize);
        m_pHost = static_cast<int32_t*>(
            std::calloc(block * (2 * static_cast<size_t>(numChannels) + 1), sizeof(int32_t)));
        if (!m_pHost || !m_InRing.Alloc(bufferSize + kMaxPeriod) ||
            !m_OutRing[0].Alloc(2 * bufferSize + kMaxPeriod) ||
            !m_OutRing[1].Alloc(2 * bufferSize + kMaxPeriod)) {
            FreeBuffers();
            return ASE_NoMemory;
        }
        int32_t* silent = m_pHost + block * 2 * static_cast<size_t>(numChannels);
        for (int c = 0; c < 2; ++c)
            for (int h = 0; h < 2; ++h) m_pHostIn[c][h] = m_pHostOut[c][h] = silent;
        for (long i = 0; i < numChannels; ++i) {
            for (int h = 0; h < 2; ++h) {
                int32_t* p = m_pHost + block * (2 * static_cast<size_t>(i) + static_cast<size_t>(h));
                infos[i].buffers[h] = p;
                if (infos[i].isInput)
                    m_pHostIn[infos[i].channelNum][h] = p;
                else
                    m_pHostOut[infos[i].channelNum][h] = p;
            }
        }
        m_lBlock = bufferSize;
        m_bTimeInfo =
            callbacks->asioMessage && callbacks->bufferSwitchTimeInfo &&
            callbacks->asioMessage(kAsioSelectorSupported, kAsioSupportsTimeInfo, nullptr, nullptr) == 1 &&
            callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
        m_pCallbacks.store(callbacks);
        m_lAddedLatency.store(
            JackAdapterLatency(bufferSize, static_cast<long>(jack_get_buffer_size(m_pClient))));
        m_nCyclePeriod = 0;
        m_pJack->activated = 0;
        const bool answered = CallServer("jack_activate", m_pJack, [](JackClient& jc) {
            if (jack_activate(jc.client) != 0) return;
            jc.activated = 1;
            if (!jc.abandoned.load()) ConnectPorts(jc);
        });
        if (!answered) GiveUp();
        if (!answered || !m_pJack->activated) {
            m_pCallbacks.store(nullptr);
            FreeBuffers();
            return ASE_Failed;
        }
        m_ulThread = static_cast<unsigned long>(jack_client_thread_id(m_pClient));
        AddAudioThread(m_ulThread);
        return ASE_OK;
    }

    ASIOError disposeBuffers() override {
        if (!m_pHost) return ASE_WrongState;
        stop();
        // A client whose server has gone cannot be deactivated; closing it later is all there is.
        if (!m_bLost.load() &&
            !CallServer("jack_deactivate", m_pJack, [](JackClient& jc) { jack_deactivate(jc.client); }))
            GiveUp();
        RemoveAudioThread(m_ulThread);
        m_pCallbacks.store(nullptr);
        char line[200];
        std::snprintf(
            line, sizeof line,
            "ASIO4ALL v2 (JACK): %ld xruns, %ld frames of output missing, longest cycle %.3f ms of %.3f ms",
            m_lXruns.load(), m_lMissing.load(), static_cast<double>(m_llLongestNs.load()) / 1e6,
            m_nRate ? 1000.0 * static_cast<double>(m_nCyclePeriod) / m_nRate : 0.0);
        DriverLog(line);
        FreeBuffers();
        return ASE_OK;
    }

    // Cycle collects the output as soon as the buffer switch returns, so an early signal from the
    // host changes nothing.
    ASIOError outputReady() override { return m_pClient ? ASE_OK : ASE_NotPresent; }

    long deviceLost() override { return m_bLost.load(); }

    void Stats(JackAsioStats* s) const {
        s->xruns = m_lXruns.load();
        s->missingFrames = m_lMissing.load();
        s->period = m_lPeriodSeen.load();
        s->addedLatency = m_lAddedLatency.load();
        s->longestCycleNs = m_llLongestNs.load();
        s->midiEvents = m_lMidiEvents.load();
        s->midiDropped = m_lMidiDropped.load();
        s->serverRealtime = m_pClient && jack_is_realtime(m_pClient) ? 1 : 0;
        // Stays -1 while no running cycle has been seen or the thread's policy cannot be read.
        // Otherwise it is 1 for the FIFO and round-robin policies and 0 for others.
        s->realtime = -1;
        if (m_pClient && m_lPeriodSeen.load() > 0) {
            int policy = 0;
            sched_param param{};
            if (pthread_getschedparam(jack_client_thread_id(m_pClient), &policy, &param) == 0)
                s->realtime = policy == SCHED_FIFO || policy == SCHED_RR ? 1 : 0;
        }
    }

    // The server's name, as the client found it, and the first port connected to the input.
    void Source(std::string* pServer, std::string* pPort) const {
        const char* server = std::getenv("JACK_DEFAULT_SERVER");
        *pServer = server && *server ? server : "default";
        pPort->clear();
        if (!m_pClient || !m_pIn) return;
        const char** names = jack_port_get_all_connections(m_pClient, m_pIn);
        if (names && names[0]) *pPort = names[0];
        if (names) jack_free(names);
    }

private:
    // Also clears up after a partly failed allocation, since freeing a null pointer does nothing.
    // The null m_pHost then tells the other methods that there are no buffers.
    void FreeBuffers() {
        std::free(m_pHost);
        m_pHost = nullptr;
        m_InRing.Free();
        m_OutRing[0].Free();
        m_OutRing[1].Free();
    }

    // The largest latency among the ports connected to ours.
    long ConnectedLatency(jack_port_t* port, jack_latency_callback_mode_t mode) const {
        long most = 0;
        const char** names = jack_port_get_all_connections(m_pClient, port);
        // JACK returns null instead of an empty list when nothing is connected; otherwise the list
        // ends with a null.
        for (const char** n = names; n && *n; ++n) {
            jack_latency_range_t range{};
            // A port can vanish between the listing and this lookup, in which case it is passed
            // over.
            if (jack_port_t* other = jack_port_by_name(m_pClient, *n)) {
                jack_port_get_latency_range(other, mode, &range);
                most = std::max(most, static_cast<long>(range.max));
            }
        }
        if (names) jack_free(names);
        return most;
    }

    // The period's MIDI events join those still waiting, each at its frame in the input ring (the
    // ring holds `queued` frames before this period's).
    void ReadMidi(jack_nframes_t nframes, long queued) {
        void* buffer = jack_port_get_buffer(m_pMidiIn, nframes);
        const uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t e;
            if (jack_midi_event_get(&e, buffer, i) != 0) continue;
            // Only messages of 1 to 3 bytes fit a MidiEvent. Longer ones, such as system
            // exclusive, are counted as dropped, as are events that find the list full.
            if (e.size == 0 || e.size > 3 || m_nMidi >= kMaxMidiEvents) {
                m_lMidiDropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            MidiEvent& m = m_Midi[m_nMidi++];
            // With 100 frames already queued, an event at frame 20 of this period gets position
            // 120.
            m.pos = queued + static_cast<long>(e.time);
            m.size = static_cast<uint8_t>(e.size);
            // The bytes are copied because JACK's event buffer is valid only during this cycle,
            // and the event may wait for a later one.
            std::memcpy(m.data, e.buffer, e.size);
        }
    }

    // Hands over the events that fall in the next `block` frames of input and moves the others on.
    void DispatchMidi(long block) {
        JackMidiHandler handler = s_MidiHandler.load(std::memory_order_relaxed);
        int done = 0;
        // JACK delivers events in time order, so the list is sorted and the first event beyond the
        // block ends the search.
        while (done < m_nMidi && m_Midi[done].pos < block) {
            if (handler) handler(m_Midi[done].data, m_Midi[done].size);
            ++done;
        }
        if (done) m_lMidiEvents.fetch_add(done, std::memory_order_relaxed);
        // Positions count from the front of the input ring, which is about to lose `block` frames.
        // With a block of 64, an event at 70 moves to 6 in the next one.
        for (int i = done; i < m_nMidi; ++i) {
            m_Midi[i - done] = m_Midi[i];
            m_Midi[i - done].pos -= block;
        }
        m_nMidi -= done;
    }

    // The first cycle of a run, and any cycle whose period changed, empty the rings and put the
    // adapter's delay of silence in front of the output.
    void Reset(long period) {
        // The greatest common divisor depends on the period, so a new period needs a new delay.
        // For 256 host frames on a period of 128 this is 128: the first cycle plays that silence
        // while the host block is still half full.
        const long added = JackAdapterLatency(m_lBlock, period);
        m_InRing.Clear();
        // Waiting events go too, since their positions refer to the input just thrown away.
        m_nMidi = 0;
        for (FloatRing& r : m_OutRing) {
            r.Clear();
            for (long i = 0; i < added; ++i) r.Push(0.0f);
        }
        m_nCyclePeriod = period;
        m_lPeriodSeen.store(period);
        m_lAddedLatency.store(added);
    }

    void CallHost(long index) {
        ASIOCallbacks* cb = m_pCallbacks.load(std::memory_order_relaxed);
        const int64_t now = NowNs();
        // Stored before the host is called, so that a position query from inside the callback gets
        // this block's time.
        m_llTimeStamp.store(now, std::memory_order_relaxed);
        if (m_bTimeInfo) {
            // The structure is a member filled afresh for each block, and what the callback
            // returns is not used.
            m_Time.timeInfo.speed = 1.0;
            m_Time.timeInfo.systemTime = now;
            m_Time.timeInfo.samplePosition = m_llSamplePos.load(std::memory_order_relaxed);
            m_Time.timeInfo.sampleRate = static_cast<double>(m_nRate);
            m_Time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid;
            cb->bufferSwitchTimeInfo(&m_Time, index, ASIOTrue);
        } else {
            cb->bufferSwitch(index, ASIOTrue);
        }
    }

    // JACK's process cycle: no allocation, no lock, no log, no wait.
    int Cycle(jack_nframes_t nframes) {
        const long n = static_cast<long>(nframes);
        const int64_t began = NowNs();
        // JACK may move port buffers between cycles, so the pointers are fetched anew each time.
        const float* in = static_cast<const float*>(jack_port_get_buffer(m_pIn, nframes));
        float* out[2] = {static_cast<float*>(jack_port_get_buffer(m_pOut[0], nframes)),
                         static_cast<float*>(jack_port_get_buffer(m_pOut[1], nframes))};
        // This must come before the test of m_bRunning; stop relies on that order.
        m_bInCallback.store(1);
        if (!m_bRunning.load() || n > kMaxPeriod || !m_pHost) {
            // JACK does not clear output buffers, so a cycle that leaves without the host has to
            // write the silence itself.
            for (float* o : out) std::memset(o, 0, sizeof(float) * static_cast<size_t>(n));
            m_bInCallback.store(0);
            return 0;
        }
        // The exchange takes the request exactly once. The half index, rate and longest time start
        // afresh here, on the audio thread that uses them.
        if (m_bRestart.exchange(0)) {
            m_lIndex = 0;
            m_llLongestNs.store(0, std::memory_order_relaxed);
            m_nRate = jack_get_sample_rate(m_pClient);
            Reset(n);
        } else if (n != m_nCyclePeriod) {
            Reset(n);
        }

        // Whole host buffers of input are converted and processed as soon as they are complete, each
        // after the MIDI events that fall in it.
        ReadMidi(nframes, m_InRing.count);
        for (long i = 0; i < n; ++i) m_InRing.Push(in[i]);
        const long block = m_lBlock;
        // Runs as often as whole blocks are ready: four times for a period of 1024 and blocks of
        // 256, and only every fourth cycle the other way round.
        while (m_InRing.count >= block) {
            DispatchMidi(block);
            int32_t* hostIn = m_pHostIn[0][m_lIndex];
            for (long k = 0; k < block; ++k) hostIn[k] = FloatToInt32(m_InRing.Pop());
            CallHost(m_lIndex);
            for (int c = 0; c < 2; ++c) {
                // The same half that carried the input holds the host's output once the callback
                // has returned, so it is read before the index flips.
                const int32_t* hostOut = m_pHostOut[c][m_lIndex];
                for (long k = 0; k < block; ++k) m_OutRing[c].Push(Int32ToFloat(hostOut[k]));
            }
            m_llSamplePos.store(m_llSamplePos.load(std::memory_order_relaxed) + block,
                                std::memory_order_relaxed);
            m_lIndex ^= 1;
        }

        // The period's output comes from the front of the output rings.
        for (int c = 0; c < 2; ++c) {
            FloatRing& r = m_OutRing[c];
            const long have = std::min(n, r.count);
            for (long i = 0; i < have; ++i) out[c][i] = r.Pop();
            for (long i = have; i < n; ++i) out[c][i] = 0.0f;
            // Counted for the first channel only, so that a gap in both outputs counts each frame
            // once.
            if (c == 0 && have < n) m_lMissing.fetch_add(n - have, std::memory_order_relaxed);
        }
        const int64_t took = NowNs() - began;
        // A plain load and store will do, as no other thread writes this value.
        if (took > m_llLongestNs.load(std::memory_order_relaxed))
            m_llLongestNs.store(took, std::memory_order_relaxed);
        // Cleared only after the last use of rings and host buffers, since stop takes a 0 to mean
        // that the cycle is done with them.
        m_bInCallback.store(0);
        return 0;
    }

    // The driver a callback of the client reaches, held for the callback's length; null once the
    // driver has let the client go.
    struct Reach {
        JackClient* jc;
        CJackAsioDriver* self;
        explicit Reach(void* arg) : jc(static_cast<JackClient*>(arg)) {
            jc->inCallbacks.fetch_add(1);
            self = jc->driver.load();
        }
        ~Reach() { jc->inCallbacks.fetch_sub(1); }
        Reach(const Reach&) = delete;
        Reach& operator=(const Reach&) = delete;
    };

    // The callbacks stop reaching this driver; one in progress is waited for.
    void LetGo() {
        if (!m_pJack) return;
        m_pJack->driver.store(nullptr);
        for (int i = 0; i < 20000 && m_pJack->inCallbacks.load(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    // A call the server did not answer in time: the client belongs to that call from now on (it is
    // closed when the call returns), and the device counts as gone.
    void GiveUp() {
        LetGo();
        m_pClient = nullptr;
        m_pIn = m_pOut[0] = m_pOut[1] = m_pMidiIn = nullptr;
        m_bRunning.store(0);
        m_bLost.store(1);
        std::snprintf(m_szError, sizeof m_szError, "%s", kJackNoAnswerMessage);
    }

    static int Process(jack_nframes_t nframes, void* arg) {
        const Reach r(arg);
        if (r.self) return r.self->Cycle(nframes);
        for (jack_port_t* p : r.jc->out)
            std::memset(jack_port_get_buffer(p, nframes), 0, sizeof(float) * static_cast<size_t>(nframes));
        return 0;
    }

    // The denormal mode belongs to a thread, so it is set on JACK's own thread and not in init.
    static void ThreadInit(void*) { SetFlushDenormals(); }

    // Called on a thread of JACK's when the server goes away: flag it and ask the host for a reset,
    // as a driver that lost its device does.
    static void Shutdown(jack_status_t, const char*, void* arg) {
        const Reach r(arg);
        if (!r.self) return;
        r.self->m_bLost.store(1);
        r.self->m_bRunning.store(0);
        ASIOCallbacks* cb = r.self->m_pCallbacks.load();
        if (cb && cb->asioMessage) cb->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
    }

    static int Xrun(void* arg) {
        const Reach r(arg);
        if (r.self) r.self->m_lXruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    // The outputs' capture latency and the input's playback latency include the adapter's delay.
    static void Latency(jack_latency_callback_mode_t mode, void* arg) {
        const Reach r(arg);
        if (!r.self) return;
        const JackClient& jc = *r.jc;
        const jack_nframes_t added = static_cast<jack_nframes_t>(r.self->m_lAddedLatency.load());
        jack_latency_range_t range{};
        if (mode == JackCaptureLatency) {
            jack_port_get_latency_range(jc.in, JackCaptureLatency, &range);
            range.min += added;
            range.max += added;
            for (jack_port_t* p : jc.out) jack_port_set_latency_range(p, JackCaptureLatency, &range);
        } else {
            jack_latency_range_t a{}, b{};
            jack_port_get_latency_range(jc.out[0], JackPlaybackLatency, &a);
            jack_port_get_latency_range(jc.out[1], JackPlaybackLatency, &b);
            range.min = std::min(a.min, b.min) + added;
            range.max = std::max(a.max, b.max) + added;
            jack_port_set_latency_range(jc.in, JackPlaybackLatency, &range);
        }
    }

    // Shared with the calls that wait for the server; the client's own fields are the callbacks'.
    std::shared_ptr<JackClient> m_pJack;
    jack_client_t* m_pClient = nullptr;
    jack_port_t* m_pIn = nullptr;
    jack_port_t* m_pOut[2] = {nullptr, nullptr};
    jack_port_t* m_pMidiIn = nullptr;
    char m_szError[124];
    unsigned long m_ulThread = 0;

    // Host buffers: [channel][half], and the adapter's rings.
    int32_t* m_pHost = nullptr;
    int32_t* m_pHostIn[2][2] = {};
    int32_t* m_pHostOut[2][2] = {};
    long m_lBlock = 0;
    bool m_bTimeInfo = false;
    // Null while there are no buffers; Shutdown tests it before asking the host for a reset.
    std::atomic<ASIOCallbacks*> m_pCallbacks{nullptr};
    FloatRing m_InRing;
    FloatRing m_OutRing[2];

    // Touched by the process cycle only.
    long m_lIndex = 0;
    long m_nCyclePeriod = 0;
    jack_nframes_t m_nRate = 0;
    ASIOTime m_Time{};
    // A fixed array, so that the process cycle never allocates.
    MidiEvent m_Midi[kMaxMidiEvents];
    int m_nMidi = 0;

    std::atomic<int> m_bRunning{0};
    std::atomic<int> m_bInCallback{0};
    std::atomic<int> m_bRestart{0};
    // Never goes back to 0: a driver that lost its server has to be replaced by a new one.
    std::atomic<int> m_bLost{0};
    std::atomic<long> m_lAddedLatency{0};
    std::atomic<long> m_lPeriodSeen{0};
    std::atomic<long> m_lXruns{0};
    std::atomic<long> m_lMissing{0};
    std::atomic<int64_t> m_llSamplePos{0};
    std::atomic<int64_t> m_llTimeStamp{0};
    std::atomic<int64_t> m_llLongestNs{0};  // the longest process cycle of the run
    std::atomic<long> m_lMidiEvents{0};
    std::atomic<long> m_lMidiDropped{0};
};

}  // namespace

// The input ring fills in steps of the greatest common divisor, so at most hostFrames minus that
// divisor can be left waiting for a full block. That much silence keeps the output from running
// dry: 480 on 256 gives 480 - 32 = 448, and 128 on 256 gives 0.
long JackAdapterLatency(long hostFrames, long jackFrames) {
    if (hostFrames <= 0 || jackFrames <= 0) return 0;
    return hostFrames - std::gcd(hostFrames, jackFrames);
}

// The caller owns the object. No client is opened until init is called.
IAsioDriver* CreateJackAsioDriver(void* /*pContext*/) {
    return new CJackAsioDriver;
}

// The handler is called from the process cycle, so it must not block, lock or allocate. Null turns
// delivery off, though events are still taken from the queue and counted.
void SetJackMidiHandler(JackMidiHandler handler) {
    s_MidiHandler.store(handler);
}

bool JackServerAvailable() {
    // A client given up on still counts on the server until its call returns and closes it.
    if (s_iLateCalls.load() > 0) return false;
    jack_set_error_function(QuietJack);
    jack_set_info_function(QuietJack);
    auto jc = std::make_shared<JackClient>();
    const bool answered = CallServer("jack_client_open", jc, [](JackClient& c) {
        jack_client_t* client = jack_client_open("VexaphonProbe", JackNoStartServer, &c.status);
        c.opened = client != nullptr;
        if (client) jack_client_close(client);
    });
    return answered && jc->opened;
}

void SetJackNoAnswerHandler(JackNoAnswerHandler handler) {
    s_NoAnswerHandler.store(handler);
}

int JackCallsLate() {
    return s_iLateCalls.load();
}

// Returns 0 and leaves *pStats untouched when there is no driver or no place to write to.
int GetJackAsioStats(JackAsioStats* pStats) {
    CJackAsioDriver* d = s_pCurrent.load();
    if (!d || !pStats) return 0;
    d->Stats(pStats);
    return 1;
}

int GetJackAsioSource(std::string* pServer, std::string* pPort) {
    CJackAsioDriver* d = s_pCurrent.load();
    if (!d || !pServer || !pPort) return 0;
    d->Source(pServer, pPort);
    return 1;
}
