// The primitives' pixel rules, the text queue, the textures and the device set-up with its
// fall-backs, on the real device layer.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "DrawFixture.h"
#include "platform/Fonts.h"

namespace {

// The tests draw shapes, text and textures into the back buffer through the real device layer,
// read the pixels back and compare them, and count log lines for the failures. The fixture opens
// the device before each test and restores the globals that a test may change. Tests that need no
// picture skip the fixture and bring the device up themselves. g_DeviceScript is how a test makes
// the device refuse or lack something, so it has to be set before the call it is to affect.
class PrimitivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The script is reset before the device opens, because a refusal left by an earlier test
        // would take effect during the set-up.
        g_DeviceScript = DeviceScript{};
        OpenDrawing();
        ClearTarget(0);
    }
    void TearDown() override {
        ReleaseTextures();
        g_DeviceScript = DeviceScript{};
        // The 16-bit fall-back sets these two globals to 16 and 0. Without the reset the next test
        // would start in the fall-back state.
        g_iTextureBpp = 32;
        g_bTexturesOn = 1;
        // AddText appends at iCount, so entries never flushed would turn up in a later test's
        // picture.
        g_TextList.iCount = 0;
    }
    // Columns [x1, x2] and rows [y1, y2] covered with `colour`, nothing just outside.
    void ExpectCovers(int x1, int y1, int x2, int y2, DWORD colour) {
        const Picture p = Back();
        // The loops run one pixel past each side: for columns 10 to 12 and rows 10 to 19 they
        // visit 9 to 13 and 9 to 20. That border must be 0, so the target has to be cleared first
        // and the shape must not touch the surface's edge.
        for (int y = y1 - 1; y <= y2 + 1; ++y)
            for (int x = x1 - 1; x <= x2 + 1; ++x) {
                const bool inside = x >= x1 && x <= x2 && y >= y1 && y <= y2;
                // Alpha is masked off the expected colour only, so the picture's pixels must come
                // with a zero top byte.
                EXPECT_EQ(p.At(x, y), inside ? (colour & 0xFFFFFF) : 0u) << x << ", " << y;
            }
    }
};

