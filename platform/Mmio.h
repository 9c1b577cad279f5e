#pragma once
// A small RIFF file layer (the mmio calls) over buffered stdio.
//
// A file is opened with an optional I/O buffer of its own (MMIO_ALLOCBUF). The buffer is one window of
// the file: the caller may take its pointers with mmioGetInfo, read or write bytes in it directly,
// move the window on with mmioAdvance and hand the pointers back with mmioSetInfo. Chunks are walked
// with mmioDescend / mmioAscend and written with mmioCreateChunk / mmioAscend, which fills in the
// final size and the pad byte of an odd-sized chunk.
//
// All offsets are computed in 64 bits, so chunk sizes near 4 GB cannot wrap round; a search for a
// chunk only moves forward and stops at the end of the parent chunk or the file.

#include <cstdint>
#include <cstdio>

#include "platform/WinTypes.h"

typedef DWORD FOURCC;
typedef UINT MMRESULT;
typedef struct MmioFile* HMMIO;

// Four characters as a little-endian 32-bit code, the first character in the lowest byte.
constexpr FOURCC mmioFOURCC(char c0, char c1, char c2, char c3) {
    return static_cast<FOURCC>(static_cast<BYTE>(c0)) | (static_cast<FOURCC>(static_cast<BYTE>(c1)) << 8) |
           (static_cast<FOURCC>(static_cast<BYTE>(c2)) << 16) |
           (static_cast<FOURCC>(static_cast<BYTE>(c3)) << 24);
}

constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');

// Open modes and buffer state (mmioOpenA, mmioAdvance, MMIOINFO::dwFlags).
constexpr DWORD MMIO_READ = 0x0000;
constexpr DWORD MMIO_WRITE = 0x0001;
constexpr DWORD MMIO_READWRITE = 0x0002;
constexpr DWORD MMIO_CREATE = 0x0004;    // create the file, or empty an existing one
constexpr DWORD MMIO_ALLOCBUF = 0x0008;  // give the file an I/O buffer of its own
constexpr DWORD MMIO_DIRTY = 0x0010;     // buffer or chunk holds bytes not yet written out

// Chunk operations (mmioDescend, mmioCreateChunk).
constexpr UINT MMIO_FINDCHUNK = 0x0020;   // find a chunk of the given ckid
constexpr UINT MMIO_FINDRIFF = 0x0040;    // find a "RIFF" chunk of the given fccType
constexpr UINT MMIO_CREATERIFF = 0x0100;  // create a "RIFF" chunk

// Results: zero is success.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 1;
constexpr MMRESULT MMSYSERR_INVALPARAM = 2;
constexpr MMRESULT MMIOERR_CANNOTOPEN = 10;
constexpr MMRESULT MMIOERR_OUTOFMEMORY = 11;
constexpr MMRESULT MMIOERR_CANNOTREAD = 12;
constexpr MMRESULT MMIOERR_CANNOTWRITE = 13;
constexpr MMRESULT MMIOERR_CANNOTSEEK = 14;
constexpr MMRESULT MMIOERR_CHUNKNOTFOUND = 15;
constexpr MMRESULT MMIOERR_UNBUFFERED = 16;
constexpr MMRESULT MMIOERR_TOOLARGE = 17;  // a chunk would not fit the 32-bit RIFF sizes

constexpr long MMIO_DEFAULTBUFFER = 8192;

// One chunk: its code and size as in the file, the form or list type of a "RIFF" or "LIST" chunk,
// and the file offset of its data (just after the 8-byte header).
struct MMCKINFO {
    FOURCC ckid = 0;
    DWORD cksize = 0;
    FOURCC fccType = 0;
    DWORD dwDataOffset = 0;
    DWORD dwFlags = 0;  // MMIO_DIRTY while a created chunk's size is still to be written
};

// The I/O buffer of an open file. The buffer holds the file's bytes from lBufOffset on; the bytes
// up to pchEndRead are valid, pchNext is the current position, and bytes may be written up to
// pchEndWrite. Set MMIO_DIRTY in dwFlags after writing into the buffer.
struct MMIOINFO {
    DWORD dwFlags = 0;
    UINT wErrorRet = 0;  // why mmioOpenA failed
    long cchBuffer = 0;  // buffer size to use with MMIO_ALLOCBUF (0: the default), then its size
    char* pchBuffer = nullptr;
    char* pchNext = nullptr;
    char* pchEndRead = nullptr;
    char* pchEndWrite = nullptr;
    long lBufOffset = 0;
    HMMIO hmmio = nullptr;
};

// Opens a file. pmmioinfo may be null; if given, its cchBuffer sets the buffer size and wErrorRet
// reports a failure. Returns null when the file cannot be opened.
HMMIO mmioOpenA(const char* szFileName, MMIOINFO* pmmioinfo, DWORD dwOpenFlags);
// Writes out a dirty buffer and closes the file; the handle is gone even when that fails.
MMRESULT mmioClose(HMMIO hmmio, UINT uFlags);

// Bytes read (0 at the end of the file) or written, or -1 on failure.
long mmioRead(HMMIO hmmio, char* pch, long cch);
long mmioWrite(HMMIO hmmio, const char* pch, long cch);
// Moves to an offset from SEEK_SET, SEEK_CUR or SEEK_END; returns the new offset or -1.
long mmioSeek(HMMIO hmmio, long lOffset, int iOrigin);

MMRESULT mmioGetInfo(HMMIO hmmio, MMIOINFO* pmmioinfo, UINT uFlags);
MMRESULT mmioSetInfo(HMMIO hmmio, const MMIOINFO* pmmioinfo, UINT uFlags);
// Takes the caller's buffer pointers (if pmmioinfo is given), writes the buffer out if it is dirty and
// moves it on to the current position: MMIO_READ fills it from the file (at the end of the file it
// comes back empty, pchNext == pchEndRead), MMIO_WRITE makes it an empty buffer to write into.
MMRESULT mmioAdvance(HMMIO hmmio, MMIOINFO* pmmioinfo, UINT uFlags);

// Reads the chunk header at the current position (uFlags 0), or searches forward from there for the
// chunk asked for in pck (MMIO_FINDCHUNK, MMIO_FINDRIFF), within pckParent if given. Leaves the
// position at the chunk's data (after the form type of a "RIFF" or "LIST" chunk). The chunk's size is
// reported as the file gives it, even when it runs past its parent or the end of the file.
MMRESULT mmioDescend(HMMIO hmmio, MMCKINFO* pck, const MMCKINFO* pckParent, UINT uFlags);
// Leaves a chunk: moves to its end, past the pad byte of an odd size. For a created chunk the data
// ends at the current position; its size is written into the header and a pad byte added.
MMRESULT mmioAscend(HMMIO hmmio, MMCKINFO* pck, UINT uFlags);
// Writes a chunk header at the current position (a "RIFF" chunk with pck->fccType for
// MMIO_CREATERIFF) and leaves the position at its data.
MMRESULT mmioCreateChunk(HMMIO hmmio, MMCKINFO* pck, UINT uFlags);
