// The surface drawn at 2 and 3 times its size for larger windows: the same coordinates, drawn at
// the back buffer's own resolution (no blown-up pixels), and the filtered sampling that keeps a
// turned pointer smooth at every scale.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>

#include "DrawFixture.h"

namespace {

// The device, font and textures opened at `scale`; back to 1 when the test ends.
class ScaleTest : public DrawTest {
protected:
    void TearDown() override {
        g_iSurfaceScale = 1;
        DrawTest::TearDown();
    }
    void OpenAt(int scale) {
        g_iSurfaceScale = scale;
        OpenDrawing();
    }
    Picture DrawAlone(const std::function<void()>& draw) {
        ClearTarget(0);
        draw();
        FlushText();
        return Back();
    }
};

int Channel(DWORD c, int shift) {
    return static_cast<int>((c >> shift) & 0xFF);
}

// The largest change of one channel of one pixel between two pictures.
int LargestStep(const Picture& a, const Picture& b) {
    int worst = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(Channel(a.At(x, y), shift) - Channel(b.At(x, y), shift)));
    return worst;
}

// Of the 2 x 2 blocks (on the doubled grid) in which something is drawn, the share whose four
// pixels are not all alike: 0 for a picture blown up from half its size.
double MixedBlocks(const Picture& p, int x1, int y1, int x2, int y2) {
    int drawn = 0, mixed = 0;
    for (int y = y1 & ~1; y + 1 <= y2; y += 2)
        for (int x = x1 & ~1; x + 1 <= x2; x += 2) {
            const DWORD c[4] = {p.At(x, y), p.At(x + 1, y), p.At(x, y + 1), p.At(x + 1, y + 1)};
            if (!(c[0] | c[1] | c[2] | c[3])) continue;
            ++drawn;
            mixed += !(c[0] == c[1] && c[0] == c[2] && c[0] == c[3]);
        }
    return drawn ? static_cast<double>(mixed) / drawn : 0.0;
}

// Each pixel of `p` as a k x k block: what the window showed when it enlarged the picture.
Picture BlownUp(const Picture& p, int k) {
    Picture big{p.width * k, p.height * k, {}};
    big.pixels.resize(static_cast<size_t>(big.width) * big.height);
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x)
            big.pixels[static_cast<size_t>(y) * big.width + x] =
                p.pixels[static_cast<size_t>(y / k) * p.width + x / k];
    return big;
}

// A knob turned by one degree moves its pointer by a fraction of a pixel: every pixel changes by a
// fraction of the pointer's contrast, never from its dark edge to its white core at once.
TEST_F(ScaleTest, AKnobTurnedByOneDegreeChangesSmoothly) {
    const float kDegree = kPi / 180;
    for (int scale : {1, 2}) {
        OpenAt(scale);
        CKnob k;
        k.Place(100, 100, 15);
        for (float angle : {0.3f, 1.0f, 2.2f, 3.9f, 5.1f}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " angle " << angle);
            k.m_fAngle = angle;
            const Picture before = DrawAlone([&] { k.Render(0); });
            k.m_fAngle = angle + kDegree;
            const Picture after = DrawAlone([&] { k.Render(0); });
            // The contrast on the cap: its brightest pixel (the pointer) against its darkest.
            int bright = 0, dark = 255;
            for (int y = 86 * scale; y < 114 * scale; ++y)
                for (int x = 86 * scale; x < 114 * scale; ++x) {
                    const int v = Channel(before.At(x, y), 8);
                    if (v == 0) continue;  // the key's background
                    bright = std::max(bright, v);
                    dark = std::min(dark, v);
                }
            ASSERT_GT(bright - dark, 150);
            const Box changed = Changed(before, after);
            EXPECT_FALSE(changed.Empty()) << "the pointer moved";
            // A degree moves the pointer's edge by 0.2 surface pixels (0.4 at 2x): the step stays at
            // about that share of the contrast, where a nearest texel flips all of it.
            EXPECT_LT(LargestStep(before, after), (bright - dark) * 11 / 20);
        }
    }
}