// The same corners, (10, 10) and (13, 20), go to three forms of the call. The flat and the
// two-colour form leave out column 13 and row 20, while the form with a trailing 1 covers them.
TEST_F(PrimitivesTest, RectangleCornerRules) {
    struct Case {
        int form;
        int x2, y2;  // last column and row covered
    };
    const Case cases[] = {{1, 12, 19}, {2, 12, 19}, {3, 13, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        ClearTarget(0);
        if (c.form == 1) RenderRect(10, 10, 13, 20, 0xFF00FF00);
        if (c.form == 2) RenderRect(10, 10, 13, 20, 0xFF00FF00, 0xFF00FF00);
        if (c.form == 3) RenderRect(10, 10, 13, 20, 0xFF00FF00, 0xFF00FF00, 1);
        ExpectCovers(10, 10, c.x2, c.y2, 0xFF00FF00);
    }
}

TEST_F(PrimitivesTest, GradientsRunTopToBottomAndLeftToRight) {
    RenderRect(0, 0, 100, 100, 0xFF000000, 0xFFC8C8C8);
    // With a trailing 2 the shading runs left to right and the second corner is covered, hence 299
    // and 99 here against 100 and 100 above.
    RenderRect(200, 0, 299, 99, 0xFF000000, 0xFFC8C8C8, 2);
    const Picture p = Back();
    // The shade climbs from 0 to 200 over 100 pixels, about 2 a pixel. The first pixel therefore
    // stays below 4 and the last one lies above 0xC0, which is 192.
    EXPECT_LT(p.At(50, 0) & 0xFF, 4u);
    EXPECT_GT(p.At(50, 99) & 0xFF, 0xC0u);
    EXPECT_LT(p.At(200, 50) & 0xFF, 4u);
    EXPECT_GT(p.At(299, 50) & 0xFF, 0xC0u);
}

TEST_F(PrimitivesTest, LinesLeaveOutTheirEndPoint) {
    RenderLine(5, 5, 5, 9, 0xFFFF0000);
    ExpectCovers(5, 5, 5, 8, 0xFFFF0000);
    ClearTarget(0);
    RenderLine(20, 5, 10, 5, 0xFFFF0000);  // drawn leftwards: the end at x 10 is left out
    ExpectCovers(11, 5, 20, 5, 0xFFFF0000);
}

// With both x at 30 the left and right edges fall on one column. The light colour keeps just the
// top pixel and the dark one takes rows 31 to 40. Unlike a line, the frame includes its end row.
TEST_F(PrimitivesTest, FrameWithOneColumnIsLightOnTopAndDarkBelow) {
    RenderFrame(30, 30, 30, 40, 0xFFFFFFFF, 0xFF0000FF);
    const Picture p = Back();
    EXPECT_EQ(p.At(30, 30), 0xFFFFFFu);
    for (int y = 31; y <= 40; ++y) EXPECT_EQ(p.At(30, y), 0x0000FFu) << y;
    EXPECT_EQ(p.At(30, 41), 0u);
    EXPECT_EQ(p.At(31, 35), 0u);
}

TEST_F(PrimitivesTest, LineListsAndTheirEmptyCall) {
    FlatVertex list[4];
    // The second argument is the index of the line's first vertex, so the two lines fill slots 0
    // to 1 and 2 to 3. The blue rises from 0x10 at y 60 to 0xF0 towards y 50.
    SetLineVertices(list, 0, 50, 60, 50, 50, 0xFF000010, 0xFF0000F0);  // upwards, shaded
    SetLineVertices(list, 2, 52, 50, 52, 60, 0xFF00FF00, 0xFF00FF00);
    // The count is in lines, not vertices. Zero lines draw nothing and give 0, the same result as
    // a refused draw.
    EXPECT_EQ(RenderLines(0, list), 0);
    EXPECT_EQ(Back().At(50, 55), 0u);
    EXPECT_EQ(RenderLines(2, list), 1);
    const Picture p = Back();
    EXPECT_EQ(p.At(50, 50), 0u);  // the end point of the upward line
    EXPECT_GT(p.At(50, 51) & 0xFF, p.At(50, 60) & 0xFF);
    EXPECT_EQ(p.At(52, 50), 0x00FF00u);
    EXPECT_EQ(p.At(52, 60), 0u);
}

TEST_F(PrimitivesTest, ColourWordsForShapesAndTexts) {
    // An ARGB 255 is blue with alpha 0: invisible under blending, opaque without it.
    SetAlphaBlend(1);
    RenderRect(10, 10, 19, 19, 255, 255, 1);
    EXPECT_EQ(Back().At(15, 15), 0u);
    SetAlphaBlend(0);
    RenderRect(10, 10, 19, 19, 255, 255, 1);
    EXPECT_EQ(Back().At(15, 15), 0x0000FFu);

    // A text colour of 255 is red.
    ClearTarget(0);
    // Text colours carry red in the lowest byte, shapes carry blue there. The same 255 therefore
    // gives another colour than in the rectangles above.
    AddText(100, 100, 255, "MMMM", kAlignLeft);
    FlushText();
    const Tint t = TintIn(Back(), 95, 95, 160, 115);
    EXPECT_GT(t.red, 20);
    EXPECT_EQ(t.blue, 0);
}

TEST_F(PrimitivesTest, TextQueueHoldsFiveHundredAndCentres) {
    // AddText returns the number of entries now queued, so the first call gives 1.
    for (int i = 0; i < kMaxTextEntries; ++i) EXPECT_EQ(AddText(0, 0, 0, "x", 0), i + 1);
    // A full queue drops the new text and returns the unchanged count, so the result alone does
    // not tell a caller that the text was lost.
    EXPECT_EQ(AddText(0, 0, 0, "dropped", 0), kMaxTextEntries);
    EXPECT_STREQ(g_TextList.entry[kMaxTextEntries - 1].szText, "x");
    // The entries are discarded, not flushed, so that none of them is drawn into the picture
    // examined below.
    g_TextList.iCount = 0;

    // Centred text straddles its x; left-aligned text starts there.
    AddText(300, 200, 0xFFFFFF, "Centre", kAlignCentre);
    AddText(300, 300, 0xFFFFFF, "Left", kAlignLeft);
    FlushText();
    EXPECT_EQ(g_TextList.iCount, 0);
    const Picture p = Back();
    // Around x 300 both the 20 columns to the left and the 20 to the right must hold glyph pixels.
    // For the left-aligned text the columns up to 299 must stay empty.
    EXPECT_GT(TintIn(p, 280, 198, 299, 212).grey, 3);
    EXPECT_GT(TintIn(p, 301, 198, 320, 212).grey, 3);
    EXPECT_EQ(TintIn(p, 270, 298, 299, 312).grey, 0);
    EXPECT_GT(TintIn(p, 300, 298, 320, 312).grey, 3);
}

TEST_F(PrimitivesTest, WoodRepeatsEvery256PixelsFromTheOrigin) {
    RenderRectTex(0, 0, 700, 444, kTexWood, 256);
    const Picture whole = Back();
    // The bounds keep the shifted pixel on the surface: 700 - 256 = 444 columns and 444 - 256 =
    // 188 rows.
    for (int y = 0; y < 188; y += 7)
        for (int x = 0; x < 444; x += 5) {
            EXPECT_EQ(whole.At(x, y), whole.At(x + 256, y)) << x << ", " << y;
            EXPECT_EQ(whole.At(x, y), whole.At(x, y + 256)) << x << ", " << y;
        }
    // A rectangle elsewhere shows the same wood at the same pixels.
    ClearTarget(0);
    // The corner is no multiple of 256, so the pixels agree only if the texture position comes
    // from the surface coordinates and not from the rectangle's own corner.
    RenderRectTex(37, 41, 400, 300, kTexWood, 256);
    const Picture part = Back();
    for (int y = 41; y < 300; y += 13)
        for (int x = 37; x < 400; x += 11) ASSERT_EQ(part.At(x, y), whole.At(x, y)) << x << ", " << y;
    EXPECT_EQ(part.At(36, 100), 0u);
    EXPECT_EQ(part.At(400, 100), 0u);
}

TEST_F(PrimitivesTest, SixteenBitFallBackWhenNo32BitFormat) {
    ScopedLog log("sixteen");
    // The set-up has already loaded the textures in 32 bits. They must go before the script
    // changes, so that LoadTextures chooses the format again.
    ReleaseTextures();
    g_DeviceScript.no32BitTexture = 1;
    LoadTextures();
    EXPECT_EQ(g_iNumTextures, kNumTextures);
    EXPECT_EQ(g_iTextureBpp, 16);
    // The flag goes to 0 although every texture was loaded, and RenderRectTex still draws the wood
    // when called directly.
    EXPECT_EQ(g_bTexturesOn, 0);
    EXPECT_EQ(log.Count("Texture format = 565"), kNumTextures);
    // Every texel keeps five bits of red and blue and six of green.
    RenderRectTex(0, 0, 256, 256, kTexWood, 256);
    const Picture p = Back();
    for (int y = 0; y < 256; y += 3)
        for (int x = 0; x < 256; x += 3) {
            const DWORD c = p.At(x, y);
            const DWORD r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF;
            // Five bits widen to eight by repeating their top three bits at the bottom. Red 0xB5
            // passes: 22 << 3 is 176, and 0xB5 >> 5 adds 5, giving 181 again. 0xB4 would fail.
            ASSERT_EQ(r, ((r >> 3) << 3) | (r >> 5));
            ASSERT_EQ(g, ((g >> 2) << 2) | (g >> 6));
        }
}

TEST_F(PrimitivesTest, TextureSizesForDeviceRules) {
    struct Case {
        DWORD caps;
        int w, h;
    };
    // From 100 x 60, powers of two round each side up to 128 x 64. The square rule then raises the
    // shorter side to the longer, giving 128 x 128, or 100 x 100 without the rounding.
    const Case cases[] = {{0, 100, 60},
                          {kTexCapsPow2, 128, 64},
                          {kTexCapsPow2 | kTexCapsSquareOnly, 128, 128},
                          {kTexCapsSquareOnly, 100, 100}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        TextureSize(100, 60, c.caps, &w, &h);
        EXPECT_EQ(w, c.w) << c.caps;
        EXPECT_EQ(h, c.h) << c.caps;
    }
    int w = 0, h = 0;
    TextureSize(256, 16, kTexCapsPow2, &w, &h);  // powers of two stay
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 16);

    // A 16 x 16 icon on a device that wants square powers of two of at least its size stays 16.
    ReleaseTextures();
    g_DeviceScript.pow2 = g_DeviceScript.squareOnly = 1;
    LoadTextures();
    EXPECT_EQ(DeviceTextureWidth(g_pTextures[5]), 16);
}

