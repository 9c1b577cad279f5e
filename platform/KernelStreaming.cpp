/*
 * Answers the Windows device-setup and kernel-streaming calls from an IKsBackend, by default the
 * ALSA one. A caller lists interfaces with the SetupDi functions, opens a path with CreateFileA,
 * asks for its properties through DeviceIoControl, then makes a pin with the function got from
 * GetProcAddress and drives it through DeviceIoControl as well. Each handle is a pointer to a
 * tagged object kept in one locked set, which is how a handle is checked and closed. Errors go
 * into a per-thread last-error value, except that pin creation returns its code directly.
 */
#include "platform/KernelStreaming.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/KsAlsa.h"
#include "platform/KsBackend.h"

bool IsEqualGUID(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// This layer's own identities. The WAVEFORMATEX family shares all but its first two bytes.
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID KSCATEGORY_AUDIO = {0x5a3c0e41, 0x7d20, 0x4b8e, {0x9c, 0x11, 0x2e, 0x6f, 0x80, 0x3a, 0x55, 0x01}};
const GUID KSCATEGORY_CAPTURE = {
    0x5a3c0e42, 0x7d20, 0x4b8e, {0x9c, 0x11, 0x2e, 0x6f, 0x80, 0x3a, 0x55, 0x02}};
const GUID KSCATEGORY_RENDER = {0x5a3c0e43, 0x7d20, 0x4b8e, {0x9c, 0x11, 0x2e, 0x6f, 0x80, 0x3a, 0x55, 0x03}};
const GUID KSPROPSETID_Pin = {0x8e1f0a10, 0x3b52, 0x4c07, {0xa4, 0x6d, 0x91, 0x0e, 0x2b, 0x7c, 0x33, 0x10}};
const GUID KSPROPSETID_Topology = {
    0x8e1f0a11, 0x3b52, 0x4c07, {0xa4, 0x6d, 0x91, 0x0e, 0x2b, 0x7c, 0x33, 0x11}};
const GUID KSPROPSETID_Connection = {
    0x8e1f0a12, 0x3b52, 0x4c07, {0xa4, 0x6d, 0x91, 0x0e, 0x2b, 0x7c, 0x33, 0x12}};
const GUID KSINTERFACESETID_Standard = {
    0x8e1f0a20, 0x3b52, 0x4c07, {0xa4, 0x6d, 0x91, 0x0e, 0x2b, 0x7c, 0x33, 0x20}};
const GUID KSMEDIUMSETID_Standard = {
    0x8e1f0a21, 0x3b52, 0x4c07, {0xa4, 0x6d, 0x91, 0x0e, 0x2b, 0x7c, 0x33, 0x21}};
const GUID KSDATAFORMAT_TYPE_AUDIO = {
    0x8e1f0a30, 0x3b52, 0x4c07, {0xa4, 0x6d, 0x91, 0x0e, 0x2b, 0x7c, 0x33, 0x30}};
// The low 16 bits of the first field are zero here and take the format tag; the PCM subtype is
// this value with tag 1.
const GUID KSDATAFORMAT_SUBTYPE_WAVEFORMATEX = {
    0x0000, 0x6a19, 0x4f2d, {0xb7, 0x40, 0x08, 0xc3, 0x5e, 0x91, 0x2d, 0x64}};
const GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x0001, 0x6a19, 0x4f2d, {0xb7, 0x40, 0x08, 0xc3, 0x5e, 0x91, 0x2d, 0x64}};
const GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX = {
    0x8e1f0a31, 0x3b52, 0x4c07, {0xa4, 0x6d, 0x91, 0x0e, 0x2b, 0x7c, 0x33, 0x31}};
const GUID KSNODETYPE_ADC = {0x8e1f0a40, 0x3b52, 0x4c07, {0xa4, 0x6d, 0x91, 0x0e, 0x2b, 0x7c, 0x33, 0x40}};
const GUID KSNODETYPE_DAC = {0x8e1f0a41, 0x3b52, 0x4c07, {0xa4, 0x6d, 0x91, 0x0e, 0x2b, 0x7c, 0x33, 0x41}};

