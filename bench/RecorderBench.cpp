// Saving and loading a ten-minute take at 48 kHz through the recorder's worker threads: the whole
// transfer, from the chooser's answer to the end of the worker (the load includes clearing the
// arrays). The take is as long as a recording can get: the capacity less one block.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "dsp/DspGlobals.h"
#include "platform/FileChooser.h"
#include "platform/Timer.h"
#include "recorder/Recorder.h"

namespace {

constexpr int kBlock = 1200;

std::string TakePath() {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "vexaphon-bench";
    std::filesystem::create_directories(dir);
    return (dir / "take10min.wav").string();
}

// The recorder with a full ten-minute take, or null when the machine has room for less.
CRecorder* TenMinuteTake(benchmark::State& state) {
    static CRecorder* recorder = nullptr;
    if (recorder) return recorder;
    SetBlockGlobals(48000.0f, kBlock);
    SetTimerWindow(nullptr);  // the transfer ends with its worker
    static CDspContext stream;
    stream.Init(48000.0f, kBlock, 0);
    auto* r = new CRecorder;
    if (!r->Init(stream) || r->m_iCapacity < 600 * 48000) {
        state.SkipWithError("the machine has less than 500 MB: no ten-minute recorder");
        delete r;
        return nullptr;
    }
    const int frames = r->m_iCapacity - kBlock;
    for (int i = 0; i < frames; ++i) {
        r->m_pnSamples[0][i] = static_cast<short>(static_cast<uint16_t>(i * 37));
        r->m_pnSamples[1][i] = static_cast<short>(static_cast<uint16_t>(i * 91));
    }
    r->m_iEnd = frames;
    r->m_iLength = frames;
    recorder = r;
    return recorder;
}

void BM_SaveTenMinutes(benchmark::State& state) {
    CRecorder* r = TenMinuteTake(state);
    if (!r) return;
    const std::string path = TakePath();
    for (auto _ : state) {
        std::filesystem::remove(path);
        ScriptFileChooser({path});
        if (!r->Save()) {
            state.SkipWithError("the save did not start");
            return;
        }
        r->WaitForFileThread();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * r->m_iLength);
    state.counters["blocks"] = static_cast<double>(r->m_dwNumBlocksLoaded);
}

void BM_LoadTenMinutes(benchmark::State& state) {
    CRecorder* r = TenMinuteTake(state);
    if (!r) return;
    const std::string path = TakePath();
    if (!std::filesystem::exists(path)) {
        ScriptFileChooser({path});
        r->Save();
        r->WaitForFileThread();
    }
    const int frames = r->m_iLength;
    for (auto _ : state) {
        ScriptFileChooser({path});
        if (!r->LoadInBlocks()) {
            state.SkipWithError("the load did not start");
            return;
        }
        r->WaitForFileThread();
    }
    if (r->m_iLength != frames) state.SkipWithError("the take did not load back whole");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * frames);
    state.counters["blocks"] = static_cast<double>(r->m_dwNumBlocksLoaded);
}

BENCHMARK(BM_SaveTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_LoadTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
