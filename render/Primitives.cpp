/*
 * Draws rectangles, gradients, textured areas, lines, bevelled panels and text by turning them
 * into vertices or calls for the device layer. Drawing calls return 1 or 0 and log a failure,
 * except for text, which reports nothing. Two file-wide switches carry over between calls: alpha
 * blending, which most primitives reset, and colour keying, which stays until changed. Text can be
 * queued with AddText and drawn later by FlushText, so that it lands on top of shapes drawn in
 * between.
 */
#include "render/Primitives.h"

#include <cstdio>
#include <string>

#include "diag/Log.h"
#include "platform/Fonts.h"
#include "render/D3D.h"
#include "render/Textures.h"

TextList g_TextList;
int g_iScreenWidth = 700;
int g_iScreenHeight = 472;

namespace {

// Read only by the RenderRect form with a direction. That form leaves it on, while the other
// shapes and the lines clear it, so SetAlphaBlend must come after them and directly before the
// gradients it is meant for.
int g_bAlphaBlend = 0;
int g_bColourKey = 0;

DeviceVertex Flat(int x, int y, DWORD colour) {
    return DeviceVertex{static_cast<float>(x), static_cast<float>(y), colour, 0, 0};
}

int DrawFlat(int x1, int y1, int x2, int y2, DWORD c0, DWORD c1, DWORD c2, DWORD c3, int blend,
             const char* szFailure) {
    // Strip order: top left, top right, bottom left, bottom right. Swapping the last two would
    // fold the rectangle into a bow tie.
    const DeviceVertex v[4] = {Flat(x1, y1, c0), Flat(x2, y1, c1), Flat(x1, y2, c2), Flat(x2, y2, c3)};
    if (DeviceDrawStrip(v, nullptr, blend, 0)) return 1;
    g_Log.Print(szFailure);
    return 0;
}

// A textured rectangle with coordinates (u1, v1) at its top-left and (u2, v2) at its bottom-right.
int DrawTextured(int x1, int y1, int x2, int y2, int texture, float u1, float v1, float u2, float v2,
                 const char* szFailure) {
    // An index out of range is treated like a texture that was not made.
    DeviceTexture* t = texture >= 0 && texture < kNumTextures ? g_pTextures[texture] : nullptr;
    const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1), fx2 = static_cast<float>(x2),
                fy2 = static_cast<float>(y2);
    const DeviceVertex v[4] = {{fx1, fy1, 0xFFFFFFFF, u1, v1},
                               {fx2, fy1, 0xFFFFFFFF, u2, v1},
                               {fx1, fy2, 0xFFFFFFFF, u1, v2},
                               {fx2, fy2, 0xFFFFFFFF, u2, v2}};
    // A missing texture leaves the rectangle drawn without one: opaque white.
    const int ok = t ? DeviceDrawStrip(v, t, 0, g_bColourKey)
                     : DrawFlat(x1, y1, x2, y2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, szFailure);
    g_bAlphaBlend = 0;
    if (ok) return 1;
    // Without a texture DrawFlat has already logged the failure, so logging here too would print
    // it twice.
    if (t) g_Log.Print(szFailure);
    return 0;
}

}  // namespace

int RenderRect(int x1, int y1, int x2, int y2, DWORD colour) {
    g_bAlphaBlend = 0;
    return DrawFlat(x1, y1, x2, y2, colour, colour, colour, colour, 0,
                    "RenderRect() 1 - DrawPrimitive() FAILED");
}

int RenderRect(int x1, int y1, int x2, int y2, DWORD colourTop, DWORD colourBottom) {
    g_bAlphaBlend = 0;
    return DrawFlat(x1, y1, x2, y2, colourTop, colourTop, colourBottom, colourBottom, 0,
                    "RenderRect() 2 - DrawPrimitive() FAILED");
}

