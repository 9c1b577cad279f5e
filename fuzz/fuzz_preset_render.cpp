// Fuzzes a preset file through the whole chain: each input is a file image that the preset list loads
// and applies, then a short chord runs through the chain at a low rate (where filters and sweeps meet
// half the rate soonest). A file is refused with a reason, or it sounds: never a crash, a hang, or a
// sample that is NaN or infinite.

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "presets/PresetList.h"
#include "surface/XEffects.h"

namespace {

constexpr int kBlock = 64;
constexpr float kRates[] = {1000.0f, 4000.0f, 8000.0f};

int MemoryFile() {
    static const int fd = memfd_create("fuzz_preset_render", 0);
    if (fd < 0) std::abort();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = MemoryFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);

    // A fresh chain for every input, so that a finding replays from its file alone.
    g_Dsp.Release();
    g_Dsp = CDsp();
    for (CEffectPanel& panel : g_XEffects.m_Panel) panel.m_bPower = 0;
    SetBlockGlobals(kRates[size % 3], kBlock);
    if (!g_Dsp.InitDSP()) std::abort();
    g_XEffects.Init();
    CPresetList list(0);
    if (!list.Load(path.c_str())) return 0;
    list.m_iSelected = list.m_iCount - 1;
    list.Apply();

    static CSampleBuffer input;
    input.Free("Input", "Input");
    if (!input.Alloc("Input", "Input", g_iBufMonoLen, g_iBlockSize)) std::abort();
    CSampleBuffer* pIn = &input;
    int index = 0;
    for (int b = 0; b < 24; ++b) {
        for (int i = 0; i < kBlock; ++i) {
            const float t = static_cast<float>(b * kBlock + i) / g_fSamplingFreq;
            const float v =
                9000.0f * std::sin(6.2831853f * 110.0f * t) + (b == 0 && i == 3 ? 20000.0f : 0.0f);
            pIn->pfChannel[0][index + i] = pIn->pfChannel[1][index + i] = v;
        }
        CSampleBuffer* pOut = g_Dsp.Process(pIn, index);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                if (!std::isfinite(pOut->pfChannel[ch][index + i])) std::abort();
        pIn = pOut;
        index = index == 0 ? kBlock : 0;
    }
    return 0;
}
