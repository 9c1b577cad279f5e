// The presets panel's list arithmetic, hotkeys and the preset model's limits.

#include "PresetFixture.h"

namespace {

using PresetList = PresetTest;

// Adds user presets named U0, U1 ... (a single Echo setting each) until the list holds `count`.
void GrowTo(CPresetList& list, int count) {
    const float echo[10] = {0.5f, 0.1f, 0.2f};
    while (list.m_iCount < count) {
        CPreset* p = new CPreset(("U" + std::to_string(list.m_iCount - 36)).c_str());
        p->AddEffect(kEcho, echo);
        list.m_pPreset[list.m_iCount++] = p;
    }
}

void Click(CPresetList& list, int x, int y) {
    list.HandleMouse(x, y, WM_LBUTTONDOWN);
    list.HandleMouse(x, y, WM_LBUTTONUP);
}

TEST_F(PresetList, AReleaseOnACellSelectsAndAppliesIt) {
    struct Case {
        int x, y, topRow;
        int selected, column, row;
    };
    // Columns 150 pixels from x 62, rows 12 pixels from y 53, four presets a row from the top row.
    const Case cases[] = {
        {62, 53, 0, 0, 0, 0},
        {211, 64, 0, 0, 0, 0},
        {212, 53, 0, 1, 1, 0},
        {520, 60, 0, 3, 3, 0},
        {62, 65, 0, 4, 0, 1},
        {400, 160, 0, 34, 2, 8},
        {70, 53, 1, 4, 0, 0},
        // The area reaches a few pixels past the fourth column and the ninth row: they count as
        // those, not as the first cell of the next row or as a tenth row that is not drawn.
        {665, 53, 0, 3, 3, 0},
        {668, 100, 0, 15, 3, 3},
        {100, 162, 0, 32, 0, 8},
    };
    CPresetList list(0);
    GrowTo(list, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " y " << c.y);
        list.m_iTopRow = c.topRow;
        list.m_iSelected = 59;
        EXPECT_EQ(list.HandleMouse(c.x, c.y, WM_LBUTTONDOWN), 0) << "a press applies nothing";
        EXPECT_EQ(list.m_iSelected, 59);
        EXPECT_EQ(list.HandleMouse(c.x, c.y, WM_LBUTTONUP), 1);
        EXPECT_EQ(list.m_iSelected, c.selected);
        EXPECT_EQ(list.m_iClickCol, c.column);
        EXPECT_EQ(list.m_iClickRow, c.row);
    }
    // Outside the area nothing is selected.
    for (auto [x, y] : {std::pair{61, 60}, {669, 60}, {100, 52}, {100, 163}}) {
        list.m_iSelected = 7;
        EXPECT_EQ(list.HandleMouse(x, y, WM_LBUTTONUP), 0);
        EXPECT_EQ(list.m_iSelected, 7);
    }
}

TEST_F(PresetList, AppliedPresetReallySwitchesTheChain) {
    CPresetList list(0);
    Click(list, 62 + 150 * 1, 53 + 12 * 7);  // position 29, "Club"
    EXPECT_EQ(list.m_iSelected, 29);
    EXPECT_EQ(g_XEffects.m_Panel[kReverb].m_bPower, 1);
    EXPECT_FLOAT_EQ(g_Dsp.m_Reverb.m_fPreDelay, 0.015f);
    EXPECT_EQ(PanelsOn(), 1);
}

TEST_F(PresetList, AnEmptyCellChangesTheSelectionButAppliesNothing) {
    CPresetList list(0);
    list.m_iTopRow = 1;  // the last row (positions 36..39) is empty
    g_XEffects.m_Panel[kEcho].m_bPower = 1;
    EXPECT_EQ(list.HandleMouse(62, 53 + 12 * 8, WM_LBUTTONUP), 0);
    EXPECT_EQ(list.m_iSelected, 36);
    EXPECT_EQ(g_XEffects.m_Panel[kEcho].m_bPower, 1);
    // Nothing may apply that non-preset later: a number key storing it, or the next load.
    list.OnDigitKey(0);  // back to "Clean"
    EXPECT_EQ(PanelsOn(), 0);
    list.m_iSelected = 36;
    g_XEffects.m_Panel[kEcho].m_bPower = 1;
    list.Apply();
    EXPECT_EQ(g_XEffects.m_Panel[kEcho].m_bPower, 1);
}

TEST_F(PresetList, UpAndDnScrollByFourRowsWithinTheList) {
    struct Case {
        int count;
        int downs;
        int topRow;
    };
    const Case cases[] = {{36, 1, 0}, {40, 1, 1}, {41, 1, 2}, {80, 1, 4}, {80, 3, 11}, {100, 9, 16}};
    for (const Case& c : cases) {
        CPresetList list(0);
        GrowTo(list, c.count);
        for (int i = 0; i < c.downs; ++i) Click(list, 90, 170);
        EXPECT_EQ(list.m_iTopRow, c.topRow) << c.count << " presets, " << c.downs << " x Dn";
        Click(list, 70, 170);
        EXPECT_EQ(list.m_iTopRow, std::max(0, c.topRow - 4)) << "Up";
    }
}

