/*
 * Plays the part of an ASIO driver whose answers all come from a CAsioScript owned by the test.
 * The driver object keeps only a pointer to the script, so the counts and recorded rates stay
 * readable after the host has released the driver. Calls that can fail pass through Result, which
 * counts them and decides whether they succeed. createBuffers leaves the host's callbacks and the
 * buffer memory in the script, and CAsioScript::Switch then uses them to deliver buffers on the
 * caller's thread.
 */
#include "platform/AsioScripted.h"

#include <cstdio>
#include <cstring>

#include "platform/AsioJack.h"
#include "platform/Registry.h"

namespace {

constexpr const char* kScriptedClsid = "{3C9B6E10-52A7-4F8D-9E21-B07D4C5A1F38}";

class CScriptedAsioDriver final : public IAsioDriver {
public:
    explicit CScriptedAsioDriver(CAsioScript* s) : m_s(s) { ++m_s->loads; }
    // The script outlives the driver, and its copied infos still point into the storage freed
    // here. With numBuffers at 0, Switch returns false and Buffer returns nullptr, so those
    // pointers are not followed.
    ~CScriptedAsioDriver() override {
        m_s->running = 0;
        m_s->callbacks = nullptr;
        m_s->numBuffers = 0;
        m_s->storage.clear();
        ++m_s->releases;
    }

    ASIOBool init(void*) override { return Result(kCallInit) == ASE_OK ? ASIOTrue : ASIOFalse; }
    void getDriverName(char* name) override { std::snprintf(name, 32, "%s", m_s->szName); }
    long getDriverVersion() override { return m_s->lVersion; }
    void getErrorMessage(char* string) override { std::snprintf(string, 124, "%s", m_s->szError); }

    ASIOError start() override {
        ASIOError e = Result(kCallStart);
        if (e == ASE_OK) m_s->running = 1;
        return e;
    }
    ASIOError stop() override {
        ASIOError e = Result(kCallStop);
        if (e == ASE_OK) m_s->running = 0;
        return e;
    }
    ASIOError getChannels(long* in, long* out) override {
        ASIOError e = Result(kCallGetChannels);
        if (e == ASE_OK) *in = m_s->lInputs, *out = m_s->lOutputs;
        return e;
    }
    ASIOError getLatencies(long* in, long* out) override {
        ASIOError e = Result(kCallGetLatencies);
        if (e == ASE_OK) *in = m_s->lInputLatency, *out = m_s->lOutputLatency;
        return e;
    }
    ASIOError getBufferSize(long* mn, long* mx, long* pref, long* gran) override {
        ASIOError e = Result(kCallGetBufferSize);
        if (e == ASE_OK)
            *mn = m_s->lMinSize, *mx = m_s->lMaxSize, *pref = m_s->lPreferredSize, *gran = m_s->lGranularity;
        return e;
    }
    ASIOError getSampleRate(ASIOSampleRate* rate) override {
        ASIOError e = Result(kCallGetSampleRate);
        if (e == ASE_OK) *rate = m_s->dRate;
        return e;
    }
    ASIOError setSampleRate(ASIOSampleRate rate) override {
        // The rate is recorded before the outcome is known, so setRates also holds requests that
        // fail or are refused.
        m_s->setRates.push_back(rate);
        ASIOError e = Result(kCallSetSampleRate);
        if (e != ASE_OK) return e;
        for (double r : m_s->acceptedRates) {
            // The comparison is exact: 44100.0 matches only an entry of 44100.0.
            if (r == rate) {
                m_s->dRate = rate;
                return ASE_OK;
            }
        }
        return ASE_Refused;
    }
    ASIOError getSamplePosition(ASIOSamples* pos, ASIOTimeStamp* stamp) override {
        ASIOError e = Result(kCallGetSamplePosition);
        if (e == ASE_OK) *pos = m_s->samplePosition, *stamp = 1000 * m_s->samplePosition;
        return e;
    }
    ASIOError getChannelInfo(ASIOChannelInfo* info) override {
        ASIOError e = Result(kCallGetChannelInfo);
        if (e != ASE_OK) return e;
        info->isActive = m_s->numBuffers > 0;
        info->channelGroup = 0;
        info->type = m_s->lType;
        // Channels count from 0 and names from 1, so input channel 0 is "In 1".
        std::snprintf(info->name, sizeof info->name, "%s %ld", info->isInput ? "In" : "Out",
                      info->channel + 1);
        return ASE_OK;
    }
    ASIOError createBuffers(ASIOBufferInfo* infos, long num, long size, ASIOCallbacks* callbacks) override {
        ASIOError e = Result(kCallCreateBuffers);
        if (e != ASE_OK) return e;
        // The script's infos array has eight entries.
        if (num > 8) return ASE_BadParameter;
        // The halves lie one after another, two per channel, and start out silent. With size 256,
        // info 1 gets its half 0 at sample 512 and its half 1 at 768.
        m_s->storage.assign(static_cast<size_t>(num) * 2 * static_cast<size_t>(size), 0);
        for (long i = 0; i < num; ++i) {
            for (int h = 0; h < 2; ++h)
                infos[i].buffers[h] = m_s->storage.data() + static_cast<size_t>((2 * i + h) * size);
            // Copied once both pointers are filled in, because Buffer reads them from here.
            m_s->infos[i] = infos[i];
        }
        m_s->numBuffers = num;
        m_s->bufferSize = size;
        m_s->callbacks = callbacks;
        // The time-info callback is used only if it exists and the host answers 1 twice: that it
        // knows the selector, and that it wants the feature.
        m_s->timeInfo =
            callbacks->asioMessage && callbacks->bufferSwitchTimeInfo &&
            callbacks->asioMessage(kAsioSelectorSupported, kAsioSupportsTimeInfo, nullptr, nullptr) == 1 &&
            callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
        return ASE_OK;
    }
    ASIOError disposeBuffers() override {
        ASIOError e = Result(kCallDisposeBuffers);
        if (e != ASE_OK) return e;
        // Disposing also ends a run that was not stopped first. A disposal scripted to fail
        // returns earlier and changes nothing.
        m_s->running = 0;
        m_s->numBuffers = 0;
        m_s->callbacks = nullptr;
        return ASE_OK;
    }
    ASIOError outputReady() override { return Result(kCallOutputReady); }
    long deviceLost() override { return m_s->lDeviceLost; }

private:
    // The count goes up for failing calls too, and a failure persists once reached. With failAfter
    // 2 the calls numbered 0 and 1 succeed, and the third and later ones return failWith.
    ASIOError Result(EAsioCall call) {
        int done = m_s->calls[call]++;
        if (m_s->failWith[call] != ASE_OK && done >= m_s->failAfter[call]) return m_s->failWith[call];
        return ASE_OK;
    }

