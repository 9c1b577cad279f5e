/*
 * Exercises the surface's knob and button on their own, with no panel or sound chain behind them.
 * A knob takes a pointer position, turns it into an angle on the dial and scales that angle into
 * its range; the reverse path sets the angle from a stored value. A button takes mouse messages
 * with a position and remembers a press between calls, so its answer to a release depends on what
 * came before. Each test builds its own widgets, so the tests share no state and may run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "surface/Button.h"
#include "surface/Knob.h"

namespace {

constexpr int kCx = 100, kCy = 100;

// The radius of 15 gives a hit circle of 30 pixels around the centre, which the offsets used with
// Turn below rely on.
CKnob MakeKnob(float min, float max, int kind = kKindPlain, int step = 1) {
    CKnob k;
    k.Place(kCx, kCy, 15.0f);
    k.m_fMin = min;
    k.m_fMax = max;
    k.m_iKind = kind;
    k.m_iStep = step;
    return k;
}

}  // namespace

TEST(Knob, InitGivesTheDefaults) {
    // The fields get values other than the defaults first, so a field that Init left alone would
    // show. Init clears the position and radius too, so a knob has to be placed after it, not
    // before.
    CKnob k;
    k.m_fMin = 3;
    k.m_fMax = 7;
    k.m_iStep = 4;
    k.Place(5, 6, 15.0f);
    k.m_fAngle = 2;
    k.Init();
    EXPECT_EQ(k.m_fAngle, 0);
    EXPECT_EQ(k.m_fRadius, 0);
    EXPECT_EQ(k.m_iCentreX, 0);
    EXPECT_EQ(k.m_iCentreY, 0);
    EXPECT_EQ(k.m_fMin, 0);
    EXPECT_EQ(k.m_fMax, 1.0f);
    EXPECT_EQ(k.m_iStep, 1);
}

// Pointer positions around a 0..1 knob: the angle measured clockwise from 12 o'clock and the value.
TEST(Knob, PointerAngleAndValueAroundTheDial) {
    struct Case {
        const char* where;
        int dx, dy;
        float angle, value;
    };
    // Screen y grows downwards, so a negative dy is above the centre. The scale starts at 5/4 pi
    // and runs clockwise over 3/2 pi. "right" is pi/2, which lies 5/4 pi past the start, and 5/4
    // divided by 3/2 gives 0.8333. The exact centre has no direction and reads as "right".
    const Case cases[] = {
        {"up", 0, -10, 0.0f, 0.5f},
        {"right", 10, 0, kHalfPi, 0.8333f},
        {"left", -10, 0, kThreeHalfPi, 0.1667f},
        {"down", 0, 10, kFiveQuarterPi, 0.0f},
        {"upper right", 10, -10, kQuarterPi, 2.0f / 3.0f},
        {"upper left", -10, -10, kSevenQuarterPi, 1.0f / 3.0f},
        {"lower right edge of the scale", 10, 10, kThreeQuarterPi, 1.0f},
        {"lower left edge of the scale", -10, 10, kFiveQuarterPi, 0.0f},
        {"just right of straight down", 1, 10, kThreeQuarterPi, 1.0f},
        {"just left of straight down", -1, 10, kFiveQuarterPi, 0.0f},
        {"centre", 0, 0, kHalfPi, 0.8333f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_NEAR(PointerAngle(kCx + c.dx, kCy + c.dy, kCx, kCy), c.angle, 1e-5f);
        CKnob k = MakeKnob(0, 1);
        ASSERT_EQ(k.Turn(kCx + c.dx, kCy + c.dy), 1);
        EXPECT_NEAR(k.m_fAngle, c.angle, 1e-5f);
        EXPECT_NEAR(k.m_fValue, c.value, 1e-4f);
    }
}

TEST(Knob, DeadZoneFoldsOntoTheNearerEnd) {
    // Every pointer in the bottom quarter lands on the minimum (left half) or the maximum (right half).
    for (int dx = -9; dx <= 9; ++dx) {
        // At 10 pixels below the centre, a dx of at most 9 either way stays inside the bottom
        // quarter. Straight down, dx 0, belongs to the minimum.
        float a = PointerAngle(kCx + dx, kCy + 10, kCx, kCy);
        SCOPED_TRACE(dx);
        EXPECT_FLOAT_EQ(a, dx > 0 ? kThreeQuarterPi : kFiveQuarterPi);
    }
}

TEST(Knob, HitCircleIsTwiceTheRadiusExclusive) {
    CKnob k = MakeKnob(0, 1);
    k.m_fValue = 0.25f;
    k.m_fAngle = 1.0f;
    EXPECT_EQ(k.Turn(kCx + 30, kCy), 0);
    EXPECT_EQ(k.Turn(kCx, kCy - 30), 0);
    // Both offsets are below 30, so a square hit area would accept this point; the circle does
    // not. A miss must leave value and angle as they were.
    EXPECT_EQ(k.Turn(kCx + 22, kCy + 22), 0);  // 31.1 away
    EXPECT_EQ(k.m_fValue, 0.25f);
    EXPECT_EQ(k.m_fAngle, 1.0f);
    EXPECT_EQ(k.Turn(kCx + 29, kCy), 1);
    EXPECT_NEAR(k.m_fValue, 0.8333f, 1e-4f);
    EXPECT_EQ(k.Turn(kCx - 20, kCy - 21), 1);  // 29.0 away
}

TEST(Knob, RangeScalesTheTravel) {
    // Halfway along the travel is -12 + 0.5 * 24 = 0, so a symmetric range has its zero at 12
    // o'clock.
    CKnob k = MakeKnob(-12, 12, kKindDb);
    k.Turn(kCx, kCy - 10);
    EXPECT_NEAR(k.m_fValue, 0.0f, 1e-4f);
    k.Turn(kCx + 10, kCy + 10);
    EXPECT_NEAR(k.m_fValue, 12.0f, 1e-4f);
    k.Turn(kCx, kCy + 10);
    EXPECT_NEAR(k.m_fValue, -12.0f, 1e-4f);
}

// Stepped kinds show whole steps counted from zero, not from the minimum, and keep the pointer's angle.
TEST(Knob, SteppedKindsTruncateToWholeSteps) {
    struct Case {
        float lo, hi;  // unquantised value wanted
        float expect;
    };
    // With step 2, 6.8 becomes 6; counting from the minimum of 1 would give 5. In the second case
    // 1.8 becomes 0, which is below the knob's minimum.
    const Case cases[] = {{6.8f, 7.0f, 6.0f}, {1.8f, 2.0f, 0.0f}, {10.5f, 11.99f, 10.0f}};
    for (const Case& c : cases) {
        bool found = false;
        // The wanted values are reached by searching pointer offsets with a plain knob, then
        // giving the same pointer to a stepped one. Offsets in the corners of the square miss the
        // hit circle, and Turn's 0 skips them before the value is read.
        for (int dy = -29; dy <= 29 && !found; ++dy) {
            for (int dx = -29; dx <= 29 && !found; ++dx) {
                CKnob plain = MakeKnob(1, 12);
                if (!plain.Turn(kCx + dx, kCy + dy) || plain.m_fValue < c.lo || plain.m_fValue >= c.hi)
                    continue;
                found = true;
                SCOPED_TRACE(plain.m_fValue);
                CKnob stepped = MakeKnob(1, 12, kKindWhole, 2);
                ASSERT_EQ(stepped.Turn(kCx + dx, kCy + dy), 1);
                EXPECT_EQ(stepped.m_fValue, c.expect);
                EXPECT_EQ(stepped.m_fAngle, plain.m_fAngle);
            }
        }
        EXPECT_TRUE(found) << "no pointer gives " << c.lo;
    }
    // Waveform and note knobs step as well; the on/off and plain kinds do not.
    const int kinds[] = {kKindWaveform, kKindNote, kKindOnOff, kKindPlain};
    const bool steps[] = {true, true, false, false};
    // The pointer gives about 4.49 of 8, so a stepped knob shows 4 and equals its own truncation,
    // while an unstepped one keeps the fraction.
    for (int i = 0; i < 4; ++i) {
        CKnob k = MakeKnob(0, 8, kinds[i]);
        k.Turn(kCx + 3, kCy - 10);  // just past halfway: 4.5
        EXPECT_EQ(k.m_fValue == std::trunc(k.m_fValue), steps[i]) << "kind " << kinds[i];
    }
}

TEST(Knob, SetAngleFromValueSpansTheScale) {
    CKnob k = MakeKnob(1, 12);
    k.m_fValue = 12;
    k.SetAngleFromValue();
    // The angle is not folded back into one turn: the maximum is 5/4 pi + 3/2 pi = 11/4 pi, where
    // a pointer at the same place gives 3/4 pi.
    EXPECT_NEAR(k.m_fAngle, 11 * kPi / 4, 1e-5f);
    EXPECT_GE(k.m_fAngle, 2.356f);  // drawn with the lit pointer texture
    k.m_fValue = 1;
    k.SetAngleFromValue();
    EXPECT_FLOAT_EQ(k.m_fAngle, kFiveQuarterPi);
    k.m_fValue = 6.5f;
    k.SetAngleFromValue();
    EXPECT_NEAR(k.m_fAngle, kTwoPi, 1e-5f);

    // A value set by SetAngleFromValue and turned to again comes back the same.
    CKnob t = MakeKnob(0, 1);
    t.Turn(kCx + 10, kCy - 10);
    float v = t.m_fValue;
    t.SetAngleFromValue();
    // Turn left the angle at pi/4; setting it from the value gives the same direction one full
    // turn further on.
    EXPECT_NEAR(t.m_fAngle - kTwoPi, kQuarterPi, 1e-5f);
    EXPECT_NEAR(v, 2.0f / 3.0f, 1e-5f);

    // An empty range has no width to divide by; the angle must still be a usable one, the start of
    // the scale.
    CKnob flat = MakeKnob(5, 5);
    flat.m_fValue = 5;
    flat.SetAngleFromValue();
    EXPECT_FLOAT_EQ(flat.m_fAngle, kFiveQuarterPi);
}

TEST(Button, CreateSetsGeometryAndResetsState) {
    CButton b;
    b.m_bPressed = 1;
    b.m_bLit = 1;
    b.m_crText = 0x123456;
    b.Create(10, 20, 57, 20, "a label that is far too long", kButtonText);
    EXPECT_EQ(b.m_iX1, 10);
    EXPECT_EQ(b.m_iY1, 20);
    // The second corner is the last pixel inside: 10 + 57 - 1 = 66, and 20 + 20 - 1 = 39.
    EXPECT_EQ(b.m_iX2, 66);
    EXPECT_EQ(b.m_iY2, 39);
    // The label is cut to its first 19 characters.
    EXPECT_STREQ(b.m_szLabel, "a label that is far");
    EXPECT_EQ(b.m_bPressed, 0);
    EXPECT_EQ(b.m_bLit, 0);
    EXPECT_EQ(b.m_crText, 0xA0A0A0u);
    EXPECT_EQ(b.m_crTextLit, 255u);
    EXPECT_EQ(b.m_iIcon, 0);
    b.Create(0, 0, 24, 24, "Play", kButtonIcon, 7);
    EXPECT_EQ(b.m_iIcon, 7);
    EXPECT_EQ(b.m_iKind, kButtonIcon);
}

TEST(Button, HitAreaIncludesTheCornersOnly) {
    CButton b;
    b.Create(10, 20, 57, 20, "Tab", kButtonText);
    struct Case {
        int x, y, hit;
    };
    const Case cases[] = {{10, 20, 1}, {66, 39, 1}, {67, 30, 0}, {30, 40, 0}, {9, 30, 0}, {30, 19, 0}};
    for (const Case& c : cases) {
        // A hit sets the pressed flag, so it is cleared to start each case from the same state.
        b.m_bPressed = 0;
        EXPECT_EQ(b.HitTest(c.x, c.y, WM_LBUTTONDOWN), c.hit) << c.x << "," << c.y;
    }
}

TEST(Button, PressAndReleaseMustBothLandOnIt) {
    CButton b;
    b.Create(10, 20, 40, 20, "Save", kButtonText);

    EXPECT_EQ(b.HitTest(20, 30, WM_LBUTTONUP), 0);  // release without a press
    EXPECT_EQ(b.m_bPressed, 0);
    EXPECT_EQ(b.HitTest(20, 30, WM_MOUSEMOVE), 0);

    EXPECT_EQ(b.HitTest(20, 30, WM_LBUTTONDOWN), 1);
    EXPECT_EQ(b.m_bPressed, 1);
    EXPECT_EQ(b.HitTest(200, 30, WM_MOUSEMOVE), 0);
    EXPECT_EQ(b.HitTest(200, 30, WM_LBUTTONUP), 0);  // dragged off and released outside
    // HitTest does not drop the press when the release lands outside. Until a caller clears the
    // flag, a later release over the button still counts, as the steps below show.
    EXPECT_EQ(b.m_bPressed, 1);
    EXPECT_EQ(b.HitTest(20, 30, WM_MOUSEMOVE), 0);  // back over it: a move is no hit
    EXPECT_EQ(b.m_bPressed, 1);
    EXPECT_EQ(b.HitTest(20, 30, WM_LBUTTONUP), 1);
    EXPECT_EQ(b.m_bPressed, 0);
    EXPECT_EQ(b.HitTest(20, 30, WM_LBUTTONUP), 0);  // a second release is not a hit
}

TEST(Button, LabelColourFollowsLitState) {
    struct Case {
        int kind;
        COLORREF unlitText;  // set by the owner, 0 to keep the default
        COLORREF unlit, lit;
    };
    const Case cases[] = {
        {kButtonText, 0, 0xA0A0A0, 255},
        {kButtonText, kTextLightBlue, 0xFFA0A0, 255},  // "Fx", "Load", "Save"
        {kButtonBareText, 0, 0xFFA0A0, 255},           // preset list entries ignore m_crText
        {kButtonBareText, 0x00FF00, 0xFFA0A0, 255},
    };
    for (const Case& c : cases) {
        CButton b;
        b.Create(0, 0, 20, 20, "x", c.kind);
        // This has to follow Create, which puts the text colour back to its default.
        if (c.unlitText) b.m_crText = c.unlitText;
        EXPECT_EQ(b.TextColour(), c.unlit);
        b.SetLit(1);
        EXPECT_EQ(b.m_bLit, 1);
        EXPECT_EQ(b.TextColour(), c.lit);
        // Lighting only chooses between colours and overwrites neither, so the owner's colour
        // returns when the light goes off.
        b.SetLit(0);
        EXPECT_EQ(b.TextColour(), c.unlit);
    }
}
