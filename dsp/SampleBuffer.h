#pragma once
// A stereo, non-interleaved ring of float samples on the 16-bit scale. Every buffer carrying the
// signal holds two blocks per channel; the current block starts at frame `index` (0 or the block size).

class CSampleBuffer {
public:
    CSampleBuffer() { Clear(); }

    void Clear();
    // Allocates and zeroes both channels of `length` frames; 0 when an allocation fails (the channel
    // already allocated stays and is freed by Free).
    int Alloc(const char* owner, const char* member, int length, int blockSize);
    void Free(const char* owner, const char* member);

    int nChannels;
    int nLength;
    int nBlockSize;
    float* pfChannel[4];
};
