/*
 * Runs the chain inside the ASIO driver's buffer callback. Init loads the driver, settles the
 * rate, creates the buffers, sizes the block globals and the input ring and rebuilds the chain, in
 * an order where later steps use what earlier ones settled. Once ASIOStart is called, a callback
 * copies one input channel into the ring at g_iAsioPos, passes it through g_Dsp.Process and writes
 * two output channels. The callbacks get no context pointer, so they share file-level globals with
 * Init. Release stops the stream before it takes the buffers and the driver away.
 */
#include "audio/Asio.h"

#include <cstdio>
#include <cstring>

#include "audio/AudioStartup.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "platform/DriverLog.h"

CAsio Asio;

AsioInfo g_AsioInfo;
// Passed to the driver by address, so it needs static lifetime: the driver may call through it
// until the buffers are disposed.
ASIOCallbacks g_AsioCallbacks;
CSampleBuffer g_AsioInput;
CSampleBuffer* g_pAsioIn = &g_AsioInput;
int g_iAsioPos = 0;
int g_iAsioBlockSize = 0;
int g_bAsioDriverBlock = 0;

namespace {
constexpr const char* kDriverName = "ASIO4ALL v2";

void LogDriverLine(const char* szLine) {
    g_Log.Print(szLine);
}
}  // namespace

int CAsio::bIsAsioDriverPresent() {
    SetDriverLog(LogDriverLine);
    if (!loadAsioDriver(kDriverName)) {
        g_Log.Print("CAsio::bIsAsioDriverPresent() loadAsioDriver() FAILED");
        return 0;
    }
    removeCurrentDriver();
    return 1;
}

int CAsio::Init() {
    g_Log.Print("CAsio::Init()");
    SetDriverLog(LogDriverLine);
    if (!loadAsioDriver(kDriverName)) {
        g_Log.Print("CAsio::Init() loadAsioDriver() FAILED");
        return 0;
    }
    // From here the driver fills in g_AsioInfo, which the callbacks later read for the buffer
    // addresses and the postOutput flag.
    if (ASIOInit(&g_AsioInfo.driverInfo) != ASE_OK) {
        g_Log.Print("CAsio::Init() ASIOInit() FAILED");
        return 0;
    }
    // Must run before the buffers are created: it settles g_fSamplingFreq and may replace
    // g_iRequestedBlockSize with the driver's preferred size.
    if (InitAsioStaticData(&g_AsioInfo) != 0) {
        g_Log.Print("CAsio::Init() InitAsioStaticData() FAILED");
        return 0;
    }
    // The table has to be complete before create_asio_buffers hands it to the driver.
    g_AsioCallbacks.bufferSwitch = bufferSwitch;
    g_AsioCallbacks.sampleRateDidChange = sampleRateDidChange;
    g_AsioCallbacks.asioMessage = asioMessage;
    g_AsioCallbacks.bufferSwitchTimeInfo = bufferSwitchTimeInfo;
    if (create_asio_buffers(&g_AsioInfo) != ASE_OK) {
        g_Log.Print("CAsio::Init() create_asio_buffers() FAILED");
        return 0;
    }

    // The block is the user's buffer size, whatever the driver prefers.
    const int b = g_iRequestedBlockSize;
    g_iAsioBlockSize = b;
    cbPartialBuffer = b;  // frames on this path
    // The ring holds two blocks: with 256 frames per block it is 512 long, and g_iAsioPos
    // alternates between 0 and 256.
    g_iBufMonoLen = 2 * b;
    g_iBlockSize = b;
    // Uses the settled rate, not the requested one: at 48000 Hz this is 96000.
    g_iLfoBufLen = 2 * static_cast<int>(g_fSamplingFreq);
    // An earlier run may have stopped on the second block, and its block size may have been
    // different.
    g_iAsioPos = 0;
    g_fLastSamplingFreq = g_fSamplingFreq;
    g_iMaxSamplingFreq = 192000;
    g_Log.Print("CAsio::Init() g_fSamplingFreq = ", g_fSamplingFreq);

    // The ring of an earlier start is freed first; a failed allocation fails the start.
    g_AsioInput.Free("Input", "Input");
    // The last Process call of an earlier run may have left this pointer on another buffer; the
    // first callback has to write into the ring allocated here.
    g_pAsioIn = &g_AsioInput;
    if (!g_AsioInput.Alloc("Input", "Input", g_iBufMonoLen, cbPartialBuffer)) {
        g_AsioInput.Free("Input", "Input");
        g_Log.Print("CAsio::Init() g_AsioInput.Alloc() FAILED");
        return 0;
    }

    // The chain is rebuilt last, when the rate, block and ring globals already hold their new
    // values.
    g_Dsp.Release();
    if (!g_Dsp.InitDSP()) {
        g_Log.Print("CAsio::Init() InitDSP() FAILED");
        return 0;
    }
    return 1;
}

