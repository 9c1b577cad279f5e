#pragma once
// Push button: text (kind 1), icon (kind 3) or bare text (kind 4).

#include "platform/Messages.h"
#include "platform/WinTypes.h"

// Button kinds.
constexpr int kButtonText = 1;
constexpr int kButtonIcon = 3;
constexpr int kButtonBareText = 4;

constexpr COLORREF kTextGrey = 0xA0A0A0;
constexpr COLORREF kTextLightBlue = 0xFFA0A0;
constexpr COLORREF kTextRed = 255;

class CButton {
public:
    int m_iWidth = 0, m_iHeight = 0;
    int m_iX1 = 0, m_iY1 = 0;
    int m_iX2 = 0, m_iY2 = 0;  // inclusive
    char m_szLabel[20] = {};
    int m_bPressed = 0;  // pressed on it and not yet released on it
    int m_iKind = kButtonText;
    COLORREF m_crText = kTextGrey;
    COLORREF m_crTextLit = kTextRed;
    int m_bLit = 0;
    int m_iIcon = 0;  // texture slot of the unlit icon; the lit one is the next slot

    void Create(int x, int y, int width, int height, const char* label, int kind, int icon = 0);
    // A press inside, or a release inside after a press on it; 0 for anything else.
    int HitTest(int x, int y, int message);
    void SetLit(int on) { m_bLit = on; }
    // The colour the label is drawn in for the current lit state.
    COLORREF TextColour() const;
    // Draws the face, outline and bevel (sunken while pressed) and the label or icon.
    void Render();
};
