#include "surface/Knob.h"

#include <cmath>

void CKnob::Init() {
    m_fAngle = 0;
    m_fRadius = 0;
    m_iCentreX = 0;
    m_iCentreY = 0;
    m_fMin = 0;
    m_fMax = 1.0f;
    m_iStep = 1;
}

void CKnob::Place(int x, int y, float radius) {
    m_iCentreX = x;
    m_iCentreY = y;
    m_fRadius = radius;
}

float PointerAngle(int x, int y, int centreX, int centreY) {
    float dx = static_cast<float>(x - centreX);
    float dy = static_cast<float>(y - centreY);
    float angle;
    if (dy == 0) {
        angle = dx >= 0 ? kHalfPi : kThreeHalfPi;
    } else {
        float a = std::fabs(std::atan(dx / dy));
        if (dx >= 0)
            angle = dy < 0 ? a : kPi - a;  // upper right, lower right
        else
            angle = dy > 0 ? kPi + a : kTwoPi - a;  // lower left, upper left
    }
    // The dead quarter at the bottom snaps to the nearer end of the scale; straight down is the minimum.
    if (angle >= kPi && angle < kFiveQuarterPi) angle = kFiveQuarterPi;
    if (angle > kThreeQuarterPi && angle < kPi) angle = kThreeQuarterPi;
    return angle;
}

int CKnob::Turn(int x, int y) {
    float dx = static_cast<float>(x - m_iCentreX);
    float dy = static_cast<float>(y - m_iCentreY);
    if (std::sqrt(dx * dx + dy * dy) >= 2 * m_fRadius) return 0;

    m_fAngle = PointerAngle(x, y, m_iCentreX, m_iCentreY);
    float travel = m_fAngle >= kFiveQuarterPi ? m_fAngle - kFiveQuarterPi : m_fAngle + kThreeQuarterPi;
    m_fValue = m_fMin + travel / (kThreeHalfPi / (m_fMax - m_fMin));
    // Stepped kinds show whole steps; the angle keeps following the pointer until release.
    bool stepped = m_iKind == kKindWaveform || m_iKind == kKindNote || m_iKind == kKindWhole;
    if (stepped && m_iStep > 0)
        m_fValue = static_cast<float>(m_iStep) * std::trunc(m_fValue / static_cast<float>(m_iStep));
    return 1;
}

void CKnob::SetAngleFromValue() {
    // A knob without a range (never set up) rests at its minimum.
    if (m_fMax == m_fMin) {
        m_fAngle = kFiveQuarterPi;
        return;
    }
    m_fAngle = kFiveQuarterPi + (m_fValue - m_fMin) * kThreeHalfPi / (m_fMax - m_fMin);
}
