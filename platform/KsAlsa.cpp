/*
 * Presents ALSA PCMs as filters with pins and moves audio through them in blocks the client
 * supplies. A name from the device listing goes to OpenFilter, which probes both directions and
 * remembers the resulting pins; CreatePin looks the pin up there, so it needs an earlier
 * successful OpenFilter for the same path. Each stream then has its own worker thread: Submit and
 * SetState only post to it through a lock-free ring, atomics and an eventfd, and the worker alone
 * drives the running PCM and signals each finished request's event. A stream that loses its device
 * marks itself lost and passes the reason to the backend, which all its streams share.
 */
#include "platform/KsAlsa.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace {

// ALSA's own complaints about a configuration would land on the terminal.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
// Nor should the JACK plugin's, when its PCMs are opened to read their ranges with no server there.
void QuietJack(const char*) {}

// These handlers are process-wide. Callers put ALSA's default back afterwards by setting a null
// handler, while the JACK ones stay installed.
void QuietPlugins() {
    snd_lib_error_set_handler(QuietAlsa);
    jack_set_error_function(QuietJack);
    jack_set_info_function(QuietJack);
}

constexpr int kStallMs = 2000;       // a running device that delivers nothing this long is lost
// The ring counters run freely and wrap at the range of unsigned, so taking them modulo this
// length stays continuous only while it is a power of two.
constexpr int kQueueLength = 16;     // stream requests a pin holds at once
constexpr int kPlaybackPeriods = 4;  // the render requests in flight fill the device's buffer
constexpr int kCapturePeriods = 8;

// Allocated once and never destroyed, so the lock still exists for calls made while other statics
// are being torn down.
std::mutex& NamesLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
// Hold NamesLock for as long as the returned reference is in use.
std::vector<std::string>& AddedNames() {
    static std::vector<std::string>* v = new std::vector<std::string>;
    return *v;
}

// Only integer PCM maps to a format; anything else gives UNKNOWN, which CreatePin turns into
// ERROR_NO_MATCH. The 24-bit case is the packed layout of three bytes a sample, so a stereo frame
// takes 6 bytes.
snd_pcm_format_t AlsaFormat(const WAVEFORMATEX& w) {
    if (!IsEqualGUID(WaveFormatSubtypeOf(&w), KSDATAFORMAT_SUBTYPE_PCM)) return SND_PCM_FORMAT_UNKNOWN;
    switch (w.wBitsPerSample) {
        case 8:
            return SND_PCM_FORMAT_U8;
        case 16:
            return SND_PCM_FORMAT_S16_LE;
        case 24:
            return SND_PCM_FORMAT_S24_3LE;
        case 32:
            return SND_PCM_FORMAT_S32_LE;
        default:
            return SND_PCM_FORMAT_UNKNOWN;
    }
}

// The stream's hardware ranges as one audio data range; false when it does not open or takes none
// of the integer formats a wave format can name.
bool ReadRange(const std::string& name, snd_pcm_stream_t dir, KSDATARANGE_AUDIO* pRange) {
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so that a device in use by someone else fails the open at once and does not
    // hold up the caller.
    if (snd_pcm_open(&pcm, name.c_str(), dir, SND_PCM_NONBLOCK) < 0) return false;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0;
    unsigned minBits = 0, maxBits = 0;
    const struct {
        snd_pcm_format_t format;
        unsigned bits;
    } kFormats[] = {{SND_PCM_FORMAT_U8, 8},
                    {SND_PCM_FORMAT_S16_LE, 16},
                    {SND_PCM_FORMAT_S24_3LE, 24},
                    {SND_PCM_FORMAT_S32_LE, 32}};
    // The table ascends, so the first format accepted sets the minimum and the last one the
    // maximum. A device taking S16 and S32 but not S24 reports 16 to 32; CreatePin still tests the
    // exact format asked for.
    for (const auto& f : kFormats) {
        if (!ok || snd_pcm_hw_params_test_format(pcm, hw, f.format) < 0) continue;
        if (!minBits) minBits = f.bits;
        maxBits = f.bits;
    }
    unsigned channels = 0, rateMin = 0, rateMax = 0;
    int d = 0;
    // With none of the four formats accepted minBits is still 0 and the range is refused. The
    // rounding direction returned in d is not used.
    ok = ok && minBits && snd_pcm_hw_params_get_channels_max(hw, &channels) >= 0 &&
         snd_pcm_hw_params_get_rate_min(hw, &rateMin, &d) >= 0 &&
         snd_pcm_hw_params_get_rate_max(hw, &rateMax, &d) >= 0;
    snd_pcm_close(pcm);
    if (!ok) return false;
    KSDATARANGE_AUDIO r = {};
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    r.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    r.MaximumChannels = std::min(channels, 32u);
    r.MinimumBitsPerSample = minBits;
    r.MaximumBitsPerSample = maxBits;
    // Plug devices convert any rate; the offer stops at the highest the program asks for.
    r.MinimumSampleFrequency = std::max(rateMin, 1u);
    // A stream reporting 44100 up to several million hertz is offered as 44100 to 192000, and a
    // reported minimum of 0 becomes 1.
    r.MaximumSampleFrequency = std::min(std::max(rateMax, r.MinimumSampleFrequency), 192000u);
    *pRange = r;
    return true;
}