    CAsioScript* m_s;
};

IAsioDriver* MakeScripted(void* context) {
    return new CScriptedAsioDriver(static_cast<CAsioScript*>(context));
}

}  // namespace

bool CAsioScript::Switch(long index, bool classic) {
    if (!running || !callbacks || numBuffers == 0) return false;
    if (timeInfo && !classic) {
        ASIOTime t{};
        t.timeInfo.samplePosition = samplePosition;
        t.timeInfo.sampleRate = dRate;
        t.timeInfo.flags = kSamplePositionValid;
        callbacks->bufferSwitchTimeInfo(&t, index, ASIOTrue);
    } else {
        callbacks->bufferSwitch(index, ASIOTrue);
    }
    // The position advances after the callback, so the host sees the position of the buffer's
    // first frame: 0, then 256 with 256-frame buffers.
    samplePosition += bufferSize;
    return true;
}

int32_t* CAsioScript::Buffer(int info, long index) const {
    if (info < 0 || info >= numBuffers) return nullptr;
    // Only the lowest bit of index counts, so a running switch count may be passed.
    return static_cast<int32_t*>(infos[info].buffers[index & 1]);
}

// The script is handed to MakeScripted as the context of the class, so it must stay alive while
// the class is registered or a driver made from it exists.
void InstallScriptedAsio(CAsioScript* pScript, const char* szName) {
    AsioRegisterDriverClass(kScriptedClsid, MakeScripted, pScript);
    RegistryAddAsioDriver(szName, kScriptedClsid, "/proc/self/exe");
}

void UninstallScriptedAsio(const char* szName) {
    AsioUnregisterDriverClass(kScriptedClsid);
    RegistryAddAsioDriver(szName, kJackAsioClsid, "/proc/self/exe");
}