GUID WaveFormatSubtype(uint16_t tag) {
    GUID g = KSDATAFORMAT_SUBTYPE_WAVEFORMATEX;
    // Tag 1 gives exactly KSDATAFORMAT_SUBTYPE_PCM.
    g.Data1 = (g.Data1 & 0xFFFF0000u) | tag;
    return g;
}

GUID WaveFormatSubtypeOf(const WAVEFORMATEX* pwfx) {
    if (pwfx->wFormatTag != WAVE_FORMAT_EXTENSIBLE) return WaveFormatSubtype(pwfx->wFormatTag);
    GUID g = GUID_NULL;
    // An extensible format keeps its subtype after 6 extra bytes, and 6 + 16 is 22. A shorter
    // record gives GUID_NULL instead of reading past its end.
    if (pwfx->cbSize >= 22) std::memcpy(&g, WaveFormatExtra(pwfx) + 6, sizeof g);
    return g;
}

void KsPinInfo::AddRange(const KSDATARANGE_AUDIO& range) {
    KSDATARANGE_AUDIO r = range;
    // The size is set from the record really stored, whatever the caller had put there. Both kinds
    // of range share one byte block, and a reader steps from one to the next by this field.
    r.DataRange.FormatSize = sizeof r;
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    dataRanges.insert(dataRanges.end(), p, p + sizeof r);
    ++dataRangeCount;
}

void KsPinInfo::AddRange(const KSDATARANGE& range) {
    KSDATARANGE r = range;
    r.FormatSize = sizeof r;
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    dataRanges.insert(dataRanges.end(), p, p + sizeof r);
    // Counted separately, because records of two sizes make the number impossible to derive from
    // the block's length.
    ++dataRangeCount;
}

namespace {

// Per thread, so a failure on the audio thread does not overwrite the code another thread is about
// to read.
thread_local DWORD t_dwLastError = 0;

enum : uint32_t { kMagicInfoSet = 0x4B534931, kMagicFilter = 0x4B534631, kMagicPin = 0x4B535031 };

// The common head of every handle. It has no virtual destructor, so an object must be deleted as
// its real type, which CloseKsHandle picks by the magic.
struct KsObject {
    uint32_t magic;
};

// A snapshot taken when the set is created. The interfaces do not change afterwards, so indexes
// into them stay valid until the set is destroyed.
struct InfoSet : KsObject {
    std::vector<KsDeviceInterface> interfaces;
    GUID category;
    std::vector<size_t> members;  // indexes of the interfaces registered under the category
};

struct Filter : KsObject {
    std::string path;
    KsFilterInfo info;
};

// Owns its stream, which ends with the pin. The dataflow is copied from the filter, so a pin does
// not look at its filter again; state is the last one the stream accepted.
struct Pin : KsObject {
    std::unique_ptr<IKsStream> stream;
    KSPIN_DATAFLOW dataflow = KSPIN_DATAFLOW_IN;
    KSSTATE state = KSSTATE_STOP;
};

// The lock and the set are not freed, so handles can still be closed while static objects are
// destroyed at exit.
std::mutex& Lock() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::set<KsObject*>& Objects() {
    static std::set<KsObject*>* s = new std::set<KsObject*>;
    return *s;
}

// Turns a handle into its object, or null when it is unknown or of another kind. Membership is
// tested before the magic is read, so a stale pointer is not followed. The lock is released on
// return, so the handle must not be closed while the result is in use.
template <class T>
T* Find(void* h, uint32_t magic) {
    if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
    std::lock_guard<std::mutex> guard(Lock());
    auto* o = static_cast<KsObject*>(h);
    if (!Objects().count(o) || o->magic != magic) return nullptr;
    return static_cast<T*>(o);
}

void Track(KsObject* o) {
    std::lock_guard<std::mutex> guard(Lock());
    Objects().insert(o);
}

// Gives 0 whatever the code is, so a caller can write "return Fail(...)" for a failure and for a
// pending request alike.
BOOL Fail(DWORD e) {
    t_dwLastError = e;
    return 0;
}

// Windows lets callers set the lowest bit of an overlapped event as a flag. It is masked off to
// get the real handle: 0x1001 becomes 0x1000.
HANDLE EventOf(HANDLE h) {
    return reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(h) & ~static_cast<uintptr_t>(1));
}