// Asks for the wanted rate first, then reads back what the driver runs at. If the request is
// taken, g_fSamplingFreq is the request. If it is refused and the driver stays at, say, 44100, the
// chain follows with 44100. If the rate read back is unusable, 48000 is set and read back again.
int CAsio::InitAsioStaticData(AsioInfo* pInfo) {
    const bool requestedTaken = ASIOSetSampleRate(g_fRequestedSamplingFreq) == ASE_OK;
    if (requestedTaken) {
        g_fSamplingFreq = g_fRequestedSamplingFreq;
        g_Log.Print("CAsio::InitAsioStaticData() using sampleRate = ", g_fSamplingFreq);
    }

    if (ASIOGetChannels(&pInfo->inputChannels, &pInfo->outputChannels) != ASE_OK) {
        g_Log.Print("CAsio::InitAsioStaticData() ASIOGetChannels() FAILED");
        return -1;
    }
    if (ASIOGetBufferSize(&pInfo->minSize, &pInfo->maxSize, &pInfo->preferredSize, &pInfo->granularity) !=
        ASE_OK) {
        g_Log.Print("CAsio::InitAsioStaticData() ASIOGetBufferSize() FAILED");
        return -2;
    }
    g_Log.Print("max inputChannels  = ", static_cast<int>(pInfo->inputChannels));
    g_Log.Print("max outputChannels = ", static_cast<int>(pInfo->outputChannels));
    g_Log.Print("minSize = ", static_cast<int>(pInfo->minSize));
    g_Log.Print("maxSize = ", static_cast<int>(pInfo->maxSize));
    g_Log.Print("preferredSize = ", static_cast<int>(pInfo->preferredSize));
    g_Log.Print("granularity   = ", static_cast<int>(pInfo->granularity));
    g_Log.Print("Asio version   = ", static_cast<int>(pInfo->driverInfo.asioVersion));
    g_Log.Print("Driver version = ", static_cast<int>(pInfo->driverInfo.driverVersion));
    g_Log.Print("Driver name    = ", pInfo->driverInfo.name);
    // A preferred size outside the range, such as 4096, leaves g_iRequestedBlockSize as it was.
    if (g_bAsioDriverBlock && pInfo->preferredSize >= 25 && pInfo->preferredSize <= 2000) {
        g_iRequestedBlockSize = static_cast<int>(pInfo->preferredSize);
        g_Log.Print("CAsio::InitAsioStaticData() using the driver's buffer size = ", g_iRequestedBlockSize);
    }

    if (ASIOGetSampleRate(&pInfo->sampleRate) != ASE_OK) {
        g_Log.Print("CAsio::InitAsioStaticData() ASIOGetSampleRate() FAILED");
        return -3;
    }
    // Checked even when the request was taken, so a rate of zero, a negative one or one above
    // 192000 does not get past this point.
    if (pInfo->sampleRate <= 0.0 || pInfo->sampleRate > 192000.0) {
        g_Log.Print("CAsio::InitAsioStaticData() Setting default sample rate = ", 48000);
        if (ASIOSetSampleRate(48000.0) != ASE_OK) {
            g_Log.Print("CAsio::InitAsioStaticData() ASIOSetSampleRate() 2 FAILED ", 48000);
            return -5;
        }
        if (ASIOGetSampleRate(&pInfo->sampleRate) != ASE_OK) {
            g_Log.Print("CAsio::InitAsioStaticData() ASIOGetSampleRate() FAILED ", 48000);
            return -6;
        }
        g_fSamplingFreq = static_cast<float>(pInfo->sampleRate);
        g_Log.Print("CAsio::InitAsioStaticData() using sampleRate = ", 48000);
    } else if (!requestedTaken) {
        // The driver kept its own rate: the chain runs at the rate the sound really has.
        g_fSamplingFreq = static_cast<float>(pInfo->sampleRate);
        g_Log.Print("CAsio::InitAsioStaticData() using sampleRate = ", g_fSamplingFreq);
    }

    // Probed once here. If the driver answers ASE_OK, the callback calls ASIOOutputReady again
    // after each block to tell it that the output is written.
    pInfo->postOutput = ASIOOutputReady() == ASE_OK;
    // Logged, not printed: standard output carries vexaphon-live's reports and nothing else.
    g_Log.Print(pInfo->postOutput ? "ASIOOutputReady(); - Supported" : "ASIOOutputReady(); - Not supported");
    return 0;
}

