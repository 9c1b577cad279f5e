#include "dsp/SampleBuffer.h"

#include <cstring>

#include "dsp/Memory.h"

void CSampleBuffer::Clear() {
    nChannels = 0;
    nLength = 0;
    nBlockSize = 0;
    for (float*& p : pfChannel) p = nullptr;
}

// The owner and member tags name the allocation; they change nothing else.
int CSampleBuffer::Alloc(const char* /*owner*/, const char* /*member*/, int length, int blockSize) {
    nChannels = 2;
    nLength = length;
    nBlockSize = blockSize;
    pfChannel[2] = nullptr;
    pfChannel[3] = nullptr;
    for (int ch = 0; ch < 2; ++ch) {
        pfChannel[ch] = AllocZeroedFloats(static_cast<size_t>(length));
        if (!pfChannel[ch]) return 0;
    }
    return 1;
}

void CSampleBuffer::Free(const char* /*owner*/, const char* /*member*/) {
    for (float*& p : pfChannel) p = FreeFloats(p, static_cast<size_t>(nLength));
}