BOOL CloseKsHandle(HANDLE h) {
    KsObject* o = static_cast<KsObject*>(h);
    {
        std::lock_guard<std::mutex> guard(Lock());
        // Erasing under the lock decides who closes: of two threads with the same handle only one
        // goes on. A handle this layer does not know gives 0 without being dereferenced. The
        // delete follows outside the lock, so a stream's shutdown does not hold up other calls.
        if (!Objects().erase(o)) return 0;
    }
    switch (o->magic) {
        case kMagicFilter:
            delete static_cast<Filter*>(o);
            break;
        case kMagicPin:
            delete static_cast<Pin*>(o);
            break;
        default:
            delete static_cast<InfoSet*>(o);
            break;
    }
    return 1;
}

// Its constructor registers the closer during static initialisation, which lets CloseHandle accept
// filters and pins.
struct CloserInstaller {
    CloserInstaller() { SetOtherHandleCloser(CloseKsHandle); }
} s_CloserInstaller;

// Writes a property's answer: a size query (no output) learns the size, a short buffer is refused.
BOOL Answer(const Filter* f, const void* data, DWORD size, void* pOut, DWORD dwOutSize, DWORD* pReturned) {
    if (dwOutSize == 0) {
        *pReturned = size;
        // Filters differ in the error they give to a size query; the flag in the filter's info
        // selects which one is imitated.
        return Fail(f && f->info.insufficientBufferQueries ? ERROR_INSUFFICIENT_BUFFER : ERROR_MORE_DATA);
    }
    // A short buffer gets nothing at all, not a cut answer, and the returned size is 0.
    if (!pOut || dwOutSize < size) {
        *pReturned = 0;
        return Fail(ERROR_MORE_DATA);
    }
    std::memcpy(pOut, data, size);
    *pReturned = size;
    return 1;
}

// Sends a list as one block: a head with the total size and the count, then the items. With an
// 8-byte head, three 16-byte items make a size of 56 and a count of 3. An empty list still answers
// with its head.
template <class T>
BOOL AnswerList(const Filter* f, const std::vector<T>& items, void* pOut, DWORD dwOutSize, DWORD* pReturned) {
    std::vector<uint8_t> block(sizeof(KSMULTIPLE_ITEM) + items.size() * sizeof(T));
    KSMULTIPLE_ITEM head{static_cast<uint32_t>(block.size()), static_cast<uint32_t>(items.size())};
    std::memcpy(block.data(), &head, sizeof head);
    if (!items.empty()) std::memcpy(block.data() + sizeof head, items.data(), items.size() * sizeof(T));
    return Answer(f, block.data(), static_cast<DWORD>(block.size()), pOut, dwOutSize, pReturned);
}

