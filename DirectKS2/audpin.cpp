/*
 * Prepares the request that connects an audio pin and judges which wave formats the pin can take.
 * The constructor lays out the request in one block and copies the pin's audio ranges;
 * IsFormatSupported checks a format against those copies, and SetFormat writes the chosen format
 * into the request. SetFormat must therefore come before the pin is instantiated. A constructor
 * failure is reported through phr, and the caller then deletes the object.
 */
#include "DirectKS2/audpin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "diag/Log.h"

int g_iKsMaxSampleFrequency = 0;

namespace {

// The request is one contiguous block: the connection record, the data format, then the wave
// format.
constexpr DWORD kPinCreateSize = sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT) + kWaveFormatExBytes;

// Equal to the WAVEFORMATEX subtype in every byte but the first two (any format tag).
bool IsWaveFormatExFamily(const GUID& g) {
    return std::memcmp(reinterpret_cast<const uint8_t*>(&g) + 2,
                       reinterpret_cast<const uint8_t*>(&KSDATAFORMAT_SUBTYPE_WAVEFORMATEX) + 2,
                       sizeof(GUID) - 2) == 0;
}

// Id 0 is both the standard streaming interface and the any-instance medium, so one helper serves
// both lists. An empty list gives false.
bool HasStandard(const KSIDENTIFIER* items, uint32_t count, const GUID& set) {
    for (uint32_t i = 0; i < count; ++i)
        if (IsEqualGUID(items[i].Set, set) && items[i].Id == 0) return true;
    return false;
}

}  // namespace

CKsAudPin::CKsAudPin(CKsFilter* pFilter, uint32_t nId, HRESULT* phr)
    : CKsPin(pFilter, nId, phr), m_pAudFilter(pFilter) {
    // The base class has failed to read the pin's description, so there is nothing to build on.
    if (FAILED(*phr)) return;

    m_pksPinCreate = static_cast<KSPIN_CONNECT*>(std::calloc(1, kPinCreateSize));
    if (!m_pksPinCreate) {
        *phr = E_OUTOFMEMORY;
        return;
    }
    m_cbPinCreateSize = kPinCreateSize;
    m_pksPinCreate->Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
    m_pksPinCreate->Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
    m_pksPinCreate->PinId = nId;
    m_pksPinCreate->PinToHandle = 0;
    m_pksPinCreate->Priority = {KSPRIORITY_NORMAL, 1};
    // Points into the request block, straight after the connection record. It is never freed by
    // itself and must be set anew whenever the block is replaced, as SetFormat does.
    m_pksDataFormatWfx = reinterpret_cast<KSDATAFORMAT*>(m_pksPinCreate + 1);
    m_pksDataFormatWfx->FormatSize = sizeof(KSDATAFORMAT) + kWaveFormatExBytes;
    m_pksDataFormatWfx->MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    m_pksDataFormatWfx->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    m_pksDataFormatWfx->Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;

    // The request above names the standard interface and medium, so a pin that does not offer both
    // is refused.
    if (!HasStandard(m_pInterfaces, m_nInterfaces, KSINTERFACESETID_Standard) ||
        !HasStandard(m_pMediums, m_nMediums, KSMEDIUMSETID_Standard)) {
        *phr = E_FAIL;
        return;
    }

    // Walk the ranges by their sizes. Once one range is of the wave family (or PCM, or any), the
    // later ones are taken without that test; every audio range from there on is kept.
    const auto* p = reinterpret_cast<const uint8_t*>(m_pDataRanges);
    const auto* head = static_cast<const KSMULTIPLE_ITEM*>(m_pDataRangeItems);
    // Without a list header the end equals the start, the loop does not run, and the pin fails at
    // the bottom.
    const uint8_t* end = head ? reinterpret_cast<const uint8_t*>(head) + head->Size : p;
    bool passed = false;
    for (uint32_t i = 0; i < m_nDataRanges && p + sizeof(KSDATARANGE) <= end; ++i) {
        KSDATARANGE range;
        // Copied out rather than read in place, because the byte position need not be aligned for
        // the structure.
        std::memcpy(&range, p, sizeof range);
        // A size below the fixed part, such as 0, would keep the walk from moving on properly, and
        // one beyond the end would read outside the list. Ranges kept before that point remain.
        if (range.FormatSize < sizeof(KSDATARANGE) || p + range.FormatSize > end) break;
        if (!passed)
            passed = IsWaveFormatExFamily(range.SubFormat) ||
                     IsEqualGUID(range.SubFormat, KSDATAFORMAT_SUBTYPE_PCM) ||
                     IsEqualGUID(range.SubFormat, GUID_NULL);
        if (passed && IsEqualGUID(range.MajorFormat, KSDATAFORMAT_TYPE_AUDIO)) {
            auto* copy = static_cast<KSDATARANGE_AUDIO*>(std::calloc(1, sizeof(KSDATARANGE_AUDIO)));
            if (!copy) {
                *phr = E_OUTOFMEMORY;
                return;
            }
            // A range shorter than the audio structure leaves zeros in the rest of the copy. Its
            // MaximumChannels is then 0, so IsFormatSupported refuses every format with at least
            // one channel.
            std::memcpy(copy, p, std::min<size_t>(range.FormatSize, sizeof(KSDATARANGE_AUDIO)));
            if (!m_AudioRanges.AddTail(copy)) {
                std::free(copy);
                *phr = E_OUTOFMEMORY;
                return;
            }
        }
        p += range.FormatSize;
    }
    if (!passed) *phr = E_FAIL;
}

