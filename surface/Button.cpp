/*
 * Keeps a button's place, label and state, and decides which mouse messages it claims. A press
 * inside arms it and a release inside counts only while armed, so callers can act on the release.
 */
#include "surface/Button.h"

#include <cstdio>

void CButton::Create(int x, int y, int width, int height, const char* label, int kind, int icon) {
    m_iWidth = width;
    m_iHeight = height;
    m_iX1 = x;
    m_iY1 = y;
    // The far corner is inclusive: x = 10 with width 20 ends at 29.
    m_iX2 = x + width - 1;
    m_iY2 = y + height - 1;
    std::snprintf(m_szLabel, sizeof m_szLabel, "%s", label ? label : "");
    m_bPressed = 0;
    m_iKind = kind;
    m_crText = kTextGrey;
    m_crTextLit = kTextRed;
    m_bLit = 0;
    m_iIcon = icon;
}

int CButton::HitTest(int x, int y, int message) {
    if (x < m_iX1 || x >= m_iX1 + m_iWidth || y < m_iY1 || y >= m_iY1 + m_iHeight) return 0;
    if (message == WM_LBUTTONDOWN) {
        m_bPressed = 1;
        return 1;
    }
    if (message == WM_LBUTTONUP && m_bPressed) {
        m_bPressed = 0;
        return 1;
    }
    return 0;
}

COLORREF CButton::TextColour() const {
    // Bare-text buttons (the preset list) have fixed colours of their own.
    if (m_iKind == kButtonBareText) return m_bLit ? kTextRed : kTextLightBlue;
    return m_bLit ? m_crTextLit : m_crText;
}
