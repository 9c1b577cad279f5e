// The cabinet's convolution with a 0.5 s response on one core, against zita-convolver with the same
// response. zita-convolver takes power-of-two periods only: it runs at 64 and 1024 where ours runs at
// 64 and 1200. Both convolve two channels with the one response; zita's larger partitions run on its
// own threads, which share the one core and are waited for in each period (its synchronous mode).
// "realtime" is seconds of audio per second of wall time. tools/bench-cabinet.sh adds sox's fir.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>
#include <zita-convolver.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/DspGlobals.h"
#include "dsp/DspContext.h"
#include "effects/Cabinet.h"

namespace {

constexpr int kFrames = 24000;  // 0.5 s at 48 kHz

std::vector<float> Response() {
    std::vector<float> h(kFrames);
    uint32_t seed = 1;
    for (int n = 0; n < kFrames; ++n) {
        seed = seed * 1664525u + 1013904223u;
        h[n] = (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * std::exp(-8.0f * n / kFrames) * 0.05f;
    }
    return h;
}

// Keeps this thread, and the threads it starts, on the core it runs on.
class COneCore {
public:
    COneCore() {
        sched_getaffinity(0, sizeof m_Saved, &m_Saved);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~COneCore() { sched_setaffinity(0, sizeof m_Saved, &m_Saved); }

private:
    cpu_set_t m_Saved;
};

void Realtime(benchmark::State& state, int block) {
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / 48000.0,
                                                    benchmark::Counter::kIsRate);
}

void BM_Cabinet(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    const COneCore core;
    SetBlockGlobals(48000.0f, block);
    auto ir = std::make_shared<CImpulseResponse>();
    ir->channel[0] = Response();
    CCabinet cabinet;
    cabinet.m_pSource = ir;
    cabinet.m_bOn = 1;
    CSampleBuffer in;
    CDspContext stream;
    stream.Init(48000.0f, block, 0);
    if (!cabinet.Init(stream) || !in.Alloc("Bench", "in", g_iBufMonoLen, block)) {
        state.SkipWithError("out of memory");
        return;
    }
    int index = 0;
    long phase = 0;
    for (auto _ : state) {
        for (int i = 0; i < block; ++i, ++phase)
            in.pfChannel[0][index + i] = in.pfChannel[1][index + i] = 8000.0f * std::sin(0.03f * phase);
        benchmark::DoNotOptimize(cabinet.Process(&in, index));
        index = index == 0 ? block : 0;
    }
    Realtime(state, block);
    cabinet.Release();
    in.Free("Bench", "in");
    stream.Release();
}

void BM_Zita(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    const COneCore core;
    std::vector<float> h = Response();
    Convproc conv;
    if (conv.configure(2, 2, kFrames, block, std::max(block, static_cast<int>(Convproc::MINPART)),
                       Convproc::MAXPART, 0.0f) ||
        conv.impdata_create(0, 0, 1, h.data(), 0, kFrames) || conv.impdata_link(0, 0, 1, 1) ||
        conv.start_process(0, SCHED_OTHER)) {
        state.SkipWithError("zita-convolver refused the setting");
        return;
    }
    long phase = 0;
    for (auto _ : state) {
        float* l = conv.inpdata(0);
        float* r = conv.inpdata(1);
        for (int i = 0; i < block; ++i, ++phase) l[i] = r[i] = 8000.0f * std::sin(0.03f * phase);
        conv.process(true);
        benchmark::DoNotOptimize(conv.outdata(0)[0]);
    }
    Realtime(state, block);
    conv.stop_process();
    for (int i = 0; i < 1000 && !conv.check_stop(); ++i) usleep(1000);
    conv.cleanup();
}

BENCHMARK(BM_Cabinet)->ArgName("block")->Arg(64)->Arg(1200)->Unit(benchmark::kMicrosecond)->UseRealTime();
// A fixed count: run longer in its synchronous mode on one core, zita-convolver stops answering here.
BENCHMARK(BM_Zita)
    ->ArgName("block")
    ->Arg(64)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(1000);

}  // namespace
