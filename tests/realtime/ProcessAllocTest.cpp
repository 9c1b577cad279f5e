// CDsp::Process must not touch the heap, take a lock or wait. This program replaces the global
// allocation functions with counting ones (operator new/delete always; malloc and friends unless a
// sanitizer owns them), puts counting wrappers in front of the C library's mutex, condition,
// semaphore and sleep calls (a log line takes the log's mutex, so logging counts too), and runs the
// chain with every effect switched on and the analyser running.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "app/MidiControl.h"
#include "app/MidiMap.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "dsp/Memory.h"
#include "presets/PresetList.h"
#include "support/ChainHelpers.h"
#include "support/TestSupport.h"
#include "surface/XEffects.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VX_SANITIZER_OWNS_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VX_SANITIZER_OWNS_MALLOC 1
#endif
#endif

namespace {
std::atomic<bool> s_bCounting{false};
std::atomic<long> s_iHeapCalls{0};

inline void Count() {
    if (s_bCounting.load(std::memory_order_relaxed)) s_iHeapCalls.fetch_add(1, std::memory_order_relaxed);
}

void* CountedNew(size_t size) {
    Count();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* CountedAlignedNew(size_t size, std::align_val_t align) {
    Count();
    const size_t a = static_cast<size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}

void CountedFree(void* p) {
    if (p) Count();
    std::free(p);
}

std::atomic<long> s_iWaitCalls{0};  // locks, waits and sleeps while counting

inline void CountWait() {
    if (s_bCounting.load(std::memory_order_relaxed)) s_iWaitCalls.fetch_add(1, std::memory_order_relaxed);
}

// The C library's own function behind one of the wrappers below.
template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
int pthread_mutex_lock(pthread_mutex_t* m) {
    static const auto next = Next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    CountWait();
    return next(m);
}
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    static const auto next = Next<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
    CountWait();
    return next(c, m);
}
int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t) {
    static const auto next =
        Next<int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*)>("pthread_cond_timedwait");
    CountWait();
    return next(c, m, t);
}
int sem_wait(sem_t* s) {
    static const auto next = Next<int (*)(sem_t*)>("sem_wait");
    CountWait();
    return next(s);
}
int nanosleep(const struct timespec* req, struct timespec* rem) {
    static const auto next = Next<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    CountWait();
    return next(req, rem);
}
}

