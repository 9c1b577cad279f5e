#pragma once
// A scripted ASIO driver for tests. The test sets what it reports and which rates it takes, can make
// any call fail, and delivers buffer switches itself, one at a time, on the test's own thread.

#include <cstdint>
#include <vector>

#include "platform/Asio.h"

enum EAsioCall {
    kCallInit,
    kCallStart,
    kCallStop,
    kCallGetChannels,
    kCallGetLatencies,
    kCallGetBufferSize,
    kCallGetSampleRate,
    kCallSetSampleRate,
    kCallGetSamplePosition,
    kCallGetChannelInfo,
    kCallCreateBuffers,
    kCallDisposeBuffers,
    kCallOutputReady,
    kNumAsioCalls
};

struct CAsioScript {
    // What the driver reports and takes.
    char szName[32] = "ASIO4ALL v2";
    long lVersion = 2;
    char szError[124] = "The scripted driver was told to fail";
    double dRate = 48000.0;  // the rate it runs at
    std::vector<double> acceptedRates{
        48000.0};  // rates ASIOSetSampleRate takes; the driver then runs at them
    long lInputs = 2, lOutputs = 2;
    long lMinSize = 16, lMaxSize = 4096, lPreferredSize = 256, lGranularity = 1;
    long lInputLatency = 256, lOutputLatency = 512;
    ASIOSampleType lType = ASIOSTInt32LSB;
    long lDeviceLost = 0;

    // A call fails with failWith[call] once it has succeeded failAfter[call] times (0: at once).
    ASIOError failWith[kNumAsioCalls] = {};
    int failAfter[kNumAsioCalls] = {};

    // What the host did.
    int calls[kNumAsioCalls] = {};
    std::vector<double> setRates;  // every rate asked for
    int loads = 0, releases = 0;
    int running = 0;
    long bufferSize = 0;
    long numBuffers = 0;
    ASIOBufferInfo infos[8] = {};
    ASIOCallbacks* callbacks = nullptr;
    bool timeInfo = false;  // the host asked for bufferSwitchTimeInfo
    int64_t samplePosition = 0;
    std::vector<int32_t> storage;

    // One buffer switch on half `index`, through bufferSwitchTimeInfo when the host asked for it
    // (classic: always bufferSwitch). False, and nothing called, unless started with buffers.
    bool Switch(long index, bool classic = false);
    // The host-visible half `index` of buffer info `info`.
    int32_t* Buffer(int info, long index) const;
};

// Lists the scripted driver under `szName` in place of the built-in one; Uninstall lists the
// built-in one again.
void InstallScriptedAsio(CAsioScript* pScript, const char* szName = "ASIO4ALL v2");
void UninstallScriptedAsio(const char* szName = "ASIO4ALL v2");
