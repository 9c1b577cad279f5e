// The widgets as they draw themselves, the frame routine's full and partial redraws, and the
// displays fed by real audio through the chain.

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "DrawFixture.h"
#include "platform/FileChooser.h"
#include "platform/MessageBox.h"
#include "platform/MmTimer.h"
#include "presets/TimerWindow.h"
#include "support/ChainHelpers.h"

namespace {

// Bar pixels: the blue shades of the meters and the analyser.
bool IsBarColour(DWORD c) {
    const int r = (c >> 16) & 0xFF, b = c & 0xFF;
    return b >= 0xA0 && b > r + 40;
}

class WidgetTest : public DrawTest {
protected:
    Picture DrawAlone(const std::function<void()>& draw) {
        ClearTarget(0);
        draw();
        FlushText();
        return Back();
    }
};

TEST_F(WidgetTest, TextButtonLitUnlitAndPressed) {
    CButton b;
    b.Create(100, 100, 60, 20, "Power", kButtonText);
    const Picture unlit = DrawAlone([&] { b.Render(); });
    b.SetLit(1);
    const Picture lit = DrawAlone([&] { b.Render(); });
    EXPECT_GT(TintIn(unlit, 100, 100, 159, 119).grey, 10);
    EXPECT_EQ(TintIn(unlit, 100, 100, 159, 119).red, 0);
    EXPECT_GT(TintIn(lit, 100, 100, 159, 119).red, 10);
    // The face shades from 0x50 at the top to 0x40 at the bottom; a black double outline around it.
    EXPECT_NEAR(static_cast<int>(unlit.At(130, 101) & 0xFF), 0x50, 2);
    EXPECT_NEAR(static_cast<int>(unlit.At(130, 118) & 0xFF), 0x40, 2);
    EXPECT_EQ(unlit.At(98, 110), 0u);
    EXPECT_EQ(unlit.At(99, 110), 0u);
    // Raised: the top edge is lighter than the bottom; pressed, the other way round.
    EXPECT_GT(unlit.At(130, 100) & 0xFF, unlit.At(130, 119) & 0xFF);
    b.m_bPressed = 1;
    const Picture pressed = DrawAlone([&] { b.Render(); });
    EXPECT_LT(pressed.At(130, 100) & 0xFF, pressed.At(130, 119) & 0xFF);
    EXPECT_EQ(AlphaBlendOn(), 0);

    // Without textures the face is flat.
    g_bTexturesOn = 0;
    const Picture flat = DrawAlone([&] { b.Render(); });
    EXPECT_EQ(flat.At(130, 101), flat.At(130, 118));
    g_bTexturesOn = 1;
}

TEST_F(WidgetTest, IconButtonShowsItsIconLitOrUnlit) {
    CButton b;
    b.Create(200, 200, 24, 24, "Record", kButtonIcon, 15);
    const Picture unlit = DrawAlone([&] { b.Render(); });
    b.SetLit(1);
    const Picture lit = DrawAlone([&] { b.Render(); });
    EXPECT_GT(TintIn(lit, 204, 204, 219, 219).red, 20);
    EXPECT_EQ(TintIn(unlit, 204, 204, 219, 219).red, 0);
    EXPECT_GT(TintIn(unlit, 204, 204, 219, 219).grey, 20);
    // Black texels are transparent: the icon's corner shows the face; the outline lies inside.
    EXPECT_EQ(unlit.At(204, 215), unlit.At(203, 215));
    EXPECT_EQ(unlit.At(200, 210), 0u);
    EXPECT_EQ(unlit.At(201, 210), 0u);
    EXPECT_EQ(g_TextList.iCount, 0);
}

TEST_F(WidgetTest, BareTextButtonIsBlueOrRed) {
    CButton b;
    b.Create(300, 300, 50, 12, "Hotkey", kButtonBareText);
    const Picture unlit = DrawAlone([&] { b.Render(); });
    b.SetLit(1);
    const Picture lit = DrawAlone([&] { b.Render(); });
    EXPECT_GT(TintIn(unlit, 300, 295, 350, 310).blue, 10);
    EXPECT_EQ(TintIn(unlit, 300, 295, 350, 310).red, 0);
    EXPECT_GT(TintIn(lit, 300, 295, 350, 310).red, 10);
    // Only text: nothing around it.
    EXPECT_EQ(unlit.At(300, 306), 0u);
}

TEST_F(WidgetTest, KnobPointerFollowsItsAngle) {
    CKnob k;
    k.Place(100, 100, 15);
    std::snprintf(k.m_szLabel, sizeof k.m_szLabel, "Rate");
    struct Case {
        float angle;
        int dx, dy;  // a point on the pointer
    };
    const Case cases[] = {
        {0.0f, 0, -9}, {kHalfPi, 9, 0}, {kPi, 0, 9}, {kThreeHalfPi, -9, 0}, {kFiveQuarterPi, -6, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        k.m_fAngle = c.angle;
        const Picture p = DrawAlone([&] { EXPECT_EQ(k.Render(), 1); });
        // The pointer is the brightest thing on the cap, and only where it points.
        EXPECT_GT(p.At(100 + c.dx, 100 + c.dy) & 0xFF, 0xA0u);
        EXPECT_LT(p.At(100 - c.dx, 100 - c.dy) & 0xFF, 0x90u);
        // The cap is round: its corners show the background.
        EXPECT_EQ(p.At(86, 86), 0u);
        EXPECT_GT(TintIn(p, 85, 118, 115, 132).blue, 5);  // the label, light blue, below
    }
    EXPECT_EQ(AlphaBlendOn(), 0);
}

// A surface drawn once, with the moving displays held still: what a partial redraw changes is
// then only its own region.
class FrameTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        g_Dsp.m_Level.m_bShow = 0;
        g_Dsp.m_Analyser.m_bOn = 0;
        g_Dsp.m_Recorder.m_dwPercentageLoaded = 0;
    }
    void TearDown() override {
        g_Dsp.m_Level.m_bShow = 1;
        DrawTest::TearDown();
    }
};

