// The control surface's frames: a steady frame, in which only the meters, the analyser's bars and
// the recorder's bar move, and a full redraw of the whole surface, each at the window scales 1, 2
// and 3 (the argument). Run from the build folder, where the textures are.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "render/D3D.h"
#include "render/Primitives.h"
#include "render/Textures.h"
#include "surface/Frame.h"
#include "surface/Redraw.h"
#include "surface/XEffects.h"

namespace {

// The surface on the software device at the state's scale with the analyser shown; 0 when
// something is missing.
bool OpenSurface(benchmark::State& state) {
    static int s_iReady = -1, s_iScale = 0;
    const int scale = static_cast<int>(state.range(0));
    if (s_iReady < 0) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SetBlockGlobals(48000.0f, 256);
        s_iReady = g_Dsp.InitDSP() == 1;
        g_XEffects.Init();
        g_XEffects.m_bShowAnalyser = 1;
        g_Dsp.m_Analyser.m_bOn = 1;
        g_XEffects.m_iCurrentPanel = 3;
    }
    if (s_iReady && scale != s_iScale) {
        ReleaseTextures();
        g_iSurfaceScale = scale;
        s_iReady = InitD3D(nullptr) == S_OK && CreateSurfaceFont();
        if (s_iReady) {
            LoadTextures();
            s_iReady = g_iNumTextures == kNumTextures;
        }
        s_iScale = scale;
    }
    if (!s_iReady)
        state.SkipWithError("no surface: run from the build folder (Textures/) with fonts-liberation");
    return s_iReady == 1;
}

// What the audio thread changes between two frames.
void MoveDisplays(int frame) {
    CLevel& level = g_Dsp.m_Level;
    const float swing = -16000.0f - 15000.0f * std::sin(0.3f * static_cast<float>(frame));
    level.m_fPeakIn[0] = level.m_fPeakIn[1] = swing;
    level.m_fPeakOut[0] = level.m_fPeakOut[1] = 0.5f * swing;
    CAnalyser& a = g_Dsp.m_Analyser;
    for (int k = 0; k < a.m_iBands; ++k)
        a.m_pfDisplayPeak[k] = 2000.0f + 1900.0f * std::sin(0.2f * static_cast<float>(k + frame));
    g_Dsp.m_Recorder.m_dwPercentageLoaded = static_cast<DWORD>(frame % 101);
}

void BM_SteadyFrame(benchmark::State& state) {
    if (!OpenSurface(state)) return;
    RequestFullRedraw();
    DrawFrame();
    int frame = 0;
    for (auto _ : state) {
        MoveDisplays(++frame);
        DrawFrame();
    }
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMicrosecond)->DenseRange(1, 3);

// The same with the preset list in the top area: it is drawn again, names and all, every frame.
void BM_SteadyFramePresetList(benchmark::State& state) {
    if (!OpenSurface(state)) return;
    g_XEffects.m_bShowAnalyser = 0;
    RequestFullRedraw();
    DrawFrame();
    int frame = 0;
    for (auto _ : state) {
        MoveDisplays(++frame);
        DrawFrame();
    }
    g_XEffects.m_bShowAnalyser = 1;
}
BENCHMARK(BM_SteadyFramePresetList)->Unit(benchmark::kMicrosecond)->DenseRange(1, 3);

void BM_FullRedraw(benchmark::State& state) {
    if (!OpenSurface(state)) return;
    int frame = 0;
    for (auto _ : state) {
        MoveDisplays(++frame);
        RequestFullRedraw();
        DrawFrame();
    }
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond)->DenseRange(1, 3);

}  // namespace