int RenderRect(int x1, int y1, int x2, int y2, DWORD colour1, DWORD colour2, int direction) {
    const char* failure = "RenderRect() 3 - DrawPrimitive() FAILED";
    // Direction 2 runs from colour1 at the left to colour2 at the right; any other value runs from
    // top to bottom. Both corners are moved out by one, unlike in the other forms: x1 = 0, x2 = 9
    // puts the right edge at 10 here and at 9 there.
    if (direction == 2)
        return DrawFlat(x1, y1, x2 + 1, y2 + 1, colour1, colour2, colour1, colour2, g_bAlphaBlend, failure);
    return DrawFlat(x1, y1, x2 + 1, y2 + 1, colour1, colour1, colour2, colour2, g_bAlphaBlend, failure);
}

// Texture coordinates come from the screen position, so neighbouring rectangles continue one
// pattern without a seam: with scale 64, x from 32 to 96 gives u from 0.5 to 1.5. The scale must
// not be 0.
int RenderRectTex(int x1, int y1, int x2, int y2, int texture, int scale) {
    const float s = static_cast<float>(scale);
    return DrawTextured(x1, y1, x2, y2, texture, static_cast<float>(x1) / s, static_cast<float>(y1) / s,
                        static_cast<float>(x2) / s, static_cast<float>(y2) / s,
                        "RenderRectTex() 1 - DrawPrimitive() FAILED");
}

// The overloads differ only in the number of ints: here the texture comes last, after both scales,
// while the form with one scale takes the texture first. A mix-up compiles without complaint.
int RenderRectTex(int x1, int y1, int x2, int y2, int scaleU, int scaleV, int texture) {
    const float su = static_cast<float>(scaleU), sv = static_cast<float>(scaleV);
    return DrawTextured(x1, y1, x2, y2, texture, static_cast<float>(x1) / su, static_cast<float>(y1) / sv,
                        static_cast<float>(x2) / su, static_cast<float>(y2) / sv,
                        "RenderRectTex() 2 - DrawPrimitive() FAILED");
}

int RenderRectTex(int x1, int y1, int x2, int y2, int texture) {
    return DrawTextured(x1, y1, x2, y2, texture, 0, 0, 1, 1, "RenderRectTex() 3 - DrawPrimitive() FAILED");
}

int RenderLine(int x1, int y1, int x2, int y2, DWORD colour) {
    const DeviceVertex v[2] = {Flat(x1, y1, colour), Flat(x2, y2, colour)};
    const int ok = DeviceDrawLines(v, 1, 1);
    g_bAlphaBlend = 0;
    if (ok) return 1;
    g_Log.Print("RenderLine() 2 - DrawPrimitive() FAILED");
    return 0;
}

// i counts vertices, not lines, so line k starts at i = 2k and the list needs room for i + 1.
void SetLineVertices(FlatVertex* list, int i, float x1, float y1, float x2, float y2, DWORD colour1,
                     DWORD colour2) {
    list[i] = FlatVertex{x1, y1, 0.5f, 1.0f, colour1};
    list[i + 1] = FlatVertex{x2, y2, 0.5f, 1.0f, colour2};
}

// count is in lines, so list must hold 2 x count vertices. An empty or null list gives 0, the same
// as a failed draw.
int RenderLines(int count, const FlatVertex* list) {
    g_bAlphaBlend = 0;
    if (count <= 0 || !list) return 0;
    // Converted in pieces so that a long list needs no memory of its own.
    constexpr int kChunk = 64;
    DeviceVertex v[2 * kChunk];
    for (int first = 0; first < count; first += kChunk) {
        // The last piece takes what is left: 150 lines go out as 64, 64 and 22. If a piece fails,
        // those before it have already been handed to the device.
        const int n = count - first < kChunk ? count - first : kChunk;
        for (int i = 0; i < 2 * n; ++i) {
            const FlatVertex& f = list[2 * first + i];
            v[i] = DeviceVertex{f.x, f.y, f.colour, 0, 0};
        }
        if (!DeviceDrawLines(v, n, 0)) {
            g_Log.Print("RenderLine - DrawPrimitive() FAILED");
            return 0;
        }
    }
    return 1;
}