TEST_F(FrameTest, SteadyFramesChangeNothingWhenNothingMoves) {
    for (int panel : {3, static_cast<int>(kTuner)}) {
        g_XEffects.m_iCurrentPanel = panel;
        const Picture first = FirstFrame();
        EXPECT_EQ(g_bFirstFrameDone, 1);
        EXPECT_EQ(g_bSurfaceDrawn, 1);
        DrawFrame();
        DrawFrame();
        EXPECT_TRUE(Changed(first, Back()).Empty()) << panel;
        // The window gets the same picture.
        EXPECT_EQ(DeviceFrontPixels(), DeviceBackPixels());
    }
}

TEST_F(FrameTest, EachGroupRedrawsOnlyItsRegion) {
    CXEffects& x = g_XEffects;
    struct Case {
        int group, index;
        std::function<void()> change;
        int x1, y1, x2, y2;  // the region the group may change, inclusive
        int panel = 3;
    };
    const Case cases[] = {
        {1, 1, [&] { x.m_MixerKnob[1].m_fAngle = kHalfPi; }, 78, 195, 108, 225},
        {2, 0,
         [&] {
             x.m_Panel[3].m_Knob[0].m_fValue = 0.9f;
             x.m_Panel[3].m_Knob[0].SetAngleFromValue();
         },
         142, 335, 190, 392},
        {3, 0,
         [&] {
             x.m_Panel[3].m_PowerButton.SetLit(1);
             x.m_TabButton[3].SetLit(1);
         },
         49, 266, 258, 390},
        {4, 0,
         [&] {
             x.m_bSamplerOn = 0;
             x.m_PowerButton.SetLit(0);
         },
         18, 7, 673, 27},
        {7, 2, [&] { x.m_AnalyserButton[2].m_bPressed = 1; }, 354, 209, 379, 232},
        {8, 3,
         [&] {
             x.m_RecorderButton[1].SetLit(1);
             x.m_RecorderButton[6].SetLit(1);
         },
         434, 209, 589, 241},
        {8, 0, [&] { x.m_RecorderButton[0].m_bPressed = 1; }, 434, 209, 589, 241},
        {10, 7, [&] { x.m_iCurrentPanel = 7; }, 20, 266, 674, 434},
        // A new string also shows its reference frequency in the tuner's display.
        {11, 0, [&] { g_Dsp.m_Tuner.SelectString(2); }, 220, 341, 532, 398, 19},
        {21, 0, [&] { g_Dsp.m_Tuner.m_SetButton[0].m_bPressed = 1; }, 140, 374, 207, 397, 19},
        {12, 0, [&] { x.m_AboutButton.m_bPressed = 1; }, 547, 7, 610, 26},
        {13, 0, [&] { x.m_OptionsButton.m_bPressed = 1; }, 361, 7, 424, 26},
        {14, 0, [&] { x.m_Panel[5].m_bPower = 1; }, 317, 266, 378, 289},
        {15, 0, [&] { g_Dsp.m_Recorder.m_dwPercentageLoaded = 50; }, 436, 233, 672, 238},
        {16, 0, [&] { x.m_HelpButton.m_bPressed = 1; }, 485, 7, 548, 26},
        {17, 0, [&] { x.m_WebsiteButton.m_bPressed = 1; }, 423, 7, 486, 26},
        {18, 0, [&] { x.m_InButton.m_bPressed = 1; }, 242, 209, 270, 232},
        {19, 0, [&] { x.m_OutButton.m_bPressed = 1; }, 269, 209, 297, 232},
        {20, 0,
         [&] {
             x.m_PresetsButton.m_bPressed = 1;
             x.m_AnalyserButton[0].SetLit(1);
             g_PresetList.m_iTopRow = 4;
         },
         61, 7, 672, 232},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << " index " << c.index);
        x.m_iCurrentPanel = c.panel;
        const Picture before = FirstFrame();
        c.change();
        RequestRedraw(c.group, c.index);
        DrawFrame();
        EXPECT_EQ(PendingRedrawGroup(), 0);
        const Box box = Changed(before, Back());
        EXPECT_FALSE(box.Empty());
        EXPECT_TRUE(box.Inside(c.x1, c.y1, c.x2, c.y2))
            << "changed " << box.x1 << "," << box.y1 << " - " << box.x2 << "," << box.y2;
        // Put the surface back as the fixture made it.
        x.m_bSamplerOn = 1;
        x.m_PowerButton.SetLit(1);
        x.m_Panel[5].m_bPower = 0;
        g_Dsp.m_Recorder.m_dwPercentageLoaded = 0;
        g_PresetList.m_iTopRow = 0;
        g_Dsp.m_Tuner.SelectString(0);
        for (CButton* b : {&x.m_AboutButton, &x.m_OptionsButton, &x.m_HelpButton, &x.m_WebsiteButton,
                           &x.m_InButton, &x.m_OutButton, &x.m_PresetsButton, &x.m_AnalyserButton[2],
                           &x.m_RecorderButton[0], &g_Dsp.m_Tuner.m_SetButton[0]})
            b->m_bPressed = 0;
        for (CButton& b : x.m_RecorderButton) b.SetLit(0);
        for (CButton& b : x.m_TabButton) b.SetLit(0);
        for (CEffectPanel& p : x.m_Panel) p.m_PowerButton.SetLit(0);
    }
}

