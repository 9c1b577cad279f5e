// The benchmarks, and two plain modes beside them:
//   --stage NAME [--block N] [--frames N] [--signal silence|pluck] [--no-ftz]
//       times NAME (a stage name of the benchmarks, or Chain) over N frames in blocks of the given
//       size and prints "<seconds> <name>", as lv2bench prints a plugin's time;
//   --print-setting NAME
//       prints the benchmark setting of a panel as the renderer's --set takes it;
//   --probe-denormals [SECONDS]
//       runs a note and then silence through every stage and the whole chain without
//       flush-to-zero, and prints when their output holds subnormal numbers.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/BenchRig.h"
#include "surface/PanelTable.h"

namespace {

int RunStageMode(int argc, char** argv) {
    int stage = kNumBenchStages, block = 512;
    long frames = 1 << 19;
    bool silence = true, ftz = true;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const bool more = a + 1 < argc;
        if (arg == "--stage" && more) {
            stage = FindBenchStage(argv[++a]);
        } else if (arg == "--block" && more) {
            block = std::atoi(argv[++a]);
        } else if (arg == "--frames" && more) {
            frames = std::atol(argv[++a]);
        } else if (arg == "--signal" && more) {
            silence = std::strcmp(argv[++a], "pluck") != 0;
        } else if (arg == "--no-ftz") {
            ftz = false;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", argv[a]);
            return 2;
        }
    }
    if (stage == kNumBenchStages || block < 1 || block > 4096 || frames < block) {
        std::fprintf(stderr, "--stage needs a known stage name, a block of 1 to 4096 and frames >= block\n");
        return 2;
    }
    SetFlushToZero(ftz);
    CBlockDriver driver;
    if (!StartChain(block) || !driver.Start()) {
        std::fprintf(stderr, "out of memory\n");
        return 1;
    }
    if (stage == kBenchChain)
        ApplyAllBenchSettings();
    else
        ApplyBenchSetting(stage);
    CBenchSignal signal(silence ? CBenchSignal::kSilence : CBenchSignal::kPluck);
    // Whole blocks only, as lv2bench runs them.
    const long blocks = frames / block;
    const auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < blocks; ++n) benchmark::DoNotOptimize(driver.Step(stage, signal.Next(block)));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%f %s\n", elapsed.count(), BenchStageName(stage));
    driver.Stop();
    StopChain();
    return 0;
}

int RunProbeMode(int seconds) {
    std::printf("%-12s %12s %12s %14s\n", "stage", "first (s)", "last (s)", "peak share");
    for (int stage = kBenchChain; stage < kNumBenchStages; ++stage) {
        const SubnormalSpan span = ProbeSubnormals(stage, 1200, seconds);
        if (span.first < 0)
            std::printf("%-12s %12s %12s %14s\n", BenchStageName(stage), "-", "-", "0");
        else
            std::printf("%-12s %12.2f %12.2f %14.4f\n", BenchStageName(stage), span.first, span.last,
                        span.peak);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--stage") == 0) return RunStageMode(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--print-setting") == 0) {
        const int stage = FindBenchStage(argv[2]);
        if (stage < 0 || stage >= kNumPanels) return 2;
        std::printf("%s\n", BenchSettingText(stage).c_str());
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--probe-denormals") == 0)
        return RunProbeMode(argc > 2 ? std::atoi(argv[2]) : 600);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