TEST_F(PrimitivesTest, TextureLoadingLogsAndSecondPath) {
    ScopedLog log("textures");
    // The fixture loaded the textures before this log was opened, so they are loaded again to get
    // their lines into it.
    ReleaseTextures();
    LoadTextures();
    EXPECT_EQ(g_iNumTextures, kNumTextures);
    EXPECT_EQ(log.Count("Loading "), kNumTextures);
    // The path right-aligned in 40 columns.
    EXPECT_EQ(
        log.Count("Loading                     Textures/Knob33a.bmp dimensions =   32 x   32 x   24 bpp , "
                  "Texture format = 888"),
        1);

    // Missing files: two failed attempts each, and an empty slot at release.
    ReleaseTextures();
    const std::string dir = MakeTempDir("textures-cwd");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The one file lies directly in the new working directory, not in a Textures folder. The first
    // path fails for it and the second, the bare file name, succeeds.
    std::filesystem::copy_file(std::string(old) + "/Textures/LightMap9.bmp", dir + "/LightMap9.bmp");
    LoadTextures();
    // Texture paths are relative, so the old directory is restored before the checks; later tests
    // need it to find their bitmaps.
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(g_iNumTextures, 1);
    EXPECT_NE(g_pTextures[kTexLightMap], nullptr);
    // Two failures for each texture, less the one second attempt that found the light map.
    EXPECT_EQ(log.Count("CreateTexture() LoadImage() FAILED to load "), 2 * kNumTextures - 1);
    EXPECT_EQ(log.Count("CreateTexture() LoadImage() FAILED to load  Textures/LightMap9.bmp"), 1);
    EXPECT_EQ(log.Count("CreateTexture() LoadImage() FAILED to load  LightMap9.bmp"), 0);
    ReleaseTextures();
    // Release logs each empty slot. The light map sits in slot 4, which therefore must not appear.
    EXPECT_EQ(log.Count("ReleaseTextures() FAILED i = "), kNumTextures - 1);
    EXPECT_EQ(log.Count("ReleaseTextures() FAILED i = 4"), 0);
}