// The pointer's keyed edge fades into the cap: no pixel along it is darker than both the cap and
// the pointer's own dark edge would make it (the key's black mixed in).
TEST_F(ScaleTest, KeyedEdgesHaveNoBlackFringe) {
    OpenAt(1);
    RenderRect(0, 0, 200, 200, 0xFFC0C0C0);  // a light background shows a fringe best
    SetColourKey(1);
    RenderRectTex(50, 50, 80, 80, kTexKnob);  // the round cap, stretched: its rim is filtered
    SetColourKey(0);
    const Picture p = Back();
    for (int y = 50; y < 80; ++y)
        for (int x = 50; x < 80; ++x) {
            const double r = std::hypot(x + 0.5 - 65, y + 0.5 - 65);
            // Outside the cap's rim and its shadow only the background shows, or a blend towards it.
            if (r > 14.8) {
                EXPECT_GE(Channel(p.At(x, y), 8), 0x28) << x << ", " << y;
            }
        }
    EXPECT_EQ(p.At(50, 50), 0xC0C0C0u);  // the corner is the background's
}

// At 2x and 3x the primitives keep the surface's coordinates: a rectangle covers the same
// surface pixels, a line stays one surface pixel wide.
TEST_F(ScaleTest, PrimitivesKeepTheSurfacePixels) {
    for (int scale : {2, 3}) {
        SCOPED_TRACE(scale);
        OpenAt(scale);
        ASSERT_EQ(DeviceWidth(), 700 * scale);
        ASSERT_EQ(DeviceHeight(), 444 * scale);
        ClearTarget(0);
        RenderRect(10, 10, 13, 20, 0xFF102030);                 // x 10 .. 12, y 10 .. 19
        RenderLine(30, 5, 30, 9, 0xFFFFFFFF);                   // one column, rows 5 .. 8
        RenderLine(40, 40, 50, 45, 0xFFFFFFFF);                 // slanted
        RenderRect(60, 60, 61, 61, 0xFF00FF00, 0xFF0000FF, 2);  // 60 .. 61 both ways
        const Picture p = Back();
        const int s = scale;
        EXPECT_EQ(p.At(10 * s, 10 * s), 0x102030u);
        EXPECT_EQ(p.At(13 * s - 1, 20 * s - 1), 0x102030u);
        EXPECT_EQ(p.At(13 * s, 15 * s), 0u);
        EXPECT_EQ(p.At(12 * s, 20 * s), 0u);
        EXPECT_EQ(p.At(10 * s - 1, 15 * s), 0u);
        for (int dx = 0; dx < s; ++dx) EXPECT_EQ(p.At(30 * s + dx, 5 * s), 0xFFFFFFu) << dx;
        EXPECT_EQ(p.At(31 * s, 5 * s), 0u);
        EXPECT_EQ(p.At(30 * s, 9 * s), 0u);  // the end point is left out
        // The slanted line: as thick as the scale wherever it passes.
        for (int x = 41 * s; x < 49 * s; x += s) {
            int lit = 0;
            for (int y = 38 * s; y < 47 * s; ++y) lit += p.At(x, y) != 0;
            EXPECT_GE(lit, s) << x;
            EXPECT_LE(lit, s + 1) << x;
        }
        EXPECT_NE(p.At(60 * s, 60 * s), 0u);
        EXPECT_NE(p.At(62 * s - 1, 62 * s - 1), 0u);
        EXPECT_EQ(p.At(62 * s, 61 * s), 0u);
    }
}

// Text at 2x is set at twice the point size: its glyphs' edges have grey levels of their own at
// every pixel, where the enlarged 1x text shows the same level in each 2 x 2 block.
TEST_F(ScaleTest, TextAt2xIsSharpNotBlownUp) {
    const auto text = [] { AddText(100, 100, kTextLightBlue, "Feedback Wet/Dry 250.00 ms", kAlignLeft); };
    OpenAt(1);
    const Picture small = DrawAlone(text);
    int w = 0, h = 0;
    ASSERT_TRUE(DeviceTextSize("Feedback Wet/Dry 250.00 ms", &w, &h));
    OpenAt(2);
    const Picture sharp = DrawAlone(text);
    int w2 = 0, h2 = 0;
    ASSERT_TRUE(DeviceTextSize("Feedback Wet/Dry 250.00 ms", &w2, &h2));
    EXPECT_NEAR(w2, w, 3) << "the text's size in surface pixels stays";

    const int x1 = 200, y1 = 200, x2 = 200 + 2 * w, y2 = 200 + 2 * h;
    EXPECT_EQ(MixedBlocks(BlownUp(small, 2), x1, y1, x2, y2), 0.0);
    EXPECT_GT(MixedBlocks(sharp, x1, y1, x2, y2), 0.5);
    // Edges fade through many levels between the background and the glyph's full colour.
    std::set<int> levels;
    for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) levels.insert(Channel(sharp.At(x, y), 0));
    EXPECT_GT(levels.size(), 40u);
}