// The dark sides start one pixel in, which leaves the top right and bottom left corners to the
// light colour. Using &= instead of && draws the remaining sides even after one has failed.
int RenderFrame(int x1, int y1, int x2, int y2, DWORD colourLight, DWORD colourDark) {
    int ok = RenderLine(x1, y1, x1, y2 + 1, colourLight);
    ok &= RenderLine(x1, y1, x2 + 1, y1, colourLight);
    ok &= RenderLine(x2, y1 + 1, x2, y2 + 1, colourDark);
    ok &= RenderLine(x1 + 1, y2, x2 + 1, y2, colourDark);
    return ok;
}

// Two nested frames make an edge two pixels thick. The outer one has its right side at x2 but its
// bottom at y2 - 1, so x2 belongs to the panel and y2 does not. Dividing by the screen size
// spreads the light map once over the whole screen, so each panel shows the part at its own place:
// x = 350 of 700 gives u = 0.5.
int RenderPanel(int x1, int y1, int x2, int y2, DWORD colourLight, DWORD colourDark) {
    int ok = RenderFrame(x1, y1, x2, y2 - 1, colourLight, colourDark);
    ok &= RenderFrame(x1 + 1, y1 + 1, x2 - 1, y2 - 2, colourLight, colourDark);
    if (g_bTexturesOn)
        ok &= RenderRectTex(x1 + 2, y1 + 2, x2 - 1, y2 - 2, g_iScreenWidth, g_iScreenHeight, kTexLightMap);
    else
        ok &= RenderRect(x1 + 2, y1 + 2, x2 - 2, y2 - 2, 0xFF606060);
    return ok;
}

int CreateSurfaceFont() {
    const std::string path = FindFontFile("Liberation Sans", "Regular");
    if (path.empty()) {
        g_Log.Print(
            "CreateSurfaceFont() FAILED to find Liberation Sans through fontconfig: install "
            "fonts-liberation");
        return 0;
    }
    if (DeviceOpenFont(path.c_str(), 8, 96)) return 1;
    g_Log.Print("CreateSurfaceFont() FAILED to open ", path.c_str());
    return 0;
}

void SetAlphaBlend(int on) {
    g_bAlphaBlend = on ? 1 : 0;
}
void SetColourKey(int on) {
    g_bColourKey = on ? 1 : 0;
}
int AlphaBlendOn() {
    return g_bAlphaBlend;
}

int AddText(int x, int y, COLORREF colour, const char* szText, int align) {
    // A full list drops the text and returns the unchanged count, the same value that adding the
    // last entry returns.
    if (g_TextList.iCount >= kMaxTextEntries) return g_TextList.iCount;
    TextEntry& e = g_TextList.entry[g_TextList.iCount];
    e.x = x;
    e.y = y;
    e.colour = colour;
    // Copies the text, cut to the entry's size, so the caller may reuse its buffer before
    // FlushText runs.
    std::snprintf(e.szText, sizeof e.szText, "%s", szText ? szText : "");
    e.align = align;
    return ++g_TextList.iCount;
}

// Draws in the order of adding, so later text covers earlier text. The list is emptied even when
// RenderText returns without drawing, so nothing is kept for a later frame.
void FlushText() {
    for (int i = 0; i < g_TextList.iCount; ++i) {
        const TextEntry& e = g_TextList.entry[i];
        RenderText(e.x, e.y, e.colour, e.szText, e.align);
    }
    g_TextList.iCount = 0;
}

void RenderText(int x, int y, COLORREF colour, const char* szText, int align) {
    if (!g_pddsBackBuffer || !DeviceIsOpen()) return;
    DeviceText(x, y, colour, szText, align);
}
