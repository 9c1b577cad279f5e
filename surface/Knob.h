#pragma once
// Rotary knob: its value follows the angle of the pointer around its centre. Angles are radians
// clockwise from 12 o'clock; the travel runs from 5pi/4 (minimum) over the top to 3pi/4 (maximum).

#include "dsp/Param.h"  // the kinds

constexpr float kPi = 3.14159265f;
constexpr float kQuarterPi = kPi / 4;
constexpr float kHalfPi = kPi / 2;
constexpr float kThreeQuarterPi = 3 * kPi / 4;
constexpr float kFiveQuarterPi = 5 * kPi / 4;
constexpr float kThreeHalfPi = 3 * kPi / 2;
constexpr float kSevenQuarterPi = 7 * kPi / 4;
constexpr float kTwoPi = 2 * kPi;

// The knob's drawn square reaches this far from its centre, whatever its radius.
constexpr float kKnobSquareHalf = 15.0f;

class CKnob {
public:
    CKnob() { Init(); }

    char m_szLabel[20] = {};
    float m_fAngle = 0;
    float m_fRadius = 0;  // the hit area is a circle of twice this radius
    int m_iCentreX = 0, m_iCentreY = 0;
    float m_fMin = 0, m_fMax = 1.0f;
    float m_fValue = 0;
    int m_iKind = kKindPlain;
    int m_iStep = 1;  // quantum of the waveform, note and whole-number kinds

    void Init();
    void Place(int x, int y, float radius);
    // Turns the knob to the pointer when it lies within the hit circle; 1 when it did.
    int Turn(int x, int y);
    void SetAngleFromValue();
    // Draws the body, the pointer at m_fAngle and, with bLabel, queues the label; 1 when drawn.
    int Render(int bLabel = 1);
};

// Angle of the pointer (x, y) around the centre, with the dead zone at the bottom folded onto the ends.
float PointerAngle(int x, int y, int centreX, int centreY);
