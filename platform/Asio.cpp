/*
 * Implements the ASIO host calls on top of one current driver object. loadAsioDriver turns a
 * listed name into a class id, and that into an object made by the registered factory; ASIOInit
 * must then succeed before the forwarding calls reach it, and until then they answer
 * ASE_NotPresent. removeCurrentDriver, also reached through ASIOExit, deletes the object and
 * closes the session. The class list has a lock, but the current driver and its flag have none, so
 * callers must not let loading, use and removal overlap.
 */
#include "platform/Asio.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AsioJack.h"
#include "platform/Registry.h"

namespace {

// Ties a class id to the function that makes its driver. The context is handed to the factory
// unchanged and is not freed here, so it must stay valid while the class is registered.
struct DriverClass {
    std::string clsid;
    AsioDriverFactory factory;
    void* context;
};

// The built-in class is there from the start; tests add theirs.
std::vector<DriverClass>& Classes() {
    // Built on first use and never deleted, so the list remains usable while other static objects
    // are destroyed at exit. Callers hold s_classLock while they use the reference.
    static std::vector<DriverClass>* classes =
        new std::vector<DriverClass>{{kJackAsioClsid, CreateJackAsioDriver, nullptr}};
    return *classes;
}
std::mutex s_classLock;

IAsioDriver* s_pDriver = nullptr;  // the current driver
// True only while s_pDriver is set: removal clears both, and a failed ASIOInit clears this one
// alone.
bool s_bInitialised = false;       // ASIOInit succeeded on it

// Compares class ids without regard to case, so "{AB-1}" equals "{ab-1}". The cast matters because
// std::tolower is undefined for negative char values.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// On failure *pValue keeps its old content.
bool ReadValue(const std::string& key, const char* name, std::string* pValue) {
    char data[512];
    unsigned size = sizeof data;
    if (RegQueryString(HKEY_LOCAL_MACHINE, key.c_str(), name, data, &size) != ERROR_SUCCESS) return false;
    *pValue = data;
    return true;
}

// The class id of the listed driver called szName, or "" when none is.
std::string FindDriverClsid(const char* szName) {
    const std::string root = "Software\\ASIO";
    for (const std::string& sub : RegEnumSubKeys(HKEY_LOCAL_MACHINE, root.c_str())) {
        const std::string key = root + "\\" + sub;
        std::string name;
        // The description takes precedence over the key's own name: a key "Foo" described as "Foo
        // Audio" is found only as "Foo Audio". The match is exact, including case.
        if (!ReadValue(key, "Description", &name)) name = sub;
        if (name != szName) continue;
        std::string clsid;
        // A matching entry without a class id does not end the search; a later one of the same
        // name can still supply it.
        if (ReadValue(key, "CLSID", &clsid)) return clsid;
    }
    return "";
}

// Tests that the path registered for the class exists on disk. The file is not loaded; the driver
// object comes from the factory.
bool ClassFileExists(const std::string& clsid) {
    std::string file;
    if (!ReadValue("Software\\Classes\\CLSID\\" + clsid + "\\InprocServer32", "", &file) || file.empty())
        return false;
    struct stat st {};
    return stat(file.c_str(), &st) == 0;
}

IAsioDriver* MakeDriver(const std::string& clsid) {
    // The factory runs with the lock held, so it must not register or unregister classes itself.
    // In return, once AsioUnregisterDriverClass has returned, no factory call for that class is
    // still running with its context.
    std::lock_guard<std::mutex> guard(s_classLock);
    for (const DriverClass& c : Classes())
        if (SameText(c.clsid, clsid)) return c.factory(c.context);
    return nullptr;
}

// The gate for the forwarding calls: a driver that is loaded but not initialised counts as absent.
IAsioDriver* Ready() {
    return s_bInitialised ? s_pDriver : nullptr;
}

void CopyText(char* dst, size_t size, const char* src) {
    // strncpy writes no terminator when the text is cut, hence the explicit last byte: "hello"
    // into 4 bytes gives "hel". The size must be at least 1.
    std::strncpy(dst, src ? src : "", size - 1);
    dst[size - 1] = 0;
}

}  // namespace

bool IsAsioSampleType(long type) {
    // The accepted numbers have gaps, so a single upper bound would not do: 4 and 8 pass, while 5
    // to 7 are refused.
    return (type >= 0 && type <= 4) || (type >= 8 && type <= 11) || (type >= 16 && type <= 20) ||
           (type >= 24 && type <= 27) || type == 32 || type == 33 || type == 40;
}

void AsioRegisterDriverClass(const char* szClsid, AsioDriverFactory pFactory, void* pContext) {
    if (!szClsid || !pFactory) return;
    std::lock_guard<std::mutex> guard(s_classLock);
    for (DriverClass& c : Classes()) {
        // A known id is replaced in place, so each id is listed once and MakeDriver's first match
        // is the latest registration. The built-in class can be replaced this way too.
        if (SameText(c.clsid, szClsid)) {
            c.factory = pFactory;
            c.context = pContext;
            return;
        }
    }
    Classes().push_back(DriverClass{szClsid, pFactory, pContext});
}

void AsioUnregisterDriverClass(const char* szClsid) {
    if (!szClsid) return;
    std::lock_guard<std::mutex> guard(s_classLock);
    auto& classes = Classes();
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        if (SameText(it->clsid, szClsid)) {
            // The erase invalidates the iterator, so the loop must end here; ids are unique, so
            // nothing further could match. A driver already made from the class stays current.
            classes.erase(it);
            return;
        }
    }
}

