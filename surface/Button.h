#pragma once
// Push button: text (kind 1), icon (kind 3) or bare text (kind 4).

#include "platform/WinTypes.h"

// Mouse messages the widgets answer.
constexpr int WM_MOUSEMOVE = 0x0200;
constexpr int WM_LBUTTONDOWN = 0x0201;
constexpr int WM_LBUTTONUP = 0x0202;

class CButton {
public:
    int m_iWidth = 0, m_iHeight = 0;
    int m_iX1 = 0, m_iY1 = 0;
    int m_iX2 = 0, m_iY2 = 0;  // inclusive
    char m_szLabel[20] = {};
    int m_bPressed = 0;
    int m_iKind = 1;
    COLORREF m_crText = 0xA0A0A0;
    COLORREF m_crTextLit = 255;
    int m_bLit = 0;
    int m_iIcon = 0;

    void Create(int x, int y, int width, int height, const char* label, int kind, int icon = 0);
    int HitTest(int x, int y, int message);
    void SetLit(int on) { m_bLit = on; }
};
