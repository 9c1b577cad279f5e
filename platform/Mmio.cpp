/*
 * Reads and writes RIFF files through stdio, either directly or through one buffer that acts as a
 * movable window on the file. In a buffered file the position is the window's file offset plus the
 * distance of pchNext from the buffer's start; an unbuffered file keeps a plain offset instead.
 * Reads, writes, seeks and direct buffer access share that state, and a dirty window is written
 * out before it moves. Chunk calls are built on these reads, writes and seeks: descending parses a
 * header and leaves the position at the data, ascending moves past the chunk's end. Created chunks
 * are ascended innermost first, because a size is measured up to the current position.
 */
#include "platform/Mmio.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/Files.h"

// Offsets up to 2^40, and sums of two 32-bit chunk values, would overflow a 32-bit long.
static_assert(sizeof(long) >= 8, "file offsets are held in long");

// The handle behind HMMIO. It owns both the stdio stream and the buffer that info.pchBuffer points
// to; mmioClose releases them together.
struct MmioFile {
    FILE* pFile = nullptr;
    bool bWritable = false;
    MMIOINFO info;  // the buffer window; pchBuffer is null for an unbuffered file
    long lPos = 0;  // current position of an unbuffered file
};

namespace {

// Far beyond any RIFF file (whose offsets fit 32 bits), near enough to keep every sum in range.
constexpr long kMaxOffset = 1L << 40;
// The largest value that the 32-bit fields of a chunk, its size and its data offset, can hold.
constexpr long kMaxChunkOffset = 0xFFFFFFFFL;

// Puts the number together byte by byte, so neither alignment nor the host's byte order matters:
// 10 01 00 00 in hex gives 0x110, or 272. Each byte is widened before its shift.
DWORD GetLe32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

void PutLe32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

// The choice made at opening holds for the life of the handle, since mmioSetInfo refuses a changed
// buffer pointer.
bool IsBuffered(const MmioFile* f) {
    return f->info.pchBuffer != nullptr;
}

// With lBufOffset 8192 and pchNext 100 bytes into the buffer, the position is 8292.
long CurrentPos(const MmioFile* f) {
    if (!IsBuffered(f)) return f->lPos;
    return f->info.lBufOffset + (f->info.pchNext - f->info.pchBuffer);
}

// Writes the buffer's bytes out if it holds any not yet written.
bool Flush(MmioFile* f) {
    MMIOINFO& in = f->info;
    if (!(in.dwFlags & MMIO_DIRTY)) return true;
    // Bytes up to the current position count as written, so the valid end must reach it before the
    // extent is measured.
    if (in.pchNext > in.pchEndRead) in.pchEndRead = in.pchNext;
    size_t extent = static_cast<size_t>(in.pchEndRead - in.pchBuffer);
    if (!f->bWritable) return false;
    if (extent > 0) {
        // The whole valid window goes out from its start, including bytes that were only read. The
        // seek is also what stdio demands between reading and writing the same stream.
        if (std::fseek(f->pFile, in.lBufOffset, SEEK_SET) != 0) return false;
        if (std::fwrite(in.pchBuffer, 1, extent, f->pFile) != extent) return false;
    }
    // Cleared only after a complete write; a failed flush leaves the window dirty, so its bytes
    // are still marked as unwritten.
    in.dwFlags &= ~MMIO_DIRTY;
    return true;
}

// Starts an empty window at a file offset (after a flush).
void MoveWindow(MmioFile* f, long pos) {
    // This forgets the buffered bytes, so callers flush first. Calling it with CurrentPos keeps
    // the position: the argument is worked out before the pointers are reset.
    f->info.lBufOffset = pos;
    f->info.pchNext = f->info.pchBuffer;
    f->info.pchEndRead = f->info.pchBuffer;
}

// Fills the window from the file; at the end of the file it stays empty.
bool Fill(MmioFile* f) {
    MMIOINFO& in = f->info;
    if (std::fseek(f->pFile, in.lBufOffset, SEEK_SET) != 0) return false;
    size_t n = std::fread(in.pchBuffer, 1, static_cast<size_t>(in.cchBuffer), f->pFile);
    // A short count alone may just mean the end of the file, so the error flag decides. The flag
    // is sticky and is cleared, or later good reads would look failed too.
    if (std::ferror(f->pFile)) {
        std::clearerr(f->pFile);
        return false;
    }
    in.pchEndRead = in.pchBuffer + n;
    return true;
}

// The file's length, counting bytes still in the buffer.
long FileSize(MmioFile* f) {
    // Moving the stdio position here does no harm, because each transfer in this layer seeks to
    // its own offset first.
    if (std::fseek(f->pFile, 0, SEEK_END) != 0) return -1;
    long size = std::ftell(f->pFile);
    if (size < 0) return -1;
    if (IsBuffered(f) && (f->info.dwFlags & MMIO_DIRTY)) {
        const char* end = f->info.pchNext > f->info.pchEndRead ? f->info.pchNext : f->info.pchEndRead;
        // With 100 bytes on disk and a dirty window at 96 holding 20 bytes, the length is 116, not
        // 100.
        long bufferEnd = f->info.lBufOffset + (end - f->info.pchBuffer);
        if (bufferEnd > size) size = bufferEnd;
    }
    return size;
}

// A short read at the end of the file counts as failure, so half a chunk header is never parsed.
bool ReadExact(MmioFile* f, BYTE* p, long n) {
    return mmioRead(f, reinterpret_cast<char*>(p), n) == n;
}

bool WriteExact(MmioFile* f, const BYTE* p, long n) {
    return mmioWrite(f, reinterpret_cast<const char*>(p), n) == n;
}

}  // namespace

