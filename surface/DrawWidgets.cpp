// How the knobs and buttons draw themselves.

#include <cmath>

#include "diag/Log.h"
#include "render/D3D.h"
#include "render/Primitives.h"
#include "render/Textures.h"
#include "surface/Button.h"
#include "surface/Knob.h"

namespace {

// Draws knobs and buttons in their current state, reading angle, pressed and lit fields without
// changing them. A knob is two textured squares, a fixed body and a pointer turned to m_fAngle,
// built by one vertex helper; a button is painted by its kind, with a shared bevel for the framed
// kinds. Labels go through AddText, while blending and colour key are device state shared with
// other drawing, so both Render methods switch them off before finishing.
constexpr DWORD kBevelLight = 0x2FFFFFFF;
constexpr DWORD kBevelDark = 0x40000000;
constexpr DWORD kBlack = 0xFF000000;

// The knob's square turned by `angle` clockwise: corners top-left, top-right, bottom-left,
// bottom-right with the texture's corners on them.
void KnobSquare(DeviceVertex (&v)[4], int cx, int cy, float angle) {
    static const float kCorner[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    static const float kUv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const float c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 4; ++i) {
        // Here uy points up while screen y grows downwards, hence the subtraction for y. At a
        // quarter turn (c = 0, s = 1) the top-left corner (-1, 1) lands at (cx + 15, cy - 15), the
        // top right.
        const float ux = kCorner[i][0], uy = kCorner[i][1];
        v[i].x = static_cast<float>(cx) + kKnobSquareHalf * (ux * c + uy * s);
        v[i].y = static_cast<float>(cy) - kKnobSquareHalf * (uy * c - ux * s);
        v[i].colour = 0xFFFFFFFF;
        v[i].u = kUv[i][0];
        v[i].v = kUv[i][1];
    }
}

// Pressing only swaps the two edge colours; the geometry stays the same.
void Bevel(int x1, int y1, int x2, int y2, int pressed) {
    if (pressed)
        RenderFrame(x1, y1, x2, y2, kBevelDark, kBevelLight);
    else
        RenderFrame(x1, y1, x2, y2, kBevelLight, kBevelDark);
}

}  // namespace

int CKnob::Render(int bLabel) {
    DeviceVertex body[4], pointer[4];
    KnobSquare(body, m_iCentreX, m_iCentreY, 0.0f);
    KnobSquare(pointer, m_iCentreX, m_iCentreY, m_fAngle);
    SetColourKey(1);
    SetAlphaBlend(1);
    int ok = DeviceDrawStrip(body, g_pTextures[kTexKnob], 1, 1);
    if (ok)
        ok = DeviceDrawStrip(pointer, g_pTextures[m_fAngle >= 2.356f ? kTexPointerB : kTexPointerA], 1, 1);
    // Restored before the failure check, so a failed draw does not leave the key or blending on
    // for whatever is drawn next.
    SetColourKey(0);
    SetAlphaBlend(0);
    if (!ok) {
        g_Log.Print("CKnob::Render - DrawPrimitive() FAILED");
        return 0;
    }
    if (bLabel) AddText(m_iCentreX, m_iCentreY + 20, kTextLightBlue, m_szLabel, kAlignCentre);
    return 1;
}

void CButton::Render() {
    const int x1 = m_iX1, y1 = m_iY1, x2 = m_iX2, y2 = m_iY2;
    SetAlphaBlend(0);
    switch (m_iKind) {
        case kButtonText:
            if (g_bTexturesOn)
                RenderRect(x1, y1, x2 + 1, y2 + 1, 0x40505050, 0x40404040, 1);
            else
                RenderRect(x1, y1, x2 + 1, y2 + 1, 0x40404040);
            // These frames reach two pixels outside the button's rectangle, unlike the icon
            // kind's, which stay inside.
            RenderFrame(x1 - 2, y1 - 2, x2 + 2, y2 + 2, kBlack, kBlack);
            RenderFrame(x1 - 1, y1 - 1, x2 + 1, y2 + 1, kBlack, kBlack);
            Bevel(x1, y1, x2, y2, m_bPressed);
            // A lit label glows red, to be seen at a glance on the grey face.
            AddText(x1 + 1 + m_iWidth / 2, y1 + m_iHeight / 2 - 7, TextColour(), m_szLabel,
                    m_bLit ? kAlignCentre | kTextGlow : kAlignCentre);
            break;
        case kButtonIcon:
            if (g_bTexturesOn)
                RenderRect(x1, y1, x2, y2, 0x40505050, 0x40404040, 1);
            else
                RenderRect(x1, y1, x2, y2, 0x40404040);
            RenderFrame(x1, y1, x2, y2, kBlack, kBlack);
            RenderFrame(x1 + 1, y1 + 1, x2 - 1, y2 - 1, kBlack, kBlack);
            Bevel(x1 + 2, y1 + 2, x2 - 2, y2 - 2, m_bPressed);
            SetColourKey(1);
            // The lit picture must directly follow the unlit one in the texture numbering, and
            // m_bLit must be 0 or 1.
            RenderRectTex(x1 + 4, y1 + 4, x1 + 20, y1 + 20, m_iIcon + m_bLit);
            SetColourKey(0);
            break;
        case kButtonBareText:
            AddText(x1 + 1 + m_iWidth / 2, y1 + m_iHeight / 2 - 7, TextColour(), m_szLabel, kAlignCentre);
            break;
        default:
            break;
    }
    SetAlphaBlend(0);
}
