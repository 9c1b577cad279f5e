// Cost of every stage alone, one block at 48 kHz, for 64 and 1200 frames: each of the 22 panels' stages
// with its benchmark setting and the stages always in the chain. The "realtime" counter is the
// real-time factor: seconds of audio processed per second of CPU. "Feed" is the driver alone (writing
// the input block), the floor under every other figure.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/BenchRig.h"

namespace {

constexpr int kFeedOnly = kNumBenchStages;  // no stage: the driver's own cost

void BM_Stage(benchmark::State& state, int stage) {
    const int block = static_cast<int>(state.range(0));
    SetFlushToZero(true);
    CBlockDriver driver;
    if (!StartChain(block) || !driver.Start()) {
        state.SkipWithError("out of memory");
        StopChain();
        return;
    }
    ApplyBenchSetting(stage);
    CBenchSignal signal(CBenchSignal::kPluck);
    // A second of sound first, so that the delay lines and filters hold signal.
    for (int n = 0; n < 48000 / block; ++n) driver.Step(stage, signal.Next(block));
    for (auto _ : state) {
        CSampleBuffer* pOut = driver.Step(stage, signal.Next(block));
        benchmark::DoNotOptimize(pOut);
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / 48000.0,
                                                    benchmark::Counter::kIsRate);
    driver.Stop();
    StopChain();
}

const int kRegistered = [] {
    for (int s = 0; s <= kFeedOnly; ++s) {
        const std::string name = std::string("BM_Stage/") + (s == kFeedOnly ? "Feed" : BenchStageName(s));
        benchmark::RegisterBenchmark(name.c_str(), BM_Stage, s)
            ->ArgName("block")
            ->Arg(64)
            ->Arg(1200)
            ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}();

}  // namespace