// Failures return null, with the reason in wErrorRet if the caller gave a structure. On success
// only wErrorRet is set there; the buffer pointers have to be fetched with mmioGetInfo.
HMMIO mmioOpenA(const char* szFileName, MMIOINFO* pmmioinfo, DWORD dwOpenFlags) {
    auto fail = [pmmioinfo](MMRESULT err) -> HMMIO {
        if (pmmioinfo) pmmioinfo->wErrorRet = err;
        return nullptr;
    };
    if (!szFileName) return fail(MMSYSERR_INVALPARAM);
    long bufferSize = 0;
    if (dwOpenFlags & MMIO_ALLOCBUF) {
        // A size of 0 selects the default of 8192. Without MMIO_ALLOCBUF the size stays 0 and the
        // file is unbuffered.
        bufferSize = pmmioinfo && pmmioinfo->cchBuffer != 0 ? pmmioinfo->cchBuffer : MMIO_DEFAULTBUFFER;
        if (bufferSize < 0) return fail(MMSYSERR_INVALPARAM);
    }

    bool writable = (dwOpenFlags & (MMIO_WRITE | MMIO_READWRITE | MMIO_CREATE)) != 0;
    // Only MMIO_CREATE empties or creates the file; the other write modes need an existing file
    // and keep its contents.
    const char* mode = (dwOpenFlags & MMIO_CREATE) ? "w+b" : writable ? "r+b" : "rb";

    MmioFile* f = new (std::nothrow) MmioFile;
    if (!f) return fail(MMIOERR_OUTOFMEMORY);
    if (bufferSize > 0) {
        f->info.pchBuffer = new (std::nothrow) char[static_cast<size_t>(bufferSize)];
        if (!f->info.pchBuffer) {
            delete f;
            return fail(MMIOERR_OUTOFMEMORY);
        }
        f->info.cchBuffer = bufferSize;
        // A read-only file gets no room at all to write into: its write end equals the buffer's
        // start.
        f->info.pchEndWrite = writable ? f->info.pchBuffer + bufferSize : f->info.pchBuffer;
        MoveWindow(f, 0);
    }
    // A file opened for reading only is taken by the regular-file rule: a FIFO would hold the
    // recorder's file thread until a writer came.
    std::string why;
    f->pFile = writable ? std::fopen(szFileName, mode) : OpenRegularFile(szFileName, &why);
    if (!f->pFile) {
        delete[] f->info.pchBuffer;
        delete f;
        return fail(MMIOERR_CANNOTOPEN);
    }
    f->bWritable = writable;
    // A dirty flag passed in by the caller is dropped, since the new buffer holds nothing to
    // write; on a read-only file it would make each flush fail.
    f->info.dwFlags = dwOpenFlags & ~MMIO_DIRTY;
    f->info.hmmio = f;
    if (pmmioinfo) pmmioinfo->wErrorRet = MMSYSERR_NOERROR;
    return f;
}