BOOL PinProperty(const Filter* f, const KSP_PIN& req, void* pOut, DWORD dwOutSize, DWORD* pReturned) {
    if (req.PinId >= f->info.pins.size()) return Fail(ERROR_NOT_FOUND);
    const KsPinInfo& pin = f->info.pins[req.PinId];
    // Each bit refuses the property with that id: id 3 is bit 8. Ids from 32 up skip the test,
    // since the shift would be undefined, and end in the default case.
    if (req.Property.Id < 32 && (pin.refusedProperties & (1u << req.Property.Id)))
        return Fail(ERROR_NOT_SUPPORTED);
    switch (req.Property.Id) {
        case KSPROPERTY_PIN_CINSTANCES:
            return Answer(f, &pin.instances, sizeof pin.instances, pOut, dwOutSize, pReturned);
        case KSPROPERTY_PIN_GLOBALCINSTANCES:
            return Answer(f, &pin.globalInstances, sizeof pin.globalInstances, pOut, dwOutSize, pReturned);
        case KSPROPERTY_PIN_DATAFLOW:
            return Answer(f, &pin.dataflow, sizeof pin.dataflow, pOut, dwOutSize, pReturned);
        case KSPROPERTY_PIN_COMMUNICATION:
            return Answer(f, &pin.communication, sizeof pin.communication, pOut, dwOutSize, pReturned);
        case KSPROPERTY_PIN_INTERFACES:
            return AnswerList(f, pin.interfaces, pOut, dwOutSize, pReturned);
        case KSPROPERTY_PIN_MEDIUMS:
            return AnswerList(f, pin.mediums, pOut, dwOutSize, pReturned);
        case KSPROPERTY_PIN_DATARANGES: {
            // The ranges are already stored as bytes and differ in size, so the block is built
            // here instead of through AnswerList.
            std::vector<uint8_t> block(sizeof(KSMULTIPLE_ITEM) + pin.dataRanges.size());
            KSMULTIPLE_ITEM head{static_cast<uint32_t>(block.size()), pin.dataRangeCount};
            std::memcpy(block.data(), &head, sizeof head);
            if (!pin.dataRanges.empty())
                std::memcpy(block.data() + sizeof head, pin.dataRanges.data(), pin.dataRanges.size());
            return Answer(f, block.data(), static_cast<DWORD>(block.size()), pOut, dwOutSize, pReturned);
        }
        case KSPROPERTY_PIN_CATEGORY:
            return Answer(f, &pin.category, sizeof pin.category, pOut, dwOutSize, pReturned);
        case KSPROPERTY_PIN_NAME: {
            // Wide characters, terminated; cut to what the caller's buffer holds.
            std::vector<uint16_t> wide(pin.name.begin(), pin.name.end());
            wide.push_back(0);
            const DWORD size = static_cast<DWORD>(wide.size() * 2);
            // A size query and a buffer that is large enough take the ordinary path; only a short
            // buffer reaches the cut below.
            if (dwOutSize == 0 || dwOutSize >= size)
                return Answer(f, wide.data(), size, pOut, dwOutSize, pReturned);
            // The name "Mic" needs 8 bytes. A 6-byte buffer holds 3 characters, so the third
            // becomes the terminator and the caller gets "Mi"; a single byte cannot hold even the
            // terminator and is refused.
            const DWORD n = dwOutSize / 2;
            if (n == 0) return Fail(ERROR_MORE_DATA);
            wide[n - 1] = 0;
            return Answer(f, wide.data(), n * 2, pOut, dwOutSize, pReturned);
        }
        default:
            return Fail(ERROR_NOT_SUPPORTED);
    }
}

BOOL FilterProperty(Filter* f, void* pIn, DWORD dwInSize, void* pOut, DWORD dwOutSize, DWORD* pReturned) {
    if (!pIn || dwInSize < sizeof(KSPROPERTY)) return Fail(ERROR_INVALID_PARAMETER);
    KSPROPERTY prop;
    // Copied out, so the caller's buffer needs no particular alignment. Only this common head is
    // read until the property is known to need more.
    std::memcpy(&prop, pIn, sizeof prop);
    if (!(prop.Flags & KSPROPERTY_TYPE_GET)) return Fail(ERROR_NOT_SUPPORTED);
    if (IsEqualGUID(prop.Set, KSPROPSETID_Topology) && prop.Id == KSPROPERTY_TOPOLOGY_NODES)
        return AnswerList(f, f->info.nodes, pOut, dwOutSize, pReturned);
    if (!IsEqualGUID(prop.Set, KSPROPSETID_Pin)) return Fail(ERROR_NOT_SUPPORTED);
    // The number of pins concerns the whole filter, so it is answered before the larger request
    // with a pin id is demanded.
    if (prop.Id == KSPROPERTY_PIN_CTYPES) {
        const uint32_t n = static_cast<uint32_t>(f->info.pins.size());
        return Answer(f, &n, sizeof n, pOut, dwOutSize, pReturned);
    }
    if (dwInSize < sizeof(KSP_PIN)) return Fail(ERROR_INVALID_PARAMETER);
    KSP_PIN req;
    std::memcpy(&req, pIn, sizeof req);
    return PinProperty(f, req, pOut, dwOutSize, pReturned);
}

