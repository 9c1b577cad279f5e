/*
 * Moves sample data between WAV files and the caller's memory, checking the format on the way in
 * and building the chunk headers on the way out. Open leads a reader through ReadFormat and a
 * writer through WriteFormat, and both then through ResetFile, which leaves the file at the start
 * of the data. Read and Write copy straight from and to the mmio buffer. A writer's buffer state
 * stays in m_mmioinfoOut from ResetFile until Close hands it back, so the sizes in the file are
 * right after Close and not before. Failures leave a reason and perhaps an errno value for the
 * caller.
 */
#include "recorder/WavFile.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kFmt = mmioFOURCC('f', 'm', 't', ' ');
constexpr FOURCC kFact = mmioFOURCC('f', 'a', 'c', 't');
constexpr FOURCC kData = mmioFOURCC('d', 'a', 't', 'a');

constexpr long kFormatBytes = 16;    // the part of "fmt " every format has
constexpr long kFormatExBytes = 18;  // with the extra-size field
constexpr long kMaxRiffEnd = 0xFFFFFFFFL + 8;

WORD GetLe16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

DWORD GetLe32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

void PutLe16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void PutLe32(BYTE* p, DWORD v) {
    PutLe16(p, static_cast<WORD>(v));
    PutLe16(p + 2, static_cast<WORD>(v >> 16));
}

long ReadBytes(HMMIO h, BYTE* p, long n) {
    return mmioRead(h, reinterpret_cast<char*>(p), n);
}
long WriteBytes(HMMIO h, const BYTE* p, long n) {
    return mmioWrite(h, reinterpret_cast<const char*>(p), n);
}

// Offset in the file of the next byte: where the buffer starts plus what has been used of it, so a
// buffer at 8192 with 100 bytes used gives 8292.
long CurrentPos(const MMIOINFO& info) {
    return info.lBufOffset + (info.pchNext - info.pchBuffer);
}

}  // namespace

WORD WavFormatTag(const WAVEFORMATEX* pwfx) {
    if (!pwfx) return 0;
    // The 22 extra bytes of an extensible format are 2 for the valid bits, 4 for the channel mask
    // and 16 for the sub-format, which therefore starts at 6. With fewer, the plain tag is
    // returned.
    if (pwfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE && pwfx->cbSize >= 22)
        return GetLe16(WaveFormatExtra(pwfx) + 6);
    return pwfx->wFormatTag;
}

CWavFile::~CWavFile() {
    // For a file being written this also completes the headers, but the result is lost here; call
    // Close directly to learn whether it worked.
    if (m_hmmio) Close();
    FreeFormat();
}

// Keeps the pointer and not a copy, so the reason must outlive the object, as string literals do.
HRESULT CWavFile::Fail(const char* szReason) {
    m_szError = szReason;
    m_iSystemError = 0;
    return E_FAIL;
}

HRESULT CWavFile::FailIo(const char* szReason) {
    // Taken first, before a later call can change errno, and stored after Fail, which sets the
    // number to 0.
    const int err = errno;
    Fail(szReason);
    m_iSystemError = err;
    return E_FAIL;
}

// The format was allocated as a BYTE array with its extra bytes behind the structure, so it must
// be released as one.
void CWavFile::FreeFormat() {
    delete[] reinterpret_cast<BYTE*>(m_pwfx);
    m_pwfx = nullptr;
}

