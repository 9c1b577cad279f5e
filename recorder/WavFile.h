#pragma once
// Reads and writes RIFF WAVE files through the mmio layer.

#include "platform/Mmio.h"
#include "platform/WaveFormat.h"
#include "platform/WinTypes.h"

// The tag that says how samples are coded: the format tag, or for an extensible format the tag held
// in the first two bytes of its sub-format (at extra byte 6).
WORD WavFormatTag(const WAVEFORMATEX* pwfx);

constexpr DWORD WAVEFILE_READ = 1;
constexpr DWORD WAVEFILE_WRITE = 2;

class CWavFile {
public:
    WAVEFORMATEX* m_pwfx = nullptr;  // the format read from the file, owned here
    HMMIO m_hmmio = nullptr;
    MMCKINFO m_ck;           // the "data" chunk; its cksize counts the bytes left to read
    MMCKINFO m_ckRiff;       // the RIFF chunk
    DWORD m_dwSize = 0;      // size of the data chunk in bytes (read mode)
    MMIOINFO m_mmioinfoOut;  // buffer state while writing
    DWORD m_dwFlags = 0;     // WAVEFILE_READ or WAVEFILE_WRITE
    const char* m_szError = "";
    int m_iSystemError = 0;

    CWavFile() = default;
    ~CWavFile();
    CWavFile(const CWavFile&) = delete;
    CWavFile& operator=(const CWavFile&) = delete;

    // Opens a file for reading (the format comes from the file) or creates one for writing in the
    // format pwfx. A file still open is closed first.
    HRESULT Open(const char* szFileName, const WAVEFORMATEX* pwfx, DWORD dwFlags);
    // Reads up to dwSizeToRead bytes of the data chunk; *pdwSizeRead gets the bytes delivered, also
    // when the file ends early and the read fails.
    HRESULT Read(BYTE* pBuffer, DWORD dwSizeToRead, DWORD* pdwSizeRead);
    HRESULT Write(DWORD nSizeToWrite, const BYTE* pbSrcData, DWORD* pnSizeWrote);
    // Read mode: closes the file. Write mode: writes the final chunk sizes and the "fact" value 0, then
    // closes. The file is closed even when that fails.
    HRESULT Close();

    // A short reason for the last failure, "" when there was none since Open.
    const char* LastError() const { return m_szError; }
    // The system's error number behind the last failure (no space left, permission denied), 0 when
    // the failure was the file's contents.
    int SystemErrorNumber() const { return m_iSystemError; }
    DWORD DataBytes() const { return m_dwSize; }

    HRESULT ReadFormat();
    HRESULT WriteFormat(const WAVEFORMATEX* pwfxDest);
    HRESULT ResetFile();

private:
    HRESULT Fail(const char* szReason);
    HRESULT FailIo(const char* szReason);  // a failed system call: keeps its error number
    void FreeFormat();
};
