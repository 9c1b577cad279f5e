// Control handling on the surface model, without a display: every group code, the capture cases,
// knobs, the power switches and the recorder's buttons.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ShellFixture.h"

namespace {

// A point on the surface in whole pixels. Besides button centres it carries the knob positions
// found by KnobPointFor and free spots such as {690, 440}.
struct Centre {
    int x, y;
};

Centre Mid(const CButton& b) {
    return {(b.m_iX1 + b.m_iX2) / 2, (b.m_iY1 + b.m_iY2) / 2};
}

// A press and a release at the same point, as a click; the value returned by the release.
int Click(Centre c) {
    // The press's own result is dropped here, so tests that check it call CheckControls directly.
    g_XEffects.CheckControls(c.x, c.y, WM_LBUTTONDOWN);
    return g_XEffects.CheckControls(c.x, c.y, WM_LBUTTONUP);
}

// The pointer position that turns knob k to the value closest to `value`.
Centre KnobPointFor(const CKnob& k, float value) {
    // Starts 20 pixels straight above the knob's centre. The first probe normally replaces it,
    // because bestErr begins far above a real error.
    Centre best{k.m_iCentreX, k.m_iCentreY - 20};
    float bestErr = 1e30f;
    // Walks a circle of radius 20 in tenths of a degree, clockwise from the top, with y growing
    // downwards: a = 0 gives (0, -20) from the centre and a = 900 gives (20, 0). Rounding to whole
    // pixels makes many steps share a point, so the value found is close to the one asked for, not
    // exact. Callers allow for that with a tolerance.
    for (int a = 0; a < 3600; ++a) {
        const float t = a * kTwoPi / 3600;
        const Centre c{k.m_iCentreX + static_cast<int>(std::lround(20 * std::sin(t))),
                       k.m_iCentreY - static_cast<int>(std::lround(20 * std::cos(t)))};
        // Turns a copy, so the search leaves the real knob where it was.
        CKnob probe = k;
        probe.Turn(c.x, c.y);
        const float err = std::fabs(probe.m_fValue - value);
        // The strict comparison keeps the first of several equally good points.
        if (err < bestErr) {
            bestErr = err;
            best = c;
        }
    }
    return best;
}

}  // namespace