TEST_F(FrameTest, KnobWithoutAParameterIsLogged) {
    ScopedLog log("knob");
    CEffectPanel& tuner = Panel(kTuner);
    EXPECT_EQ(tuner.StoreKnobValue(2), 0);  // "Note" drives nothing
    EXPECT_EQ(log.Count("CXEffects::CheckControls() FAILED Knob not initialised"), 1);
    CEffectPanel& echo = Panel(3);
    echo.m_Knob[1].m_fValue = 0.5f;
    EXPECT_EQ(echo.StoreKnobValue(1), 1);
    EXPECT_EQ(g_Dsp.m_Delay2.m_fDelay, 0.5f);
    EXPECT_EQ(log.Count("Knob not initialised"), 1);
}

TEST_F(FrameTest, TimerDrawsFramesUntilKilled) {
    // The window's frame timer draws the first frame.
    g_bFirstFrameDone = 0;
    g_iFramePeriod = 10;
    StartFrameTimer();
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!g_bFirstFrameDone && std::chrono::steady_clock::now() < started)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    StopFrameTimer();
    g_iFramePeriod = 100;
    EXPECT_EQ(g_bFirstFrameDone, 1);

    g_bFirstFrameDone = 0;
    static std::atomic<int> s_iFrames{0};
    s_iFrames = 0;
    const UINT id = timeSetEvent(
        10, 0,
        [](UINT a, UINT b, uintptr_t c, uintptr_t d, uintptr_t e) {
            FrameRoutine(a, b, c, d, e);
            ++s_iFrames;
        },
        0, TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (s_iFrames < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(timeKillEvent(id), 0u);
    const int frames = s_iFrames;
    EXPECT_GE(frames, 3);
    EXPECT_EQ(g_bFirstFrameDone, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(s_iFrames, frames);  // no frame after the kill
    EXPECT_NE(timeKillEvent(id), 0u);
}

// With an owner the timer only asks: the owner's thread draws (it also changes the widgets), a busy
// owner finds one request waiting rather than a backlog, and a request left over from before the
// timer stopped draws nothing. A drawn frame takes the redraw request.
TEST_F(FrameTest, AnOwnedTimerHasItsFramesDrawnOnTheOwnersThread) {
    static std::atomic<int> s_iAsked{0};
    s_iAsked = 0;
    const HWND owner = CreateMessageWindow(
        "frames",
        [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m != CM_FRAME) return DefWindowProcA(h, m, w, l);
            ++s_iAsked;
            OnFrameMessage();
            return 0;
        },
        nullptr);
    ASSERT_NE(owner, nullptr);
    auto pump = [] {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    };
    FirstFrame();
    g_iFramePeriod = 5;
    StartFrameTimer(owner);
    RequestRedraw(kRedrawAbout, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // some twenty periods, unserved
    EXPECT_NE(g_iRedrawRequest.load(), 0) << "a frame was drawn off the owner's thread";
    pump();
    EXPECT_EQ(g_iRedrawRequest.load(), 0);
    EXPECT_GE(s_iAsked, 1);
    EXPECT_LE(s_iAsked, 2);  // the one that waited, and perhaps one posted while the queue was served
    StopFrameTimer();
    g_iFramePeriod = 100;
    pump();
    RequestRedraw(kRedrawAbout, 0);
    PostMessageA(owner, CM_FRAME, 0, 0);
    pump();
    EXPECT_NE(g_iRedrawRequest.exchange(0), 0) << "a frame was drawn after the timer stopped";
    DestroyWindow(owner);
}

TEST_F(FrameTest, RedrawnKnobAndValueBoxMatchTheFullPicture) {
    // The value's slot is erased with the light map as the strip shows it, and the knob's square
    // repaints its whole pointer: redrawing an unchanged knob changes nothing, not even the strip's
    // edge beside the last slot.
    for (int panel : {3, 15}) {
        g_XEffects.m_iCurrentPanel = panel;
        const Picture before = FirstFrame();
        for (int k = 0; k < Panel(panel).m_iNumKnobs; ++k) {
            RequestRedraw(kRedrawPanelKnob, k);
            DrawFrame();
        }
        RequestRedraw(kRedrawMixerKnob, 2);
        DrawFrame();
        const Box b = Changed(before, Back(), kLightMapSeam);
        EXPECT_TRUE(b.Empty()) << panel << ": " << b.x1 << "," << b.y1 << " - " << b.x2 << "," << b.y2;
    }
}

// A text drawn again after a change shows nothing of the old one: the partial redraw ends in the
// picture a full redraw of the new state draws.
TEST_F(FrameTest, RedrawnTextsLeaveNothingOfTheOldText) {
    struct Case {
        int panel, knob;
        float wide, narrow;  // values whose texts are wider and narrower than the 48-pixel box
    };
    const Case cases[] = {
        {4, 6, -0.1f, 0.0f},      // "-100.00 ms", then "  0.00 ms"
        {16, 1, 130.82f, 20.0f},  // "130.82 Hz", then " 20.00 Hz"
    };
    for (int textures : {1, 0}) {
        g_bTexturesOn = textures;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "panel " << c.panel << " knob " << c.knob << " textures " << textures);
            g_XEffects.m_iCurrentPanel = c.panel;
            CKnob& knob = Panel(c.panel).m_Knob[c.knob];
            knob.m_fValue = c.wide;
            Panel(c.panel).StoreKnobValue(c.knob);
            FirstFrame();
            knob.m_fValue = c.narrow;
            Panel(c.panel).StoreKnobValue(c.knob);
            RequestRedraw(kRedrawPanelKnob, c.knob);
            DrawFrame();
            const Picture partial = Back();
            const Box b = Changed(partial, FirstFrame(), kLightMapSeam);
            EXPECT_TRUE(b.Empty()) << b.x1 << "," << b.y1 << " - " << b.x2 << "," << b.y2;
        }
    }
    g_bTexturesOn = 1;

    // The top strip's Power, pressed three times: the title ends grey, with no red edge and no
    // thickening.
    CXEffects& x = g_XEffects;
    x.m_iCurrentPanel = 3;
    FirstFrame();
    for (int on : {0, 1, 0}) {
        x.m_bSamplerOn = on;
        x.m_PowerButton.SetLit(on);
        RequestRedraw(kRedrawSamplerPower, 0);
        DrawFrame();
    }
    const Picture partial = Back();
    EXPECT_EQ(TintIn(partial, 18, 9, 80, 22).red, 0);
    const Box b = Changed(partial, FirstFrame());
    EXPECT_TRUE(b.Empty()) << b.x1 << "," << b.y1 << " - " << b.x2 << "," << b.y2;
    x.m_bSamplerOn = 1;
    x.m_PowerButton.SetLit(1);
}