// The pin is a communication sink in both directions because the client is the side that connects
// to it. The dataflow is seen from the filter: IN carries audio into it for playback, OUT carries
// captured audio out.
KsPinInfo MakePin(KSPIN_DATAFLOW flow, const KSDATARANGE_AUDIO& range) {
    KsPinInfo p;
    p.communication = KSPIN_COMMUNICATION_SINK;
    p.dataflow = flow;
    p.interfaces.push_back({KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0});
    p.mediums.push_back({KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0});
    p.AddRange(range);
    p.name = flow == KSPIN_DATAFLOW_IN ? "Playback" : "Capture";
    return p;
}

class CAlsaBackend;

// One request the worker holds: the header, its event, and for render where its frames end.
struct Request {
    // Borrowed: the header and its Data must stay valid until the event is set, since the worker
    // reads or fills them at any time before that.
    KSSTREAM_HEADER* header;
    HANDLE event;
    // Also serves as the written mark. Submit refuses requests shorter than one frame, so a
    // written request cannot end at 0.
    uint64_t end;  // render: frames written up to and including this request, 0 while unwritten
};

// The client's thread touches only the atomics, the incoming ring and the eventfd, which keeps
// SetState and Submit from waiting on the device. The PCM and the plain members below the ring
// belong to the worker until it is joined.
class CAlsaStream : public IKsStream {
public:
    // Takes over pcm and hw, which the destructor releases. The owner must outlive the stream,
    // because the worker reports completions, xruns and losses to it.
    CAlsaStream(CAlsaBackend* pOwner, snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, bool capture,
                unsigned frameBytes, const std::string& name);
    ~CAlsaStream() override;

    DWORD SetState(KSSTATE state) override;
    DWORD Submit(KSSTREAM_HEADER* pHeader, HANDLE hEvent) override;

private:
    void Run();
    void Wake() const;
    bool Configure(snd_pcm_uframes_t period);
    void Start();
    void Stop();
    // One pass over the device: false once it is lost.
    bool Capture();
    bool Playback();
    // A paused render pin keeps its device running on silence, so it stops sounding at once (a
    // device left stopped may repeat its last period) and resumes without a restart.
    bool Silence();
    // Completes the render requests the device has played.
    bool CompletePlayed();
    bool Recover(snd_pcm_sframes_t err);
    void Complete(int count);
    void Lose(const char* why);
    // Rounds down, so bytes beyond the last whole frame are ignored: 1930 bytes at 4 bytes a frame
    // make 482 frames.
    snd_pcm_uframes_t Frames(const Request& r) const { return r.header->FrameExtent / m_uFrameBytes; }

    CAlsaBackend* m_pOwner;
    snd_pcm_t* m_pPcm;
    // Narrowed by CreatePin to access, format, channels and rate. Period and buffer stay open
    // until the first request shows its size.
    snd_pcm_hw_params_t* m_pHw;
    bool m_bCapture;
    unsigned m_uFrameBytes;
    std::string m_Name;
    int m_WakeFd;
    std::atomic<int> m_bQuit{0};
    std::atomic<int> m_bLost{0};
    std::atomic<uint32_t> m_State{KSSTATE_STOP};

