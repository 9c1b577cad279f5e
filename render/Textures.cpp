/*
 * Fills the table of texture slots from bitmaps on disk and releases them again. LoadTextures
 * walks the slots, trying the bitmap for the window's scale first, then the two names from the
 * file table. Both per-slot creators decode a bitmap, hand it to CreateTextureFromBitmap and free
 * it; that function picks the size from the device's capabilities and the format from
 * g_iTextureBpp. The device must therefore exist before loading starts. A slot that could not be
 * loaded stays null, so drawing code has to test a slot or g_bTexturesOn before using it.
 */
#include "render/Textures.h"

#include <cstdio>
#include <string>

#include "diag/Log.h"
#include "render/D3D.h"

// clang-format off
const TextureFile g_TextureFiles[kNumTextures] = {
    {"Textures/Blackwood4.bmp",                    "Blackwood4.bmp"},
    {"Textures/Knob33a.bmp",                       "Knob33a.bmp"},
    {"Textures/KnobNotch3-a.bmp",                  "KnobNotch3-a.bmp"},
    {"Textures/KnobNotch3-b.bmp",                  "KnobNotch3-b.bmp"},
    {"Textures/LightMap9.bmp",                     "LightMap9.bmp"},
    {"Textures/Recorder Buttons/Rewind.bmp",       "Rewind.bmp"},
    {"Textures/Recorder Buttons/RewindLit.bmp",    "RewindLit.bmp"},
    {"Textures/Recorder Buttons/Play.bmp",         "Play.bmp"},
    {"Textures/Recorder Buttons/PlayLit.bmp",      "PlayLit.bmp"},
    {"Textures/Recorder Buttons/Pause.bmp",        "Pause.bmp"},
    {"Textures/Recorder Buttons/PauseLit.bmp",     "PauseLit.bmp"},
    {"Textures/Recorder Buttons/Stop.bmp",         "Stop.bmp"},
    {"Textures/Recorder Buttons/StopLit.bmp",      "StopLit.bmp"},
    {"Textures/Recorder Buttons/Forward.bmp",      "Forward.bmp"},
    {"Textures/Recorder Buttons/ForwardLit.bmp",   "ForwardLit.bmp"},
    {"Textures/Recorder Buttons/Record.bmp",       "Record.bmp"},
    {"Textures/Recorder Buttons/RecordLit.bmp",    "RecordLit.bmp"},
    {"Textures/Recorder Buttons/Fx.bmp",           "Fx.bmp"},
    {"Textures/Recorder Buttons/FxLit.bmp",        "FxLit.bmp"},
    {"Textures/Recorder Buttons/Load.bmp",         "Load.bmp"},
    {"Textures/Recorder Buttons/LoadLit.bmp",      "LoadLit.bmp"},
    {"Textures/Recorder Buttons/Save.bmp",         "Save.bmp"},
    {"Textures/Recorder Buttons/SaveLit.bmp",      "SaveLit.bmp"},
};
// clang-format on

DeviceTexture* g_pTextures[kNumTextures] = {};
int g_iNumTextures = 0;

namespace {

// Doubles from 1 until n is reached: 300 gives 512, 256 stays 256, and zero or less gives 1. The
// bound stops the shift before it overflows an int.
int NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

// The first plain RGB format of exactly `bpp` bits, or null.
const DeviceTextureFormat* FindFormat(int bpp) {
    for (const DeviceTextureFormat& f : DeviceTextureFormats()) {
        // A format may carry the RGB flag together with one of these, so an alpha format of the
        // right depth has to be ruled out before the test below accepts it.
        if (f.flags & (kFormatFourCC | kFormatBumpMap | kFormatLuminance | kFormatAlpha)) continue;
        if ((f.flags & kFormatRgb) && f.bpp == bpp) return &f;
    }
    return nullptr;
}

}  // namespace

void TextureSize(int width, int height, DWORD textureCaps, int* pWidth, int* pHeight) {
    int w = width, h = height;
    if (textureCaps & kTexCapsPow2) {
        w = NextPowerOfTwo(w);
        h = NextPowerOfTwo(h);
    }
    // Squaring comes after the rounding: 300 x 200 becomes 512 x 256, then 512 x 512. The larger
    // of two powers of two is still one, so both limits hold.
    if (textureCaps & kTexCapsSquareOnly) w = h = w > h ? w : h;
    *pWidth = w;
    *pHeight = h;
}

