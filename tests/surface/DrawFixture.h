#pragma once
// The control surface drawn on the real device layer with no display: SDL's software renderer on
// an off-screen back buffer, the surface's font and the bitmaps the build drew into Textures/.
// Pictures are compared with reference PNGs; a failed comparison leaves the actual picture and a
// difference picture in the build folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SurfaceFixture.h"
#include "platform/Device.h"
#include "presets/PresetList.h"
#include "render/D3D.h"
#include "render/Primitives.h"
#include "render/Textures.h"
#include "surface/Frame.h"
#include "surface/Redraw.h"

// Opens the device, the font and the textures as start-up does; every call starts afresh.
inline void OpenDrawing() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ReleaseTextures();
    g_iTextureBpp = 32;
    g_bTexturesOn = 1;
    g_rcClient = RECT{0, 0, 700, 444};
    ASSERT_EQ(InitD3D(nullptr), S_OK);
    ASSERT_TRUE(CreateSurfaceFont()) << "Liberation Sans is missing: install fonts-liberation";
    LoadTextures();
    ASSERT_EQ(g_iNumTextures, kNumTextures)
        << "the bitmaps are missing from Textures/: build the textures target";
    g_TextList.iCount = 0;
}

// A picture of the whole back buffer.
struct Picture {
    int width = 0, height = 0;
    std::vector<DWORD> pixels;
    DWORD At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};

inline Picture Back() {
    return Picture{DeviceWidth(), DeviceHeight(), DeviceBackPixels()};
}

// Rectangles of the picture in which two pictures differ, as a bounding box; empty when equal.
struct Box {
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;  // inclusive
    bool Empty() const { return x2 < 0; }
    bool Inside(int ax1, int ay1, int ax2, int ay2) const {
        return Empty() || (x1 >= ax1 && y1 >= ay1 && x2 <= ax2 && y2 <= ay2);
    }
};

inline Box Changed(const Picture& a, const Picture& b) {
    Box box;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.At(x, y) != b.At(x, y)) {
                box.x1 = std::min(box.x1, x);
                box.y1 = std::min(box.y1, y);
                box.x2 = std::max(box.x2, x);
                box.y2 = std::max(box.y2, y);
            }
    return box;
}

class DrawTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        OpenDrawing();
        g_XEffects.m_bShowAnalyser = 0;
        g_bFirstFrameDone = 0;
        g_iRedrawGroup = 0;
        g_iRedrawIndex = 0;
    }
    void TearDown() override {
        ReleaseTextures();
        SurfaceTest::TearDown();
    }

    // A first frame: cleared and drawn whole.
    Picture FirstFrame() {
        g_bFirstFrameDone = 0;
        DrawFrame();
        return Back();
    }
};

// Compares the back buffer with tests/surface/reference/NAME.png; with VX_UPDATE_REFERENCES=1 it
// writes the reference instead. A channel may differ by `tolerance`, and at most `maxPixels` pixels.
void ExpectMatchesReference(const Picture& actual, const std::string& name, int tolerance = 6,
                            int maxPixels = 40);
