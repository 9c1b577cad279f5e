// The whole surface against its reference pictures: each of the 22 panels selected, with the
// preset list shown, and with the analyser shown; and at twice the size, as a 2x window shows it.

#include "DrawFixture.h"

namespace {

class ReferenceTest : public DrawTest {
protected:
    void TearDown() override {
        g_iSurfaceScale = 1;
        g_Dsp.m_Analyser.m_bOn = 0;
        DrawTest::TearDown();
    }
    // The analyser in the top area, switched on, over `panel`.
    void ShowAnalyser(int panel) {
        g_XEffects.m_iCurrentPanel = panel;
        g_XEffects.m_bShowAnalyser = 1;
        g_Dsp.m_Analyser.m_bOn = 1;
        g_XEffects.m_AnalyserButton[0].SetLit(1);
    }
};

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
    ShowAnalyser(3);
    ExpectMatchesReference(FirstFrame(), "analyser");
}

TEST_F(ReferenceTest, AtTwiceTheSize) {
    g_iSurfaceScale = 2;
    OpenDrawing();
    g_XEffects.m_iCurrentPanel = 3;
    ExpectMatchesReference(FirstFrame(), "panel03-2x");
    ShowAnalyser(10);
    ExpectMatchesReference(FirstFrame(), "analyser-2x");
}

}  // namespace