    // Requests from the audio thread to the worker: one writer, one reader.
    Request m_Incoming[kQueueLength];
    // The worker advances the head and Submit the tail; tail minus head is the number of requests
    // waiting.
    std::atomic<unsigned> m_uIncomingHead{0}, m_uIncomingTail{0};

    // The worker's own.
    Request m_Queue[kQueueLength];
    int m_iQueued = 0;
    bool m_bConfigured = false;
    bool m_bRunning = false;
    uint64_t m_uWritten = 0;  // render frames written since the device was prepared
    long m_lMoved = 0;        // requests completed and periods of silence written
    bool m_bPaused = false;   // render: running on silence, requests held
    std::vector<uint8_t> m_Silence;
    snd_pcm_uframes_t m_uPeriod = 0;
    snd_pcm_uframes_t m_uBufferSize = 0;
    std::thread m_Worker;
};

class CAlsaBackend : public IKsBackend {
public:
    std::vector<KsDeviceInterface> Interfaces() override;
    DWORD OpenFilter(const std::string& path, KsFilterInfo* pInfo) override;
    DWORD CreatePin(const std::string& path, uint32_t pinId, const WAVEFORMATEX& format,
                    IKsStream** ppStream) override;
    const char* LostDevice() override {
        return m_bLostText.load(std::memory_order_acquire) ? m_szLost : nullptr;
    }
    void Stats(KsStreamStats* pStats) override {
        pStats->xruns = m_Xruns.load();
        pStats->completed = m_Completed.load();
    }

    // The exchange lets one caller through when several streams fail together, so a single thread
    // writes the text. Further reasons are dropped until CreatePin clears the flag.
    void Lose(const char* why) {
        if (m_bLost.exchange(1)) return;
        std::snprintf(m_szLost, sizeof m_szLost, "%s", why);
        // The reason is read only once it is whole: the streaming thread writes it while the
        // main thread asks.
        m_bLostText.store(1, std::memory_order_release);
    }
    std::atomic<long> m_Xruns{0};
    std::atomic<long> m_Completed{0};

private:
    std::mutex m_Lock;
    std::map<std::string, KsFilterInfo> m_Filters;  // the last opening of each path
    std::atomic<int> m_bLost{0};
    char m_szLost[300] = {};
    std::atomic<int> m_bLostText{0};
};

CAlsaStream::CAlsaStream(CAlsaBackend* pOwner, snd_pcm_t* pcm, snd_pcm_hw_params_t* hw, bool capture,
                         unsigned frameBytes, const std::string& name)
    : m_pOwner(pOwner),
      m_pPcm(pcm),
      m_pHw(hw),
      m_bCapture(capture),
      m_uFrameBytes(frameBytes),
      m_Name(name),
      m_WakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    // Started in the constructor's body, when every member the worker reads has been initialised.
    m_Worker = std::thread([this] { Run(); });
}

// The quit flag must be set before the wake-up, or the worker could read the wake-up, miss the
// flag and sleep on. The join comes before the closes because the worker uses the PCM and the
// eventfd until it returns. Requests still held are let go without their events being set.
CAlsaStream::~CAlsaStream() {
    m_bQuit.store(1);
    Wake();
    if (m_Worker.joinable()) m_Worker.join();
    snd_pcm_close(m_pPcm);
    snd_pcm_hw_params_free(m_pHw);
    if (m_WakeFd >= 0) close(m_WakeFd);
}

void CAlsaStream::Wake() const {
    const uint64_t one = 1;
    // Wake-ups add up in the eventfd's counter, so several before the next pass cost one. A write
    // refused because the counter is full needs no handling: the descriptor is readable already.
    if (m_WakeFd >= 0 && write(m_WakeFd, &one, sizeof one) < 0) {
    }
}

// Only posts the state; the worker acts on it in its next pass, so the device may still be running
// on return. Stopping a lost stream still reports success.
DWORD CAlsaStream::SetState(KSSTATE state) {
    m_State.store(state);
    Wake();
    return m_bLost.load() && state != KSSTATE_STOP ? ERROR_DEVICE_NOT_CONNECTED : 0;
}

