/*
 * Plays the device side of kernel streaming from a script, so that a test decides when audio
 * moves. CreatePin checks the request against the scripted devices and hands out a stream; that
 * stream only queues requests and records states in the shared CKsScript. Tick then takes one
 * request from each direction, moves the samples and signals the events. Queues and states are
 * held per direction, index 0 for render and 1 for capture, under one mutex, and each change to
 * them by a stream wakes a waiting Tick. Streams point back into the script, so it must outlive
 * them.
 */
#include "platform/KsScripted.h"

#include <algorithm>
#include <chrono>
#include <cstring>

class CScriptedStream : public IKsStream {
public:
    CScriptedStream(CKsScript* pScript, bool capture) : m_pScript(pScript), m_iSide(capture ? 1 : 0) {}
    ~CScriptedStream() override {
        // Requests still queued are dropped without their events being set, so nobody should wait
        // on them once the stream is gone. The direction falls back to KSSTATE_STOP, which makes a
        // later Tick return false.
        std::lock_guard<std::mutex> guard(m_pScript->m_Lock);
        m_pScript->m_Pending[m_iSide].clear();
        m_pScript->m_State[m_iSide] = KSSTATE_STOP;
        --m_pScript->m_iStreams;
        m_pScript->m_Changed.notify_all();
    }
    DWORD SetState(KSSTATE state) override {
        std::lock_guard<std::mutex> guard(m_pScript->m_Lock);
        m_pScript->m_State[m_iSide] = state;
        m_pScript->states.push_back(std::string(m_iSide ? "capture " : "render ") + std::to_string(state));
        m_pScript->m_Changed.notify_all();
        return 0;
    }
    DWORD Submit(KSSTREAM_HEADER* pHeader, HANDLE hEvent) override {
        std::lock_guard<std::mutex> guard(m_pScript->m_Lock);
        // Only the pointer is queued, so the header and its buffer must stay valid until Tick
        // completes the request or the stream is destroyed.
        m_pScript->m_Pending[m_iSide].push_back({pHeader, hEvent});
        m_pScript->m_Changed.notify_all();
        return ERROR_IO_PENDING;
    }

private:
    CKsScript* m_pScript;
    int m_iSide;
};

KSDATARANGE_AUDIO CKsScript::Range(const GUID& subFormat, uint32_t minRate, uint32_t maxRate) {
    KSDATARANGE_AUDIO r = {};
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    r.DataRange.SubFormat = subFormat;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    r.MaximumChannels = 2;
    r.MinimumBitsPerSample = 8;
    r.MaximumBitsPerSample = 16;
    r.MinimumSampleFrequency = minRate;
    r.MaximumSampleFrequency = maxRate;
    return r;
}

KsPinInfo CKsScript::AudioPin(KSPIN_DATAFLOW flow, uint32_t minRate, uint32_t maxRate) {
    KsPinInfo p;
    p.communication = KSPIN_COMMUNICATION_SINK;
    p.dataflow = flow;
    p.interfaces.push_back({KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0});
    p.mediums.push_back({KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0});
    p.AddRange(Range(KSDATAFORMAT_SUBTYPE_PCM, minRate, maxRate));
    p.name = flow == KSPIN_DATAFLOW_IN ? "Playback" : "Capture";
    return p;
}

CKsScriptedDevice CKsScript::Duplex(const std::string& path, const std::string& name, uint32_t minRate,
                                    uint32_t maxRate) {
    CKsScriptedDevice d;
    d.iface.path = path;
    d.iface.friendlyName = name;
    d.iface.description = path;
    d.iface.categories = {{KSCATEGORY_AUDIO, SPINT_ACTIVE},
                          {KSCATEGORY_CAPTURE, SPINT_ACTIVE},
                          {KSCATEGORY_RENDER, SPINT_ACTIVE}};
    d.filter.nodes = {KSNODETYPE_DAC, KSNODETYPE_ADC};
    d.filter.pins.push_back(AudioPin(KSPIN_DATAFLOW_IN, minRate, maxRate));
    d.filter.pins.push_back(AudioPin(KSPIN_DATAFLOW_OUT, minRate, maxRate));
    return d;
}

