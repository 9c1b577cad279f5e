#pragma once
// The ASIO host: drives the one driver the system accepts, "ASIO4ALL v2". It loads the driver,
// negotiates the sampling frequency, creates two input and two output buffers of the requested block
// size, sets the block-size globals, builds the chain and answers the driver's buffer switches.

#include <cstdint>

#include "dsp/SampleBuffer.h"
#include "platform/Asio.h"

struct AsioInfo {
    ASIODriverInfo driverInfo;
    long inputChannels;
    long outputChannels;
    long minSize;
    long maxSize;
    long preferredSize;
    long granularity;
    ASIOSampleRate sampleRate;
    bool postOutput;
    long inputLatency;
    long outputLatency;
    long inputBuffers;
    long outputBuffers;
    ASIOBufferInfo bufferInfos[64];    // input 0, input 1, output 0, output 1
    ASIOChannelInfo channelInfos[64];  // in the same order
};

class CAsio {
public:
    // 1 when "ASIO4ALL v2" can be loaded; it is unloaded again at once.
    int bIsAsioDriverPresent();
    // Loads, initialises and creates the buffers (not started), sets the block globals and builds
    // the chain. 1 on success, 0 on any failure (logged).
    int Init();
    // 0, or the step code of the first failure: -1 channels, -2 buffer sizes, -3 rate, -5 and -6
    // setting the default rate.
    int InitAsioStaticData(AsioInfo* pInfo);
    // Stops, frees the buffers and releases the driver; harmless when none is loaded.
    void Release();
};

extern CAsio Asio;

extern AsioInfo g_AsioInfo;
extern ASIOCallbacks g_AsioCallbacks;
extern CSampleBuffer g_AsioInput;  // the "Input" ring
extern CSampleBuffer* g_pAsioIn;   // the ring the next input block goes to
extern int g_iAsioPos;             // frame offset of the current block: 0 or g_iBlockSize
extern int g_iAsioBlockSize;       // the ASIO buffer size in frames
// Set when no block size was chosen: the block is then the driver's preferred buffer size (JACK's
// period, so the adapter adds no delay) when it lies within 25 to 2000 frames.
extern int g_bAsioDriverBlock;

// The ASIO error of the first failing call, or 0.
ASIOError create_asio_buffers(AsioInfo* pInfo);

// The driver's callbacks.
void bufferSwitch(long index, ASIOBool processNow);
ASIOTime* bufferSwitchTimeInfo(ASIOTime* timeInfo, long index, ASIOBool processNow);
void sampleRateDidChange(ASIOSampleRate sRate);
long asioMessage(long selector, long value, void* message, double* opt);

// A 32-bit driver sample on the chain's 16-bit scale: divided by 65536, truncated toward zero.
inline float AsioSampleToChain(int32_t s) {
    return static_cast<float>(s / 65536);
}

// A chain value as a 32-bit driver sample: truncated toward zero, its low 16 bits in the high half
// of the sample. There is no clipping: 32768 wraps to -32768.
inline int32_t ChainToAsioSample(float v) {
    int32_t i = 0;
    if (v >= 2147483648.0f)
        i = INT32_MAX;
    else if (v < -2147483648.0f)
        i = INT32_MIN;
    else if (v == v)
        i = static_cast<int32_t>(v);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(i)) << 16);
}
