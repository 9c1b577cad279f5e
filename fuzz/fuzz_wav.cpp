// Fuzzes the WAV reader: each input is a file image that is opened, read to its end and closed.
// The image lives in an in-memory file opened by name through /proc, so it takes the same path as
// any file on disk.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "recorder/SampleConvert.h"
#include "recorder/WavFile.h"

namespace {

int MemoryFile() {
    static const int fd = memfd_create("fuzz_wav", 0);
    if (fd < 0) std::abort();
    return fd;
}

// Converts every sample of the whole frames in a block, as the recorder and renderer do.
void ConvertBlock(const WAVEFORMATEX* f, const std::vector<BYTE>& block, DWORD bytes) {
    int bits = f->wBitsPerSample;
    bool isFloat = WavFormatTag(f) == WAVE_FORMAT_IEEE_FLOAT;
    DWORD sampleBytes = (static_cast<DWORD>(bits) + 7) / 8;
    int channels = f->nChannels < 2 ? f->nChannels : 2;
    volatile float sink = 0.0f;
    for (DWORD at = 0; at + f->nBlockAlign <= bytes; at += f->nBlockAlign) {
        for (int ch = 0; ch < channels; ch++) {
            const BYTE* p = block.data() + at + static_cast<DWORD>(ch) * sampleBytes;
            if (bits == 8 || bits == 16 || bits == 24 || bits == 32) {
                sink = sink + WavSampleToFloat(p, bits, isFloat) + WavSampleTo16(p, bits);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = MemoryFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);

    CWavFile wav;
    if (FAILED(wav.Open(path.c_str(), nullptr, WAVEFILE_READ))) {
        if (wav.LastError()[0] == '\0' || wav.m_pwfx) std::abort();  // a failure always says why
        return 0;
    }
    const WAVEFORMATEX* f = wav.m_pwfx;
    // Every reader steps through frames of nBlockAlign bytes: each must hold all its samples.
    if (!f || f->nBlockAlign < f->nChannels * ((f->wBitsPerSample + 7u) / 8u)) std::abort();

    // Odd piece sizes so that reads end in the middle of frames and of the mmio buffer.
    const DWORD piece = 997;
    std::vector<BYTE> block(piece);
    size_t total = 0;
    for (;;) {
        DWORD got = 0;
        HRESULT hr = wav.Read(block.data(), piece, &got);
        if (got > piece) std::abort();
        total += got;
        ConvertBlock(f, block, got);
        if (FAILED(hr)) {
            if (wav.LastError()[0] == '\0') std::abort();
            break;
        }
        if (got == 0) break;
    }
    if (total > size || total > wav.DataBytes()) std::abort();
    if (FAILED(wav.Close())) std::abort();
    return 0;
}
