#pragma once
// The drawing device: an off-screen 32-bit back buffer drawn by SDL's software renderer, the text
// of the surface through SDL_ttf, bitmaps through SDL_LoadBMP and a front copy that a present hands
// to whoever shows it. Nothing here is thread-safe: the caller holds the device lock.
//
// Pixels follow the pre-transformed rules of the drawing code: a pixel (x, y) is covered by a shape
// when its integer position lies inside it, left and top edges included, right and bottom excluded.
// Flat strips go through SDL_RenderGeometry. Textured ones are sampled here, bilinear at each
// pixel's centre with wrapping coordinates: SDL 2.26's software texturer neither wraps, nor filters,
// nor follows a turned quad's texture coordinates.
//
// The back buffer has `scale` pixels per surface pixel on each side (1 to 3). Every coordinate the
// drawing code passes is a surface pixel; shapes, lines and text are drawn at the back buffer's own
// resolution, so a larger window is sharp rather than enlarged.

#include <string>
#include <vector>

#include "platform/WinTypes.h"

struct DeviceVertex {
    float x, y;    // pixels
    DWORD colour;  // ARGB; textured vertices use opaque white
    float u, v;    // texture coordinates, 0 .. 1 across the texture, wrapping outside
};

// The three device kinds, fastest first.
enum EDeviceKind { kDeviceTnLHal = 0, kDeviceHal = 1, kDeviceRgb = 2 };

// Flags of the texture formats the device offers.
constexpr DWORD kFormatRgb = 0x1;
constexpr DWORD kFormatAlpha = 0x2;
constexpr DWORD kFormatFourCC = 0x4;
constexpr DWORD kFormatBumpMap = 0x8;
constexpr DWORD kFormatLuminance = 0x10;
constexpr DWORD kFormatPalette4 = 0x20;
constexpr DWORD kFormatPalette8 = 0x40;

struct DeviceTextureFormat {
    DWORD flags;
    int bpp;
    DWORD rMask, gMask, bMask, aMask;
};

// Texture capabilities of the triangle primitives.
constexpr DWORD kTexCapsPow2 = 0x2;
constexpr DWORD kTexCapsSquareOnly = 0x20;
constexpr DWORD kTexCapsTransparency = 0x8;
constexpr DWORD kTexCapsColorKeyBlend = 0x1000;
// Device capabilities.
constexpr DWORD kDevCapsHwRasterization = 0x80000;
constexpr DWORD kDevCapsHwTransformAndLight = 0x10000;
constexpr DWORD kDevCapsTextureNonLocalVidMem = 0x1000;
constexpr DWORD kDevCapsTextureSystemMemory = 0x100;
constexpr DWORD kDevCapsTextureVideoMemory = 0x200;
constexpr DWORD kDevCapsTlVertexSystemMemory = 0x40;
constexpr DWORD kDevCapsTlVertexVideoMemory = 0x80;

struct DeviceCaps {
    int minTextureWidth, minTextureHeight;
    int maxTextureWidth, maxTextureHeight;
    int maxTextureBlendStages, maxSimultaneousTextures, maxTextureRepeat;
    DWORD textureCaps;
    DWORD deviceCaps;
};

// What the device answers. The defaults are the real software device, which reports itself as the
// hardware one; tests change them to reach the fall-backs.
struct DeviceScript {
    int displayBpp = 32;
    int refusedKinds = 0;    // bit k set: creating device kind k fails
    int pow2 = 0;            // textures must have power-of-two sides
    int squareOnly = 0;      // textures must be square
    int no32BitTexture = 0;  // the 32-bit XRGB texture format is not offered
    int noTextureFormat = 0;
    int refuseDraws = 0;     // every draw call is refused
    int failStep = 0;        // the set-up step (InitD3D's numbering) that fails; 0 none
    int displayDevices = 1;  // display devices the enumeration finds
};
extern DeviceScript g_DeviceScript;

struct DeviceTexture;

// The display devices: description and driver name of device i.
int DeviceCountDisplays();
std::string DeviceDisplayDescription(int i);
std::string DeviceDisplayDriver(int i);

// Display and back buffer.
int DeviceOpen(int width, int height, int scale = 1);  // the back buffer; 1 when made
int DeviceCreate(int kind);                            // the 3D device on it; 1 when made
int DeviceKind();                                      // kind created, -1 for none
void DeviceClose();
int DeviceIsOpen();
int DeviceWidth();  // back-buffer pixels
int DeviceHeight();
int DeviceScale();
DeviceCaps DeviceGetCaps();
void DeviceVideoMemory(DWORD* pTotal, DWORD* pFree);
const std::vector<DeviceTextureFormat>& DeviceTextureFormats();

// Drawing. Each returns 1 when drawn, 0 when refused.
int DeviceClear(DWORD colour);
// A four-vertex strip in the order top-left, top-right, bottom-left, bottom-right. With `blend` the
// source alpha mixes over the destination; with `colourKey` black texels are left out.
int DeviceDrawStrip(const DeviceVertex (&v)[4], DeviceTexture* pTexture, int blend, int colourKey);
// `count` lines from pairs of vertices; a line's end point is not drawn.
int DeviceDrawLines(const DeviceVertex* v, int count, int blend);
void DeviceFlush();
// Shapes (not text) are drawn only inside (x1, y1)-(x2, y2), surface pixels, right and bottom
// excluded, until the clip is cleared.
void DeviceSetClip(int x1, int y1, int x2, int y2);
void DeviceClearClip();

// Text: anti-aliased, transparent background. `align` 0 puts (x, y) at the top-left of the text, 6
// at the middle of its top.
int DeviceOpenFont(const char* szPath, int points, int dpi);
void DeviceCloseFont();
int DeviceHasFont();
// With kDeviceTextGlow added to `align` the text glows: a soft halo of its colour lies behind it.
constexpr int kDeviceTextGlow = 0x100;
int DeviceText(int x, int y, COLORREF colour, const char* szText, int align);
// The box the text covers when drawn, in surface pixels; 0 without a font.
int DeviceTextSize(const char* szText, int* pWidth, int* pHeight);

// Bitmaps and textures. A texture keeps the bitmap in its top-left corner; the rest is black.
struct DeviceBitmap;
DeviceBitmap* DeviceLoadBitmap(const char* szPath, int* pWidth, int* pHeight, int* pBpp);
void DeviceFreeBitmap(DeviceBitmap* pBitmap);
DeviceTexture* DeviceCreateTexture(const DeviceBitmap* pBitmap, int width, int height,
                                   const DeviceTextureFormat& format);
void DeviceReleaseTexture(DeviceTexture* pTexture);
int DeviceTextureWidth(const DeviceTexture* pTexture);

// Presenting: the back buffer is copied to the front buffer, which goes to the present target (the
// window) when one is set.
typedef void (*DevicePresentProc)(const DWORD* pPixels, int width, int height, void* pContext);
void DeviceSetPresentTarget(DevicePresentProc pProc, void* pContext);
int DevicePresent();
// Copies of the two buffers as opaque XRGB words, row by row.
std::vector<DWORD> DeviceBackPixels();
std::vector<DWORD> DeviceFrontPixels();
// Overwrites the back buffer (tests start partial redraws from a known picture).
void DeviceSetBackPixels(const std::vector<DWORD>& pixels);

// PNG pictures (reference images of the tests).
int DeviceSavePng(const std::string& path, const std::vector<DWORD>& pixels, int width, int height);
int DeviceLoadPng(const std::string& path, std::vector<DWORD>& pixels, int* pWidth, int* pHeight);
