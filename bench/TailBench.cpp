// Whether a decaying tail costs more than sound: the reverb, the echo, the MT echo, the equaliser and
// the whole chain (all 22 panels on), each over five seconds of a loud signal and over five seconds of
// the silence after one note, with flush-to-zero (as the audio threads run) and without. The tail is
// measured where the stage's output first holds subnormal numbers without flush-to-zero (found by a
// probe run; 60 s after the note when there are none) and again 300 s after the note. A stage much
// slower on its tail without flush-to-zero computes with denormal numbers there. Counters: "start",
// the second after the note where the window begins; "subnormal", the share of subnormal samples in
// the window's last output block.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "bench/BenchRig.h"
#include "dsp/Dsp.h"

namespace {

constexpr int kBlock = 1200;
constexpr int kBlocksPerSecond = 48000 / kBlock;
constexpr int kWindowBlocks = 5 * kBlocksPerSecond;
constexpr int kUnits[] = {kReverb, kEcho, kMTEcho, kEqualiser, kBenchChain};
enum EWindow { kLoud, kFirstSubnormals, kLate };
constexpr const char* kWindowName[] = {"loud", "tail:subnormal", "tail:300s"};

// Seconds after the note where the unit's output first holds subnormals, a second later to be well
// inside them; probed once per unit.
int SubnormalStart(int unit) {
    static std::map<int, int> cache;
    auto it = cache.find(unit);
    if (it != cache.end()) return it->second;
    const SubnormalSpan span = ProbeSubnormals(unit, kBlock, 300, true);
    const int start = span.first < 0 ? 60 : static_cast<int>(span.first) + 1;
    cache[unit] = start;
    return start;
}

void BM_Tail(benchmark::State& state, int unit, EWindow window, bool ftz) {
    const int start = window == kLoud ? 1 : (window == kLate ? 300 : SubnormalStart(unit));
    SetFlushToZero(ftz);
    CBlockDriver driver;
    if (!StartChain(kBlock) || !driver.Start()) {
        state.SkipWithError("out of memory");
        StopChain();
        SetFlushToZero(true);
        return;
    }
    if (unit == kBenchChain)
        ApplyAllBenchSettings();
    else
        ApplyBenchSetting(unit);
    CBenchSignal signal(window == kLoud ? CBenchSignal::kPluck : CBenchSignal::kNote);
    for (int n = 0; n < start * kBlocksPerSecond; ++n) driver.Step(unit, signal.Next(kBlock));
    CSampleBuffer* pOut = nullptr;
    for (auto _ : state) {
        pOut = driver.Step(unit, signal.Next(kBlock));
        benchmark::DoNotOptimize(pOut);
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / 48000.0, benchmark::Counter::kIsRate);
    state.counters["start"] = window == kLoud ? 0 : start;
    state.counters["subnormal"] = SubnormalShare(pOut, driver.LastIndex());
    driver.Stop();
    StopChain();
    SetFlushToZero(true);
}

const int kRegistered = [] {
    for (int unit : kUnits) {
        for (EWindow window : {kLoud, kFirstSubnormals, kLate}) {
            for (int ftz : {1, 0}) {
                const std::string name = std::string("BM_Tail/") + BenchStageName(unit) + "/" + kWindowName[window] +
                                         "/ftz:" + std::to_string(ftz);
                benchmark::RegisterBenchmark(name.c_str(), BM_Tail, unit, window, ftz != 0)
                    ->Iterations(kWindowBlocks)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    return 0;
}();

}  // namespace