// A FIFO or a folder where a texture is expected is no texture, and the start does not wait for a
// writer to come to the FIFO.
TEST_F(PrimitivesTest, AFifoOrFolderInTexturesIsNoTexture) {
    ScopedLog log("fifo");
    ReleaseTextures();
    const std::string dir = MakeTempDir("textures-fifo");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    std::filesystem::copy(std::string(old) + "/Textures", dir + "/Textures",
                          std::filesystem::copy_options::recursive);
    const std::string fifo = dir + "/Textures/Recorder Buttons/Play.bmp";
    // mkfifo fails on an existing path, so the copied bitmap has to be removed first. The same
    // goes for the folder made below.
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::remove(dir + "/Textures/Knob33a.bmp");
    std::filesystem::create_directory(dir + "/Textures/Knob33a.bmp");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer opens it, so the load runs under a
    // helper that reports whether it came to an end.
    const bool done = FinishesWithoutAFifoWriter(fifo, [] { LoadTextures(); });
    ASSERT_EQ(chdir(old), 0);
    ASSERT_TRUE(done) << "loading the textures waits on the FIFO";
    EXPECT_EQ(g_iNumTextures, kNumTextures - 2);
    EXPECT_EQ(log.Count("CreateTexture() LoadImage() FAILED to load  Textures/Recorder Buttons/Play.bmp"), 1);
    EXPECT_EQ(log.Count("CreateTexture() LoadImage() FAILED to load  Textures/Knob33a.bmp"), 1);
    ReleaseTextures();
}

