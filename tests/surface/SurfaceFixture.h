#pragma once
// The control surface laid out over an initialised chain; every preset field is put back afterwards,
// so tests that write stage parameters do not leak into each other.

#include <gtest/gtest.h>

#include <vector>

#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "surface/PanelValues.h"
#include "surface/XEffects.h"

class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetBlockGlobals(48000.0f, m_iBlockSize);
        ASSERT_EQ(g_Dsp.InitDSP(), 1);
        for (int p = 0; p < kNumPanels; ++p)
            for (int i = 0; i < kMaxPanelKnobs; ++i) {
                float* f = PanelParam(p, i);
                if (!f) f = PresetField(p, i);
                if (f) m_Saved.push_back({f, *f});
            }
        for (CEffectPanel& p : g_XEffects.m_Panel) p.m_bPower = 0;
        g_XEffects.Init();
    }
    void TearDown() override {
        for (const Saved& s : m_Saved) *s.field = s.value;
        for (CEffectPanel& p : g_XEffects.m_Panel) p.m_bPower = 0;
        for (int& on : g_Dsp.m_bPower) on = 0;
        g_Dsp.Release();
    }

    CEffectPanel& Panel(int p) { return g_XEffects.m_Panel[p]; }

    int m_iBlockSize = 64;

private:
    struct Saved {
        float* field;
        float value;
    };
    std::vector<Saved> m_Saved;
};