DWORD CAlsaStream::Submit(KSSTREAM_HEADER* pHeader, HANDLE hEvent) {
    if (m_bLost.load()) return ERROR_DEVICE_NOT_CONNECTED;
    if (pHeader->FrameExtent < m_uFrameBytes || !pHeader->Data) return ERROR_INVALID_PARAMETER;
    const unsigned tail = m_uIncomingTail.load(std::memory_order_relaxed);
    // Unsigned subtraction keeps the count right across a wrap: tail 2 and head 4294967294 give 4
    // waiting. At 16 the request is refused and the caller keeps it.
    if (tail - m_uIncomingHead.load(std::memory_order_acquire) >= kQueueLength)
        return ERROR_NOT_ENOUGH_MEMORY;
    m_Incoming[tail % kQueueLength] = {pHeader, hEvent, 0};
    // The release store publishes the slot filled above; the worker's acquire load of the tail
    // guarantees that it sees the whole request.
    m_uIncomingTail.store(tail + 1, std::memory_order_release);
    Wake();
    return ERROR_IO_PENDING;
}

// The first reason wins and the loss is permanent for this stream: Submit refuses from here on,
// and the worker drops a running device in its next pass.
void CAlsaStream::Lose(const char* why) {
    if (m_bLost.exchange(1)) return;
    char text[300];
    std::snprintf(text, sizeof text, "%s (%s)", m_Name.c_str(), why);
    m_pOwner->Lose(text);
}

// Fits the device to the first request's size. It works on a copy of the parameters, so m_pHw
// keeps its open ranges if the device refuses.
bool CAlsaStream::Configure(snd_pcm_uframes_t period) {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_copy(hw, m_pHw);
    // A first request of 480 frames asks for a buffer of 1920 frames for playback or 3840 for
    // capture.
    snd_pcm_uframes_t buffer = period * (m_bCapture ? kCapturePeriods : kPlaybackPeriods);
    int dir = 0;
    if (snd_pcm_hw_params_set_period_size_near(m_pPcm, hw, &period, &dir) < 0 ||
        snd_pcm_hw_params_set_buffer_size_near(m_pPcm, hw, &buffer) < 0 || snd_pcm_hw_params(m_pPcm, hw) < 0)
        return false;
    // The device may have settled on sizes near those asked for; the played-frame arithmetic and
    // the silence blocks need the real ones.
    snd_pcm_get_params(m_pPcm, &m_uBufferSize, &period);
    m_uPeriod = period;
    m_Silence.assign(period * m_uFrameBytes, m_uFrameBytes == 1 ? 0x80 : 0);  // U8 is offset
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_uframes_t boundary = 0;
    // avail_min makes the device poll ready once a whole period can be moved. A start threshold at
    // the boundary is out of reach, so writing never starts the device by itself and the explicit
    // snd_pcm_start calls decide when it runs.
    if (snd_pcm_sw_params_current(m_pPcm, sw) < 0 || snd_pcm_sw_params_get_boundary(sw, &boundary) < 0 ||
        snd_pcm_sw_params_set_avail_min(m_pPcm, sw, period) < 0 ||
        snd_pcm_sw_params_set_start_threshold(m_pPcm, sw, boundary) < 0 || snd_pcm_sw_params(m_pPcm, sw) < 0)
        return false;
    return true;
}

// Also used after an xrun. Clearing the end marks makes Playback write every request still held
// again, in step with the frame count restarting at 0. Capture starts at once, while render stays
// prepared until Playback or Silence has written something.
void CAlsaStream::Start() {
    m_uWritten = 0;
    for (int i = 0; i < m_iQueued; ++i) m_Queue[i].end = 0;
    snd_pcm_prepare(m_pPcm);
    if (m_bCapture) snd_pcm_start(m_pPcm);
    m_bRunning = true;
}

void CAlsaStream::Stop() {
    // Frames in the device are dropped; render requests not yet played are written again on resume.
    snd_pcm_drop(m_pPcm);
    m_bRunning = false;
    m_bPaused = false;
    m_uWritten = 0;
    for (int i = 0; i < m_iQueued; ++i) m_Queue[i].end = 0;
}