MMRESULT mmioClose(HMMIO hmmio, UINT) {
    if (!hmmio) return MMSYSERR_INVALHANDLE;
    bool ok = !IsBuffered(hmmio) || Flush(hmmio);
    // stdio may hold back bytes until the close, so a failure here also means that data may not
    // have been written.
    if (std::fclose(hmmio->pFile) != 0) ok = false;
    delete[] hmmio->info.pchBuffer;
    delete hmmio;
    return ok ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

// Copies from the window and refills it when it runs dry. Reading 10000 bytes from the start of a
// long file with an 8192-byte buffer copies 8192, moves the window to 8192 and copies the other
// 1808. At the end of the file the count is short; a failure gives -1 even if some bytes were
// already copied.
long mmioRead(HMMIO hmmio, char* pch, long cch) {
    if (!hmmio || cch < 0 || (!pch && cch > 0)) return -1;
    if (!IsBuffered(hmmio)) {
        if (std::fseek(hmmio->pFile, hmmio->lPos, SEEK_SET) != 0) return -1;
        size_t n = std::fread(pch, 1, static_cast<size_t>(cch), hmmio->pFile);
        if (std::ferror(hmmio->pFile)) {
            std::clearerr(hmmio->pFile);
            return -1;
        }
        hmmio->lPos += static_cast<long>(n);
        return static_cast<long>(n);
    }
    MMIOINFO& in = hmmio->info;
    long done = 0;
    while (done < cch) {
        long avail = in.pchEndRead - in.pchNext;
        if (avail <= 0) {
            // Must come before the move, which would discard bytes not yet written.
            if (!Flush(hmmio)) return -1;
            MoveWindow(hmmio, CurrentPos(hmmio));
            if (!Fill(hmmio)) return -1;
            if (in.pchEndRead == in.pchBuffer) break;  // end of the file
            continue;
        }
        long n = avail < cch - done ? avail : cch - done;
        std::memcpy(pch + done, in.pchNext, static_cast<size_t>(n));
        in.pchNext += n;
        done += n;
    }
    return done;
}

long mmioWrite(HMMIO hmmio, const char* pch, long cch) {
    if (!hmmio || !hmmio->bWritable || cch < 0 || (!pch && cch > 0)) return -1;
    // The limit is reduced by cch instead of adding cch to the position, so a huge count cannot
    // overflow the sum.
    if (CurrentPos(hmmio) > kMaxOffset - cch) return -1;
    if (!IsBuffered(hmmio)) {
        if (std::fseek(hmmio->pFile, hmmio->lPos, SEEK_SET) != 0) return -1;
        size_t n = std::fwrite(pch, 1, static_cast<size_t>(cch), hmmio->pFile);
        hmmio->lPos += static_cast<long>(n);
        return n == static_cast<size_t>(cch) ? cch : -1;
    }
    MMIOINFO& in = hmmio->info;
    long done = 0;
    while (done < cch) {
        long room = in.pchEndWrite - in.pchNext;
        if (room <= 0) {
            if (!Flush(hmmio)) return -1;
            // The new window is left empty instead of being filled from the file. Only bytes put
            // into it are flushed, so what lies behind them in the file stays untouched.
            MoveWindow(hmmio, CurrentPos(hmmio));
            continue;
        }
        long n = room < cch - done ? room : cch - done;
        std::memcpy(in.pchNext, pch + done, static_cast<size_t>(n));
        in.pchNext += n;
        // The end only grows. Writing 20 bytes at position 10 of a window with 100 valid bytes
        // leaves the end at 100, so the later bytes are kept.
        if (in.pchNext > in.pchEndRead) in.pchEndRead = in.pchNext;
        in.dwFlags |= MMIO_DIRTY;
        done += n;
    }
    return done;
}

// Positions beyond the end of the file are accepted up to kMaxOffset; a read there returns 0
// bytes.
long mmioSeek(HMMIO hmmio, long lOffset, int iOrigin) {
    if (!hmmio) return -1;
    long base;
    switch (iOrigin) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = CurrentPos(hmmio);
            break;
        case SEEK_END:
            base = FileSize(hmmio);
            break;
        default:
            return -1;
    }
    // Catches a failed FileSize (-1) and bounds the offset before the addition, so the sum stays
    // in range.
    if (base < 0 || lOffset > kMaxOffset || lOffset < -kMaxOffset) return -1;
    long pos = base + lOffset;
    if (pos < 0 || pos > kMaxOffset) return -1;
    if (!IsBuffered(hmmio)) {
        hmmio->lPos = pos;
        return pos;
    }
    MMIOINFO& in = hmmio->info;
    if (in.pchNext > in.pchEndRead && (in.dwFlags & MMIO_DIRTY)) in.pchEndRead = in.pchNext;
    long windowEnd = in.lBufOffset + (in.pchEndRead - in.pchBuffer);
    // The valid end itself is included: a window at 8192 with 100 valid bytes covers 8192 to 8292.
    // Seeking to its end and appending therefore needs no flush.
    if (pos >= in.lBufOffset && pos <= windowEnd) {
        in.pchNext = in.pchBuffer + (pos - in.lBufOffset);
        return pos;
    }
    // If the flush fails, the old window and position remain. After a successful move the window
    // is empty until the next read or mmioAdvance fills it.
    if (!Flush(hmmio)) return -1;
    MoveWindow(hmmio, pos);
    return pos;
}

