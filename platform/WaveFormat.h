#pragma once
// The wave format record that WAV files and the kernel-streaming pins share.

#include "platform/WinTypes.h"

// cbSize extra bytes (for a format other than PCM) follow the record directly in memory, at
// sizeof(WAVEFORMATEX) from its start. Stored in a file or a request, the record is its first
// kWaveFormatExBytes bytes, with the extra bytes right after them.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
constexpr DWORD kWaveFormatExBytes = 18;

constexpr WORD WAVE_FORMAT_PCM = 1;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// The extra bytes of a format.
inline const BYTE* WaveFormatExtra(const WAVEFORMATEX* pwfx) {
    return reinterpret_cast<const BYTE*>(pwfx) + sizeof(WAVEFORMATEX);
}