// Finishes the oldest count requests. DataUsed has to be set before the event, since the client
// may reuse the header as soon as it is signalled; after that only the queue's own entries are
// touched.
void CAlsaStream::Complete(int count) {
    for (int i = 0; i < count; ++i) {
        if (m_bCapture) m_Queue[i].header->DataUsed = m_Queue[i].header->FrameExtent;
        SetEvent(m_Queue[i].event);
    }
    m_lMoved += count;
    m_pOwner->m_Completed.fetch_add(count, std::memory_order_relaxed);
    std::move(m_Queue + count, m_Queue + m_iQueued, m_Queue);
    m_iQueued -= count;
}

// An xrun or a suspend is counted and the device restarted; any other error loses the device. True
// means the stream goes on, though the caller's pass ends here.
bool CAlsaStream::Recover(snd_pcm_sframes_t err) {
    if (err == -EPIPE || err == -ESTRPIPE) {
        m_pOwner->m_Xruns.fetch_add(1, std::memory_order_relaxed);
        if (!m_bCapture) {
            // What the device held is gone: its requests are done with.
            int played = 0;
            while (played < m_iQueued && m_Queue[played].end) ++played;
            Complete(played);
        }
        Start();
        return true;
    }
    Lose(err == -ENODEV ? "the device is gone" : snd_strerror(static_cast<int>(err)));
    return false;
}

bool CAlsaStream::Capture() {
    while (m_iQueued > 0) {
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pPcm);
        if (avail < 0) return Recover(avail);
        const snd_pcm_uframes_t want = Frames(m_Queue[0]);
        // Reading starts only when a whole request is ready. With 1000 frames available and
        // requests of 480, two complete and the remaining 40 wait in the device.
        if (static_cast<snd_pcm_uframes_t>(avail) < want) return true;
        auto* data = static_cast<uint8_t*>(m_Queue[0].header->Data);
        snd_pcm_uframes_t done = 0;
        while (done < want) {
            const snd_pcm_sframes_t n = snd_pcm_readi(m_pPcm, data + done * m_uFrameBytes, want - done);
            if (n == -EAGAIN) continue;
            if (n < 0) return Recover(n);
            done += static_cast<snd_pcm_uframes_t>(n);
        }
        Complete(1);
    }
    return true;
}

bool CAlsaStream::Playback() {
    snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pPcm);
    if (avail < 0) return Recover(avail);
    for (int i = 0; i < m_iQueued; ++i) {
        Request& r = m_Queue[i];
        // Already in the device and waiting to be played.
        if (r.end) continue;
        const snd_pcm_uframes_t want = Frames(r);
        // Stops here and does not try later requests, because a shorter one would overtake this
        // one.
        if (static_cast<snd_pcm_uframes_t>(avail) < want) break;
        const auto* data = static_cast<const uint8_t*>(r.header->Data);
        snd_pcm_uframes_t done = 0;
        while (done < want) {
            const snd_pcm_sframes_t n = snd_pcm_writei(m_pPcm, data + done * m_uFrameBytes, want - done);
            if (n == -EAGAIN) continue;
            if (n < 0) return Recover(n);
            done += static_cast<snd_pcm_uframes_t>(n);
        }
        m_uWritten += want;
        // Three requests of 480 frames written after a start end at 480, 960 and 1440.
        r.end = m_uWritten;
        avail -= static_cast<snd_pcm_sframes_t>(want);
    }
    // Started only with frames in the buffer, since an empty render device would underrun
    // immediately.
    if (snd_pcm_state(m_pPcm) == SND_PCM_STATE_PREPARED && m_uWritten > 0) snd_pcm_start(m_pPcm);
    return CompletePlayed();
}