// With scale 2, "Textures/Knob33a.bmp" becomes "Textures/2x/Knob33a.bmp"; deeper folders are kept
// behind the scale. The slot must be a valid index.
std::string ScaledTexturePath(int slot, int scale) {
    const std::string first = g_TextureFiles[slot].szFirst;
    const std::string folder = "Textures/";
    if (scale <= 1 || first.compare(0, folder.size(), folder) != 0) return first;
    return folder + std::to_string(scale) + "x/" + first.substr(folder.size());
}

// Returns 1 even when bitmaps are missing; the failures show in the log and as null slots.
int LoadTextures() {
    g_Log.Print("");
    const int scale = DeviceScale();
    for (int slot = 0; slot < kNumTextures; ++slot) {
        // A larger window takes the bitmaps drawn for its scale; without them the surface's own are
        // filtered up, and only their absence is logged.
        if (scale > 1 && CreateScaledTexture(slot, ScaledTexturePath(slot, scale).c_str())) continue;
        if (!CreateTexture(slot, g_TextureFiles[slot].szFirst))
            CreateTexture(slot, g_TextureFiles[slot].szSecond);
    }
    g_Log.Print("");
    return 1;
}

DeviceTexture* CreateScaledTexture(int slot, const char* szPath) {
    int width = 0, height = 0, bpp = 0;
    DeviceBitmap* bitmap = DeviceLoadBitmap(szPath, &width, &height, &bpp);
    if (!bitmap) return nullptr;
    g_pTextures[slot] = CreateTextureFromBitmap(bitmap, width, height, bpp, szPath);
    DeviceFreeBitmap(bitmap);
    if (g_pTextures[slot]) ++g_iNumTextures;
    return g_pTextures[slot];
}

DeviceTexture* CreateTexture(int slot, const char* szPath) {
    if (slot < 0 || slot >= kNumTextures) return nullptr;
    // Cleared before loading, so a failed load cannot leave an earlier pointer in the slot.
    g_pTextures[slot] = nullptr;
    int width = 0, height = 0, bpp = 0;
    DeviceBitmap* bitmap = DeviceLoadBitmap(szPath, &width, &height, &bpp);
    if (!bitmap) {
        g_Log.Print("CreateTexture() LoadImage() FAILED to load ", szPath);
        return nullptr;
    }
    g_pTextures[slot] = CreateTextureFromBitmap(bitmap, width, height, bpp, szPath);
    DeviceFreeBitmap(bitmap);
    if (!g_pTextures[slot]) {
        g_Log.Print("CreateTexture() FAILED to load ", szPath);
        return nullptr;
    }
    ++g_iNumTextures;
    return g_pTextures[slot];
}

DeviceTexture* CreateTextureFromBitmap(const DeviceBitmap* pBitmap, int width, int height, int bpp,
                                       const char* szPath) {
    if (!g_pd3dDevice || !pBitmap) return nullptr;
    int texWidth = 0, texHeight = 0;
    TextureSize(width, height, DeviceGetCaps().textureCaps, &texWidth, &texHeight);

    const DeviceTextureFormat* format = FindFormat(g_iTextureBpp);
    if (!format) {
        // No format of that depth: the rest of the run uses 16-bit textures and flat fills.
        g_iTextureBpp = 16;
        g_bTexturesOn = 0;
        // The new depth is global, so later slots look for 16 bits at once. If the depth was 16
        // already, this search fails too and the slot stays empty.
        format = FindFormat(g_iTextureBpp);
        if (!format) return nullptr;
    }
    DeviceTexture* texture = DeviceCreateTexture(pBitmap, texWidth, texHeight, *format);
    if (!texture) return nullptr;

    char line[512];
    // The mask bit counts are printed without separators: 5, 6 and 5 bits read as 565. A very long
    // path is cut to fit the buffer.
    std::snprintf(line, sizeof line,
                  "Loading %40s dimensions = %4d x %4d x %4d bpp , Texture format = %d%d%d", szPath, width,
                  height, bpp, CountMaskBits(format->rMask), CountMaskBits(format->gMask),
                  CountMaskBits(format->bMask));
    g_Log.Print(line);
    return texture;
}

void ReleaseTextures() {
    g_Log.Print("Releasing Textures");
    for (int slot = 0; slot < kNumTextures; ++slot) {
        if (g_pTextures[slot]) {
            DeviceReleaseTexture(g_pTextures[slot]);
            g_pTextures[slot] = nullptr;
        } else {
            // Slots whose bitmap never loaded are logged here as well.
            g_Log.Print("ReleaseTextures() FAILED i = ", slot);
        }
    }
    g_iNumTextures = 0;
}