HRESULT CWavFile::Open(const char* szFileName, const WAVEFORMATEX* pwfx, DWORD dwFlags) {
    if (m_hmmio) Close();
    // Cleared after the Close above, which can leave its own error, so that a later failure does
    // not report an old number.
    errno = 0;
    m_iSystemError = 0;
    m_szError = "";
    m_dwSize = 0;
    if (!szFileName) {
        m_szError = "no file name";
        return E_INVALIDARG;
    }
    FreeFormat();
    m_dwFlags = dwFlags;

    if (dwFlags == WAVEFILE_READ) {
        m_hmmio = mmioOpenA(szFileName, nullptr, MMIO_ALLOCBUF | MMIO_READ);
        if (!m_hmmio) return FailIo("cannot open file");
        // A file that is not a usable WAV file is closed again at once, so no half-open file is left.
        HRESULT hr = ReadFormat();
        // ResetFile needs the RIFF chunk that ReadFormat has found.
        if (SUCCEEDED(hr)) hr = ResetFile();
        if (FAILED(hr)) {
            FreeFormat();
            mmioClose(m_hmmio, 0);
            m_hmmio = nullptr;
            return hr;
        }
        // Kept apart because Read counts m_ck.cksize down.
        m_dwSize = m_ck.cksize;
        return S_OK;
    }

    if (dwFlags == WAVEFILE_WRITE) {
        if (!pwfx) {
            m_szError = "no format to write";
            return E_INVALIDARG;
        }
        // Reading is needed as well, because Close searches the written file for its fact chunk.
        m_hmmio = mmioOpenA(szFileName, nullptr, MMIO_ALLOCBUF | MMIO_CREATE | MMIO_READWRITE);
        if (!m_hmmio) return FailIo("cannot create file");
        HRESULT hr = WriteFormat(pwfx);
        if (SUCCEEDED(hr)) hr = ResetFile();
        if (FAILED(hr)) {
            // Closed directly, since Close would go on to write sizes for chunks that may not
            // exist.
            mmioClose(m_hmmio, 0);
            m_hmmio = nullptr;
        }
        return hr;
    }

    m_szError = "unknown open mode";
    return E_INVALIDARG;
}

