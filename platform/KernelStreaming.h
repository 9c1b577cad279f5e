#pragma once
// Kernel streaming as this platform offers it: the device-interface lists of the setup API (devices
// by category, with their aliases and names), filters opened by their device path, the pin and
// topology properties and the connection state asked for with IOCTL_KS_PROPERTY, pins created with
// a data format, and read and write stream requests that complete by signalling the OVERLAPPED's
// event. A backend (KsBackend.h) supplies the devices: ALSA PCM devices, or a scripted one in tests.
// The layouts and values are this layer's own; only the names and the results the callers rely on
// follow the Windows services.

#include <cstdint>

#include "platform/Events.h"
#include "platform/Registry.h"
#include "platform/WaveFormat.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
bool IsEqualGUID(const GUID& a, const GUID& b);

extern const GUID GUID_NULL;
extern const GUID KSCATEGORY_AUDIO;
extern const GUID KSCATEGORY_CAPTURE;
extern const GUID KSCATEGORY_RENDER;
extern const GUID KSPROPSETID_Pin;
extern const GUID KSPROPSETID_Topology;
extern const GUID KSPROPSETID_Connection;
extern const GUID KSINTERFACESETID_Standard;
extern const GUID KSMEDIUMSETID_Standard;
extern const GUID KSDATAFORMAT_TYPE_AUDIO;
// The WAVEFORMATEX family: every subtype that differs from this one only in its first two bytes,
// which hold a format tag. PCM is the member of tag 1.
extern const GUID KSDATAFORMAT_SUBTYPE_WAVEFORMATEX;
extern const GUID KSDATAFORMAT_SUBTYPE_PCM;
extern const GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
extern const GUID KSNODETYPE_ADC;
extern const GUID KSNODETYPE_DAC;
// The subtype of format tag `tag` in the WAVEFORMATEX family.
GUID WaveFormatSubtype(uint16_t tag);
// The subtype a wave format stands for: an extensible format's own (extra bytes 6 to 21), else the
// family member of its tag. GUID_NULL for an extensible format too short to hold one.
GUID WaveFormatSubtypeOf(const WAVEFORMATEX* pwfx);

// Properties.
constexpr uint32_t KSPROPERTY_TYPE_GET = 1;
constexpr uint32_t KSPROPERTY_TYPE_SET = 2;
enum : uint32_t {
    KSPROPERTY_PIN_CINSTANCES = 0,
    KSPROPERTY_PIN_CTYPES,
    KSPROPERTY_PIN_DATAFLOW,
    KSPROPERTY_PIN_DATARANGES,
    KSPROPERTY_PIN_INTERFACES,
    KSPROPERTY_PIN_MEDIUMS,
    KSPROPERTY_PIN_COMMUNICATION,
    KSPROPERTY_PIN_GLOBALCINSTANCES,
    KSPROPERTY_PIN_CATEGORY,
    KSPROPERTY_PIN_NAME,
};
constexpr uint32_t KSPROPERTY_TOPOLOGY_NODES = 1;
constexpr uint32_t KSPROPERTY_CONNECTION_STATE = 0;

struct KSIDENTIFIER {
    GUID Set;
    uint32_t Id;
    uint32_t Flags;
};
typedef KSIDENTIFIER KSPROPERTY;
typedef KSIDENTIFIER KSPIN_INTERFACE;
typedef KSIDENTIFIER KSPIN_MEDIUM;

struct KSP_PIN {
    KSPROPERTY Property;
    uint32_t PinId;
    uint32_t Reserved;
};

// The head of a property's list of items; Size counts the head and the items in bytes.
struct KSMULTIPLE_ITEM {
    uint32_t Size;
    uint32_t Count;
};

struct KSPIN_CINSTANCES {
    uint32_t PossibleCount;
    uint32_t CurrentCount;
};

enum KSPIN_DATAFLOW : uint32_t { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT = 2 };
enum KSPIN_COMMUNICATION : uint32_t {
    KSPIN_COMMUNICATION_NONE = 0,
    KSPIN_COMMUNICATION_SINK = 1,
    KSPIN_COMMUNICATION_SOURCE = 2,
    KSPIN_COMMUNICATION_BOTH = 3,
    KSPIN_COMMUNICATION_BRIDGE = 4,
};
enum KSSTATE : uint32_t { KSSTATE_STOP = 0, KSSTATE_ACQUIRE = 1, KSSTATE_PAUSE = 2, KSSTATE_RUN = 3 };

constexpr uint32_t KSINTERFACE_STANDARD_STREAMING = 0;
constexpr uint32_t KSINTERFACE_STANDARD_LOOPED_STREAMING = 1;
constexpr uint32_t KSMEDIUM_TYPE_ANYINSTANCE = 0;
constexpr uint32_t KSPRIORITY_NORMAL = 0x40000000;

struct KSDATAFORMAT {
    uint32_t FormatSize;
    uint32_t Flags;
    uint32_t SampleSize;
    uint32_t Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
};
typedef KSDATAFORMAT KSDATARANGE;

struct KSDATARANGE_AUDIO {
    KSDATARANGE DataRange;
    uint32_t MaximumChannels;
    uint32_t MinimumBitsPerSample;
    uint32_t MaximumBitsPerSample;
    uint32_t MinimumSampleFrequency;
    uint32_t MaximumSampleFrequency;
};

struct KSPRIORITY {
    uint32_t PriorityClass;
    uint32_t PrioritySubClass;
};