// The copy's pointers lead into the live buffer, which the file still owns. The copy goes out of
// date when a later call moves the window or the position.
MMRESULT mmioGetInfo(HMMIO hmmio, MMIOINFO* pmmioinfo, UINT) {
    if (!hmmio) return MMSYSERR_INVALHANDLE;
    if (!pmmioinfo) return MMSYSERR_INVALPARAM;
    *pmmioinfo = hmmio->info;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioSetInfo(HMMIO hmmio, const MMIOINFO* pmmioinfo, UINT) {
    if (!hmmio) return MMSYSERR_INVALHANDLE;
    if (!pmmioinfo) return MMSYSERR_INVALPARAM;
    MMIOINFO& in = hmmio->info;
    // An unbuffered file has no pointers to take over, so the call succeeds and changes nothing.
    if (!IsBuffered(hmmio)) return MMSYSERR_NOERROR;
    // Only the position, the valid end and the dirty mark may change, all inside the buffer.
    const char* begin = in.pchBuffer;
    const char* end = in.pchBuffer + in.cchBuffer;
    const MMIOINFO& out = *pmmioinfo;
    // A copy taken before the window moved to another offset is refused here; its pointers would
    // stand for different file positions.
    if (out.pchBuffer != in.pchBuffer || out.cchBuffer != in.cchBuffer || out.lBufOffset != in.lBufOffset)
        return MMSYSERR_INVALPARAM;
    if (out.pchNext < begin || out.pchNext > end || out.pchEndRead < begin || out.pchEndRead > end)
        return MMSYSERR_INVALPARAM;
    // The mark can be set but not cleared by the caller, so bytes waiting from earlier writes are
    // not lost.
    bool dirty = ((in.dwFlags | out.dwFlags) & MMIO_DIRTY) != 0;
    if (dirty && !hmmio->bWritable) return MMIOERR_CANNOTWRITE;
    // In a clean window the bytes past the valid end did not come from the file, so the position
    // may not go there.
    if (!dirty && out.pchNext > out.pchEndRead) return MMSYSERR_INVALPARAM;
    in.pchNext = out.pchNext;
    in.pchEndRead = out.pchEndRead;
    if (dirty) {
        in.dwFlags |= MMIO_DIRTY;
        if (in.pchNext > in.pchEndRead) in.pchEndRead = in.pchNext;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mmioAdvance(HMMIO hmmio, MMIOINFO* pmmioinfo, UINT uFlags) {
    if (!hmmio) return MMSYSERR_INVALHANDLE;
    if (!IsBuffered(hmmio)) return MMIOERR_UNBUFFERED;
    if (pmmioinfo) {
        MMRESULT r = mmioSetInfo(hmmio, pmmioinfo, 0);
        if (r != MMSYSERR_NOERROR) return r;
    }
    bool forWriting = (uFlags & MMIO_WRITE) != 0;
    if (forWriting && !hmmio->bWritable) return MMIOERR_CANNOTWRITE;
    if (!Flush(hmmio)) return MMIOERR_CANNOTWRITE;
    // The new window starts at the current position, not at the old window's end: with pchNext at
    // 100 in a window at 0 it starts at 100, and unread bytes are fetched again.
    MoveWindow(hmmio, CurrentPos(hmmio));
    if (!forWriting && !Fill(hmmio)) return MMIOERR_CANNOTREAD;
    // Without this refresh the caller's copy would still describe the old window and mmioSetInfo
    // would refuse it.
    if (pmmioinfo) *pmmioinfo = hmmio->info;
    return MMSYSERR_NOERROR;
}

// On failure pck still holds what was asked for, but the position is not restored, so a caller who
// wants to search again must seek back first.
MMRESULT mmioDescend(HMMIO hmmio, MMCKINFO* pck, const MMCKINFO* pckParent, UINT uFlags) {
    if (!hmmio) return MMSYSERR_INVALHANDLE;
    if (!pck) return MMSYSERR_INVALPARAM;
    // A parent with its data at 8 and a size of 36 ends at 44.
    long parentEnd = pckParent ? static_cast<long>(pckParent->dwDataOffset) + pckParent->cksize : kMaxOffset;
    // Each step moves at least one header forward, so a search ends at the parent's or file's end.
    for (;;) {
        long start = CurrentPos(hmmio);
        // The whole header must fit inside the parent, and the data offset behind it must fit 32
        // bits.
        if (start + 8 > parentEnd || start + 8 > kMaxChunkOffset) return MMIOERR_CHUNKNOTFOUND;
        BYTE header[8];
        if (!ReadExact(hmmio, header, 8)) return MMIOERR_CHUNKNOTFOUND;
        FOURCC ckid = GetLe32(header);
        DWORD cksize = GetLe32(header + 4);
        FOURCC fccType = 0;
        // These two kinds carry a type as the first four bytes of their data. It is read here, yet
        // counts towards the chunk's size and so does not shift dwDataOffset.
        if (ckid == FOURCC_RIFF || ckid == FOURCC_LIST) {
            BYTE type[4];
            if (!ReadExact(hmmio, type, 4)) return MMIOERR_CHUNKNOTFOUND;
            fccType = GetLe32(type);
        }
        // With no search flag, the first chunk read is accepted.
        bool found = true;
        if (uFlags & MMIO_FINDCHUNK)
            found = ckid == pck->ckid;
        else if (uFlags & MMIO_FINDRIFF)
            found = ckid == FOURCC_RIFF && fccType == pck->fccType;
        if (found) {
            pck->ckid = ckid;
            pck->cksize = cksize;
            pck->fccType = fccType;
            pck->dwDataOffset = static_cast<DWORD>(start + 8);
            pck->dwFlags = 0;
            return MMSYSERR_NOERROR;
        }
        // Computed from the chunk's start, so a LIST that does not match is skipped with its
        // contents. A chunk at 12 with size 5 leads to 12 + 8 + 5 + 1 = 26.
        long next = start + 8 + static_cast<long>(cksize) + (cksize & 1);
        if (mmioSeek(hmmio, next, SEEK_SET) != next) return MMIOERR_CHUNKNOTFOUND;
    }
}

MMRESULT mmioAscend(HMMIO hmmio, MMCKINFO* pck, UINT) {
    if (!hmmio) return MMSYSERR_INVALHANDLE;
    if (!pck) return MMSYSERR_INVALPARAM;
    if (pck->dwFlags & MMIO_DIRTY) {
        // A created chunk ends where the writing stopped: put its size into the header and pad it.
        long end = CurrentPos(hmmio);
        long size = end - static_cast<long>(pck->dwDataOffset);
        if (size < 0) return MMIOERR_CANNOTWRITE;
        if (size > kMaxChunkOffset) return MMIOERR_TOOLARGE;
        // When the size given at creation was already right, the header needs no second visit.
        if (static_cast<DWORD>(size) != pck->cksize) {
            BYTE field[4];
            PutLe32(field, static_cast<DWORD>(size));
            // The size field is the last four bytes of the header, directly before the data. The
            // position must return to the end afterwards, where the pad byte belongs.
            long sizeField = static_cast<long>(pck->dwDataOffset) - 4;
            if (mmioSeek(hmmio, sizeField, SEEK_SET) != sizeField || !WriteExact(hmmio, field, 4) ||
                mmioSeek(hmmio, end, SEEK_SET) != end)
                return MMIOERR_CANNOTWRITE;
            pck->cksize = static_cast<DWORD>(size);
        }
        // RIFF chunks start at even distances; the pad byte is written but not counted in cksize.
        if (size & 1) {
            const BYTE pad = 0;
            if (!WriteExact(hmmio, &pad, 1)) return MMIOERR_CANNOTWRITE;
        }
        // Cleared only after size and padding are written. A second call then treats the chunk
        // like one that was read and only seeks.
        pck->dwFlags &= ~MMIO_DIRTY;
    }
    // Data at 20 with size 5 ends at 25, and the pad byte takes the next chunk to 26.
    long next = static_cast<long>(pck->dwDataOffset) + pck->cksize + (pck->cksize & 1);
    if (mmioSeek(hmmio, next, SEEK_SET) != next) return MMIOERR_CANNOTSEEK;
    return MMSYSERR_NOERROR;
}

MMRESULT mmioCreateChunk(HMMIO hmmio, MMCKINFO* pck, UINT uFlags) {
    if (!hmmio) return MMSYSERR_INVALHANDLE;
    if (!pck) return MMSYSERR_INVALPARAM;
    if (!hmmio->bWritable) return MMIOERR_CANNOTWRITE;
    long start = CurrentPos(hmmio);
    if (start + 8 > kMaxChunkOffset) return MMIOERR_TOOLARGE;
    if (uFlags & MMIO_CREATERIFF) pck->ckid = FOURCC_RIFF;
    BYTE header[12];
    PutLe32(header, pck->ckid);
    // A provisional size: mmioAscend replaces it if the data turns out different.
    PutLe32(header + 4, pck->cksize);
    long headerSize = 8;
    if (uFlags & MMIO_CREATERIFF) {
        // Only this flag writes a type. For a LIST chunk the caller writes the type as the first
        // four data bytes.
        PutLe32(header + 8, pck->fccType);
        headerSize = 12;
    }
    if (!WriteExact(hmmio, header, headerSize)) return MMIOERR_CANNOTWRITE;
    // Points at the form type of a RIFF chunk, not behind it, so that the type is included when
    // mmioAscend measures the size.
    pck->dwDataOffset = static_cast<DWORD>(start + 8);
    pck->dwFlags = MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}