// The bitmaps drawn for the scale are taken when they are there, the surface's own ones quietly
// when not.
TEST_F(ScaleTest, TexturesOfTheScaleOrTheSurfacesOwn) {
    ScopedLog log("scaled-textures");
    OpenAt(2);
    EXPECT_EQ(g_iNumTextures, kNumTextures);
    EXPECT_EQ(
        log.Count("Loading                  Textures/2x/Knob33a.bmp dimensions =   64 x   64 x   24 bpp"), 1);
    EXPECT_EQ(log.Count("Textures/2x/"), kNumTextures);

    // Without the folder: the 1x bitmaps, and not a line about the missing ones.
    ReleaseTextures();
    const std::string dir = MakeTempDir("scaled-textures");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    std::filesystem::create_directories(dir + "/Textures");
    for (const char* name :
         {"Blackwood4.bmp", "Knob33a.bmp", "KnobNotch3-a.bmp", "KnobNotch3-b.bmp", "LightMap9.bmp"})
        std::filesystem::copy_file(std::string(old) + "/Textures/" + name, dir + "/Textures/" + name);
    std::filesystem::copy(std::string(old) + "/Textures/Recorder Buttons",
                          dir + "/Textures/Recorder Buttons");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    LoadTextures();
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(g_iNumTextures, kNumTextures);
    EXPECT_EQ(DeviceTextureWidth(g_pTextures[kTexKnob]), 32);
    EXPECT_EQ(log.Count("FAILED"), 0);
}

// At 2x a turned knob and its value box redrawn alone end in the picture the full redraw draws.
TEST_F(ScaleTest, PartialRedrawsAt2xMatchTheFullPicture) {
    OpenAt(2);
    g_Dsp.m_Level.m_bShow = 0;
    g_XEffects.m_iCurrentPanel = 3;
    CKnob& knob = Panel(3).m_Knob[1];
    FirstFrame();
    knob.m_fValue = 0.6f;
    knob.SetAngleFromValue();
    Panel(3).StoreKnobValue(1);
    RequestRedraw(kRedrawPanelKnob, 1);
    DrawFrame();
    RequestRedraw(kRedrawMixerKnob, 1);
    DrawFrame();
    const Picture partial = Back();
    const Box b = Changed(partial, FirstFrame(), kLightMapSeam);
    EXPECT_TRUE(b.Empty()) << b.x1 << "," << b.y1 << " - " << b.x2 << "," << b.y2;
    g_Dsp.m_Level.m_bShow = 1;
}

// A lit button's label glows red around its letters; unlit, nothing red is near it.
TEST_F(ScaleTest, ALitLabelGlows) {
    OpenAt(1);
    CButton b;
    b.Create(100, 100, 60, 20, "Power", kButtonText);
    const Picture unlit = DrawAlone([&] { b.Render(); });
    b.SetLit(1);
    const Picture lit = DrawAlone([&] { b.Render(); });
    int warmed = 0;  // face pixels around the letters tinted towards red
    for (int y = 101; y < 119; ++y)
        for (int x = 101; x < 159; ++x) {
            const DWORD u = unlit.At(x, y), l = lit.At(x, y);
            warmed += Channel(l, 16) > Channel(u, 16) + 20 && Channel(l, 8) <= Channel(u, 8);
        }
    EXPECT_GT(warmed, 3 * TintIn(lit, 100, 100, 159, 119).red / 2) << "the halo reaches past the letters";
    EXPECT_EQ(TintIn(unlit, 98, 98, 161, 121).red, 0);
}

}  // namespace