TEST_F(PrimitivesTest, RefusedDrawsAreLogged) {
    ScopedLog log("refused");
    g_DeviceScript.refuseDraws = 1;
    EXPECT_EQ(RenderRect(0, 0, 5, 5, 0xFFFFFFFF), 0);
    EXPECT_EQ(RenderRect(0, 0, 5, 5, 0xFFFFFFFF, 0xFF000000), 0);
    EXPECT_EQ(RenderRect(0, 0, 5, 5, 0xFFFFFFFF, 0xFF000000, 1), 0);
    EXPECT_EQ(RenderRectTex(0, 0, 5, 5, 0, 256), 0);
    EXPECT_EQ(RenderRectTex(0, 0, 5, 5, 256, 256, 0), 0);
    EXPECT_EQ(RenderRectTex(0, 0, 5, 5, 0), 0);
    EXPECT_EQ(RenderLine(0, 0, 5, 5, 0xFFFFFFFF), 0);
    FlatVertex list[2];
    SetLineVertices(list, 0, 0, 0, 0, 5, 0, 0);
    EXPECT_EQ(RenderLines(1, list), 0);
    // Each form has its own line, and a count of exactly 1 shows that no call logged under
    // another's name. "RenderLine -" without brackets belongs to RenderLines.
    for (const char* line :
         {"RenderRect() 1 - DrawPrimitive() FAILED", "RenderRect() 2 - DrawPrimitive() FAILED",
          "RenderRect() 3 - DrawPrimitive() FAILED", "RenderRectTex() 1 - DrawPrimitive() FAILED",
          "RenderRectTex() 2 - DrawPrimitive() FAILED", "RenderRectTex() 3 - DrawPrimitive() FAILED",
          "RenderLine() 2 - DrawPrimitive() FAILED", "RenderLine - DrawPrimitive() FAILED"})
        EXPECT_EQ(log.Count(line), 1) << line;

    CKnob knob;
    knob.Place(100, 100, 15);
    // The knob gets a label so that the empty text queue checked below means something.
    std::snprintf(knob.m_szLabel, sizeof knob.m_szLabel, "Rate");
    EXPECT_EQ(knob.Render(), 0);
    EXPECT_EQ(log.Count("CKnob::Render - DrawPrimitive() FAILED"), 1);
    EXPECT_EQ(g_TextList.iCount, 0);  // no label for a knob that was not drawn
}