// Handles stream requests first, then the one property a pin has, its state. The caller guarantees
// a valid pin and a non-null pReturned.
BOOL PinControl(Pin* p, DWORD dwCode, void* pIn, DWORD dwInSize, void* pOut, DWORD dwOutSize,
                DWORD* pReturned, OVERLAPPED* pOverlapped) {
    if (dwCode == IOCTL_KS_READ_STREAM || dwCode == IOCTL_KS_WRITE_STREAM) {
        auto* h = static_cast<KSSTREAM_HEADER*>(pOut);
        // The stream header comes in the output buffer for reads and writes alike. The event is
        // required because it is handed to the stream along with the header.
        if (!h || dwOutSize < sizeof(KSSTREAM_HEADER) || !pOverlapped || !EventOf(pOverlapped->hEvent))
            return Fail(ERROR_INVALID_PARAMETER);
        const bool read = dwCode == IOCTL_KS_READ_STREAM;
        // Capture data flows out of the device, so a read needs a pin with dataflow OUT and a
        // write needs any other.
        if (read != (p->dataflow == KSPIN_DATAFLOW_OUT)) return Fail(ERROR_NOT_SUPPORTED);
        *pReturned = 0;
        // As on the original system, starting a request resets its event.
        ResetEvent(EventOf(pOverlapped->hEvent));
        // Submit's code becomes the last error and the call returns 0 in every case, so the caller
        // must look at GetLastError to learn how the request went.
        return Fail(p->stream->Submit(h, EventOf(pOverlapped->hEvent)));
    }
    if (dwCode != IOCTL_KS_PROPERTY || !pIn || dwInSize < sizeof(KSPROPERTY))
        return Fail(ERROR_INVALID_PARAMETER);
    KSPROPERTY prop;
    std::memcpy(&prop, pIn, sizeof prop);
    if (!IsEqualGUID(prop.Set, KSPROPSETID_Connection) || prop.Id != KSPROPERTY_CONNECTION_STATE)
        return Fail(ERROR_NOT_SUPPORTED);
    if (!pOut || dwOutSize < sizeof(KSSTATE)) return Fail(ERROR_INVALID_PARAMETER);
    if (prop.Flags & KSPROPERTY_TYPE_SET) {
        KSSTATE s;
        // The state travels in the output buffer in both directions, so a set reads from it.
        std::memcpy(&s, pOut, sizeof s);
        if (s != KSSTATE_STOP && s != KSSTATE_ACQUIRE && s != KSSTATE_PAUSE && s != KSSTATE_RUN)
            return Fail(ERROR_INVALID_PARAMETER);
        // The stream changes first; when it refuses, the pin keeps reporting its earlier state.
        if (DWORD e = p->stream->SetState(s)) return Fail(e);
        p->state = s;
        *pReturned = 0;
        return 1;
    }
    std::memcpy(pOut, &p->state, sizeof p->state);
    *pReturned = sizeof p->state;
    return 1;
}