bool CAlsaStream::Silence() {
    snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pPcm);
    if (avail < 0) return Recover(avail);
    // Only whole periods are written. Requests written before the pause play out ahead of the
    // silence and complete as usual; unwritten ones keep their place. The test of m_uPeriod
    // prevents an endless loop on a period of 0.
    while (m_uPeriod && static_cast<snd_pcm_uframes_t>(avail) >= m_uPeriod) {
        const snd_pcm_sframes_t n = snd_pcm_writei(m_pPcm, m_Silence.data(), m_uPeriod);
        if (n == -EAGAIN) break;
        if (n < 0) return Recover(n);
        // Silence counts as written frames too, so the end marks of requests written after a
        // resume stay on the same scale as the device's position.
        m_uWritten += static_cast<uint64_t>(n);
        avail -= n;
        // Counts as progress, which keeps a long pause from being taken for a stall.
        ++m_lMoved;
    }
    if (snd_pcm_state(m_pPcm) == SND_PCM_STATE_PREPARED && m_uWritten > 0) snd_pcm_start(m_pPcm);
    return CompletePlayed();
}

bool CAlsaStream::CompletePlayed() {
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pPcm);
    if (avail < 0) return Recover(avail);
    // Frames written less frames still in the buffer are the frames played. With a buffer of 1920,
    // 960 available and 1920 written, 960 are held and 960 consumed, so requests ending at 480 and
    // 960 complete. Both minimums keep the unsigned subtractions from wrapping when the device
    // reports more room than its buffer or holds more than was written.
    const uint64_t held = m_uBufferSize - std::min<uint64_t>(m_uBufferSize, static_cast<uint64_t>(avail));
    const uint64_t consumed = m_uWritten - std::min(m_uWritten, held);
    int done = 0;
    while (done < m_iQueued && m_Queue[done].end && m_Queue[done].end <= consumed) ++done;
    Complete(done);
    return true;
}

// Each pass drains the wake-ups, takes over new requests, applies the latest state, moves what
// audio it can and then sleeps in poll. Passes are driven by wake-ups, device readiness or the
// timeout.
void CAlsaStream::Run() {
    // The worker is part of the audio path: real-time where the system allows it.
    sched_param sp{};
    sp.sched_priority = std::min(65, sched_get_priority_max(SCHED_FIFO));
    // The result is ignored: without the privilege the worker runs on with ordinary scheduling.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);

    auto lastProgress = std::chrono::steady_clock::now();
    long lastMoved = 0;
    // Slot 0 is the eventfd; the PCM's own descriptors follow it.
    std::vector<pollfd> fds(1 + std::max(0, snd_pcm_poll_descriptors_count(m_pPcm)));
    for (;;) {
        uint64_t drained;
        while (read(m_WakeFd, &drained, sizeof drained) > 0) {
        }
        // Asked after the wake-ups are read: a quit whose wake-up was read here is seen now, and a
        // later one wakes the poll below.
        if (m_bQuit.load()) break;
        unsigned head = m_uIncomingHead.load(std::memory_order_relaxed);
        const unsigned tail = m_uIncomingTail.load(std::memory_order_acquire);
        // When the worker's queue is full the rest stays in the ring, which in turn makes Submit
        // refuse once that is full as well.
        while (head != tail && m_iQueued < kQueueLength)
            m_Queue[m_iQueued++] = m_Incoming[head++ % kQueueLength];
        m_uIncomingHead.store(head, std::memory_order_release);

        const bool lost = m_bLost.load() != 0;
        const KSSTATE state = static_cast<KSSTATE>(m_State.load());
        const bool wantRun = state == KSSTATE_RUN && !lost;
        // The start waits for a request because its size sets the period. That happens once: a
        // stop and a new run keep the first configuration, whatever size the later requests have.
        if (wantRun && !m_bRunning && m_iQueued > 0) {
            if (!m_bConfigured && !(m_bConfigured = Configure(Frames(m_Queue[0]))))
                Lose("it does not take a period of this block size");
            else
                Start();
            // Without this the time spent stopped would count towards the stall limit.
            lastProgress = std::chrono::steady_clock::now();
        } else if (wantRun && m_bPaused) {
            // The device is still running on silence, so Playback simply carries on writing behind
            // it.
            m_bPaused = false;
        } else if (!wantRun && m_bRunning) {
            // Capture has nothing to keep sounding, so any state but RUN stops it. Render stops
            // only for STOP or a loss and otherwise turns to silence.
            if (m_bCapture || lost || state == KSSTATE_STOP)
                Stop();
            else
                m_bPaused = true;
        }
        bool deviceWait = false;
        if (m_bRunning && !m_bLost.load()) {
            const bool ok = m_bCapture ? Capture() : m_bPaused ? Silence() : Playback();
            // With no request held and no pause the device has nothing to wait for, and the worker
            // sleeps until the next wake-up.
            if (ok) deviceWait = m_iQueued > 0 || m_bPaused;
            if (m_lMoved != lastMoved) {
                lastMoved = m_lMoved;
                lastProgress = std::chrono::steady_clock::now();
            }
        }

        fds[0] = {m_WakeFd, POLLIN, 0};
        nfds_t n = 1;
        if (deviceWait)
            n += static_cast<nfds_t>(std::max(
                0, snd_pcm_poll_descriptors(m_pPcm, fds.data() + 1, static_cast<unsigned>(fds.size() - 1))));
        // The 100 ms limit lets the stall check below run even when the device never becomes
        // ready.
        const int rc = poll(fds.data(), n, deviceWait ? 100 : -1);
        if (deviceWait && n > 1) {
            unsigned short revents = 0;
            if (rc > 0 &&
                snd_pcm_poll_descriptors_revents(m_pPcm, fds.data() + 1, static_cast<unsigned>(n - 1),
                                                 &revents) >= 0 &&
                (revents & POLLERR) && snd_pcm_state(m_pPcm) == SND_PCM_STATE_DISCONNECTED)
                Lose("the device is gone");
            const auto idle = std::chrono::steady_clock::now() - lastProgress;
            if (idle > std::chrono::milliseconds(kStallMs)) Lose("it stopped delivering audio");
        }
    }
}