TEST_F(PresetList, DrawnCellsFollowTheTopRowAndShowTheSelection) {
    CPresetList list(0);
    GrowTo(list, 45);
    list.m_iTopRow = 3;
    list.m_iSelected = 13;
    PresetCell cells[kPresetCellsShown];
    ASSERT_EQ(list.Cells(cells), 33);  // positions 12..44
    EXPECT_EQ(cells[0].position, 12);
    EXPECT_EQ(cells[0].x, 67);
    EXPECT_EQ(cells[0].y, 52);
    EXPECT_EQ(cells[1].colour, 255u);
    EXPECT_EQ(cells[2].colour, 0xFFA0A0u);
    EXPECT_EQ(cells[7].x, 67 + 450);
    EXPECT_EQ(cells[7].y, 52 + 12);
    EXPECT_STREQ(list.Title(), "Presets");
    // The buttons sit at the layout height plus 55, twelve pixels high.
    EXPECT_EQ(list.m_HotkeyButton.m_iX1, 182);
    EXPECT_EQ(list.m_HotkeyButton.m_iY1, 165);
    EXPECT_EQ(list.m_HotkeyButton.m_iWidth, 50);
}

TEST_F(PresetList, HotkeysStoreTheSelectionAndRecallIt) {
    CPresetList list(0);
    list.OnDigitKey(5);  // every digit starts at "Clean"
    EXPECT_EQ(list.m_iSelected, 0);

    list.m_iSelected = 28;  // "Living room"
    Click(list, 200, 170);  // "Hotkey"
    EXPECT_EQ(list.m_bHotkeyMode, 1);
    EXPECT_EQ(list.m_HotkeyButton.m_bLit, 1);
    EXPECT_STREQ(list.Title(), "Presets - Select a preset and press a number key");
    list.OnDigitKey(5);
    EXPECT_EQ(list.m_bHotkeyMode, 0);
    EXPECT_EQ(list.m_HotkeyButton.m_bLit, 0);
    EXPECT_EQ(PanelsOn(), 0) << "storing a hotkey applies nothing";

    list.m_iSelected = 3;
    list.OnDigitKey(5);
    EXPECT_EQ(list.m_iSelected, 28);
    EXPECT_EQ(g_XEffects.m_Panel[kReverb].m_bPower, 1);
    EXPECT_FLOAT_EQ(g_Dsp.m_Reverb.m_fRoomSize, 0.2f);
    list.OnDigitKey(10);  // not a digit
    EXPECT_EQ(list.m_iSelected, 28);
}

TEST_F(PresetList, TheMouseIsIgnoredWhileAFileOperationRuns) {
    CPresetList list(0);
    list.m_bBusy = 1;
    EXPECT_EQ(list.HandleMouse(62, 60, WM_LBUTTONUP), 0);
    EXPECT_EQ(list.m_iSelected, 0);
    Click(list, 200, 170);
    EXPECT_EQ(list.m_bHotkeyMode, 0);
}

TEST_F(PresetList, ApplyLightsThePowerButtonOfTheShownPanelOnly) {
    CPresetList list(0);
    g_XEffects.m_iCurrentPanel = kChorus;
    g_XEffects.m_Panel[kFilters].m_PowerButton.SetLit(1);
    list.m_iSelected = list.Find("80s Pop");
    list.Apply();
    EXPECT_EQ(g_XEffects.m_Panel[kChorus].m_PowerButton.m_bLit, 1);
    EXPECT_EQ(g_XEffects.m_Panel[kFilters].m_PowerButton.m_bLit, 0);
    EXPECT_EQ(g_XEffects.m_TabButton[kReverb].m_bLit, 1);
    EXPECT_FLOAT_EQ(g_XEffects.m_Panel[kChorus].m_Knob[1].m_fValue, 1.1f) << "knobs follow their fields";
}

TEST_F(PresetList, FindTakesAPositionOrAName) {
    CPresetList list(0);
    EXPECT_EQ(list.Find("0"), 0);
    EXPECT_EQ(list.Find("35"), 35);
    EXPECT_EQ(list.Find("36"), -1);
    EXPECT_EQ(list.Find("Club"), 29);
    EXPECT_EQ(list.Find("dist + hall"), 34);
    EXPECT_EQ(list.Find("Synth acoustic intro"), 21);
    EXPECT_EQ(list.Find("Nowhere"), -1);
    EXPECT_EQ(list.Find(""), -1);
}

TEST_F(PresetList, AddEffectRefusesAFullOrOccupiedSlot) {
    CPreset p("Many");
    const float v[10] = {};
    for (int i = 0; i < 22; ++i) ASSERT_EQ(p.AddEffect(i, v), 1);
    EXPECT_EQ(p.AddEffect(0, v), 0);
    EXPECT_EQ(p.m_iNumEffects, 22);

    CPreset q("Occupied");
    q.m_pEffect[0] = new CPresetEffect;
    EXPECT_EQ(q.AddEffect(3, v), 0);
    EXPECT_NE(LogText().find("CPreset::AddEffect() FAILED object wasn't released : "), std::string::npos);
    EXPECT_EQ(q.m_iNumEffects, 0);

    CPreset longName("A name of far more than nineteen characters");
    EXPECT_STREQ(longName.m_szName, "A name of far more ");
}

}  // namespace