// Returns an error code itself, 0 for success, and leaves the last error alone. The pin is written
// to *pPin only on success.
DWORD CreatePinImpl(HANDLE hFilter, KSPIN_CONNECT* pConnect, DWORD /*dwAccess*/, HANDLE* pPin) {
    Filter* f = Find<Filter>(hFilter, kMagicFilter);
    if (!f) return ERROR_INVALID_HANDLE;
    if (!pConnect || !pPin) return ERROR_INVALID_PARAMETER;
    if (pConnect->PinId >= f->info.pins.size()) return ERROR_NOT_FOUND;
    if (!IsEqualGUID(pConnect->Interface.Set, KSINTERFACESETID_Standard) ||
        !IsEqualGUID(pConnect->Medium.Set, KSMEDIUMSETID_Standard))
        return ERROR_NOT_SUPPORTED;
    // The format must follow the connect record directly in memory, and the wave format must
    // follow that; FormatSize covers both.
    const auto* format = reinterpret_cast<const KSDATAFORMAT*>(pConnect + 1);
    if (format->FormatSize < sizeof(KSDATAFORMAT) + kWaveFormatExBytes ||
        !IsEqualGUID(format->MajorFormat, KSDATAFORMAT_TYPE_AUDIO) ||
        !IsEqualGUID(format->Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX))
        return ERROR_NO_MATCH;
    // The record and as many extra bytes as the request holds.
    alignas(WAVEFORMATEX) uint8_t raw[sizeof(WAVEFORMATEX) + 64] = {};
    WAVEFORMATEX& wfx = *reinterpret_cast<WAVEFORMATEX*>(raw);
    const auto* wire = reinterpret_cast<const uint8_t*>(format + 1);
    // The fixed part and the extra bytes are copied separately, since the incoming record is
    // kWaveFormatExBytes long while the extra bytes here start after the whole struct, including
    // any padding.
    std::memcpy(&wfx, wire, kWaveFormatExBytes);
    // The size check above keeps this unsigned subtraction from wrapping, and 64 is the spare room
    // in raw. The copy below also stops at cbSize, so bytes the record does not claim stay zero.
    const DWORD extra = std::min<DWORD>(format->FormatSize - sizeof(KSDATAFORMAT) - kWaveFormatExBytes, 64);
    std::memcpy(raw + sizeof(WAVEFORMATEX), wire + kWaveFormatExBytes, std::min<DWORD>(extra, wfx.cbSize));
    // The block size must agree with the other fields: 2 channels of 16 bits make 4 bytes, 2 of 24
    // bits make 6.
    if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0 || wfx.wBitsPerSample == 0 ||
        wfx.nBlockAlign != wfx.nChannels * wfx.wBitsPerSample / 8)
        return ERROR_INVALID_PARAMETER;
    IKsStream* stream = nullptr;
    if (DWORD e = GetKsBackend()->CreatePin(f->path, pConnect->PinId, wfx, &stream)) return e;
    auto* p = new Pin;
    p->magic = kMagicPin;
    p->stream.reset(stream);
    p->dataflow = f->info.pins[pConnect->PinId].dataflow;
    // Tracked last, once every field is set, because from here on other calls accept the handle.
    Track(p);
    *pPin = p;
    return 0;
}

// Only its address matters; GetProcAddress compares against it.
char s_KsUser;  // the token LoadLibraryA gives for "ksuser.dll"

}  // namespace

DWORD GetLastError() {
    return t_dwLastError;
}

void SetLastError(DWORD dwError) {
    t_dwLastError = dwError;
}