std::vector<KsAlsaDevice> ListDevices() {
    std::vector<KsAlsaDevice> devices;
    QuietPlugins();
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) >= 0 && hints) {
        for (void** h = hints; *h; ++h) {
            char* name = snd_device_name_get_hint(*h, "NAME");
            char* desc = snd_device_name_get_hint(*h, "DESC");
            char* ioid = snd_device_name_get_hint(*h, "IOID");
            if (name && std::strcmp(name, "null") != 0) {
                KsAlsaDevice d;
                d.name = name;
                d.description = desc ? desc : name;
                for (char& c : d.description)
                    if (c == '\n') c = ',';
                // No IOID means both directions.
                d.capture = !ioid || std::strcmp(ioid, "Input") == 0;
                d.playback = !ioid || std::strcmp(ioid, "Output") == 0;
                devices.push_back(d);
            }
            // The hint strings are the caller's to free, and free accepts the null of a missing
            // one.
            std::free(name);
            std::free(desc);
            std::free(ioid);
        }
        snd_device_name_free_hint(hints);
    }
    snd_lib_error_set_handler(nullptr);
    // Stable, so the devices behind "default" keep the order in which ALSA lists them.
    std::stable_partition(devices.begin(), devices.end(),
                          [](const KsAlsaDevice& d) { return d.name == "default"; });
    std::lock_guard<std::mutex> guard(NamesLock());
    for (const std::string& n : AddedNames()) {
        // A name that already has a hint keeps the hint's description and directions. Otherwise
        // the name doubles as its description and both directions are assumed.
        if (std::any_of(devices.begin(), devices.end(), [&](const KsAlsaDevice& d) { return d.name == n; }))
            continue;
        devices.push_back({n, n, true, true});
    }
    return devices;
}

// Enumerates afresh on each call. The path is the ALSA name itself, which OpenFilter later passes
// to snd_pcm_open.
std::vector<KsDeviceInterface> CAlsaBackend::Interfaces() {
    std::vector<KsDeviceInterface> list;
    for (const KsAlsaDevice& d : ListDevices()) {
        KsDeviceInterface i;
        i.path = d.name;
        i.friendlyName = d.description;
        i.description = d.name;
        i.categories.push_back({KSCATEGORY_AUDIO, SPINT_ACTIVE});
        if (d.capture) i.categories.push_back({KSCATEGORY_CAPTURE, SPINT_ACTIVE});
        if (d.playback) i.categories.push_back({KSCATEGORY_RENDER, SPINT_ACTIVE});
        list.push_back(i);
    }
    return list;
}

