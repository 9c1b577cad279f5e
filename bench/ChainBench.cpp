// Cost of one block of the chain at 48 kHz, with every panel off and with every built stage on.
// The "realtime" counter is the real-time factor: seconds of audio processed per second of CPU.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "platform/Realtime.h"
#include "surface/XEffects.h"

namespace {

enum Config { kAllOff, kAllBuiltOn };

void SwitchPanels(Config config) {
    for (CEffectPanel& p : g_XEffects.m_Panel) p.m_bPower = 0;
    if (config == kAllOff) return;
    for (int k : {kEcho, kMTEcho, kNoiseGate, kFilters}) g_XEffects.m_Panel[k].m_bPower = 1;
    CFilters& f = g_Dsp.m_Filters;
    f.m_fLpStages = f.m_fHpStages = f.m_fBpStages = 4;
    f.m_fLpFreq = 3000;
    f.m_fHpFreq = 100;
    f.m_fBpFreq = 800;
    g_Dsp.m_Delay2.m_fFeedback = 0.5f;
    g_Dsp.m_Delay.m_fFeedback = 0.3f;
}

void BM_Chain(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    const Config config = static_cast<Config>(state.range(1));
    SetFlushDenormals();
    SetBlockGlobals(48000.0f, block);
    g_Dsp.Release();
    g_Dsp.InitDSP();
    g_XEffects.Init();
    SwitchPanels(config);

    CSampleBuffer input;
    input.Alloc("Input", "Input", g_iBufMonoLen, g_iBlockSize);
    // A plucked-string-like decaying 220 Hz tone, repeating every second.
    std::vector<float> signal(48000);
    for (size_t n = 0; n < signal.size(); ++n)
        signal[n] = 12000.0f * std::exp(-3.0f * n / 48000.0f) * std::sin(2.0f * 3.14159265f * 220.0f * n / 48000.0f);

    CSampleBuffer* pIn = &input;
    int index = 0;
    size_t pos = 0;
    for (auto _ : state) {
        for (int i = 0; i < block; ++i) {
            float v = signal[pos];
            pos = pos + 1 == signal.size() ? 0 : pos + 1;
            pIn->pfChannel[0][index + i] = v;
            pIn->pfChannel[1][index + i] = v;
        }
        CSampleBuffer* pOut = g_Dsp.Process(pIn, index);
        benchmark::DoNotOptimize(pOut->pfChannel[0][index]);
        pIn = pOut;
        index = index == 0 ? block : 0;
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block / 48000.0, benchmark::Counter::kIsRate);
    input.Free("Input", "Input");
    g_Dsp.Release();
    SwitchPanels(kAllOff);
}

}  // namespace

BENCHMARK(BM_Chain)
    ->ArgNames({"block", "allOn"})
    ->ArgsProduct({{64, 256, 1200}, {kAllOff, kAllBuiltOn}})
    ->Unit(benchmark::kMicrosecond);
