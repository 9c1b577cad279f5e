#pragma once
// What stands behind the kernel-streaming layer: a list of device interfaces, the filter each opens
// to (its pins with their properties, its topology nodes), and the streams of connected pins. The
// ALSA backend (KsAlsa.h) is the default; tests install a scripted one (KsScripted.h).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/KernelStreaming.h"

struct KsPinInfo {
    KSPIN_COMMUNICATION communication = KSPIN_COMMUNICATION_SINK;
    KSPIN_DATAFLOW dataflow = KSPIN_DATAFLOW_IN;
    std::vector<KSPIN_INTERFACE> interfaces;
    std::vector<KSPIN_MEDIUM> mediums;
    // The data ranges back to back, each led by its FormatSize, as the property returns them.
    std::vector<uint8_t> dataRanges;
    uint32_t dataRangeCount = 0;
    KSPIN_CINSTANCES instances{1, 0};
    KSPIN_CINSTANCES globalInstances{1, 0};
    GUID category = {};
    std::string name;
    // Properties of this pin (bit 1 << KSPROPERTY_PIN_x) whose queries are refused.
    uint32_t refusedProperties = 0;

    // Appends a range (its FormatSize set to its size).
    void AddRange(const KSDATARANGE_AUDIO& range);
    void AddRange(const KSDATARANGE& range);
};

struct KsFilterInfo {
    std::vector<GUID> nodes;
    std::vector<KsPinInfo> pins;
    // Size queries fail with ERROR_INSUFFICIENT_BUFFER in place of ERROR_MORE_DATA.
    bool insufficientBufferQueries = false;
    // Property requests complete asynchronously (pending, then the event).
    bool pendingProperties = false;
};

struct KsDeviceInterface {
    std::string path;          // the device path, which opens the filter
    std::string friendlyName;  // SPDRP_FRIENDLYNAME; empty when the device has none
    std::string description;   // SPDRP_DEVICEDESC; empty when the device has none
    // The categories it is registered under, with each registration's flags (SPINT_*).
    std::vector<std::pair<GUID, DWORD>> categories;
};

// A connected pin's stream. Submit and SetState are called on the audio thread and must not block.
class IKsStream {
public:
    virtual ~IKsStream() = default;
    // 0, or a Windows error code.
    virtual DWORD SetState(KSSTATE state) = 0;
    // Queues a request: ERROR_IO_PENDING, and hEvent is set once the request has completed (capture:
    // the header's Data filled and DataUsed set; render: its DataUsed bytes consumed).
    virtual DWORD Submit(KSSTREAM_HEADER* pHeader, HANDLE hEvent) = 0;
};

class IKsBackend {
public:
    virtual ~IKsBackend() = default;
    // Every device interface present now.
    virtual std::vector<KsDeviceInterface> Interfaces() = 0;
    // Opens the filter of a device path: 0, or a Windows error code.
    virtual DWORD OpenFilter(const std::string& path, KsFilterInfo* pInfo) = 0;
    // Connects pin `pinId` of the filter with the format: 0 with the stream, or a Windows error code.
    virtual DWORD CreatePin(const std::string& path, uint32_t pinId, const WAVEFORMATEX& format,
                            IKsStream** ppStream) = 0;
    // Why the device of a stream made by this backend stopped for good, or null.
    virtual const char* LostDevice() = 0;
    virtual void Stats(KsStreamStats* pStats) = 0;
};

// Installs a backend (null: the ALSA backend again) and returns the one it replaces.
IKsBackend* SetKsBackend(IKsBackend* pBackend);
IKsBackend* GetKsBackend();