// Pin numbers depend on what opens: with both directions playback is pin 0 and capture pin 1, but
// on a device that only captures, capture is pin 0. On failure *pInfo and the remembered filter
// are left as they were.
DWORD CAlsaBackend::OpenFilter(const std::string& path, KsFilterInfo* pInfo) {
    KsFilterInfo info;
    QuietPlugins();
    KSDATARANGE_AUDIO range;
    if (ReadRange(path, SND_PCM_STREAM_PLAYBACK, &range)) {
        info.pins.push_back(MakePin(KSPIN_DATAFLOW_IN, range));
        info.nodes.push_back(KSNODETYPE_DAC);
    }
    if (ReadRange(path, SND_PCM_STREAM_CAPTURE, &range)) {
        info.pins.push_back(MakePin(KSPIN_DATAFLOW_OUT, range));
        info.nodes.push_back(KSNODETYPE_ADC);
    }
    snd_lib_error_set_handler(nullptr);
    if (info.pins.empty()) return ERROR_FILE_NOT_FOUND;
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Filters[path] = info;
    *pInfo = info;
    return 0;
}

DWORD CAlsaBackend::CreatePin(const std::string& path, uint32_t pinId, const WAVEFORMATEX& format,
                              IKsStream** ppStream) {
    KSPIN_DATAFLOW flow;
    {
        // Held for the lookup alone, so opening the device does not block other users of the map.
        std::lock_guard<std::mutex> guard(m_Lock);
        auto it = m_Filters.find(path);
        if (it == m_Filters.end() || pinId >= it->second.pins.size()) return ERROR_NOT_FOUND;
        flow = it->second.pins[pinId].dataflow;
    }
    const bool capture = flow == KSPIN_DATAFLOW_OUT;
    const snd_pcm_format_t f = AlsaFormat(format);
    if (f == SND_PCM_FORMAT_UNKNOWN) return ERROR_NO_MATCH;
    snd_lib_error_set_handler(QuietAlsa);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, path.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                     SND_PCM_NONBLOCK) < 0) {
        snd_lib_error_set_handler(nullptr);
        return ERROR_FILE_NOT_FOUND;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    // Each step narrows the same parameter set and the first refusal ends the chain. The rate must
    // match exactly, with no nearest value taken, so the stream runs at the format the client
    // named or not at all.
    const bool ok = snd_pcm_hw_params_malloc(&hw) >= 0 && snd_pcm_hw_params_any(pcm, hw) >= 0 &&
                    snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
                    snd_pcm_hw_params_set_format(pcm, hw, f) >= 0 &&
                    snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels) >= 0 &&
                    snd_pcm_hw_params_set_rate(pcm, hw, format.nSamplesPerSec, 0) >= 0;
    snd_lib_error_set_handler(nullptr);
    if (!ok) {
        // Still null when the allocation itself was what failed.
        if (hw) snd_pcm_hw_params_free(hw);
        snd_pcm_close(pcm);
        return ERROR_NO_MATCH;
    }
    // Lets a loss of the new stream be recorded even though an earlier one was.
    m_bLost.store(0);
    *ppStream = new CAlsaStream(this, pcm, hw, capture, format.nBlockAlign, path);
    return 0;
}

}  // namespace

IKsBackend* AlsaKsBackend() {
    // Reading the JACK plugin's ranges must not start a JACK server.
    static const int kNoAutostart = setenv("JACK_NO_START_SERVER", "1", 0);
    (void)kNoAutostart;
    // Never deleted, so it outlives every stream that points to it.
    static CAlsaBackend* backend = new CAlsaBackend;
    return backend;
}

// Null, empty and repeated names are ignored. The name is copied and shows up from the next
// listing on; whether it opens is not tested here.
void KsAlsaAddDevice(const char* szName) {
    if (!szName || !*szName) return;
    std::lock_guard<std::mutex> guard(NamesLock());
    auto& names = AddedNames();
    if (std::find(names.begin(), names.end(), szName) == names.end()) names.emplace_back(szName);
}

std::vector<KsAlsaDevice> KsAlsaDevices() {
    return ListDevices();
}