// Describes four buffers, entry i standing for channel i % 2: entries 0 and 1 are inputs, 2 and 3
// outputs. The callback reads entry 0 and writes entries 2 and 3 by fixed index, so this order
// must not change alone.
ASIOError create_asio_buffers(AsioInfo* pInfo) {
    g_Log.Print("create_asio_buffers()");
    pInfo->inputBuffers = 2;
    pInfo->outputBuffers = 2;
    for (int i = 0; i < 4; ++i) {
        pInfo->bufferInfos[i].isInput = i < 2 ? ASIOTrue : ASIOFalse;
        pInfo->bufferInfos[i].channelNum = i % 2;
        pInfo->bufferInfos[i].buffers[0] = pInfo->bufferInfos[i].buffers[1] = nullptr;
    }
    pInfo->preferredSize = g_iRequestedBlockSize;
    ASIOError result = ASIOCreateBuffers(pInfo->bufferInfos, 4, g_iRequestedBlockSize, &g_AsioCallbacks);
    if (result != ASE_OK) {
        g_Log.Print("create_asio_buffers() ASIOCreateBuffers() FAILED");
        return result;
    }

    // A failed query ends the loop and skips the latencies, but the four entries are still logged
    // below. The error stays in result, so Init fails.
    bool infoFailed = false;
    for (int i = 0; i < 4; ++i) {
        ASIOChannelInfo& ci = pInfo->channelInfos[i];
        // Clears what an earlier start left; the query itself needs just the channel number and
        // direction set next.
        ci = ASIOChannelInfo{};
        ci.channel = pInfo->bufferInfos[i].channelNum;
        ci.isInput = pInfo->bufferInfos[i].isInput;
        result = ASIOGetChannelInfo(&ci);
        if (result != ASE_OK) {
            g_Log.Print("create_asio_buffers() ASIOGetChannelInfo() FAILED");
            infoFailed = true;
            break;
        }
    }
    if (!infoFailed) {
        result = ASIOGetLatencies(&pInfo->inputLatency, &pInfo->outputLatency);
        if (result == ASE_OK) {
            char line[128];
            std::snprintf(line, sizeof line, "inputLatency %d outputLatency = %d",
                          static_cast<int>(pInfo->inputLatency), static_cast<int>(pInfo->outputLatency));
            g_Log.Print(line);
        }
    }

    g_Log.Print("Num input buffers = ", static_cast<int>(pInfo->inputBuffers));
    g_Log.Print("Num ouput buffers = ", static_cast<int>(pInfo->outputBuffers));
    for (int i = 0; i < 4; ++i) {
        const ASIOChannelInfo& ci = pInfo->channelInfos[i];
        // One byte longer than the driver's field, so a name that fills it without a terminator
        // can still be printed.
        char name[sizeof ci.name + 1];
        std::memcpy(name, ci.name, sizeof ci.name);
        name[sizeof ci.name] = 0;
        char line[256];
        std::snprintf(line, sizeof line, "i = %d  channel = %d  format = %d  isInput = %d  name = %s", i,
                      static_cast<int>(ci.channel),
                      IsAsioSampleType(ci.type) ? static_cast<int>(ci.type) : -1,
                      static_cast<int>(ci.isInput), name);
        g_Log.Print(line);
    }
    return result;
}

