#pragma once
// A scripted kernel-streaming backend for tests: the test lists the devices (categories and alias
// flags, pins of any communication, ranges in any order, refused queries, a pin that refuses the
// format it claims) and drives the streams itself, one device period at a time.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/KsBackend.h"

struct CKsScriptedDevice {
    KsDeviceInterface iface;
    KsFilterInfo filter;
    DWORD openError = 0;                  // CreateFileA fails with it
    std::vector<uint32_t> refusingPins;   // pins whose connection is refused, whatever they claim
    std::vector<uint32_t> acceptedRates;  // rates a connection takes (empty: any)
};

class CKsScript : public IKsBackend {
public:
    // A device with a render pin 0 and a capture pin 1, each with one 16-bit stereo PCM range.
    static CKsScriptedDevice Duplex(const std::string& path, const std::string& name, uint32_t minRate = 8000,
                                    uint32_t maxRate = 192000);
    static KsPinInfo AudioPin(KSPIN_DATAFLOW flow, uint32_t minRate, uint32_t maxRate);
    static KSDATARANGE_AUDIO Range(const GUID& subFormat, uint32_t minRate, uint32_t maxRate);

    std::vector<CKsScriptedDevice> devices;
    std::string lost;  // what LostDevice reports (empty: nothing)

    // The capture streams deliver these interleaved stereo frames, then silence; the render
    // streams' frames are appended to `output`.
    std::vector<int16_t> input;
    std::vector<int16_t> output;

    // What was done: the pins connected (path, pin id, rate) and every state set (capture first).
    struct PinMade {
        std::string path;
        uint32_t pinId;
        uint32_t rate;
        bool capture;
    };
    std::vector<PinMade> pinsMade;
    std::vector<std::string> states;  // "capture 3", "render 2"...
    int OpenStreams();
    int Pending(bool capture);

    // One device period: waits until `inFlight` requests are pending each way, then completes the
    // oldest capture request (filled from `input`) and the oldest render request. False on a time-out
    // or when a stream is not running.
    bool Tick(int inFlight = 4, int timeoutMs = 3000);

    // IKsBackend
    std::vector<KsDeviceInterface> Interfaces() override;
    DWORD OpenFilter(const std::string& path, KsFilterInfo* pInfo) override;
    DWORD CreatePin(const std::string& path, uint32_t pinId, const WAVEFORMATEX& format,
                    IKsStream** ppStream) override;
    const char* LostDevice() override { return lost.empty() ? nullptr : lost.c_str(); }
    void Stats(KsStreamStats* pStats) override;

private:
    friend class CScriptedStream;
    struct Request {
        KSSTREAM_HEADER* header;
        HANDLE event;
    };
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<Request> m_Pending[2];  // render, capture
    KSSTATE m_State[2] = {KSSTATE_STOP, KSSTATE_STOP};
    int m_iStreams = 0;
    size_t m_nInputPos = 0;
    long m_lCompleted = 0;
};