// The surface's font comes from wherever fontconfig finds Liberation Sans; without it the start-up
// says which package to install.
TEST(SurfaceFont, FoundThroughFontconfigOrNamedAsMissing) {
    // SDL reads the variable when its video starts, so it must be set before InitD3D. The dummy
    // driver needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(InitD3D(nullptr), S_OK);
    FILE* match = popen("fc-match -f '%{file}' 'Liberation Sans:style=Regular' 2>/dev/null", "r");
    ASSERT_NE(match, nullptr);
    char system[512] = {};
    // One byte less than the zeroed buffer is read, which keeps the string terminated.
    const size_t n = std::fread(system, 1, sizeof system - 1, match);
    pclose(match);
    ASSERT_TRUE(n > 0 && std::strstr(system, "LiberationSans"))
        << "fc-match finds no Liberation Sans: install "
           "fonts-liberation and fontconfig";
    // Two font folders of our own: one with a copy of the font, one empty.
    const std::string dir = MakeTempDir("surface-font");
    // The file name differs from the font's own and contains blanks, so the search has to go by
    // the family stored in the font and return the path unbroken.
    const std::filesystem::path copy = dir + "/fonts/Copy of Liberation.ttf";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::create_directories(dir + "/empty");
    std::filesystem::copy_file(system, copy);
    struct Case {
        const char* folder;
        std::string found;
        int opened;
    };
    const Case cases[] = {{"fonts", copy.string(), 1}, {"empty", "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string conf = dir + "/" + c.folder + ".conf";
        std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << dir << "/" << c.folder
                            << "</dir><cachedir>" << dir << "/cache</cachedir></fontconfig>\n";
        // The variable changes between the cases within one process, so the lookup must read the
        // configuration afresh each time.
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        EXPECT_EQ(FindFontFile("Liberation Sans", "Regular"), c.found);
        ScopedLog log(c.folder);
        // Without closing the font first, one opened earlier would still be reported in the empty
        // case.
        DeviceCloseFont();
        EXPECT_EQ(CreateSurfaceFont(), c.opened);
        EXPECT_EQ(DeviceHasFont(), c.opened);
        EXPECT_EQ(log.Count("CreateSurfaceFont() FAILED to find Liberation Sans through fontconfig: install "
                            "fonts-liberation"),
                  1 - c.opened);
    }
    unsetenv("FONTCONFIG_FILE");
    // With the normal configuration back, the font is opened again, since the last case left the
    // device without one.
    EXPECT_EQ(CreateSurfaceFont(), 1);
}

TEST(DeviceSetUp, FallBacksAndLogLines) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ScopedLog log("setup");
    g_DeviceScript = DeviceScript{};
    g_iTextureBpp = 32;
    g_bTexturesOn = 1;
    ASSERT_EQ(InitD3D(nullptr), S_OK);
    EXPECT_EQ(log.Count("InitD3D() CreateDevice() Using Direct3d T&L harware acceleration"), 1);
    EXPECT_EQ(log.Count("D3DPTEXTURECAPS_POW2                    FALSE"), 1);
    EXPECT_EQ(log.Count("D3DDEVCAPS_HWRASTERIZATION              TRUE"), 1);
    EXPECT_EQ(log.Count("Backbuffer pixel format    RGB  = 8 8 8, bpp = 32"), 1);
    EXPECT_EQ(log.Count("EnumPixelFormatsCallback() RGB  = 5 6 5, bpp = 16"), 1);
    EXPECT_EQ(log.Count("EnumPixelFormatsCallback() RGBA = 8 8 8, bpp = 32"), 1);
    EXPECT_EQ(log.Count("EnumPixelFormatsCallback() Paletted      bpp = 8"), 1);
    EXPECT_EQ(log.Count("MaxTextureBlendStages   = 1"), 1);

    // Hardware refused: the software device, 16-bit textures and flat fills.
    g_DeviceScript.refusedKinds = (1 << kDeviceTnLHal) | (1 << kDeviceHal);
    ASSERT_EQ(InitD3D(nullptr), S_OK);
    EXPECT_EQ(log.Count("InitD3D() CreateDevice() Direct3d RGB software emulation"), 1);
    EXPECT_EQ(g_iTextureBpp, 16);
    EXPECT_EQ(g_bTexturesOn, 0);
    // All three low bits are set, so the software device is refused too and InitD3D has nothing
    // left to fall back on.
    g_DeviceScript.refusedKinds = 7;
    EXPECT_LT(InitD3D(nullptr), 0);

    // A 256-colour display is refused after the back buffer exists.
    g_DeviceScript = DeviceScript{};
    g_DeviceScript.displayBpp = 8;
    EXPECT_EQ(InitD3D(nullptr), DDERR_INVALIDMODE);
    EXPECT_EQ(log.Count("InitD3D() GetDisplayMode() FAILED"), 1);
    EXPECT_TRUE(DeviceIsOpen());

    // Every failing step logs its line.
    struct Step {
        int step;
        const char* line;
    };
    const Step steps[] = {
        {2, "InitD3D() DirectDrawCreateEx() FAILED"},       {5, "InitD3D() SetCooperativeLevel() FAILED"},
        {6, "InitD3D() CreateSurface() Primary FAILED"},    {7, "InitD3D() CreateClipper() FAILED"},
        {9, "InitD3D() CreateSurface() backbuffer FAILED"}, {15, "InitD3D() SetViewport() FAILED"}};
    // Each round starts from a fresh script, so just one step fails at a time and its line is
    // counted once.
    for (const Step& s : steps) {
        g_DeviceScript = DeviceScript{};
        g_DeviceScript.failStep = s.step;
        EXPECT_LT(InitD3D(nullptr), 0) << s.line;
        EXPECT_EQ(log.Count(s.line), 1) << s.line;
    }
    g_DeviceScript = DeviceScript{};
    g_DeviceScript.noTextureFormat = 1;
    // A missing texture format is logged but does not stop the set-up, unlike the steps above.
    EXPECT_EQ(InitD3D(nullptr), S_OK);
    EXPECT_EQ(log.Count("InitD3D() EnumTextureFormats() FAILED"), 1);
    g_DeviceScript = DeviceScript{};
    // These two are not part of the script, so resetting it does not undo the fall-back. The last
    // InitD3D leaves a working device behind.
    g_iTextureBpp = 32;
    g_bTexturesOn = 1;
    ASSERT_EQ(InitD3D(nullptr), S_OK);
}