TEST_F(FrameTest, RefusedAnalyserBarsAreLoggedOneByOne) {
    ScopedLog log("bars");
    CAnalyser& a = g_Dsp.m_Analyser;
    a.m_bOn = 1;
    for (int k = 0; k < a.m_iBands; ++k) a.m_pfDisplayPeak[k] = k < 10 ? 3000.0f : 0.0f;
    g_DeviceScript.refuseDraws = 1;
    a.Draw(1);
    g_DeviceScript.refuseDraws = 0;
    EXPECT_EQ(log.Count("RenderBars() 2 - DrawPrimitive() FAILED"), 10);
    a.m_bOn = 0;
}

TEST_F(FrameTest, CodesWithoutADrawingAreConsumed) {
    for (int group : {5, 9, 22, 99}) {
        const Picture before = FirstFrame();
        RequestRedraw(group, 0);
        DrawFrame();
        EXPECT_EQ(PendingRedrawGroup(), 0) << group;
        EXPECT_TRUE(Changed(before, Back()).Empty()) << group;
    }
}

TEST_F(FrameTest, PendingGroupReplacesADueFullRedrawAndWaitsWhileInactive) {
    Picture before = FirstFrame();
    // A full redraw is due but a group is pending: only the group is drawn.
    g_XEffects.m_iCurrentPanel = 5;  // would change the panel in a full redraw
    g_bSurfaceDrawn = 0;
    g_XEffects.m_AboutButton.m_bPressed = 1;
    RequestRedraw(kRedrawAbout, 0);
    DrawFrame();
    EXPECT_TRUE(Changed(before, Back()).Inside(547, 7, 610, 26));
    EXPECT_EQ(g_bSurfaceDrawn, 1);

    // While the window is minimised nothing is drawn and the request waits.
    before = Back();
    g_bRenderActive = 0;
    g_XEffects.m_AboutButton.m_bPressed = 0;
    RequestRedraw(kRedrawAbout, 0);
    DrawFrame();
    EXPECT_TRUE(Changed(before, Back()).Empty());
    EXPECT_EQ(PendingRedrawGroup(), kRedrawAbout);
    g_bRenderActive = 1;
    DrawFrame();
    EXPECT_FALSE(Changed(before, Back()).Empty());

    // Restored with nothing pending: everything, with the new panel.
    g_bSurfaceDrawn = 0;
    DrawFrame();
    EXPECT_FALSE(Changed(before, Back()).Inside(547, 7, 610, 26));
}

