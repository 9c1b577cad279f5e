#pragma once
// Small builders for RIFF files in memory, and file helpers, for the WAV tests.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recorder/WavFile.h"

using Bytes = std::vector<uint8_t>;

inline void AddLe(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline uint32_t Le32At(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

inline uint16_t Le16At(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::string FourCCAt(const Bytes& b, size_t at) {
    return std::string(b.begin() + at, b.begin() + at + 4);
}

constexpr int64_t kOwnSize = -1;

// A chunk: id, size (its body's size unless given), body, and a pad byte after an odd body.
inline Bytes Chunk(const char* id, const Bytes& body, int64_t size = kOwnSize) {
    Bytes b(id, id + 4);
    AddLe(b, size == kOwnSize ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(size), 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
    return b;
}

// A RIFF file of a form type holding the given chunks (already joined).
inline Bytes Riff(const char* form, const Bytes& chunks, int64_t size = kOwnSize) {
    Bytes body(form, form + 4);
    body.insert(body.end(), chunks.begin(), chunks.end());
    Bytes b{'R', 'I', 'F', 'F'};
    AddLe(b, size == kOwnSize ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(size), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// The body of a "fmt " chunk: the 16 common bytes, then for other tags the extra size and extra bytes.
inline Bytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                     const Bytes* pExtra = nullptr) {
    Bytes b;
    uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    AddLe(b, tag, 2);
    AddLe(b, channels, 2);
    AddLe(b, rate, 4);
    AddLe(b, rate * align, 4);
    AddLe(b, align, 2);
    AddLe(b, bits, 2);
    if (pExtra) {
        AddLe(b, static_cast<uint32_t>(pExtra->size()), 2);
        b.insert(b.end(), pExtra->begin(), pExtra->end());
    }
    return b;
}

inline Bytes Ramp(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}

// A 16-bit stereo PCM file at 48 kHz holding `data`.
inline Bytes Pcm16File(const Bytes& data) {
    return Riff("WAVE", Join({Chunk("fmt ", FmtBody(1, 2, 48000, 16)), Chunk("data", data)}));
}

inline void WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Reads the whole data chunk of an open file in pieces of `piece` bytes; stops at the first failure.
inline HRESULT ReadAll(CWavFile& wav, Bytes* pOut, DWORD piece = 4096) {
    pOut->clear();
    Bytes buf(piece);
    for (;;) {
        DWORD got = 0;
        HRESULT hr = wav.Read(buf.data(), piece, &got);
        pOut->insert(pOut->end(), buf.begin(), buf.begin() + got);
        if (FAILED(hr) || got == 0) return hr;
    }
}