TEST(DeviceSetUp, CapabilityLinesAndMasks) {
    char line[128];
    CapLine(line, sizeof line, "SHORT", 0x3, 0x3);
    EXPECT_STREQ(line, "SHORT                                   TRUE");
    // TRUE needs every bit of the mask: 0x1 against 0x3 has just one of the two and gives FALSE.
    // The name is padded to 40 columns, so a name of exactly 40 characters runs straight into the
    // value.
    CapLine(line, sizeof line, "D3DDEVCAPS_FORTY_CHARACTERS_LONG_NAME_XX", 0x1, 0x3);
    EXPECT_STREQ(line, "D3DDEVCAPS_FORTY_CHARACTERS_LONG_NAME_XXFALSE");
    // 0xF800 is five ones followed by eleven zeros. An absent channel, mask 0, counts as 0 bits.
    EXPECT_EQ(CountMaskBits(0xF800), 5);
    EXPECT_EQ(CountMaskBits(0x07E0), 6);
    EXPECT_EQ(CountMaskBits(0xFF0000), 8);
    EXPECT_EQ(CountMaskBits(0), 0);
}

TEST(DeviceSetUp, EnumerationStopsAtSixteen) {
    ScopedLog log("enum");
    g_DeviceScript = DeviceScript{};
    g_DeviceScript.displayDevices = 20;
    // The callback counts upwards in this global, so it has to start at 0.
    g_iNumVideoDevices = 0;
    EXPECT_EQ(DirectDrawEnumerateA(DDEnumCallbackEx, nullptr), S_OK);
    // Of 20 devices offered, 16 are kept, and stopping early still counts as success. The name
    // buffer then holds the sixteenth.
    EXPECT_EQ(g_iNumVideoDevices, 16);
    EXPECT_EQ(log.Count("Video device name   = "), 16);
    EXPECT_NE(std::string(g_szVideoDevice).find(" 16"), std::string::npos);
    g_DeviceScript = DeviceScript{};
    g_iNumVideoDevices = 0;
}

TEST(DeviceSetUp, GpuTestAndPresent) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ScopedLog log("gpu");
    g_DeviceScript = DeviceScript{};
    ASSERT_EQ(InitD3D(nullptr), S_OK);
    // The present callback is a plain function pointer, so the lambda cannot capture locals;
    // statics carry its results out.
    static int s_iPresented = 0;
    static DWORD s_Pixel = 0;
    SetPresentTarget(
        [](const DWORD* pixels, int width, int, void*) {
            ++s_iPresented;
            s_Pixel = pixels[50 * width + 10] & 0xFFFFFF;
        },
        nullptr);
    GpuTest();
    // The callback is removed before ClearAndPresent, so that the black picture does not reach it.
    SetPresentTarget(nullptr, nullptr);
    EXPECT_EQ(s_iPresented, 1);
    EXPECT_EQ(s_Pixel, 0x5B5B5Bu);  // inside the first bar
    EXPECT_EQ(log.Count("GPU test = "), 1);
    EXPECT_EQ(ClearAndPresent(), S_OK);
    // The row length of 700 is right only while the surface scale is 1.
    EXPECT_EQ(DeviceFrontPixels()[50 * 700 + 10] & 0xFFFFFF, 0u);
}

}  // namespace