// Takes a snapshot of the backend's interfaces and notes which belong to the class. When none do,
// the handle is still valid and the enumeration ends at index 0.
HDEVINFO SetupDiGetClassDevsA(const GUID* pClass, const char* /*szEnumerator*/, void* /*hWndParent*/,
                              DWORD dwFlags) {
    if (!pClass || !(dwFlags & DIGCF_DEVICEINTERFACE)) {
        t_dwLastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    auto* set = new InfoSet;
    set->magic = kMagicInfoSet;
    set->interfaces = GetKsBackend()->Interfaces();
    set->category = *pClass;
    for (size_t i = 0; i < set->interfaces.size(); ++i)
        for (const auto& c : set->interfaces[i].categories)
            if (IsEqualGUID(c.first, *pClass)) {
                set->members.push_back(i);
                // One entry per interface, even if it lists the category twice.
                break;
            }
    Track(set);
    return set;
}

// The caller counts dwIndex up from 0 until ERROR_NO_MORE_ITEMS. The index counts members of the
// class, not all interfaces; a class other than the set's own also ends the enumeration.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO hInfo, SP_DEVINFO_DATA* /*pDevice*/, const GUID* pClass,
                                 DWORD dwIndex, SP_DEVICE_INTERFACE_DATA* pInterface) {
    InfoSet* set = Find<InfoSet>(hInfo, kMagicInfoSet);
    if (!set || !pInterface) return Fail(ERROR_INVALID_HANDLE);
    if (pClass && !IsEqualGUID(*pClass, set->category)) return Fail(ERROR_NO_MORE_ITEMS);
    if (dwIndex >= set->members.size()) return Fail(ERROR_NO_MORE_ITEMS);
    const size_t i = set->members[dwIndex];
    pInterface->InterfaceClassGuid = set->category;
    pInterface->Flags = 0;
    for (const auto& c : set->interfaces[i].categories)
        if (IsEqualGUID(c.first, set->category)) pInterface->Flags = c.second;
    // Stored plus one, so that 0 marks a record that was not filled in. With members 0 and 2,
    // index 1 leads to interface 2 and stores 3.
    pInterface->Reserved = i + 1;
    return 1;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO hInfo, SP_DEVICE_INTERFACE_DATA* pInterface,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* pDetail, DWORD dwSize,
                                      DWORD* pRequired, SP_DEVINFO_DATA* pDevice) {
    InfoSet* set = Find<InfoSet>(hInfo, kMagicInfoSet);
    if (!set || !pInterface || pInterface->Reserved == 0 || pInterface->Reserved > set->interfaces.size())
        return Fail(ERROR_INVALID_PARAMETER);
    const size_t i = pInterface->Reserved - 1;
    const std::string& path = set->interfaces[i].path;
    const DWORD need =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    // Reported before the buffer is checked, so a first call without a buffer learns the size and
    // a second one fetches the path.
    if (pRequired) *pRequired = need;
    if (!pDetail || dwSize < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(pDetail->DevicePath, path.c_str(), path.size() + 1);
    // Filled only when the path was delivered too; the size query leaves it untouched.
    if (pDevice) {
        pDevice->ClassGuid = set->category;
        pDevice->DevInst = static_cast<DWORD>(i);
        pDevice->Reserved = i + 1;
    }
    return 1;
}

// Finds the same interface under another category. The result keeps the same Reserved value, so it
// leads to the same path.
BOOL SetupDiGetDeviceInterfaceAlias(HDEVINFO hInfo, const SP_DEVICE_INTERFACE_DATA* pInterface,
                                    const GUID* pAliasClass, SP_DEVICE_INTERFACE_DATA* pAlias) {
    InfoSet* set = Find<InfoSet>(hInfo, kMagicInfoSet);
    if (!set || !pInterface || !pAliasClass || !pAlias || pInterface->Reserved == 0 ||
        pInterface->Reserved > set->interfaces.size())
        return Fail(ERROR_INVALID_PARAMETER);
    for (const auto& c : set->interfaces[pInterface->Reserved - 1].categories) {
        if (!IsEqualGUID(c.first, *pAliasClass)) continue;
        pAlias->InterfaceClassGuid = *pAliasClass;
        pAlias->Flags = c.second;
        pAlias->Reserved = pInterface->Reserved;
        return 1;
    }
    return Fail(ERROR_NOT_FOUND);
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO hInfo, SP_DEVINFO_DATA* pDevice, DWORD dwProperty,
                                       DWORD* pType, BYTE* pBuffer, DWORD dwSize, DWORD* pRequired) {
    InfoSet* set = Find<InfoSet>(hInfo, kMagicInfoSet);
    if (!set || !pDevice || pDevice->Reserved == 0 || pDevice->Reserved > set->interfaces.size())
        return Fail(ERROR_INVALID_PARAMETER);
    const KsDeviceInterface& d = set->interfaces[pDevice->Reserved - 1];
    const std::string* text = dwProperty == SPDRP_FRIENDLYNAME ? &d.friendlyName
                              : dwProperty == SPDRP_DEVICEDESC ? &d.description
                                                               : nullptr;
    // An empty text counts as a missing property, not as an empty answer.
    if (!text || text->empty()) return Fail(ERROR_NOT_FOUND);
    const DWORD need = static_cast<DWORD>(text->size() + 1);
    if (pType) *pType = 1;  // a text
    // As with the interface path, the needed size, terminator included, is given even when the
    // call then fails.
    if (pRequired) *pRequired = need;
    if (!pBuffer || dwSize < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(pBuffer, text->c_str(), need);
    return 1;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO hInfo) {
    // The kind is checked first, so a filter or pin handle passed here is refused and stays open.
    if (!Find<InfoSet>(hInfo, kMagicInfoSet)) return Fail(ERROR_INVALID_HANDLE);
    return CloseKsHandle(hInfo);
}

// Opens a filter by its interface path. Failure gives INVALID_HANDLE_VALUE, not null, so callers
// must compare with that.
HANDLE CreateFileA(const char* szPath, DWORD /*dwAccess*/, DWORD /*dwShare*/, void* /*pSecurity*/,
                   DWORD dwDisposition, DWORD /*dwFlags*/, HANDLE /*hTemplate*/) {
    if (!szPath || dwDisposition != OPEN_EXISTING) {
        t_dwLastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    auto* f = new Filter;
    f->magic = kMagicFilter;
    f->path = szPath;
    // The backend describes the filter once, here; later property requests are answered from this
    // stored description.
    if (DWORD e = GetKsBackend()->OpenFilter(f->path, &f->info)) {
        // Not tracked yet, so no other call knows it and a plain delete is enough.
        delete f;
        t_dwLastError = e;
        return INVALID_HANDLE_VALUE;
    }
    Track(f);
    return f;
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwCode, void* pIn, DWORD dwInSize, void* pOut, DWORD dwOutSize,
                     DWORD* pReturned, OVERLAPPED* pOverlapped) {
    DWORD local = 0;
    // Gives the functions below a place to write, so they need not test the pointer.
    if (!pReturned) pReturned = &local;
    // Stream requests come from the audio thread for every packet: its own pin's handle, looked at
    // without the lock.
    if ((dwCode == IOCTL_KS_READ_STREAM || dwCode == IOCTL_KS_WRITE_STREAM) && hDevice &&
        hDevice != INVALID_HANDLE_VALUE && static_cast<KsObject*>(hDevice)->magic == kMagicPin)
        return PinControl(static_cast<Pin*>(hDevice), dwCode, pIn, dwInSize, pOut, dwOutSize, pReturned,
                          pOverlapped);
    // Other requests take the checked way: a pin first, then a filter, which answers property
    // requests only.
    if (Pin* p = Find<Pin>(hDevice, kMagicPin))
        return PinControl(p, dwCode, pIn, dwInSize, pOut, dwOutSize, pReturned, pOverlapped);
    Filter* f = Find<Filter>(hDevice, kMagicFilter);
    if (!f) return Fail(ERROR_INVALID_HANDLE);
    if (dwCode != IOCTL_KS_PROPERTY) return Fail(ERROR_NOT_SUPPORTED);
    const BOOL ok = FilterProperty(f, pIn, dwInSize, pOut, dwOutSize, pReturned);
    // Only a successful answer is turned into a pending one, and its data is already in the buffer
    // when the event is set. A failed size query keeps its own error.
    if (ok && f->info.pendingProperties && pOverlapped && EventOf(pOverlapped->hEvent)) {
        // Completes at once, but reports it the asynchronous way.
        SetEvent(EventOf(pOverlapped->hEvent));
        // The caller sees 0 with ERROR_IO_PENDING and is expected to wait for the event, which is
        // signalled by then.
        return Fail(ERROR_IO_PENDING);
    }
    return ok;
}

HMODULE LoadLibraryA(const char* szName) {
    if (szName && std::strcmp(szName, "ksuser.dll") == 0) return &s_KsUser;
    t_dwLastError = ERROR_FILE_NOT_FOUND;
    return nullptr;
}

void* GetProcAddress(HMODULE hModule, const char* szName) {
    // The pointer comes back untyped; the caller has to cast it to the signature of CreatePinImpl
    // before calling it.
    if (hModule == &s_KsUser && szName && std::strcmp(szName, "KsCreatePin") == 0)
        return reinterpret_cast<void*>(&CreatePinImpl);
    t_dwLastError = ERROR_NOT_FOUND;
    return nullptr;
}

namespace {
// Null stands for the default, which GetKsBackend replaces by the ALSA backend.
std::atomic<IKsBackend*> s_pBackend{nullptr};
}  // namespace

IKsBackend* SetKsBackend(IKsBackend* pBackend) {
    // The effective backend is returned, so when none was installed the caller gets the ALSA one,
    // and putting it back later restores the same behaviour.
    IKsBackend* old = GetKsBackend();
    s_pBackend.store(pBackend);
    return old;
}

IKsBackend* GetKsBackend() {
    IKsBackend* b = s_pBackend.load();
    return b ? b : AlsaKsBackend();
}

const char* KsLostDevice() {
    return GetKsBackend()->LostDevice();
}

// The record is reset first, so fields the backend leaves alone have their default values.
void GetKsStreamStats(KsStreamStats* pStats) {
    *pStats = {};
    GetKsBackend()->Stats(pStats);
}
