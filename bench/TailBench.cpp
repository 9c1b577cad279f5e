// Whether a decaying tail costs more than sound: the reverb, the echo, the MT echo, the equaliser and
// the whole chain (all 22 panels on), each over five seconds of a loud signal and over five seconds of
// the silence after one note, with flush-to-zero (as the audio threads run) and without. The tail is
// measured where the stage's output holds subnormal numbers without flush-to-zero (found by a probe
// run; 60 s after the note when there are none) and again 300 s after the note. A stage much
// slower on its tail without flush-to-zero computes with denormal numbers there (how much slower
// depends on the processor: some handle them at nearly full speed). Counters: "start", the second
// after the note where the window begins; "subnormal", the share of subnormal samples in the output
// of the second after the window (run untimed).

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Seconds after the note where the unit's tail is well inside its subnormal stretch without
// flush-to-zero: up to ten seconds after the first subnormal output, no later than the middle of the
// stretch; probed once per unit.
int SubnormalStart(int unit) {
    static std::map<int, int> cache;
    auto it = cache.find(unit);
    if (it != cache.end()) return it->second;
    const SubnormalSpan span = ProbeSubnormals(unit, kBlock, 300);
    int start = 60;
    if (span.first >= 0)
        start = static_cast<int>(span.first + std::min(10.0, (span.last - span.first) / 2) + 0.5);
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
    for (auto _ : state) {
        CSampleBuffer* pOut = driver.Step(unit, signal.Next(kBlock));
        benchmark::DoNotOptimize(pOut);
        benchmark::ClobberMemory();
    }
    double subnormal = 0;
    for (int n = 0; n < kBlocksPerSecond; ++n)
        subnormal +=
            SubnormalShare(driver.Step(unit, signal.Next(kBlock)), driver.LastIndex()) / kBlocksPerSecond;
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / 48000.0, benchmark::Counter::kIsRate);
    state.counters["start"] = window == kLoud ? 0 : start;
    state.counters["subnormal"] = subnormal;
    driver.Stop();
    StopChain();
    SetFlushToZero(true);
}

const int kRegistered = [] {
    for (int unit : kUnits) {
        for (EWindow window : {kLoud, kFirstSubnormals, kLate}) {
            for (int ftz : {1, 0}) {
                const std::string name = std::string("BM_Tail/") + BenchStageName(unit) + "/" +
                                         kWindowName[window] + "/ftz:" + std::to_string(ftz);
                benchmark::RegisterBenchmark(name.c_str(), BM_Tail, unit, window, ftz != 0)
                    ->Iterations(kWindowBlocks)
                    ->Repetitions(3)
                    ->ReportAggregatesOnly(true)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    return 0;
}();

}  // namespace