HRESULT CWavFile::ReadFormat() {
    if (!m_hmmio) return CO_E_NOTINITIALIZED;
    FreeFormat();

    // The file must start with a RIFF chunk of form "WAVE".
    if (mmioDescend(m_hmmio, &m_ckRiff, nullptr, 0) != MMSYSERR_NOERROR || m_ckRiff.ckid != FOURCC_RIFF ||
        m_ckRiff.fccType != kWave)
        return Fail("not a RIFF WAVE file");

    MMCKINFO ckIn;
    ckIn.ckid = kFmt;
    if (mmioDescend(m_hmmio, &ckIn, &m_ckRiff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        return Fail("no fmt chunk");
    if (ckIn.cksize < kFormatBytes) return Fail("fmt chunk shorter than 16 bytes");

    // The format must lie inside the RIFF chunk and the file, so its extra size can be trusted.
    long fmtEnd = static_cast<long>(ckIn.dwDataOffset) + ckIn.cksize;
    if (fmtEnd > static_cast<long>(m_ckRiff.dwDataOffset) + m_ckRiff.cksize)
        return Fail("fmt chunk runs past the RIFF chunk");
    // The seek to the end yields the file's length; the second one returns to the format bytes.
    long fileSize = mmioSeek(m_hmmio, 0, SEEK_END);
    if (fileSize < 0 ||
        mmioSeek(m_hmmio, ckIn.dwDataOffset, SEEK_SET) != static_cast<long>(ckIn.dwDataOffset))
        return FailIo("cannot seek in file");
    if (fmtEnd > fileSize) return Fail("fmt chunk runs past the end of the file");

    BYTE raw[kFormatExBytes];
    if (ReadBytes(m_hmmio, raw, kFormatBytes) != kFormatBytes) return FailIo("cannot read fmt chunk");
    WAVEFORMATEX wfx;
    wfx.wFormatTag = GetLe16(raw);
    wfx.nChannels = GetLe16(raw + 2);
    wfx.nSamplesPerSec = GetLe32(raw + 4);
    wfx.nAvgBytesPerSec = GetLe32(raw + 8);
    wfx.nBlockAlign = GetLe16(raw + 12);
    wfx.wBitsPerSample = GetLe16(raw + 14);
    wfx.cbSize = 0;
    // A format other than PCM may carry extra bytes; a 16-byte chunk simply has none.
    if (wfx.wFormatTag != WAVE_FORMAT_PCM && ckIn.cksize >= kFormatExBytes) {
        if (ReadBytes(m_hmmio, raw + kFormatBytes, 2) != 2) return FailIo("cannot read fmt chunk");
        wfx.cbSize = GetLe16(raw + kFormatBytes);
        if (kFormatExBytes + wfx.cbSize > static_cast<long>(ckIn.cksize))
            return Fail("fmt extra bytes run past the fmt chunk");
    }

    // Readers divide by these and step through frames of nBlockAlign bytes: they must make sense.
    if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0 || wfx.wBitsPerSample == 0)
        return Fail("fmt chunk has no channels, rate or sample size");
    // Sample sizes are rounded up to whole bytes: 2 channels of 24 bits need 6 bytes, of 12 bits
    // 4. A larger block align is accepted.
    if (wfx.nBlockAlign < static_cast<DWORD>(wfx.nChannels) * ((wfx.wBitsPerSample + 7u) / 8u))
        return Fail("fmt block align too small for its channels");

    BYTE* mem = new (std::nothrow) BYTE[sizeof(WAVEFORMATEX) + wfx.cbSize];
    if (!mem) return Fail("out of memory");
    m_pwfx = new (mem) WAVEFORMATEX(wfx);
    if (wfx.cbSize > 0 && ReadBytes(m_hmmio, mem + sizeof(WAVEFORMATEX), wfx.cbSize) != wfx.cbSize) {
        FreeFormat();
        return FailIo("cannot read fmt chunk");
    }
    if (mmioAscend(m_hmmio, &ckIn, 0) != MMSYSERR_NOERROR) {
        FreeFormat();
        return FailIo("cannot seek in file");
    }
    return S_OK;
}

// Prepares the data chunk: a reader searches for it, a writer creates it. Writing relies on
// WriteFormat having come first, as the new chunk starts where the file stands.
HRESULT CWavFile::ResetFile() {
    if (!m_hmmio) return CO_E_NOTINITIALIZED;
    if (m_dwFlags == WAVEFILE_READ) {
        // Search the whole RIFF chunk: "data" may come before or after "fmt ".
        long first = static_cast<long>(m_ckRiff.dwDataOffset) + sizeof(FOURCC);
        if (mmioSeek(m_hmmio, first, SEEK_SET) != first) return FailIo("cannot seek in file");
        m_ck.ckid = kData;
        if (mmioDescend(m_hmmio, &m_ck, &m_ckRiff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
            return Fail("no data chunk");
        return S_OK;
    }
    m_ck.ckid = kData;
    // The length is not known yet; the mmioAscend in Close fills it in.
    m_ck.cksize = 0;
    if (mmioCreateChunk(m_hmmio, &m_ck, 0) != MMSYSERR_NOERROR) return FailIo("cannot write file");
    // From here on the write position lives in m_mmioinfoOut, and mmio itself learns of it through
    // mmioAdvance and mmioSetInfo.
    if (mmioGetInfo(m_hmmio, &m_mmioinfoOut, 0) != MMSYSERR_NOERROR) return FailIo("cannot write file");
    return S_OK;
}

HRESULT CWavFile::WriteFormat(const WAVEFORMATEX* pwfxDest) {
    if (!m_hmmio) return CO_E_NOTINITIALIZED;
    if (!pwfxDest) return E_INVALIDARG;

    m_ckRiff.fccType = kWave;
    m_ckRiff.cksize = 0;
    if (mmioCreateChunk(m_hmmio, &m_ckRiff, MMIO_CREATERIFF) != MMSYSERR_NOERROR)
        return FailIo("cannot write file");

    // PCM has the 16-byte format; any other tag gets the extra-size field and its extra bytes.
    MMCKINFO ckOut;
    ckOut.ckid = kFmt;
    // A non-PCM format writes more than this, and leaving the chunk corrects the size: with 22
    // extra bytes it becomes 18 + 22 = 40.
    ckOut.cksize = kFormatBytes;
    if (mmioCreateChunk(m_hmmio, &ckOut, 0) != MMSYSERR_NOERROR) return FailIo("cannot write file");
    BYTE raw[kFormatExBytes];
    PutLe16(raw, pwfxDest->wFormatTag);
    PutLe16(raw + 2, pwfxDest->nChannels);
    PutLe32(raw + 4, pwfxDest->nSamplesPerSec);
    PutLe32(raw + 8, pwfxDest->nAvgBytesPerSec);
    PutLe16(raw + 12, pwfxDest->nBlockAlign);
    PutLe16(raw + 14, pwfxDest->wBitsPerSample);
    PutLe16(raw + 16, pwfxDest->cbSize);
    bool pcm = pwfxDest->wFormatTag == WAVE_FORMAT_PCM;
    long rawBytes = pcm ? kFormatBytes : kFormatExBytes;
    long extraBytes = pcm ? 0 : pwfxDest->cbSize;
    if (WriteBytes(m_hmmio, raw, rawBytes) != rawBytes ||
        WriteBytes(m_hmmio, WaveFormatExtra(pwfxDest), extraBytes) != extraBytes ||
        mmioAscend(m_hmmio, &ckOut, 0) != MMSYSERR_NOERROR)
        return FailIo("cannot write file");

    // "fact" holds -1 until Close sets it to 0, so an unfinished file can be told apart.
    MMCKINFO ckFact;
    ckFact.ckid = kFact;
    ckFact.cksize = sizeof(DWORD);
    BYTE unfinished[4];
    PutLe32(unfinished, 0xFFFFFFFF);
    if (mmioCreateChunk(m_hmmio, &ckFact, 0) != MMSYSERR_NOERROR || WriteBytes(m_hmmio, unfinished, 4) != 4 ||
        mmioAscend(m_hmmio, &ckFact, 0) != MMSYSERR_NOERROR)
        return FailIo("cannot write file");
    return S_OK;
}

// A "data" chunk whose size runs past the end of the file opens normally (its size is what the
// header says); Read then delivers the bytes there are and fails when they run out, with a reason
// saying so. The data is read straight out of the mmio buffer, which is refilled as it runs empty.
HRESULT CWavFile::Read(BYTE* pBuffer, DWORD dwSizeToRead, DWORD* pdwSizeRead) {
    if (!m_hmmio) return CO_E_NOTINITIALIZED;
    if (!pBuffer || !pdwSizeRead) return E_INVALIDARG;
    *pdwSizeRead = 0;
    if (m_dwFlags != WAVEFILE_READ) return Fail("file is open for writing");

    MMIOINFO info;
    if (mmioGetInfo(m_hmmio, &info, 0) != MMSYSERR_NOERROR) return FailIo("read error");
    // At the end of the data this is 0 and the call succeeds with no bytes, so a caller recognises
    // the end by the count.
    DWORD want = dwSizeToRead < m_ck.cksize ? dwSizeToRead : m_ck.cksize;
    DWORD done = 0;
    HRESULT hr = S_OK;
    while (done < want) {
        if (info.pchNext == info.pchEndRead) {
            if (mmioAdvance(m_hmmio, &info, MMIO_READ) != MMSYSERR_NOERROR) {
                hr = FailIo("read error");
                break;
            }
            // An advance that succeeds but brings nothing means the end of the file.
            if (info.pchNext == info.pchEndRead) {
                hr = Fail("data chunk runs past the end of the file");
                break;
            }
        }
        DWORD avail = static_cast<DWORD>(info.pchEndRead - info.pchNext);
        DWORD n = want - done < avail ? want - done : avail;
        std::memcpy(pBuffer + done, info.pchNext, n);
        info.pchNext += n;
        done += n;
    }
    // Done after a failure too, so the bytes left and the file position stay in step with what was
    // delivered.
    m_ck.cksize -= done;
    if (mmioSetInfo(m_hmmio, &info, 0) != MMSYSERR_NOERROR && SUCCEEDED(hr)) hr = FailIo("read error");
    *pdwSizeRead = done;
    return hr;
}

// Copies into the mmio buffer, which goes to the file when it fills up or at Close. Success
// therefore does not yet mean that the bytes are on the disk.
HRESULT CWavFile::Write(DWORD nSizeToWrite, const BYTE* pbSrcData, DWORD* pnSizeWrote) {
    if (!m_hmmio) return CO_E_NOTINITIALIZED;
    if (!pbSrcData || !pnSizeWrote) return E_INVALIDARG;
    *pnSizeWrote = 0;
    if (m_dwFlags != WAVEFILE_WRITE) return Fail("file is open for reading");
    // The RIFF size (everything after its first 8 bytes, with a pad byte) must fit 32 bits.
    if (CurrentPos(m_mmioinfoOut) + static_cast<long>(nSizeToWrite) + 1 > kMaxRiffEnd)
        return Fail("file would exceed the 4 GB RIFF limit");

    DWORD done = 0;
    while (done < nSizeToWrite) {
        if (m_mmioinfoOut.pchNext == m_mmioinfoOut.pchEndWrite) {
            // Without the dirty flag mmioAdvance would drop the buffer's contents instead of
            // writing them.
            m_mmioinfoOut.dwFlags |= MMIO_DIRTY;
            if (mmioAdvance(m_hmmio, &m_mmioinfoOut, MMIO_WRITE) != MMSYSERR_NOERROR) {
                *pnSizeWrote = done;
                return FailIo("cannot write file");
            }
        }
        DWORD room = static_cast<DWORD>(m_mmioinfoOut.pchEndWrite - m_mmioinfoOut.pchNext);
        DWORD n = nSizeToWrite - done < room ? nSizeToWrite - done : room;
        std::memcpy(m_mmioinfoOut.pchNext, pbSrcData + done, n);
        m_mmioinfoOut.pchNext += n;
        m_mmioinfoOut.dwFlags |= MMIO_DIRTY;
        done += n;
    }
    *pnSizeWrote = done;
    return S_OK;
}

HRESULT CWavFile::Close() {
    if (!m_hmmio) return CO_E_NOTINITIALIZED;
    HRESULT hr = S_OK;
    if (m_dwFlags == WAVEFILE_WRITE) {
        // Hand the buffer back, then leave "data" and RIFF, which writes their sizes.
        m_mmioinfoOut.dwFlags |= MMIO_DIRTY;
        // The inner chunk is left first, because the RIFF size covers the data chunk with its pad
        // byte.
        if (mmioSetInfo(m_hmmio, &m_mmioinfoOut, 0) != MMSYSERR_NOERROR ||
            mmioAscend(m_hmmio, &m_ck, 0) != MMSYSERR_NOERROR ||
            mmioAscend(m_hmmio, &m_ckRiff, 0) != MMSYSERR_NOERROR)
            hr = FailIo("cannot write file");
        // Mark the file finished: "fact" becomes 0.
        if (SUCCEEDED(hr)) {
            MMCKINFO ckFact;
            ckFact.ckid = kFact;
            // The RIFF chunk was left above, so it is entered again from the start to search it. A
            // file without a fact chunk is not an error.
            if (mmioSeek(m_hmmio, 0, SEEK_SET) != 0 ||
                mmioDescend(m_hmmio, &m_ckRiff, nullptr, 0) != MMSYSERR_NOERROR)
                hr = FailIo("cannot write file");
            else if (mmioDescend(m_hmmio, &ckFact, &m_ckRiff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR) {
                BYTE finished[4] = {0, 0, 0, 0};
                if (WriteBytes(m_hmmio, finished, 4) != 4 ||
                    mmioAscend(m_hmmio, &ckFact, 0) != MMSYSERR_NOERROR)
                    hr = FailIo("cannot write file");
            }
            if (SUCCEEDED(hr) && mmioAscend(m_hmmio, &m_ckRiff, 0) != MMSYSERR_NOERROR)
                hr = FailIo("cannot write file");
        }
    }
    // Closing flushes the buffer and so can fail itself; an earlier failure keeps its reason.
    if (mmioClose(m_hmmio, 0) != MMSYSERR_NOERROR && SUCCEEDED(hr)) hr = FailIo("cannot write file");
    m_hmmio = nullptr;
    return hr;
}