TEST_F(FrameTest, PresetApplyAsksForTheWholeSurface) {
    FirstFrame();
    g_PresetList.m_iSelected = 1;  // "80s Pop": chorus and reverb
    g_PresetList.Apply();
    EXPECT_EQ(g_bSurfaceDrawn, 0);
    EXPECT_EQ(PendingRedrawGroup(), 0);
    const Picture p = (DrawFrame(), Back());
    // Both tabs are lit red, the chorus panel's Power too.
    EXPECT_GT(TintIn(p, 22, 268, 78, 287).red, 5);
    EXPECT_GT(TintIn(p, 378, 268, 434, 287).red, 5);
    EXPECT_GT(TintIn(p, 51, 366, 110, 388).red, 5);
    g_PresetList.m_iSelected = 0;
    g_PresetList.Apply();
}

class DisplayTest : public DrawTest {
protected:
    // Blocks long enough for the analyser's three-block peaks to hold a period of the low strings.
    DisplayTest() { m_iBlockSize = 480; }

    // Runs `seconds` of a sine through the chain, block by block as a driver does.
    void Play(float freq, float amplitude, float seconds) {
        CBlockDriver driver(true);
        driver.Run([](CSampleBuffer* in, int index) { return g_Dsp.Process(in, index); },
                   Sine(static_cast<size_t>(seconds * g_fSamplingFreq), freq, amplitude));
    }
    // Height in pixels of the bar-coloured run rising from `bottom` in column x.
    static int BarHeightAt(const Picture& p, int x, int bottom) {
        int h = 0;
        while (bottom - h >= 0 && IsBarColour(p.At(x, bottom - h))) ++h;
        return h;
    }
};

