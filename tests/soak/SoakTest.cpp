// Ten minutes of guitar through the whole chain with every effect on, while knobs are turned to
// random values within their ranges between blocks, as the user-interface thread would turn them.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "platform/Realtime.h"
#include "support/ChainHelpers.h"
#include "surface/PanelTable.h"
#include "surface/PanelValues.h"
#include "surface/XEffects.h"

namespace {

// Turns knob k of panel p to v as a drag would: quantised by its kind, written into its field, then
// the panel's recomputation (which snaps band counts).
void TurnKnob(int p, int k, float v) {
    CKnob& knob = g_XEffects.m_Panel[p].m_Knob[k];
    if (knob.m_iKind == kKindWaveform || knob.m_iKind == kKindNote || knob.m_iKind == kKindWhole)
        v = static_cast<float>(knob.m_iStep) * std::trunc(v / static_cast<float>(knob.m_iStep));
    knob.m_fValue = v;
    if (float* field = KnobField(p, k)) *field = v;
    RecomputePanel(p, k);
}

TEST(Soak, TenMinutesWithEveryEffectOnAndKnobsTurning) {
    constexpr int kBlock = 480;
    constexpr long kFrames = 600L * 48000;
    SetFlushDenormals();
    ResetChain();
    SetBlockGlobals(48000.0f, kBlock);
    ASSERT_EQ(g_Dsp.InitDSP(), 1);
    g_XEffects.Init();
    for (int p = 0; p < kNumPanels; ++p) ApplyPanelSetting(p, nullptr, 0);
    g_Dsp.m_Analyser.m_bOn = 1;
    CSampleBuffer input;
    ASSERT_EQ(input.Alloc("Input", "Input", g_iBufMonoLen, g_iBlockSize), 1);

    std::mt19937 rng(20261218);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> noise(0.0f, 300.0f);
    CSampleBuffer* pIn = &input;
    int index = 0;
    long badFrames = 0, turns = 0;
    float peak = 0.0f;
    double phase = 0.0, freq = 110.0, envelope = 0.0;
    for (long done = 0; done < kFrames; done += kBlock) {
        // A new plucked note every half second, at a random pitch from low E to the 15th fret.
        for (int i = 0; i < kBlock; ++i) {
            if ((done + i) % 24000 == 0) {
                freq = 82.41 * std::pow(2.0, std::floor(unit(rng) * 40.0) / 12.0);
                envelope = 6000.0 + 20000.0 * unit(rng);
            }
            envelope *= 0.99985;
            phase += 2.0 * 3.14159265358979 * freq / 48000.0;
            const float v = static_cast<float>(envelope * (std::sin(phase) + 0.3 * std::sin(3 * phase))) + noise(rng);
            pIn->pfChannel[0][index + i] = pIn->pfChannel[1][index + i] = v;
        }
        CSampleBuffer* pOut = g_Dsp.Process(pIn, index);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i) {
                const float y = pOut->pfChannel[ch][index + i];
                if (!std::isfinite(y) || std::fabs(y) > 30000.5f) ++badFrames;
                peak = std::fmax(peak, std::fabs(y));
            }
        pIn = pOut;
        index = index == 0 ? kBlock : 0;

        // Between blocks, a few knobs of random panels move to random values within their ranges.
        for (int n = static_cast<int>(unit(rng) * 3.0f); n > 0; --n) {
            const int p = static_cast<int>(unit(rng) * kNumPanels) % kNumPanels;
            const CEffectPanel& panel = g_XEffects.m_Panel[p];
            if (p == kTuner || panel.m_iNumKnobs == 0) continue;
            const int k = static_cast<int>(unit(rng) * panel.m_iNumKnobs) % panel.m_iNumKnobs;
            const CKnob& knob = panel.m_Knob[k];
            TurnKnob(p, k, knob.m_fMin + unit(rng) * (knob.m_fMax - knob.m_fMin));
            ++turns;
        }
    }
    EXPECT_EQ(badFrames, 0) << "samples that were not finite or beyond the limiter's range";
    EXPECT_GT(peak, 100.0f) << "the chain went silent";
    EXPECT_GT(turns, 50000);
    input.Free("Input", "Input");
    ResetChain();
}

}  // namespace