// ASIOStop comes first, so that the callbacks have ended before streaming mode is left and their
// buffers are disposed. The ring and the chain stay allocated until the next Init replaces them.
void CAsio::Release() {
    g_Log.Print("CAsio::Release()");
    ASIOStop();
    g_Dsp.EndStreaming();
    ASIODisposeBuffers();
    ASIOExit();
    removeCurrentDriver();
}

// The callback form without time information. It builds an ASIOTime, marks the position valid only
// if the query succeeded, and shares the other form's processing.
void bufferSwitch(long index, ASIOBool processNow) {
    ASIOTime timeInfo;
    std::memset(&timeInfo, 0, sizeof timeInfo);
    if (ASIOGetSamplePosition(&timeInfo.timeInfo.samplePosition, &timeInfo.timeInfo.systemTime) == ASE_OK)
        timeInfo.timeInfo.flags = kSystemTimeValid | kSamplePositionValid;
    bufferSwitchTimeInfo(&timeInfo, index, processNow);
}

// One block on the driver's thread: converts, processes and converts in place; allocates, locks and
// logs nothing.
ASIOTime* bufferSwitchTimeInfo(ASIOTime* /*timeInfo*/, long index, ASIOBool /*processNow*/) {
    const int n = g_iAsioBlockSize;
    const int p = g_iAsioPos;
    // Selects the driver's half and keeps the index within buffers[2]. It is independent of p,
    // which selects the block in the chain's ring.
    const long half = index & 1;

    // The first input channel feeds both channels of the chain.
    const int32_t* in = static_cast<const int32_t*>(g_AsioInfo.bufferInfos[0].buffers[half]);
    float* left = g_pAsioIn->pfChannel[0] + p;
    float* right = g_pAsioIn->pfChannel[1] + p;
    // For example, the driver sample 1073741824 becomes 16384 on the chain's scale.
    for (int k = 0; k < n; ++k) left[k] = right[k] = AsioSampleToChain(in[k]);

    // The returned buffer takes the next block's input, in its other half.
    g_pAsioIn = g_Dsp.Process(g_pAsioIn, p);

    int32_t* outLeft = static_cast<int32_t*>(g_AsioInfo.bufferInfos[2].buffers[half]);
    int32_t* outRight = static_cast<int32_t*>(g_AsioInfo.bufferInfos[3].buffers[half]);
    // Read at the same offset p at which the input was written, so g_iAsioPos may advance only
    // after the output loop.
    const float* chainLeft = g_pAsioIn->pfChannel[0] + p;
    const float* chainRight = g_pAsioIn->pfChannel[1] + p;
    for (int k = 0; k < n; ++k) {
        outLeft[k] = ChainToAsioSample(chainLeft[k]);
        outRight[k] = ChainToAsioSample(chainRight[k]);
    }

    // Has to follow both output writes, because it tells the driver that this half is ready to
    // play.
    if (g_AsioInfo.postOutput) ASIOOutputReady();

    // With 256-frame blocks the offset goes 0, 256, then 512, which wraps to 0.
    g_iAsioPos += n;
    if (g_iAsioPos >= g_iBufMonoLen) g_iAsioPos = 0;
    return nullptr;
}

void sampleRateDidChange(ASIOSampleRate /*sRate*/) {}

long asioMessage(long selector, long value, void* /*message*/, double* /*opt*/) {
    switch (selector) {
        case kAsioSelectorSupported:
            return value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioResyncRequest ||
                           value == kAsioLatenciesChanged || value == kAsioSupportsTimeInfo ||
                           value == kAsioSupportsTimeCode || value == 10
                       ? 1
                       : 0;
        case kAsioEngineVersion:
            return 2;
        case kAsioResetRequest:
            return 1;
        // Refused: the ring and the chain were sized in Init for one fixed block size.
        case kAsioBufferSizeChange:
            return 0;
        case kAsioResyncRequest:
            return 1;
        case kAsioLatenciesChanged:
            return 1;
        case kAsioSupportsTimeInfo:
            return 1;
        case kAsioSupportsTimeCode:
            return 0;
        default:
            return 0;
    }
}
