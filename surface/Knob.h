#pragma once
// Rotary knob: its value follows the angle of the pointer around its centre. Angles are radians
// clockwise from 12 o'clock; the travel runs from 5pi/4 (minimum) over the top to 3pi/4 (maximum).

class CKnob {
public:
    CKnob() { Init(); }

    char m_szLabel[20] = {};
    float m_fAngle = 0;
    float m_fRadius = 0;
    int m_iCentreX = 0, m_iCentreY = 0;
    float m_fMin = 0, m_fMax = 1.0f;
    float m_fValue = 0;
    int m_iKind = 0;
    int m_iStep = 1;

    void Init();
    void Place(int x, int y, float radius);
    int Turn(int x, int y);
    void SetAngleFromValue();
};

// Angle of the pointer (x, y) around the centre, with the dead zone at the bottom folded onto the ends.
float PointerAngle(int x, int y, int centreX, int centreY);
