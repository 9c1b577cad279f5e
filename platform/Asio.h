#pragma once
// The host side of the ASIO driver interface: the driver list kept in the registry, the loader, and
// the C-style calls an audio host makes on the one current driver. Every call returns ASE_OK (0) on
// success and a negative code otherwise; with no driver loaded and initialised it is ASE_NotPresent.
//
// A driver is a class registered under a class id. The registry lists it under
// HKEY_LOCAL_MACHINE "Software\ASIO\<subkey>" with the values "CLSID" and "Description" (the
// driver's name; the subkey's name when missing), and the class id's key
// "Software\Classes\CLSID\<id>\InprocServer32" names the file that holds the class.

#include <cstdint>

typedef long ASIOError;
constexpr ASIOError ASE_OK = 0;
constexpr ASIOError ASE_NotPresent = -1000;  // no driver, or not initialised
constexpr ASIOError ASE_Failed = -1001;      // the device failed or went away
constexpr ASIOError ASE_Refused = -1002;     // a value the driver does not take (a rate, a size)
constexpr ASIOError ASE_BadParameter = -1003;
constexpr ASIOError ASE_NoMemory = -1004;
constexpr ASIOError ASE_WrongState = -1005;  // buffers missing, or already there

typedef long ASIOBool;
constexpr ASIOBool ASIOFalse = 0;
constexpr ASIOBool ASIOTrue = 1;

typedef double ASIOSampleRate;
typedef int64_t ASIOSamples;    // frames
typedef int64_t ASIOTimeStamp;  // nanoseconds of the system's steady clock

// Sample types are numbers from a fixed list: 0 to 4, 8 to 11, 16 to 20, 24 to 27, 32, 33 and 40.
typedef long ASIOSampleType;
constexpr ASIOSampleType ASIOSTInt32LSB = 18;  // 32-bit signed little-endian integers
bool IsAsioSampleType(long type);

struct ASIODriverInfo {
    long asioVersion;        // in: the host's interface version
    long driverVersion;      // out
    char name[32];           // out
    char errorMessage[124];  // out: why ASIOInit failed, or "No ASIO Driver Error"
    void* sysRef;            // in
};

struct ASIOBufferInfo {
    ASIOBool isInput;
    long channelNum;
    void* buffers[2];  // filled by ASIOCreateBuffers: the two halves of the channel's double buffer
};

struct ASIOChannelInfo {
    long channel;      // in
    ASIOBool isInput;  // in
    ASIOBool isActive;
    long channelGroup;
    ASIOSampleType type;
    char name[32];
};

constexpr unsigned long kSystemTimeValid = 1;
constexpr unsigned long kSamplePositionValid = 2;

struct AsioTimeInfo {
    double speed;
    ASIOTimeStamp systemTime;
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    unsigned long flags;
};

struct ASIOTime {
    AsioTimeInfo timeInfo;
};

struct ASIOCallbacks {
    void (*bufferSwitch)(long doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate sRate);
    long (*asioMessage)(long selector, long value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, long doubleBufferIndex, ASIOBool directProcess);
};

// Selectors of asioMessage, the driver's questions and requests to the host.
constexpr long kAsioSelectorSupported = 1;
constexpr long kAsioEngineVersion = 2;
constexpr long kAsioResetRequest = 3;
constexpr long kAsioBufferSizeChange = 4;
constexpr long kAsioResyncRequest = 5;
constexpr long kAsioLatenciesChanged = 6;
constexpr long kAsioSupportsTimeInfo = 7;
constexpr long kAsioSupportsTimeCode = 8;

// What a driver class implements. The host layer calls it on the host's thread; createBuffers'
// callbacks are called on the driver's own audio thread.
class IAsioDriver {
public:
    virtual ~IAsioDriver() = default;
    virtual ASIOBool init(void* sysRef) = 0;
    virtual void getDriverName(char* name) = 0;  // 32 bytes
    virtual long getDriverVersion() = 0;
    virtual void getErrorMessage(char* string) = 0;  // 124 bytes
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(long* numInputChannels, long* numOutputChannels) = 0;
    virtual ASIOError getLatencies(long* inputLatency, long* outputLatency) = 0;
    virtual ASIOError getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* sampleRate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                    ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError outputReady() = 0;
    // 1 once the device has gone away for good (a sound server that stopped).
    virtual long deviceLost() = 0;
};

// The class ids of the driver classes this program holds, and their makers.
typedef IAsioDriver* (*AsioDriverFactory)(void* pContext);
void AsioRegisterDriverClass(const char* szClsid, AsioDriverFactory pFactory, void* pContext);
void AsioUnregisterDriverClass(const char* szClsid);

// Loads the registered driver of exactly that name as the current driver (a current driver is
// removed first). False when no such driver is listed or its class cannot be made.
bool loadAsioDriver(const char* szName);
// Releases the current driver, stopping it and freeing its buffers first.
void removeCurrentDriver();

ASIOError ASIOInit(ASIODriverInfo* info);
ASIOError ASIOExit();
ASIOError ASIOStart();
ASIOError ASIOStop();
ASIOError ASIOGetChannels(long* numInputChannels, long* numOutputChannels);
ASIOError ASIOGetLatencies(long* inputLatency, long* outputLatency);
ASIOError ASIOGetBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity);
ASIOError ASIOGetSampleRate(ASIOSampleRate* currentRate);
ASIOError ASIOSetSampleRate(ASIOSampleRate sampleRate);
// Safe to call from the driver's audio thread inside a buffer switch.
ASIOError ASIOGetSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp);
ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info);
ASIOError ASIOCreateBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                            ASIOCallbacks* callbacks);
ASIOError ASIODisposeBuffers();
ASIOError ASIOOutputReady();

// Not one of the classic calls: *pLost = 1 once the current driver's device has gone away.
ASIOError ASIODeviceLost(long* pLost);