void* operator new(size_t size) {
    return CountedNew(size);
}
void* operator new[](size_t size) {
    return CountedNew(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    Count();
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    Count();
    return std::malloc(size ? size : 1);
}
void* operator new(size_t size, std::align_val_t align) {
    return CountedAlignedNew(size, align);
}
void* operator new[](size_t size, std::align_val_t align) {
    return CountedAlignedNew(size, align);
}
void operator delete(void* p) noexcept {
    CountedFree(p);
}
void operator delete[](void* p) noexcept {
    CountedFree(p);
}
void operator delete(void* p, size_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, size_t) noexcept {
    CountedFree(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    CountedFree(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    CountedFree(p);
}

#if !defined(VX_SANITIZER_OWNS_MALLOC) && defined(__GLIBC__)
// glibc lets a program interpose the C allocator; these forward to glibc's own implementation,
// so memory from memalign and friends is still freed correctly.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    Count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    Count();
    return __libc_realloc(p, size);
}
void free(void* p) {
    if (p) Count();
    __libc_free(p);
}
}
#define VX_COUNTS_MALLOC 1
#endif

namespace {
class CountingScope {
public:
    CountingScope() {
        s_iHeapCalls = 0;
        s_iWaitCalls = 0;
        s_bCounting = true;
    }
    ~CountingScope() { s_bCounting = false; }
    long Calls() const { return s_iHeapCalls.load(); }
    long Waits() const { return s_iWaitCalls.load(); }
};

void ExpectNothingCounted(long calls, long waits) {
    EXPECT_EQ(calls, 0) << "heap calls";
    EXPECT_EQ(waits, 0) << "locks, waits or sleeps (a log line takes a lock)";
}

TEST(ProcessAlloc, TheCounterSeesHeapCalls) {
    // Guards against a test that passes because nothing is counted.
    long viaNew = 0, viaMalloc = 0;
    {
        CountingScope scope;
        delete new volatile int(3);
        viaNew = scope.Calls();
    }
    EXPECT_GE(viaNew, 2);  // more when new itself goes through the counted malloc
#ifdef VX_COUNTS_MALLOC
    {
        CountingScope scope;
        void* volatile p = std::malloc(16);
        std::free(p);
        viaMalloc = scope.Calls();
    }
    EXPECT_EQ(viaMalloc, 2);
#else
    (void)viaMalloc;
    GTEST_LOG_(INFO) << "malloc belongs to the sanitizer here; only operator new/delete are counted";
#endif
    // A log line, a mutex and a sleep are each seen.
    const std::string dir = MakeTempDir("process-alloc");
    g_Log.Start((dir + "/Logfile.txt").c_str());
    long waits = 0;
    {
        CountingScope scope;
        g_Log.Print("counted");
        waits = scope.Waits();
    }
    EXPECT_GE(waits, 1);
    {
        CountingScope scope;
        std::mutex m;
        m.lock();
        m.unlock();
        const timespec t{0, 1000};
        nanosleep(&t, nullptr);
        waits = scope.Waits();
    }
    EXPECT_EQ(waits, 2);
    g_Log.Stop();
}

struct RateAndBlock {
    float fs;
    int block;
};

TEST(ProcessAlloc, ChainWithEveryStageOnTouchesNoHeap) {
    const RateAndBlock kSetups[] = {{48000.0f, 480}, {44100.0f, 64}, {96000.0f, 1200}};
    for (const RateAndBlock& s : kSetups) {
        SCOPED_TRACE(testing::Message() << s.fs << " Hz, block " << s.block);
        ResetChain();
        SetBlockGlobals(s.fs, s.block);
        for (int& on : g_Dsp.m_bPower) on = 1;
        g_Dsp.m_Analyser.m_bOn = 1;
        CFilters& f = g_Dsp.m_Filters;
        f.m_fLpStages = f.m_fHpStages = f.m_fBpStages = 4;
        g_Dsp.m_Delay.m_fDelay = 0.05f;
        g_Dsp.m_Delay.m_fFeedback = 0.6f;
        g_Dsp.m_Delay.m_fCrossover = 0.3f;
        g_Dsp.m_Delay.m_fDelayPan = 0.01f;
        g_Dsp.m_Delay2.m_fDelay = 0.1f;
        g_Dsp.m_Delay2.m_fFeedback = 0.5f;

        CSampleBuffer input;
        ASSERT_EQ(input.Alloc("Input", "m_fInput", g_iBufMonoLen, g_iBlockSize), 1);
        ASSERT_EQ(g_Dsp.InitDSP(), 1);
        g_XEffects.Init();
        // With the log open, a log line from the chain would take its lock and be counted.
        const std::string dir = MakeTempDir("process-alloc-chain");
        g_Log.Start((dir + "/Logfile.txt").c_str());
        const DWORD bytes = g_dwMemCount, blocks = g_dwMemBlockCount;

        // Drive it as the audio thread does: the next block goes into the buffer just returned.
        const int kBlocks = static_cast<int>(3.0f * s.fs) / s.block;
        CSampleBuffer* pIn = &input;
        int index = 0;
        long phase = 0;
        float peak = 0.0f;
        long calls = 0, waits = 0;
        {
            CountingScope scope;
            for (int b = 0; b < kBlocks; ++b) {
                for (int i = 0; i < g_iBlockSize; ++i, ++phase) {
                    // A burst every half second so the gate opens, holds and closes.
                    const float v =
                        (phase / 12000) % 2 ? 0.0f : 12000.0f * std::sin(0.05f * static_cast<float>(phase));
                    pIn->pfChannel[0][index + i] = pIn->pfChannel[1][index + i] = v;
                }
                pIn = g_Dsp.Process(pIn, index);
                peak = std::fmax(peak, std::fabs(pIn->pfChannel[0][index]));
                index = index == 0 ? g_iBlockSize : 0;
            }
            calls = scope.Calls();
            waits = scope.Waits();
        }
        g_Log.Stop();
        ExpectNothingCounted(calls, waits);
        EXPECT_EQ(g_dwMemCount, bytes);
        EXPECT_EQ(g_dwMemBlockCount, blocks);
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_GT(peak, 0.0f);  // the signal made it through

        ResetChain();
        input.Free("Input", "m_fInput");
    }
}
// Drives the chain as the audio thread does, a sine block at a time, keeping the output's peak.
struct CSineFeed {
    explicit CSineFeed(CSampleBuffer* pInput) : pIn(pInput) {}
    void Block() {
        for (int i = 0; i < g_iBlockSize; ++i, ++phase)
            pIn->pfChannel[0][index + i] = pIn->pfChannel[1][index + i] =
                8000.0f * std::sin(0.03f * static_cast<float>(phase));
        pIn = g_Dsp.Process(pIn, index);
        for (int i = 0; i < g_iBlockSize; ++i)
            peak = std::fmax(peak, std::fabs(pIn->pfChannel[0][index + i]));
        index = index == 0 ? g_iBlockSize : 0;
    }
    CSampleBuffer* pIn;
    int index = 0;
    long phase = 0;
    float peak = 0.0f;
};

// The cabinet on, with a 0.5 s stereo response: its blocks, the hand-over of a new response (prepared
// off the counting, as the owner thread does), the crossfade, the retirement of the old one and the
// switch going off and on touch no heap and take no lock.
TEST(ProcessAlloc, CabinetAndItsSwapTouchNoHeap) {
    auto response = [](int frames, int channels) {
        auto ir = std::make_shared<CImpulseResponse>();
        for (int ch = 0; ch < channels; ++ch)
            for (int n = 0; n < frames; ++n)
                ir->channel[ch].push_back(std::exp(-0.0002f * static_cast<float>(n)) *
                                          std::sin(0.3f * n + ch));
        return ir;
    };
    ResetChain();
    SetBlockGlobals(48000.0f, 64);
    g_Dsp.m_Cabinet.m_pSource = response(24000, 2);
    g_Dsp.m_Cabinet.m_bOn = 1;
    CSampleBuffer input;
    ASSERT_EQ(input.Alloc("Input", "m_fInput", g_iBufMonoLen, g_iBlockSize), 1);
    ASSERT_EQ(g_Dsp.InitDSP(), 1);
    g_XEffects.Init();
    g_XEffects.m_Panel[kDistortion].m_bPower = 1;
    const std::string dir = MakeTempDir("process-alloc-cabinet");
    g_Log.Start((dir + "/Logfile.txt").c_str());

    CSineFeed feed(&input);
    long calls = 0, waits = 0;
    auto run = [&](int blocks) {
        CountingScope scope;
        for (int b = 0; b < blocks; ++b) feed.Block();
        calls += scope.Calls();
        waits += scope.Waits();
    };
    run(800);  // every level of the response has run several times
    ASSERT_TRUE(g_Dsp.m_Cabinet.Load(response(24000, 1)));
    run(800);  // the hand-over, the fade and the old response retired
    g_Dsp.m_Cabinet.Collect();
    ASSERT_TRUE(g_Dsp.PostCabinetPower(false));
    run(100);
    ASSERT_TRUE(g_Dsp.PostCabinetPower(true));
    ASSERT_TRUE(g_Dsp.PostCabinetLevel(-3.0f));
    run(100);
    g_Log.Stop();
    ExpectNothingCounted(calls, waits);
    EXPECT_TRUE(std::isfinite(feed.peak));
    EXPECT_GT(feed.peak, 0.0f);
    ResetChain();
    input.Free("Input", "m_fInput");
}
// The MIDI path runs on the audio thread at the start of each block: bursts of a thousand program
// changes (bank select included) and mapped controllers on every panel's knobs, Power switches, the
// mixer and the transport, applied between blocks of the full chain, touch no heap and take no lock;
// nor does a controller taken for a learning control.
TEST(ProcessAlloc, MidiBurstsBetweenBlocksTouchNoHeap) {
    ResetChain();
    SetBlockGlobals(48000.0f, 256);
    CSampleBuffer input;
    ASSERT_EQ(input.Alloc("Input", "m_fInput", g_iBufMonoLen, g_iBlockSize), 1);
    ASSERT_EQ(g_Dsp.InitDSP(), 1);
    g_XEffects.Init();
    g_Dsp.m_Analyser.m_bOn = 1;
    CPresetList presets(0);
    std::string text;
    int cc = 1;
    for (int panel = 0; panel < kNumPanels; ++panel) {
        for (int k = 1; k <= PanelKnobCount(panel) && cc < 120; ++k, ++cc) {
            if (cc == 32) ++cc;
            text +=
                "1 " + std::to_string(cc) + " knob " + std::to_string(panel) + " " + std::to_string(k) + "\n";
        }
    }
    for (int panel = 0; panel < kNumPanels; ++panel)
        text += "2 " + std::to_string(panel + 1) + " power " + std::to_string(panel) + "\n";
    text += "3 1 mixer 1\n3 2 mixer 3\n3 3 record\n3 4 stop\n";
    const MidiMap map = ParseMidiMap(text.data(), text.size());
    ASSERT_TRUE(map.refusals.empty()) << map.refusals.front();
    CMidiControl midi;
    midi.SetMap(map);
    midi.SetPresetList(&presets);
    const std::string dir = MakeTempDir("process-alloc-midi");
    g_Log.Start((dir + "/Logfile.txt").c_str());

    CSineFeed feed(&input);
    long calls = 0, waits = 0;
    uint32_t seed = 1;
    // Streaming, as under a driver: the changes wait in the chain's ring and each block start applies
    // them.
    g_Dsp.BeginStreaming();
    {
        CountingScope scope;
        for (int b = 0; b < 200; ++b) {
            // Half way, a control of the window learns: the next controller is only reported.
            if (b == 100) midi.ArmLearning();
            if (b % 20 == 0) {
                for (int e = 0; e < 1000; ++e) {
                    seed = seed * 1664525u + 1013904223u;
                    const uint8_t value = static_cast<uint8_t>((seed >> 8) & 0x7F);
                    const uint8_t number = static_cast<uint8_t>((seed >> 16) & 0x7F);
                    uint8_t m[3] = {0xB0, number, value};
                    switch (e % 5) {
                        case 0:  // a program change, sometimes beyond the list
                            m[0] = 0xC0;
                            m[1] = static_cast<uint8_t>(value % 40);
                            break;
                        case 1:
                            m[0] = 0xB1;  // Power switches
                            m[1] = static_cast<uint8_t>(1 + number % kNumPanels);
                            break;
                        case 2:
                            m[0] = 0xB2;  // mixer and transport
                            m[1] = static_cast<uint8_t>(1 + number % 4);
                            break;
                        default:
                            break;
                    }
                    midi.Handle(m, m[0] == 0xC0 ? 2 : 3);
                }
            }
            feed.Block();
        }
        calls = scope.Calls();
        waits = scope.Waits();
    }
    g_Dsp.EndStreaming();
    g_Log.Stop();
    ExpectNothingCounted(calls, waits);
    EXPECT_GT(g_Dsp.AppliedUpTo(), 0u) << "the blocks took the changes";
    EXPECT_TRUE(std::isfinite(feed.peak));
    EXPECT_GT(midi.ProgramChanges(), 0);
    int channel = -1, learned = -1;
    EXPECT_TRUE(midi.TakeLearned(&channel, &learned));
    ResetChain();
    input.Free("Input", "m_fInput");
}
}  // namespace