bool loadAsioDriver(const char* szName) {
    // The old driver goes first, so two never exist together and a failed load leaves none.
    removeCurrentDriver();
    if (!szName) return false;
    const std::string clsid = FindDriverClsid(szName);
    if (clsid.empty() || !ClassFileExists(clsid)) return false;
    s_pDriver = MakeDriver(clsid);
    return s_pDriver != nullptr;
}

void removeCurrentDriver() {
    if (!s_pDriver) return;
    // A driver's destructor stops it and frees its buffers, so no callback outlives it.
    delete s_pDriver;
    s_pDriver = nullptr;
    // Without this reset, the next driver loaded would pass Ready before its own ASIOInit.
    s_bInitialised = false;
}

ASIOError ASIOInit(ASIODriverInfo* info) {
    if (!info) return ASE_BadParameter;
    // The outputs are filled before anything can fail, so a caller sees version 0 and an empty
    // name on the error returns below.
    info->driverVersion = 0;
    info->name[0] = 0;
    CopyText(info->errorMessage, sizeof info->errorMessage, "No ASIO Driver Error");
    if (!s_pDriver) {
        CopyText(info->errorMessage, sizeof info->errorMessage, "No ASIO driver loaded");
        return ASE_NotPresent;
    }
    if (!s_pDriver->init(info->sysRef)) {
        // A failed repeat of the call also closes a session that was open. The driver stays
        // loaded, so ASIOInit can be tried again.
        s_bInitialised = false;
        s_pDriver->getErrorMessage(info->errorMessage);
        // The driver is not told the size of the field, so the last byte is forced to zero to end
        // the text; the name below is treated likewise.
        info->errorMessage[sizeof info->errorMessage - 1] = 0;
        return ASE_NotPresent;
    }
    s_bInitialised = true;
    s_pDriver->getDriverName(info->name);
    info->name[sizeof info->name - 1] = 0;
    info->driverVersion = s_pDriver->getDriverVersion();
    return ASE_OK;
}

// Ends the session with the driver: it is released, and removeCurrentDriver then has nothing to do.
ASIOError ASIOExit() {
    // Asks for a loaded driver, not an initialised one, so a driver whose ASIOInit failed can be
    // released here too.
    if (!s_pDriver) return ASE_NotPresent;
    removeCurrentDriver();
    return ASE_OK;
}

ASIOError ASIOStart() {
    IAsioDriver* d = Ready();
    return d ? d->start() : ASE_NotPresent;
}

ASIOError ASIOStop() {
    IAsioDriver* d = Ready();
    return d ? d->stop() : ASE_NotPresent;
}

ASIOError ASIOGetChannels(long* numInputChannels, long* numOutputChannels) {
    IAsioDriver* d = Ready();
    // The driver is checked before the arguments, here and in the calls below: null pointers
    // without a session give ASE_NotPresent, not ASE_BadParameter.
    if (!d) return ASE_NotPresent;
    if (!numInputChannels || !numOutputChannels) return ASE_BadParameter;
    return d->getChannels(numInputChannels, numOutputChannels);
}

ASIOError ASIOGetLatencies(long* inputLatency, long* outputLatency) {
    IAsioDriver* d = Ready();
    if (!d) return ASE_NotPresent;
    if (!inputLatency || !outputLatency) return ASE_BadParameter;
    return d->getLatencies(inputLatency, outputLatency);
}

ASIOError ASIOGetBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) {
    IAsioDriver* d = Ready();
    if (!d) return ASE_NotPresent;
    if (!minSize || !maxSize || !preferredSize || !granularity) return ASE_BadParameter;
    return d->getBufferSize(minSize, maxSize, preferredSize, granularity);
}

ASIOError ASIOGetSampleRate(ASIOSampleRate* currentRate) {
    IAsioDriver* d = Ready();
    if (!d) return ASE_NotPresent;
    if (!currentRate) return ASE_BadParameter;
    return d->getSampleRate(currentRate);
}

ASIOError ASIOSetSampleRate(ASIOSampleRate sampleRate) {
    IAsioDriver* d = Ready();
    return d ? d->setSampleRate(sampleRate) : ASE_NotPresent;
}

ASIOError ASIOGetSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
    IAsioDriver* d = Ready();
    if (!d) return ASE_NotPresent;
    if (!sPos || !tStamp) return ASE_BadParameter;
    return d->getSamplePosition(sPos, tStamp);
}

ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info) {
    IAsioDriver* d = Ready();
    if (!d) return ASE_NotPresent;
    if (!info) return ASE_BadParameter;
    return d->getChannelInfo(info);
}

ASIOError ASIOCreateBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                            ASIOCallbacks* callbacks) {
    IAsioDriver* d = Ready();
    if (!d) return ASE_NotPresent;
    // The buffer size is not checked here; the driver judges it and its answer is returned as it
    // is.
    if (!bufferInfos || numChannels <= 0 || !callbacks) return ASE_BadParameter;
    return d->createBuffers(bufferInfos, numChannels, bufferSize, callbacks);
}

ASIOError ASIODisposeBuffers() {
    IAsioDriver* d = Ready();
    return d ? d->disposeBuffers() : ASE_NotPresent;
}

ASIOError ASIOOutputReady() {
    IAsioDriver* d = Ready();
    return d ? d->outputReady() : ASE_NotPresent;
}

// The return value says whether the question could be put, and *pLost holds the answer. On an
// error *pLost is left untouched, so check the return value first.
ASIOError ASIODeviceLost(long* pLost) {
    IAsioDriver* d = Ready();
    if (!d) return ASE_NotPresent;
    if (!pLost) return ASE_BadParameter;
    *pLost = d->deviceLost();
    return ASE_OK;
}