TEST_F(ShellTest, EveryButtonGroupReportsItsRedrawAndCapture) {
    CXEffects& x = g_XEffects;
    x.m_bShowAnalyser = 1;  // the preset list is not in the way
    struct Case {
        const char* name;
        const CButton* button;
        int group, index;
    };
    // clang-format off
    const Case cases[] = {
        {"Power (top)", &x.m_PowerButton,          kRedrawSamplerPower,   0},
        {"analyser >",  &x.m_AnalyserButton[2],    kRedrawAnalyserButton, 2},
        {"Fx",          &x.m_RecorderButton[6],    kRedrawRecorderButton, 6},
        {"tab Reverb",  &x.m_TabButton[6],         kRedrawTab,            6},
        {"About",       &x.m_AboutButton,          kRedrawAbout,          0},
        {"Options",     &x.m_OptionsButton,        kRedrawOptions,        0},
        {"Help",        &x.m_HelpButton,           kRedrawHelp,           0},
        {"Website",     &x.m_WebsiteButton,        kRedrawWebsite,        0},
        {"in",          &x.m_InButton,             kRedrawIn,             0},
        {"out",         &x.m_OutButton,            kRedrawOut,            0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Centre m = Mid(*c.button);
        // A press on a tab answers 0 although it does capture the tab, as the next two checks
        // show; the other buttons here answer 1.
        EXPECT_EQ(x.CheckControls(m.x, m.y, WM_LBUTTONDOWN), c.group == kRedrawTab ? 0 : 1);
        EXPECT_EQ(g_iCaptureGroup, c.group);
        EXPECT_EQ(g_iCaptureIndex, c.index);
        EXPECT_EQ(x.CheckControls(m.x, m.y, WM_LBUTTONUP), 1);
        EXPECT_EQ(PendingRedrawGroup(), c.group);
        EXPECT_EQ(PendingRedrawIndex(), c.index);
        EXPECT_EQ(c.button->m_bPressed, 0);
    }
    // The panel's Power button and the "Presets" button.
    x.m_iCurrentPanel = 3;
    // Panel 3 was made current just before, so its Power button is the one under the pointer. The
    // redraw index is then the panel's number.
    Click(Mid(x.m_Panel[3].m_PowerButton));
    EXPECT_EQ(PendingRedrawGroup(), kRedrawPanelPower);
    EXPECT_EQ(PendingRedrawIndex(), 3);
    Click(Mid(x.m_PresetsButton));
    EXPECT_EQ(PendingRedrawGroup(), kRedrawPresets);
    // A later release on nothing lets the last captured button go again (a repaint, no action).
    EXPECT_EQ(Click({690, 440}), 1);
    // A release leaves the capture group and index set, so this click on an empty spot is still
    // answered on behalf of "Presets", the last button captured.
    EXPECT_EQ(PendingRedrawGroup(), kRedrawPresets);
    EXPECT_EQ(x.m_bShowAnalyser, 0);
    // Nothing under the pointer and nothing captured: nothing taken, nothing to redraw.
    g_iCaptureGroup = 0;
    // With the capture group cleared, the same spot yields 0, and the earlier redraw request does
    // not stay pending.
    EXPECT_EQ(Click({690, 440}), 0);
    EXPECT_EQ(PendingRedrawGroup(), kRedrawNone);
}

TEST_F(ShellTest, ButtonsOpenTheDialogsAndTheDesktopPrograms) {
    CXEffects& x = g_XEffects;
    x.m_bShowAnalyser = 1;
    for (const CButton* b : {&x.m_InButton, &x.m_OutButton, &x.m_HelpButton, &x.m_WebsiteButton,
                             &x.m_AboutButton, &x.m_OptionsButton})
        Click(Mid(*b));
    // The comparison covers order and count: a button that opened the wrong target, opened nothing
    // or opened twice would fail it.
    EXPECT_EQ(s_Opened,
              (std::vector<std::string>{"mixer recording", "mixer", "help", "website", "about", "options"}));
}

TEST_F(ShellTest, ReleaseOverAnotherTabOnlyLetsThePressedOneGo) {
    CXEffects& x = g_XEffects;
    const Centre t3 = Mid(x.m_TabButton[3]), t5 = Mid(x.m_TabButton[5]);
    EXPECT_EQ(x.CheckControls(t3.x, t3.y, WM_LBUTTONDOWN), 0);  // tabs go on testing after a press
    EXPECT_EQ(x.m_TabButton[3].m_bPressed, 1);
    // The release is handled for the captured tab 3, not for tab 5 under the pointer. The redraw
    // therefore names index 3, and the current panel stays 0.
    EXPECT_EQ(x.CheckControls(t5.x, t5.y, WM_LBUTTONUP), 1);
    EXPECT_EQ(x.m_iCurrentPanel, 0);
    EXPECT_EQ(x.m_TabButton[3].m_bPressed, 0);
    EXPECT_EQ(PendingRedrawGroup(), kRedrawTab);
    EXPECT_EQ(PendingRedrawIndex(), 3);
    // A release elsewhere on the surface lets it go too.
    x.CheckControls(t3.x, t3.y, WM_LBUTTONDOWN);
    EXPECT_EQ(x.CheckControls(690, 440, WM_LBUTTONUP), 1);
    EXPECT_EQ(x.m_TabButton[3].m_bPressed, 0);
    EXPECT_EQ(x.m_iCurrentPanel, 0);
    // Press and release on the same tab selects it.
    EXPECT_EQ(Click(t5), 1);
    EXPECT_EQ(x.m_iCurrentPanel, 5);
}

TEST_F(ShellTest, PressOnOneButtonReleaseOnAnotherDoesNothing) {
    CXEffects& x = g_XEffects;
    x.m_bShowAnalyser = 1;
    const Centre record = Mid(x.m_RecorderButton[5]), about = Mid(x.m_AboutButton);
    x.CheckControls(record.x, record.y, WM_LBUTTONDOWN);
    // The result 1 belongs to the captured record button, which is let go without starting a
    // recording. The redraw names recorder button 5, not About.
    EXPECT_EQ(x.CheckControls(about.x, about.y, WM_LBUTTONUP), 1);
    EXPECT_EQ(x.m_RecorderButton[5].m_bPressed, 0);
    EXPECT_EQ(g_Dsp.m_Recorder.m_bRecording.load(), 0);
    EXPECT_TRUE(ScriptedMessageBoxCalls().empty());
    EXPECT_EQ(PendingRedrawGroup(), kRedrawRecorderButton);
    EXPECT_EQ(PendingRedrawIndex(), 5);
}

TEST_F(ShellTest, BandCountKnobSnapsOnTheTurnAndItsAngleOnTheRelease) {
    CXEffects& x = g_XEffects;
    x.m_iCurrentPanel = kMBEcho;
    CKnob& bands = x.m_Panel[kMBEcho].m_Knob[3];
    // The point aims at 20, yet the press leaves 24 in the knob and in the stage's parameter
    // alike: the value is snapped during the turn, not on the release.
    const Centre at = KnobPointFor(bands, 20);
    EXPECT_EQ(x.CheckControls(at.x, at.y, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(bands.m_fValue, 24);
    EXPECT_EQ(*PanelParam(kMBEcho, 3), 24);
    EXPECT_EQ(PendingRedrawGroup(), kRedrawPanelKnob);
    EXPECT_EQ(PendingRedrawIndex(), 3);
    // Kept from before the release, while the angle does not yet match the snapped value.
    const float dragAngle = bands.m_fAngle;
    x.CheckControls(at.x, at.y, WM_LBUTTONUP);
    // A copy whose angle is worked out from the value 24 gives the expected position without
    // moving the real knob.
    CKnob shown = bands;
    shown.SetAngleFromValue();
    EXPECT_FLOAT_EQ(bands.m_fAngle, shown.m_fAngle);
    EXPECT_NE(bands.m_fAngle, dragAngle);
}

TEST_F(ShellTest, KnobWritesItsStageAtOnceAndMovesElsewhereDoNothing) {
    CXEffects& x = g_XEffects;
    x.m_iCurrentPanel = kEcho;
    CKnob& delay = x.m_Panel[kEcho].m_Knob[1];
    const Centre at = KnobPointFor(delay, 0.5f);
    x.CheckControls(at.x, at.y, WM_LBUTTONDOWN);
    // A panel knob writes its parameter on the press, with no release needed. The tolerance covers
    // the whole-pixel position from KnobPointFor.
    EXPECT_NEAR(*PanelParam(kEcho, 1), 0.5f, 0.02f);
    const float before = *PanelParam(kEcho, 1);
    // The button is still down, but a move to a spot with no knob turns nothing: the drag does not
    // hold on to the delay knob.
    EXPECT_EQ(x.CheckControls(690, 440, WM_MOUSEMOVE), 0);
    EXPECT_EQ(*PanelParam(kEcho, 1), before);
    // The neighbouring knob under the pointer turns instead.
    CKnob& feedback = x.m_Panel[kEcho].m_Knob[2];
    const Centre fb = KnobPointFor(feedback, feedback.m_fMax);
    // No new press is sent. The move alone turns the feedback knob, and the delay parameter keeps
    // its exact value.
    EXPECT_EQ(x.CheckControls(fb.x, fb.y, WM_MOUSEMOVE), 1);
    EXPECT_EQ(PendingRedrawIndex(), 2);
    EXPECT_EQ(*PanelParam(kEcho, 1), before);
}

TEST_F(ShellTest, KnobWithoutParameterLogsAndOnlyTurns) {
    ScopedLog log("knob-unbound");
    CXEffects& x = g_XEffects;
    x.m_iCurrentPanel = kEcho;
    // Unbinds the parameter. The press must still be answered with 1 and leave one log line,
    // without writing through the null pointer.
    x.m_Panel[kEcho].m_pfParam[0] = nullptr;
    const CKnob& k = x.m_Panel[kEcho].m_Knob[0];
    EXPECT_EQ(x.CheckControls(k.m_iCentreX + 10, k.m_iCentreY - 10, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(log.Count("CXEffects::CheckControls() FAILED Knob not initialised"), 1);
}

TEST_F(ShellTest, MixerKnobIsHeardOnlyOnTheRelease) {
    CXEffects& x = g_XEffects;
    x.m_bShowAnalyser = 1;
    CKnob& vol = x.m_MixerKnob[2];  // "Vol Out"
    const float before = *MixerParam(2);
    const Centre at = KnobPointFor(vol, 0.9f);
    EXPECT_EQ(x.CheckControls(at.x, at.y, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(x.CheckControls(at.x, at.y, WM_MOUSEMOVE), 1);
    // Unlike a panel knob, the press and the move change the knob's own value and ask for a
    // redraw, but the parameter waits for the release.
    EXPECT_EQ(*MixerParam(2), before);
    EXPECT_NEAR(vol.m_fValue, 0.9f, 0.02f);
    EXPECT_EQ(PendingRedrawGroup(), kRedrawMixerKnob);
    EXPECT_EQ(PendingRedrawIndex(), 2);
    x.CheckControls(at.x, at.y, WM_LBUTTONUP);
    // Exact equality holds here because the release hands over the knob's value as it stands,
    // whatever pixel was hit.
    EXPECT_EQ(*MixerParam(2), vol.m_fValue);
}

TEST_F(ShellTest, PanelPowerAfterAPresetFirstOnlyLightsTheButton) {
    CXEffects& x = g_XEffects;
    CEffectPanel& chorus = x.m_Panel[0];
    // As a preset leaves it: the effect on, its button's own state off.
    chorus.m_bPower = 1;
    chorus.m_PowerButton.SetLit(0);
    // Relies on panel 0 being current. The effect's power ends up equal to the button's new state:
    // lit goes 0 to 1 and power stays 1, then the second click takes lit to 0 and power to 0 with
    // it.
    Click(Mid(chorus.m_PowerButton));
    EXPECT_EQ(chorus.m_bPower, 1);
    EXPECT_EQ(chorus.m_PowerButton.m_bLit, 1);
    EXPECT_EQ(x.m_TabButton[0].m_bLit, 1);
    Click(Mid(chorus.m_PowerButton));
    EXPECT_EQ(chorus.m_bPower, 0);
    EXPECT_EQ(chorus.m_PowerButton.m_bLit, 0);
    EXPECT_EQ(x.m_TabButton[0].m_bLit, 0);
}

TEST_F(ShellTest, TunerAndSynthPowerMoveTheAnalyserOctave) {
    CXEffects& x = g_XEffects;
    CAnalyser& a = g_Dsp.m_Analyser;
    x.m_iCurrentPanel = kTuner;
    Click(Mid(x.m_Panel[kTuner].m_PowerButton));
    EXPECT_EQ(x.m_Panel[kTuner].m_bPower, 1);
    EXPECT_EQ(a.m_iStartOctave, 1);
    Click(Mid(x.m_Panel[kTuner].m_PowerButton));
    EXPECT_EQ(a.m_iStartOctave, 2);
    // The octave is already 2 after the tuner goes off, so it is moved to 3 to make the synth's
    // change to 2 visible.
    a.SetStartOctave(3);
    x.m_iCurrentPanel = kSynth;
    Click(Mid(x.m_Panel[kSynth].m_PowerButton));
    EXPECT_EQ(a.m_iStartOctave, 2);
}

TEST_F(ShellTest, TopPowerPausesAndResumesWithItsLogLines) {
    ScopedLog log("sampler");
    CXEffects& x = g_XEffects;
    Click(Mid(x.m_PowerButton));
    EXPECT_EQ(x.m_bSamplerOn, 0);
    EXPECT_EQ(x.m_PowerButton.m_bLit, 0);
    EXPECT_EQ(log.Count("CXEffects::CheckControls() Pause sampler"), 1);
    // A press released elsewhere changes nothing.
    const Centre p = Mid(x.m_PowerButton);
    // The press alone does not switch; the release has to land on the button as well.
    x.CheckControls(p.x, p.y, WM_LBUTTONDOWN);
    x.CheckControls(690, 440, WM_LBUTTONUP);
    EXPECT_EQ(x.m_bSamplerOn, 0);
    Click(p);
    EXPECT_EQ(x.m_bSamplerOn, 1);
    // One line in total, so the press released elsewhere did not start the sampler either.
    EXPECT_EQ(log.Count("CXEffects::CheckControls() Start sampler"), 1);
}

TEST_F(ShellTest, AnalyserOnShowsItAndPresetsShowsTheListAgain) {
    CXEffects& x = g_XEffects;
    CAnalyser& a = g_Dsp.m_Analyser;
    x.m_bShowAnalyser = 1;
    a.m_bOn = 0;
    Click(Mid(x.m_AnalyserButton[0]));
    EXPECT_EQ(a.m_bOn, 1);
    EXPECT_EQ(x.m_AnalyserButton[0].m_bLit, 1);
    EXPECT_EQ(x.m_bShowAnalyser, 1);
    // Mode 1 and octave 0 are set so that the clicks below have something to show: "<" meets its
    // limit, and button 3 changes the mode to 0 before button 4 brings back 1.
    a.SetMode(1);
    a.SetStartOctave(0);
    Click(Mid(x.m_AnalyserButton[1]));  // "<" stops at octave 0
    EXPECT_EQ(a.m_iStartOctave, 0);
    Click(Mid(x.m_AnalyserButton[2]));
    EXPECT_EQ(a.m_iStartOctave, 1);
    Click(Mid(x.m_AnalyserButton[3]));
    EXPECT_EQ(a.m_iMode, 0);
    Click(Mid(x.m_AnalyserButton[4]));
    EXPECT_EQ(a.m_iMode, 1);
    Click(Mid(x.m_PresetsButton));
    EXPECT_EQ(x.m_bShowAnalyser, 0);
    // "Presets" switches the analyser off as well as hiding it.
    EXPECT_EQ(a.m_bOn, 0);
}

TEST_F(ShellTest, PresetClickResetsTheLimiter) {
    CXEffects& x = g_XEffects;
    x.m_bShowAnalyser = 0;
    // A value other than 1, so that the reset can be seen.
    g_Dsp.m_Limiter.m_fGain = 0.25f;
    int column = 0, row = 0;
    // The first cell of the list: find a point that lies in it.
    Centre cell{-1, -1};
    // Scans row by row for the first point where CellAt returns 0. The break leaves just the inner
    // loop; the test of cell.x ends the outer one.
    for (int y = 0; y < 252 && cell.x < 0; ++y)
        for (int xx = 0; xx < 693; ++xx)
            if (g_PresetList.CellAt(xx, y, &column, &row) == 0) {
                // Steps two pixels inside, away from the cell's edge.
                cell = {xx + 2, y + 2};
                break;
            }
    // Without a cell the click would go to (-1, -1), so the test stops here.
    ASSERT_GE(cell.x, 0);
    EXPECT_EQ(Click(cell), 1);
    EXPECT_EQ(g_Dsp.m_Limiter.m_fGain, 1.0f);
}

TEST_F(ShellTest, RecordTurnsFxOnAndStopTurnsItOff) {
    CXEffects& x = g_XEffects;
    CRecorder& r = g_Dsp.m_Recorder;
    x.m_bShowAnalyser = 1;
    Click(Mid(x.m_RecorderButton[5]));
    EXPECT_EQ(r.m_bFx.load(), 1);
    EXPECT_EQ(x.m_RecorderButton[6].m_bLit, 1);
    // Compared with the recorder's own flag rather than with 1, so the check holds whether or not
    // recording could start. The pause button is checked the same way at the end.
    EXPECT_EQ(x.m_RecorderButton[5].m_bLit, r.m_bRecording.load());
    Click(Mid(x.m_RecorderButton[3]));
    EXPECT_EQ(r.m_bFx.load(), 0);
    for (int k : {1, 2, 5, 6}) EXPECT_EQ(x.m_RecorderButton[k].m_bLit, 0) << k;
    // On its own the Fx button is a plain toggle: on with this click, off with the next.
    Click(Mid(x.m_RecorderButton[6]));
    EXPECT_EQ(r.m_bFx.load(), 1);
    Click(Mid(x.m_RecorderButton[6]));
    EXPECT_EQ(r.m_bFx.load(), 0);
    Click(Mid(x.m_RecorderButton[2]));
    EXPECT_EQ(x.m_RecorderButton[2].m_bLit, r.m_bPaused.load());
}

TEST_F(ShellTest, LoadThatDoesNotStartRestoresTheMeters) {
    CXEffects& x = g_XEffects;
    x.m_bShowAnalyser = 1;
    g_Dsp.m_Analyser.m_bOn = 1;
    g_Dsp.m_Level.m_bShow = 1;
    // Both meters were switched on beforehand, so a load that parked them and did not bring them
    // back would show as 0 below.
    ScriptFileChooser({""});  // the user cancels
    Click(Mid(x.m_RecorderButton[7]));
    EXPECT_EQ(g_Dsp.m_Recorder.m_bLoading.load(), 0);
    EXPECT_EQ(g_Dsp.m_Analyser.m_bOn, 1);
    EXPECT_EQ(g_Dsp.m_Level.m_bShow, 1);
}

TEST_F(ShellTest, WindButtonsRunTimersFourAndFiveWhileHeld) {
    CXEffects& x = g_XEffects;
    CRecorder& r = g_Dsp.m_Recorder;
    x.m_bShowAnalyser = 1;
    // Positions count samples, so one second equals the sampling rate. Starting at 5 s of 10 s
    // leaves room to wind 2 s either way without meeting an end.
    const int second = static_cast<int>(g_fSamplingFreq);
    r.m_iLength = 10 * second;
    r.m_iEnd = 10 * second;
    r.m_iPos = 5 * second;
    const Centre rewind = Mid(x.m_RecorderButton[0]), forward = Mid(x.m_RecorderButton[4]);
    x.CheckControls(rewind.x, rewind.y, WM_LBUTTONDOWN);
    // The winding runs on timer messages, so the position moves only while this thread pumps them;
    // the wait is limited to 2000 ms.
    ASSERT_TRUE(Pump([&] { return r.m_iPos.load() <= 3 * second; }, 2000));
    x.CheckControls(rewind.x, rewind.y, WM_LBUTTONUP);
    const int stopped = r.m_iPos.load();
    // Pumps on after the release, giving a timer that was still running the chance to move the
    // position.
    PumpFor(300);
    EXPECT_EQ(r.m_iPos.load(), stopped);
    // Forward, let go over another button: the winding stops all the same.
    x.CheckControls(forward.x, forward.y, WM_LBUTTONDOWN);
    ASSERT_TRUE(Pump([&] { return r.m_iPos.load() >= stopped + 2 * second; }, 2000));
    const Centre about = Mid(x.m_AboutButton);
    // The release falls on About, but the captured forward button is the one let go, and that ends
    // its timer.
    x.CheckControls(about.x, about.y, WM_LBUTTONUP);
    const int held = r.m_iPos.load();
    PumpFor(300);
    EXPECT_EQ(r.m_iPos.load(), held);
}
