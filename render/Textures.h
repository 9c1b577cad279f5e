#pragma once
// The 23 texture slots: the wood, the knob body and its two pointers, the light map and the
// recorder's icons, read from bitmaps under "Textures" at start-up.

#include <string>

#include "platform/Device.h"

constexpr int kNumTextures = 23;

// Slots the drawing code names.
constexpr int kTexWood = 0;
constexpr int kTexKnob = 1;
constexpr int kTexPointerA = 2;  // angles below 2.356
constexpr int kTexPointerB = 3;
constexpr int kTexLightMap = 4;

struct TextureFile {
    const char* szFirst;   // below the program's folder
    const char* szSecond;  // by its bare name
};
extern const TextureFile g_TextureFiles[kNumTextures];

extern DeviceTexture* g_pTextures[kNumTextures];
extern int g_iNumTextures;

int LoadTextures();
DeviceTexture* CreateTexture(int slot, const char* szPath);
// The bitmap of a slot drawn for a larger window ("Textures/2x/..."); null, and nothing logged, when
// there is none.
DeviceTexture* CreateScaledTexture(int slot, const char* szPath);
std::string ScaledTexturePath(int slot, int scale);
DeviceTexture* CreateTextureFromBitmap(const DeviceBitmap* pBitmap, int width, int height, int bpp,
                                       const char* szPath);
void ReleaseTextures();

// The texture size for a bitmap on a device with the given triangle texture capabilities.
void TextureSize(int width, int height, DWORD textureCaps, int* pWidth, int* pHeight);