CKsAudPin::~CKsAudPin() {
    for (auto* n = m_AudioRanges.Head(); n; n = n->pNext) std::free(n->pData);
    m_AudioRanges.RemoveAll();
    std::free(m_pwfx);
}

// Can be called again with another format, as happens when the capture frequencies are tried in
// turn; the request and m_pwfx are then overwritten.
HRESULT CKsAudPin::SetFormat(const WAVEFORMATEX* pwfx) {
    if (!pwfx || !m_pksDataFormatWfx) return E_FAIL;
    // In the request the record takes its 18 bytes, with a non-PCM format's extra bytes after them.
    const DWORD extra = pwfx->wFormatTag == WAVE_FORMAT_PCM ? 0 : pwfx->cbSize;
    const DWORD cbWfx = kWaveFormatExBytes + extra;
    const DWORD cbWanted = sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT) + cbWfx;
    // The block is replaced only when the size changes: going from PCM to a format with 22 extra
    // bytes needs 22 more. Copying the smaller of the two sizes keeps the connection record and
    // the format's identifiers, and the new block is allocated before the old one is freed.
    if (m_cbPinCreateSize != cbWanted) {
        auto* block = static_cast<KSPIN_CONNECT*>(std::calloc(1, cbWanted));
        if (!block) return E_OUTOFMEMORY;
        std::memcpy(block, m_pksPinCreate, std::min(m_cbPinCreateSize, cbWanted));
        std::free(m_pksPinCreate);
        m_pksPinCreate = block;
        m_cbPinCreateSize = cbWanted;
        m_pksDataFormatWfx = reinterpret_cast<KSDATAFORMAT*>(m_pksPinCreate + 1);
        m_pksDataFormatWfx->FormatSize = sizeof(KSDATAFORMAT) + cbWfx;
    }
    auto* wire = reinterpret_cast<uint8_t*>(m_pksDataFormatWfx + 1);
    std::memcpy(wire, pwfx, kWaveFormatExBytes);
    if (extra) std::memcpy(wire + kWaveFormatExBytes, WaveFormatExtra(pwfx), extra);
    // Bytes per frame: 2 channels * 16 bits / 8 = 4.
    m_pksDataFormatWfx->SampleSize = pwfx->nChannels * pwfx->wBitsPerSample / 8;
    // The kept copy uses the structure's size in memory, not the 18 bytes of the request. It is
    // made before the old one is freed, so m_pwfx stays valid when memory runs out.
    auto* copy = static_cast<WAVEFORMATEX*>(std::malloc(sizeof(WAVEFORMATEX) + extra));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, pwfx, sizeof(WAVEFORMATEX) + extra);
    std::free(m_pwfx);
    m_pwfx = copy;
    return S_OK;
}

// The first range that fits decides, and GUID_NULL in a range matches anything. A range of up to 2
// channels, 16 to 24 bits and 8000 to 48000 Hz takes 16-bit stereo at 44100 and sets
// g_iKsMaxSampleFrequency to 48000; it refuses 96000. A refused format leaves that global as it
// was.
int CKsAudPin::IsFormatSupported(const WAVEFORMATEX* pwfx) {
    if (!pwfx) return 0;
    const GUID subtype = WaveFormatSubtypeOf(pwfx);
    for (auto* n = m_AudioRanges.Head(); n; n = n->pNext) {
        const KSDATARANGE_AUDIO& r = *n->pData;
        const bool fits =
            (IsEqualGUID(r.DataRange.MajorFormat, GUID_NULL) ||
             IsEqualGUID(r.DataRange.MajorFormat, KSDATAFORMAT_TYPE_AUDIO)) &&
            (IsEqualGUID(r.DataRange.SubFormat, GUID_NULL) || IsEqualGUID(r.DataRange.SubFormat, subtype)) &&
            (IsEqualGUID(r.DataRange.Specifier, GUID_NULL) ||
             IsEqualGUID(r.DataRange.Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)) &&
            r.MaximumChannels >= pwfx->nChannels && r.MinimumBitsPerSample <= pwfx->wBitsPerSample &&
            pwfx->wBitsPerSample <= r.MaximumBitsPerSample &&
            r.MinimumSampleFrequency <= pwfx->nSamplesPerSec &&
            pwfx->nSamplesPerSec <= r.MaximumSampleFrequency;
        if (!fits) continue;
        g_iKsMaxSampleFrequency = static_cast<int>(r.MaximumSampleFrequency);
        g_Log.Print("CKsAudPin::IsFormatSupported() MaximumChannels", static_cast<int>(r.MaximumChannels));
        g_Log.Print("CKsAudPin::IsFormatSupported() MinimumBitsPerSample",
                    static_cast<int>(r.MinimumBitsPerSample));
        g_Log.Print("CKsAudPin::IsFormatSupported() MaximumBitsPerSample",
                    static_cast<int>(r.MaximumBitsPerSample));
        g_Log.Print("CKsAudPin::IsFormatSupported() MinimumSampleFrequency",
                    static_cast<int>(r.MinimumSampleFrequency));
        g_Log.Print("CKsAudPin::IsFormatSupported() MaximumSampleFrequency",
                    static_cast<int>(r.MaximumSampleFrequency));
        return 1;
    }
    return 0;
}