TEST_F(DisplayTest, MetersRiseAfterALoudBlock) {
    FirstFrame();
    Play(440.0f, 30000.0f, 0.02f);
    DrawFrame();
    const Picture p = Back();
    const int h = g_Dsp.m_Level.m_iHeight;
    // The input bars stand almost the full height (30000 of 32767); the output ones half of it, as
    // "Vol Out" starts at 0.5. The caption row above them is untouched.
    for (int x : {26, 35}) EXPECT_NEAR(BarHeightAt(p, x, h + 52), 101, 2) << x;
    for (int x : {45, 54}) EXPECT_NEAR(BarHeightAt(p, x, h + 52), 50, 2) << x;
    EXPECT_FALSE(IsBarColour(p.At(26, 45)));
}

TEST_F(DisplayTest, AnalyserBarsFor440HzInBothModes) {
    CAnalyser& a = g_Dsp.m_Analyser;
    g_XEffects.m_bShowAnalyser = 1;
    a.m_bOn = 1;
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        a.SetMode(mode);
        FirstFrame();
        Play(440.0f, 8000.0f, 0.3f);
        DrawFrame();
        const Picture p = Back();
        int tallest = -1, best = 0;
        for (int k = 0; k < a.m_iBands; ++k) {
            const int h = BarHeightAt(p, a.BarX(k) + a.m_iBarWidth / 2, 162);
            if (h > best) best = h, tallest = k;
        }
        int nearest = 0;
        for (int k = 1; k < a.m_iBands; ++k)
            if (std::fabs(std::log(a.BandFreq(k) / 440.0f)) <
                std::fabs(std::log(a.BandFreq(nearest) / 440.0f)))
                nearest = k;
        EXPECT_EQ(tallest, nearest);
        EXPECT_GT(best, 60);
        EXPECT_LE(best, a.m_iHeight + 1);
    }
    a.SetMode(1);
    a.m_bOn = 0;
}

