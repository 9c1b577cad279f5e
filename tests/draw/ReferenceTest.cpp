// The whole surface against its reference pictures: each of the 22 panels selected, with the
// preset list shown, and with the analyser shown.

#include "DrawFixture.h"

namespace {

class ReferenceTest : public DrawTest {};

TEST_F(ReferenceTest, EveryPanelWithThePresetList) {
    for (int panel = 0; panel < kNumPanels; ++panel) {
        SCOPED_TRACE(panel);
        g_XEffects.m_iCurrentPanel = panel;
        char name[32];
        std::snprintf(name, sizeof name, "panel%02d", panel);
        ExpectMatchesReference(FirstFrame(), name);
    }
}

TEST_F(ReferenceTest, AnalyserShown) {
    g_XEffects.m_iCurrentPanel = 3;
    g_XEffects.m_bShowAnalyser = 1;
    g_Dsp.m_Analyser.m_bOn = 1;
    g_XEffects.m_AnalyserButton[0].SetLit(1);
    ExpectMatchesReference(FirstFrame(), "analyser");
    g_Dsp.m_Analyser.m_bOn = 0;
}

}  // namespace