int CKsScript::OpenStreams() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_iStreams;
}

int CKsScript::Pending(bool capture) {
    std::lock_guard<std::mutex> guard(m_Lock);
    return static_cast<int>(m_Pending[capture ? 1 : 0].size());
}

bool CKsScript::Tick(int inFlight, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_Lock);
    // Both directions must have enough requests queued, so a client that feeds only one side runs
    // into the time-out. inFlight has to be at least 1, because the code below takes the front of
    // both queues.
    const bool ready = m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<int>(m_Pending[0].size()) >= inFlight &&
               static_cast<int>(m_Pending[1].size()) >= inFlight;
    });
    // The states are looked at only after the wait, and a false return leaves both queues, the
    // input position and the output untouched.
    if (!ready || m_State[0] != KSSTATE_RUN || m_State[1] != KSSTATE_RUN) return false;
    Request c = m_Pending[1].front();
    m_Pending[1].pop_front();
    auto* data = static_cast<int16_t*>(c.header->Data);
    // FrameExtent counts bytes and the samples are 16-bit: 1024 bytes are 512 samples, or 256
    // stereo frames.
    const size_t n = c.header->FrameExtent / 2;
    // The input position carries over from one Tick to the next. With 300 samples left and 512
    // wanted, the last 212 become zeros.
    for (size_t i = 0; i < n; ++i) data[i] = m_nInputPos < input.size() ? input[m_nInputPos++] : 0;
    c.header->DataUsed = c.header->FrameExtent;
    Request r = m_Pending[0].front();
    m_Pending[0].pop_front();
    const auto* out = static_cast<const int16_t*>(r.header->Data);
    // Only the DataUsed bytes are taken, not the whole extent.
    output.insert(output.end(), out, out + r.header->DataUsed / 2);
    m_lCompleted += 2;
    // The events come last, so a woken client finds DataUsed and the samples already in place.
    SetEvent(c.event);
    SetEvent(r.event);
    return true;
}

std::vector<KsDeviceInterface> CKsScript::Interfaces() {
    std::vector<KsDeviceInterface> list;
    for (const CKsScriptedDevice& d : devices) list.push_back(d.iface);
    return list;
}

DWORD CKsScript::OpenFilter(const std::string& path, KsFilterInfo* pInfo) {
    for (const CKsScriptedDevice& d : devices) {
        if (d.iface.path != path) continue;
        if (d.openError) return d.openError;
        *pInfo = d.filter;
        return 0;
    }
    return ERROR_FILE_NOT_FOUND;
}

DWORD CKsScript::CreatePin(const std::string& path, uint32_t pinId, const WAVEFORMATEX& format,
                           IKsStream** ppStream) {
    for (const CKsScriptedDevice& d : devices) {
        // An unknown path or a pin id past the end matches no device and ends in ERROR_NOT_FOUND,
        // whereas a refused pin or rate gives ERROR_NO_MATCH. With acceptedRates of just 48000, a
        // 44100 format is refused. Neither failure is recorded in pinsMade or counted as an open
        // stream.
        if (d.iface.path != path || pinId >= d.filter.pins.size()) continue;
        if (std::count(d.refusingPins.begin(), d.refusingPins.end(), pinId)) return ERROR_NO_MATCH;
        if (!d.acceptedRates.empty() &&
            !std::count(d.acceptedRates.begin(), d.acceptedRates.end(), format.nSamplesPerSec))
            return ERROR_NO_MATCH;
        // Dataflow is seen from the filter: data flowing out of it is captured sound.
        const bool capture = d.filter.pins[pinId].dataflow == KSPIN_DATAFLOW_OUT;
        std::lock_guard<std::mutex> guard(m_Lock);
        pinsMade.push_back({path, pinId, format.nSamplesPerSec, capture});
        ++m_iStreams;
        *ppStream = new CScriptedStream(this, capture);
        return 0;
    }
    return ERROR_NOT_FOUND;
}

void CKsScript::Stats(KsStreamStats* pStats) {
    std::lock_guard<std::mutex> guard(m_Lock);
    pStats->xruns = 0;
    pStats->completed = m_lCompleted;
}