// The connection request of KsCreatePin, followed in memory by the data format and its wave format.
struct KSPIN_CONNECT {
    KSPIN_INTERFACE Interface;
    KSPIN_MEDIUM Medium;
    uint32_t PinId;
    uint32_t PinToHandle;  // a pin to connect to; always none here
    KSPRIORITY Priority;
};

struct KSTIME {
    int64_t Time;
    uint32_t Numerator;
    uint32_t Denominator;
};

struct KSSTREAM_HEADER {
    uint32_t Size;
    uint32_t TypeSpecificFlags;
    KSTIME PresentationTime;
    int64_t Duration;
    uint32_t FrameExtent;  // bytes of Data
    uint32_t DataUsed;     // bytes filled (capture) or to play (render)
    void* Data;
    uint32_t OptionsFlags;
};

struct OVERLAPPED {
    uintptr_t Internal;
    uintptr_t InternalHigh;
    uint32_t Offset;
    uint32_t OffsetHigh;
    HANDLE hEvent;
};

constexpr DWORD IOCTL_KS_PROPERTY = 0x002F0003;
constexpr DWORD IOCTL_KS_WRITE_STREAM = 0x002F800B;
constexpr DWORD IOCTL_KS_READ_STREAM = 0x002F400F;

// Windows error codes of this layer (GetLastError), and the HRESULT that carries one.
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD ERROR_NO_MATCH = 1169;
DWORD GetLastError();
void SetLastError(DWORD dwError);
inline HRESULT HRESULT_FROM_WIN32(DWORD e) {
    return e == 0 ? S_OK : static_cast<HRESULT>((e & 0xFFFFu) | 0x80070000u);
}

HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// The setup API's device-interface lists.
typedef void* HDEVINFO;
constexpr DWORD DIGCF_PRESENT = 0x02;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;
constexpr DWORD SPINT_ACTIVE = 1;
constexpr DWORD SPINT_DEFAULT = 2;
constexpr DWORD SPINT_REMOVED = 4;
constexpr DWORD SPDRP_DEVICEDESC = 0;
constexpr DWORD SPDRP_FRIENDLYNAME = 12;

struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    uintptr_t Reserved;
};
struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    uintptr_t Reserved;
};
struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
    DWORD cbSize;
    char DevicePath[1];
};

// The device interfaces registered under `pClass` (DIGCF_DEVICEINTERFACE), as the backend lists them
// now; INVALID_HANDLE_VALUE when the list cannot be read.
HDEVINFO SetupDiGetClassDevsA(const GUID* pClass, const char* szEnumerator, void* hWndParent, DWORD dwFlags);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO hInfo, SP_DEVINFO_DATA* pDevice, const GUID* pClass, DWORD dwIndex,
                                 SP_DEVICE_INTERFACE_DATA* pInterface);
// The path into pDetail (cbSize set to sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) by the caller);
// ERROR_INSUFFICIENT_BUFFER with *pRequired when it does not fit.
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO hInfo, SP_DEVICE_INTERFACE_DATA* pInterface,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* pDetail, DWORD dwSize,
                                      DWORD* pRequired, SP_DEVINFO_DATA* pDevice);
// The same device's interface in another category, with that registration's flags.
BOOL SetupDiGetDeviceInterfaceAlias(HDEVINFO hInfo, const SP_DEVICE_INTERFACE_DATA* pInterface,
                                    const GUID* pAliasClass, SP_DEVICE_INTERFACE_DATA* pAlias);
// A device's text property (SPDRP_FRIENDLYNAME, SPDRP_DEVICEDESC), terminated.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO hInfo, SP_DEVINFO_DATA* pDevice, DWORD dwProperty,
                                       DWORD* pType, BYTE* pBuffer, DWORD dwSize, DWORD* pRequired);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO hInfo);

// Files: a filter is opened by its device path.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
HANDLE CreateFileA(const char* szPath, DWORD dwAccess, DWORD dwShare, void* pSecurity, DWORD dwDisposition,
                   DWORD dwFlags, HANDLE hTemplate);

// Property requests on a filter or a pin, and stream requests on a pin. A stream request returns 0
// with ERROR_IO_PENDING and signals pOverlapped->hEvent when it completes; the event handle may
// carry its lowest bit set (no completion-port packet), which is ignored. A property size query
// (no output) answers 0 with ERROR_MORE_DATA and *pReturned set to the size needed.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwCode, void* pIn, DWORD dwInSize, void* pOut, DWORD dwOutSize,
                     DWORD* pReturned, OVERLAPPED* pOverlapped);

// The library "ksuser.dll" and its one function.
typedef void* HMODULE;
HMODULE LoadLibraryA(const char* szName);
void* GetProcAddress(HMODULE hModule, const char* szName);
// KsCreatePin: connects a pin of the filter with the request (KSPIN_CONNECT, KSDATAFORMAT and
// WAVEFORMATEX in one block); a Windows error code, 0 with *pPin on success.
typedef DWORD (*KSCREATEPIN)(HANDLE hFilter, KSPIN_CONNECT* pConnect, DWORD dwAccess, HANDLE* pPin);

// Why the streaming of the device behind any open pin stopped for good (a sound card unplugged, a
// sound server gone), or null while every device streams. The text names the device.
const char* KsLostDevice();
// Counts of the current streaming since the pins were made: overruns and underruns the devices
// reported, and stream requests completed.
struct KsStreamStats {
    long xruns;
    long completed;
};
void GetKsStreamStats(KsStreamStats* pStats);
