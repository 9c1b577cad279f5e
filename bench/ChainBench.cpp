// Cost of one block of the chain at 48 kHz: every panel off, the echo stages with the noise gate and the
// filters on, and all 22 panels on with their benchmark settings. The "realtime" counter is the
// real-time factor: seconds of audio processed per second of CPU.

#include <benchmark/benchmark.h>

#include "bench/BenchRig.h"
#include "dsp/Dsp.h"
#include "surface/PanelValues.h"

namespace {

enum Config { kAllOff, kEchoesAndFilters, kAll22 };

void SwitchPanels(Config config) {
    if (config == kAllOff) return;
    if (config == kAll22) {
        ApplyAllBenchSettings();
        return;
    }
    const float echo[] = {0.5f, 0.25f, 0.5f};
    const float mtEcho[] = {0.5f, 2.0f, 0.3f, 4, 0.03f, 0.7f, 0, 0};
    const float gate[] = {0.01f, 0.1f, 2000};
    const float filters[] = {4, 3000, 0.7f, 4, 100, 0.7f, 4, 800, 1};
    ApplyPanelSetting(kEcho, echo, 3);
    ApplyPanelSetting(kMTEcho, mtEcho, 8);
    ApplyPanelSetting(kNoiseGate, gate, 3);
    ApplyPanelSetting(kFilters, filters, 9);
}

void BM_Chain(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    const Config config = static_cast<Config>(state.range(1));
    SetFlushToZero(true);
    CBlockDriver driver;
    if (!StartChain(block) || !driver.Start()) {
        state.SkipWithError("out of memory");
        StopChain();
        return;
    }
    SwitchPanels(config);
    CBenchSignal signal(CBenchSignal::kPluck);
    for (int n = 0; n < 48000 / block; ++n) driver.Step(kBenchChain, signal.Next(block));
    for (auto _ : state) {
        CSampleBuffer* pOut = driver.Step(kBenchChain, signal.Next(block));
        benchmark::DoNotOptimize(pOut);
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / 48000.0,
                                                    benchmark::Counter::kIsRate);
    driver.Stop();
    StopChain();
}

}  // namespace

BENCHMARK(BM_Chain)
    ->ArgNames({"block", "config"})
    ->ArgsProduct({{64, 256, 1200}, {kAllOff, kEchoesAndFilters, kAll22}})
    ->Unit(benchmark::kMicrosecond);