TEST_F(DisplayTest, TunerShowsANoteTenCentsFlat) {
    CTuner2& t = g_Dsp.m_Tuner;
    g_XEffects.m_iCurrentPanel = kTuner;
    Panel(kTuner).m_bPower = 1;
    PanelPowerChanged(kTuner, 1);
    t.SelectString(1);  // "A" of "Std E": 110 Hz
    const float flat = 110.0f * std::pow(2.0f, -10.0f / 1200.0f);
    FirstFrame();
    Play(flat, 10000.0f, 1.5f);
    DrawFrame();
    const Picture p = Back();
    ASSERT_NEAR(t.m_Detector.m_fAvgFreq, flat, 0.1f);
    // "tune up" lights; "in tune" and "tune down" stay blue.
    EXPECT_GT(TintIn(p, 222, 356, 262, 366).red, 5);
    EXPECT_EQ(TintIn(p, 305, 356, 340, 366).red, 0);
    EXPECT_EQ(TintIn(p, 368, 356, 415, 366).red, 0);
    // The bar reaches six pixels left of the middle, one per 0.1 Hz.
    EXPECT_TRUE(IsBarColour(p.At(314, 348)));
    EXPECT_FALSE(IsBarColour(p.At(313, 348)));
    EXPECT_FALSE(IsBarColour(p.At(321, 348)));
    // The note name "A" in the information box.
    EXPECT_GT(TintIn(p, 476, 346, 486, 356).blue, 3);
    Panel(kTuner).m_bPower = 0;
    PanelPowerChanged(kTuner, 0);
    t.SelectString(0);
}

TEST_F(DisplayTest, RecorderBarAfterTwoSecondsOfRecording) {
    CRecorder& r = g_Dsp.m_Recorder;
    const int capacity = r.m_iCapacity;
    r.m_iCapacity = static_cast<int>(4 * g_fSamplingFreq);  // room for four seconds: two fill half the bar
    FirstFrame();
    ASSERT_EQ(r.Record(), 1);
    Play(440.0f, 8000.0f, 2.0f);
    DrawFrame();
    const Picture p = Back();
    EXPECT_EQ(r.m_dwPercentageLoaded, 50u);
    const int end = 436 + r.BarFillLength();
    EXPECT_EQ(r.BarFillLength(), 116);
    EXPECT_TRUE(IsBarColour(p.At(end - 2, 235)));
    EXPECT_FALSE(IsBarColour(p.At(end + 2, 235)));
    r.Stop();
    r.m_iCapacity = capacity;
}

}  // namespace

namespace {

// The recorder's file thread draws its progress on the device while the frame timer draws too.
TEST_F(DisplayTest, SaveDrawsItsProgressUnderTheDeviceLock) {
    CTimerWindow window;
    ScriptMessageBoxes();
    CRecorder& r = g_Dsp.m_Recorder;
    const int frames = 48000;
    for (int i = 0; i < frames; ++i) r.m_pnSamples[0][i] = r.m_pnSamples[1][i] = static_cast<short>(i);
    r.m_iEnd = frames;
    r.m_iLength = frames;
    r.m_dwFileBlockSize = 2000;
    InstallRecorderProgress();
    static std::atomic<int> s_iPresents{0}, s_iLongestFill{0};
    s_iPresents = s_iLongestFill = 0;
    SetPresentTarget(
        [](const DWORD* pixels, int width, int, void*) {
            ++s_iPresents;
            int fill = 0;
            while (fill < 240 && IsBarColour(pixels[235 * width + 436 + fill] & 0xFFFFFF)) ++fill;
            if (fill > s_iLongestFill) s_iLongestFill = fill;
        },
        nullptr);
    FirstFrame();
    const UINT timer = timeSetEvent(5, 0, FrameRoutine, 0, TIME_PERIODIC);

    ScriptFileChooser({MakeTempDir("surface-save") + "/take.wav"});
    ASSERT_EQ(r.Save(), 1);
    ASSERT_TRUE(window.PumpUntil([&] { return r.m_bSaving == 0; })) << "the save never ended";
    r.WaitForFileThread();
    timeKillEvent(timer);
    SetPresentTarget(nullptr, nullptr);
    SetFileChooserBackend(nullptr);
    SetMessageBoxHandler(nullptr);
    r.m_pDrawProgress = nullptr;

    EXPECT_GE(s_iPresents, 100);  // a present for every hundredth
    // The windows saw the bar filled to the end: 100 % is 233 pixels and the bar begins at 436.
    EXPECT_GE(s_iLongestFill, 233);
    r.m_dwPercentageLoaded = 0;
}

}  // namespace
