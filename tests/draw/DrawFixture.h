#pragma once
// The control surface drawn on the real device layer with no display: SDL's software renderer on
// an off-screen back buffer, the surface's font and the bitmaps the build drew into Textures/.
// Pictures are compared with reference PNGs; a failed comparison leaves the actual picture and a
// difference picture in the build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "diag/Log.h"
#include "support/ChainHelpers.h"
#include "support/TestSupport.h"

#include "platform/Device.h"
#include "presets/PresetList.h"
#include "render/D3D.h"
#include "render/Primitives.h"
#include "render/Textures.h"
#include "surface/Frame.h"
#include "surface/Redraw.h"
#include "surface/SurfaceFixture.h"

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

// A channel may differ by `tolerance`.
inline Box Changed(const Picture& a, const Picture& b, int tolerance = 0) {
    const auto differ = [tolerance](DWORD p, DWORD q) {
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)) >
                tolerance)
                return true;
        return false;
    };
    Box box;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (differ(a.At(x, y), b.At(x, y))) {
                box.x1 = std::min(box.x1, x);
                box.y1 = std::min(box.y1, y);
                box.x2 = std::max(box.x2, x);
                box.y2 = std::max(box.y2, y);
            }
    return box;
}

// The light map drawn over part of the surface can pick the neighbouring texel at a texel's edge,
// one step of a channel away from what the whole strip shows there.
constexpr int kLightMapSeam = 1;

// The log on a file of its own while a test runs; Lines() reads it back.
class ScopedLog {
public:
    explicit ScopedLog(const std::string& name) : m_Path(MakeTempDir("draw-log-" + name) + "/Logfile.txt") {
        g_Log.Start(m_Path.c_str());
    }
    ~ScopedLog() { g_Log.Stop(); }
    std::vector<std::string> Lines() const {
        std::ifstream in(m_Path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    int Count(const std::string& part) const {
        int n = 0;
        for (const std::string& l : Lines()) n += l.find(part) != std::string::npos;
        return n;
    }

private:
    std::string m_Path;
};

// Pixels of a box whose colour is mostly red, blue or grey, for looking at texts.
struct Tint {
    int red = 0, blue = 0, grey = 0;
};
inline Tint TintIn(const Picture& p, int x1, int y1, int x2, int y2) {
    Tint t;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            const DWORD c = p.At(x, y);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (r > 150 && g < 90 && b < 90) ++t.red;
            if (b > 150 && b > r + 40) ++t.blue;
            if (r > 120 && std::abs(r - g) < 12 && std::abs(r - b) < 12) ++t.grey;
        }
    return t;
}

class DrawTest : public SurfaceTest {
protected:
    void SetUp() override {
        // Every stage at its defaults, whatever earlier tests left behind.
        ResetChain();
        g_PresetList.m_iSelected = 0;
        g_PresetList.m_iTopRow = 0;
        SurfaceTest::SetUp();
        OpenDrawing();
        g_XEffects.m_bShowAnalyser = 0;
        g_bFirstFrameDone = 0;
        g_iRedrawRequest = 0;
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

// Compares the back buffer with tests/draw/reference/NAME.png; with VX_UPDATE_REFERENCES=1 it
// writes the reference instead. A channel may differ by `tolerance`, and at most `maxPixels` pixels.
void ExpectMatchesReference(const Picture& actual, const std::string& name, int tolerance = 6,
                            int maxPixels = 40);
