#include "platform/Device.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/BmpFile.h"
#include "platform/Files.h"

DeviceScript g_DeviceScript;

struct DeviceTexture {
    int width = 0, height = 0;
    std::vector<DWORD> texels;  // ARGB; alpha 0 where the texel is black (the colour key)
};

struct DeviceBitmap {
    SDL_Surface* pSurface = nullptr;
};

namespace {

// Far above the largest texture (a 256 x 256 bitmap of 24 bits is 192 KB).
constexpr size_t kMaxBitmapBytes = 16u << 20;

SDL_Surface* g_pBack = nullptr;
SDL_Renderer* g_pRenderer = nullptr;
int g_iKind = -1;
TTF_Font* g_pFont = nullptr;
std::vector<DWORD> g_Front;
DevicePresentProc g_pPresent = nullptr;
void* g_pPresentContext = nullptr;
bool g_bNewTarget = true;  // the present target has not been handed a picture yet

SDL_Color Colour(DWORD argb) {
    return SDL_Color{static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8), static_cast<Uint8>(argb),
                     static_cast<Uint8>(argb >> 24)};
}

DWORD* Row(int y) {
    return reinterpret_cast<DWORD*>(static_cast<Uint8*>(g_pBack->pixels) + y * g_pBack->pitch);
}

DWORD Blend(DWORD src, DWORD dst) {
    const DWORD a = src >> 24;
    if (a == 255) return src;
    DWORD out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        DWORD s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

// Pixels whose integer position lies in [a, b), clipped to [0, limit).
void Span(float a, float b, int limit, int* pFirst, int* pEnd) {
    if (b < a) std::swap(a, b);
    *pFirst = std::max(0, static_cast<int>(std::ceil(a)));
    *pEnd = std::min(limit, static_cast<int>(std::ceil(b)));
}

int Wrap(int i, int n) {
    i %= n;
    return i < 0 ? i + n : i;
}

bool AxisAligned(const DeviceVertex (&v)[4]) {
    return v[0].y == v[1].y && v[2].y == v[3].y && v[0].x == v[2].x && v[1].x == v[3].x && v[0].u == v[2].u &&
           v[1].u == v[3].u && v[0].v == v[1].v && v[2].v == v[3].v;
}

DWORD Put(DWORD texel, DWORD dst, int blend) {
    return blend ? Blend(texel | 0xFF000000u, dst) : (texel | 0xFF000000u);
}

// The common case, an upright rectangle: the texel column of every pixel column is found once.
void SampleRect(const DeviceVertex (&v)[4], const DeviceTexture& t, int blend, int colourKey) {
    int x0, x1, y0, y1;
    Span(v[0].x, v[1].x, g_pBack->w, &x0, &x1);
    Span(v[0].y, v[2].y, g_pBack->h, &y0, &y1);
    if (x0 >= x1 || y0 >= y1) return;
    static thread_local std::vector<int> columns;
    columns.resize(static_cast<size_t>(x1 - x0));
    const double du = (v[1].u - v[0].u) / static_cast<double>(v[1].x - v[0].x);
    const double dv = (v[2].v - v[0].v) / static_cast<double>(v[2].y - v[0].y);
    for (int x = x0; x < x1; ++x)
        columns[static_cast<size_t>(x - x0)] =
            Wrap(static_cast<int>(std::floor((v[0].u + (x - v[0].x) * du) * t.width + 1e-6)), t.width);
    for (int y = y0; y < y1; ++y) {
        const int ty =
            Wrap(static_cast<int>(std::floor((v[0].v + (y - v[0].y) * dv) * t.height + 1e-6)), t.height);
        const DWORD* src = &t.texels[static_cast<size_t>(ty) * static_cast<size_t>(t.width)];
        DWORD* dst = Row(y);
        for (int x = x0; x < x1; ++x) {
            const DWORD texel = src[columns[static_cast<size_t>(x - x0)]];
            if (colourKey && (texel >> 24) == 0) continue;
            dst[x] = Put(texel, dst[x], blend);
        }
    }
}

// A textured parallelogram (every textured quad the surface draws: rectangles and turned knobs),
// one nearest texel per pixel, coordinates wrapping.
void SampleQuad(const DeviceVertex (&v)[4], const DeviceTexture& t, int blend, int colourKey) {
    const double ex = v[1].x - v[0].x, ey = v[1].y - v[0].y;  // along the top edge
    const double fx = v[2].x - v[0].x, fy = v[2].y - v[0].y;  // down the left edge
    const double det = ex * fy - ey * fx;
    if (std::fabs(det) < 1e-9) return;
    float minX = v[0].x, maxX = v[0].x, minY = v[0].y, maxY = v[0].y;
    for (const DeviceVertex& p : v) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    int x0, x1, y0, y1;
    Span(minX, maxX, g_pBack->w, &x0, &x1);
    Span(minY, maxY, g_pBack->h, &y0, &y1);
    const double du1 = v[1].u - v[0].u, dv1 = v[1].v - v[0].v, du2 = v[2].u - v[0].u, dv2 = v[2].v - v[0].v;
    constexpr double kEdge = 1e-9;
    for (int y = y0; y < y1; ++y) {
        DWORD* dst = Row(y);
        const double dy = y - v[0].y;
        for (int x = x0; x < x1; ++x) {
            const double dx = x - v[0].x;
            // The pixel's place across (a) and down (b) the quad, each from 0 up to 1.
            const double a = (dx * fy - dy * fx) / det, b = (ex * dy - ey * dx) / det;
            if (a < -kEdge || a >= 1 - kEdge || b < -kEdge || b >= 1 - kEdge) continue;
            const double u = v[0].u + a * du1 + b * du2, vv = v[0].v + a * dv1 + b * dv2;
            const int tx = Wrap(static_cast<int>(std::floor(u * t.width + 1e-6)), t.width);
            const int ty = Wrap(static_cast<int>(std::floor(vv * t.height + 1e-6)), t.height);
            const DWORD texel =
                t.texels[static_cast<size_t>(ty) * static_cast<size_t>(t.width) + static_cast<size_t>(tx)];
            if (colourKey && (texel >> 24) == 0) continue;
            dst[x] = blend ? Blend(texel | 0xFF000000u, dst[x]) : (texel | 0xFF000000u);
        }
    }
}

// A colour reduced to the bits a texture format keeps, spread back to eight bits per channel.
DWORD Quantise(DWORD argb, const DeviceTextureFormat& f) {
    auto channel = [](DWORD value, DWORD mask) -> DWORD {
        int bits = 0;
        for (DWORD m = mask; m; m &= m - 1) ++bits;
        if (bits >= 8 || bits == 0) return value;
        const int rest = 8 - bits;
        const DWORD q = value >> rest;
        return (q << rest) | (q >> (bits > rest ? bits - rest : 0));
    };
    DWORD r = channel((argb >> 16) & 0xFF, f.rMask), g = channel((argb >> 8) & 0xFF, f.gMask),
          b = channel(argb & 0xFF, f.bMask);
    return (argb & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

}  // namespace

int DeviceCountDisplays() {
    return g_DeviceScript.displayDevices;
}

std::string DeviceDisplayDescription(int i) {
    SDL_version v;
    SDL_GetVersion(&v);
    std::string s = "SDL " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                    std::to_string(v.patch) + " software renderer";
    return i == 0 ? s : s + " " + std::to_string(i + 1);
}

std::string DeviceDisplayDriver(int) {
    return "SDL2 software";
}

int DeviceOpen(int width, int height) {
    DeviceClose();
    if (width <= 0 || height <= 0) return 0;
    g_pBack = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
    g_bNewTarget = true;
    if (!g_pBack) return 0;
    SDL_FillRect(g_pBack, nullptr, 0);
    g_Front.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
    return 1;
}

int DeviceCreate(int kind) {
    if (!g_pBack || (g_DeviceScript.refusedKinds >> kind) & 1) return 0;
    if (!g_pRenderer) g_pRenderer = SDL_CreateSoftwareRenderer(g_pBack);
    if (!g_pRenderer) return 0;
    g_iKind = kind;
    return 1;
}

int DeviceKind() {
    return g_iKind;
}

void DeviceClose() {
    if (g_pRenderer) SDL_DestroyRenderer(g_pRenderer);
    g_pRenderer = nullptr;
    if (g_pBack) SDL_FreeSurface(g_pBack);
    g_pBack = nullptr;
    g_iKind = -1;
}

int DeviceIsOpen() {
    return g_pBack != nullptr;
}
int DeviceWidth() {
    return g_pBack ? g_pBack->w : 0;
}
int DeviceHeight() {
    return g_pBack ? g_pBack->h : 0;
}

DeviceCaps DeviceGetCaps() {
    DeviceCaps c;
    c.minTextureWidth = c.minTextureHeight = 1;
    c.maxTextureWidth = c.maxTextureHeight = 4096;
    c.maxTextureBlendStages = 1;
    c.maxSimultaneousTextures = 1;
    c.maxTextureRepeat = 32768;
    c.textureCaps = kTexCapsTransparency | kTexCapsColorKeyBlend;
    if (g_DeviceScript.pow2) c.textureCaps |= kTexCapsPow2;
    if (g_DeviceScript.squareOnly) c.textureCaps |= kTexCapsSquareOnly;
    // Everything lives in system memory; the rasteriser counts as the hardware one.
    c.deviceCaps = kDevCapsTextureSystemMemory | kDevCapsTlVertexSystemMemory;
    if (g_iKind == kDeviceTnLHal || g_iKind == kDeviceHal) c.deviceCaps |= kDevCapsHwRasterization;
    if (g_iKind == kDeviceTnLHal) c.deviceCaps |= kDevCapsHwTransformAndLight;
    return c;
}

void DeviceVideoMemory(DWORD* pTotal, DWORD* pFree) {
    // A software device's textures live in main memory.
    struct sysinfo info = {};
    sysinfo(&info);
    auto clamp = [](unsigned long long v) {
        return static_cast<DWORD>(std::min<unsigned long long>(v, 0x7FFFFFFF));
    };
    *pTotal = clamp(static_cast<unsigned long long>(info.totalram) * info.mem_unit);
    *pFree = clamp(static_cast<unsigned long long>(info.freeram) * info.mem_unit);
}

const std::vector<DeviceTextureFormat>& DeviceTextureFormats() {
    static std::vector<DeviceTextureFormat> formats;
    formats.clear();
    if (g_DeviceScript.noTextureFormat) return formats;
    if (!g_DeviceScript.no32BitTexture) formats.push_back({kFormatRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0});
    formats.push_back({kFormatRgb | kFormatAlpha, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u});
    formats.push_back({kFormatRgb, 16, 0xF800, 0x07E0, 0x001F, 0});
    formats.push_back({kFormatRgb | kFormatAlpha, 16, 0x7C00, 0x03E0, 0x001F, 0x8000});
    formats.push_back({kFormatRgb | kFormatAlpha, 16, 0x0F00, 0x00F0, 0x000F, 0xF000});
    formats.push_back({kFormatPalette8, 8, 0, 0, 0, 0});
    formats.push_back({kFormatLuminance, 8, 0, 0, 0, 0});
    return formats;
}

int DeviceClear(DWORD colour) {
    if (!g_pBack) return 0;
    DeviceFlush();
    SDL_FillRect(g_pBack, nullptr, colour & 0xFFFFFF);
    return 1;
}

int DeviceDrawStrip(const DeviceVertex (&v)[4], DeviceTexture* pTexture, int blend, int colourKey) {
    if (!g_pRenderer || g_DeviceScript.refuseDraws) return 0;
    const bool upright = AxisAligned(v);
    if (!pTexture && upright && v[0].colour == v[1].colour && v[0].colour == v[2].colour &&
        v[0].colour == v[3].colour && (!blend || (v[0].colour >> 24) == 0xFF)) {
        // One opaque colour over an upright rectangle: a plain fill.
        int x0, x1, y0, y1;
        Span(v[0].x, v[1].x, g_pBack->w, &x0, &x1);
        Span(v[0].y, v[2].y, g_pBack->h, &y0, &y1);
        if (x0 < x1 && y0 < y1) {
            DeviceFlush();
            SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
            SDL_FillRect(g_pBack, &r, v[0].colour & 0xFFFFFF);
        }
        return 1;
    }
    if (pTexture) {
        DeviceFlush();
        if (upright)
            SampleRect(v, *pTexture, blend, colourKey);
        else
            SampleQuad(v, *pTexture, blend, colourKey);
        return 1;
    }
    SDL_Vertex sv[4];
    for (int i = 0; i < 4; ++i) {
        // Pixel centres lie on integer positions: shift by half a pixel onto SDL's centres.
        sv[i].position = SDL_FPoint{v[i].x + 0.5f, v[i].y + 0.5f};
        sv[i].color = Colour(v[i].colour);
        sv[i].tex_coord = SDL_FPoint{0, 0};
    }
    static const int kStrip[6] = {0, 1, 2, 1, 3, 2};
    SDL_SetRenderDrawBlendMode(g_pRenderer, blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    return SDL_RenderGeometry(g_pRenderer, nullptr, sv, 4, kStrip, 6) == 0;
}

int DeviceDrawLines(const DeviceVertex* v, int count, int blend) {
    if (!g_pRenderer || g_DeviceScript.refuseDraws) return 0;
    for (int i = 0; i < count; ++i) {
        const DeviceVertex& a = v[2 * i];
        const DeviceVertex& b = v[2 * i + 1];
        DeviceVertex q[4];
        if (a.x == b.x || a.y == b.y) {
            // One pixel wide, from the start up to (not including) the end, shaded end to end.
            const bool vertical = a.x == b.x;
            const bool forward = vertical ? b.y >= a.y : b.x >= a.x;
            const float s0 = vertical ? a.y : a.x, s1 = vertical ? b.y : b.x;
            const float lo = forward ? s0 : s1 + 1, hi = forward ? s1 : s0 + 1;
            const DWORD cLo = forward ? a.colour : b.colour, cHi = forward ? b.colour : a.colour;
            if (vertical) {
                q[0] = {a.x, lo, cLo, 0, 0};
                q[1] = {a.x + 1, lo, cLo, 0, 0};
                q[2] = {a.x, hi, cHi, 0, 0};
                q[3] = {a.x + 1, hi, cHi, 0, 0};
            } else {
                q[0] = {lo, a.y, cLo, 0, 0};
                q[1] = {hi, a.y, cHi, 0, 0};
                q[2] = {lo, a.y + 1, cLo, 0, 0};
                q[3] = {hi, a.y + 1, cHi, 0, 0};
            }
            if (hi > lo && !DeviceDrawStrip(q, nullptr, blend, 0)) return 0;
            continue;
        }
        // A slanted line, stepped along its longer axis, without its end point.
        DeviceFlush();
        const float dx = b.x - a.x, dy = b.y - a.y;
        const int steps = static_cast<int>(std::max(std::fabs(dx), std::fabs(dy)));
        for (int s = 0; s < steps; ++s) {
            int x = static_cast<int>(std::floor(a.x + dx * s / steps + 0.5f));
            int y = static_cast<int>(std::floor(a.y + dy * s / steps + 0.5f));
            if (x < 0 || y < 0 || x >= g_pBack->w || y >= g_pBack->h) continue;
            DWORD* p = &Row(y)[x];
            *p = blend ? Blend(a.colour, *p) : (a.colour | 0xFF000000u);
        }
    }
    return 1;
}

void DeviceFlush() {
    if (g_pRenderer) SDL_RenderFlush(g_pRenderer);
}

int DeviceOpenFont(const char* szPath, int points, int dpi) {
    DeviceCloseFont();
    if (!TTF_WasInit() && TTF_Init() != 0) return 0;
    g_pFont = TTF_OpenFontDPI(szPath, points, static_cast<unsigned>(dpi), static_cast<unsigned>(dpi));
    return g_pFont != nullptr;
}

void DeviceCloseFont() {
    if (g_pFont) TTF_CloseFont(g_pFont);
    g_pFont = nullptr;
}

int DeviceHasFont() {
    return g_pFont != nullptr;
}

int DeviceText(int x, int y, COLORREF colour, const char* szText, int align) {
    if (!g_pBack || !g_pFont || !szText || !szText[0]) return 0;
    SDL_Color c{static_cast<Uint8>(colour), static_cast<Uint8>(colour >> 8), static_cast<Uint8>(colour >> 16),
                255};
    SDL_Surface* text = TTF_RenderUTF8_Blended(g_pFont, szText, c);
    if (!text) return 0;
    DeviceFlush();
    SDL_Rect at{(align & 6) == 6 ? x - text->w / 2 : x, y, text->w, text->h};
    SDL_BlitSurface(text, nullptr, g_pBack, &at);
    SDL_FreeSurface(text);
    return 1;
}

int DeviceTextSize(const char* szText, int* pWidth, int* pHeight) {
    int w = 0, h = 0;
    if (!g_pFont || !szText || TTF_SizeUTF8(g_pFont, szText, &w, &h) != 0) return 0;
    *pWidth = w;
    *pHeight = h;
    return 1;
}

SDL_Surface* LoadBmpFile(const char* szPath) {
    // Read by the regular-file rule (SDL_LoadBMP of a path would wait for ever on a FIFO), then
    // decoded from memory.
    std::string data, why;
    if (!szPath || !ReadRegularFile(szPath, kMaxBitmapBytes, &data, &why)) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(data.data(), static_cast<int>(data.size()));
    return rw ? SDL_LoadBMP_RW(rw, 1) : nullptr;
}

DeviceBitmap* DeviceLoadBitmap(const char* szPath, int* pWidth, int* pHeight, int* pBpp) {
    SDL_Surface* s = LoadBmpFile(szPath);
    if (!s) return nullptr;
    auto* b = new DeviceBitmap;
    b->pSurface = s;
    *pWidth = s->w;
    *pHeight = s->h;
    *pBpp = s->format->BitsPerPixel;
    return b;
}

void DeviceFreeBitmap(DeviceBitmap* pBitmap) {
    if (!pBitmap) return;
    SDL_FreeSurface(pBitmap->pSurface);
    delete pBitmap;
}

DeviceTexture* DeviceCreateTexture(const DeviceBitmap* pBitmap, int width, int height,
                                   const DeviceTextureFormat& format) {
    if (!pBitmap || !g_pRenderer || width <= 0 || height <= 0) return nullptr;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(pBitmap->pSurface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb) return nullptr;
    auto* t = new DeviceTexture;
    t->width = width;
    t->height = height;
    t->texels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int y = 0; y < std::min(height, argb->h); ++y) {
        const DWORD* src =
            reinterpret_cast<const DWORD*>(static_cast<Uint8*>(argb->pixels) + y * argb->pitch);
        for (int x = 0; x < std::min(width, argb->w); ++x) {
            DWORD texel = Quantise(src[x] | 0xFF000000u, format);
            // Black is the colour key.
            t->texels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                (texel & 0xFFFFFF) ? texel : 0;
        }
    }
    SDL_FreeSurface(argb);
    return t;
}

void DeviceReleaseTexture(DeviceTexture* pTexture) {
    delete pTexture;
}

int DeviceTextureWidth(const DeviceTexture* pTexture) {
    return pTexture ? pTexture->width : 0;
}

void DeviceSetPresentTarget(DevicePresentProc pProc, void* pContext) {
    g_pPresent = pProc;
    g_pPresentContext = pContext;
    g_bNewTarget = true;
}

namespace {

// The back buffer as opaque words into `out`, reusing its memory; true when a word changed.
bool CopyBack(std::vector<DWORD>& out) {
    DeviceFlush();
    const size_t w = static_cast<size_t>(g_pBack->w);
    const size_t size = w * static_cast<size_t>(g_pBack->h);
    DWORD changed = out.size() != size;
    out.resize(size);
    for (int y = 0; y < g_pBack->h; ++y) {
        const DWORD* src = Row(y);
        DWORD* dst = out.data() + static_cast<size_t>(y) * w;
        for (size_t x = 0; x < w; ++x) {
            const DWORD word = src[x] | 0xFF000000u;
            changed |= word ^ dst[x];
            dst[x] = word;
        }
    }
    return changed != 0;
}

}  // namespace

int DevicePresent() {
    if (!g_pBack) return 0;
    // Frames redraw the meters and the list whether or not they moved: a picture equal to the last
    // one is not handed on, so an idle surface costs the window nothing.
    if (!CopyBack(g_Front) && !g_bNewTarget) return 1;
    g_bNewTarget = false;
    if (g_pPresent) g_pPresent(g_Front.data(), g_pBack->w, g_pBack->h, g_pPresentContext);
    return 1;
}

std::vector<DWORD> DeviceBackPixels() {
    std::vector<DWORD> pixels;
    if (g_pBack) CopyBack(pixels);
    return pixels;
}

std::vector<DWORD> DeviceFrontPixels() {
    return g_Front;
}

void DeviceSetBackPixels(const std::vector<DWORD>& pixels) {
    if (!g_pBack || pixels.size() != static_cast<size_t>(g_pBack->w) * static_cast<size_t>(g_pBack->h))
        return;
    DeviceFlush();
    for (int y = 0; y < g_pBack->h; ++y)
        std::memcpy(Row(y), &pixels[static_cast<size_t>(y) * static_cast<size_t>(g_pBack->w)],
                    static_cast<size_t>(g_pBack->w) * 4);
}

int DeviceSavePng(const std::string& path, const std::vector<DWORD>& pixels, int width, int height) {
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) return 0;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<DWORD*>(pixels.data()), width, height, 32,
                                                        width * 4, SDL_PIXELFORMAT_RGB888);
    if (!s) return 0;
    int ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    return ok;
}

int DeviceLoadPng(const std::string& path, std::vector<DWORD>& pixels, int* pWidth, int* pHeight) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) return 0;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(loaded);
    if (!s) return 0;
    *pWidth = s->w;
    *pHeight = s->h;
    pixels.resize(static_cast<size_t>(s->w) * static_cast<size_t>(s->h));
    for (int y = 0; y < s->h; ++y) {
        const DWORD* row = reinterpret_cast<const DWORD*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; ++x)
            pixels[static_cast<size_t>(y) * static_cast<size_t>(s->w) + static_cast<size_t>(x)] =
                row[x] | 0xFF000000u;
    }
    SDL_FreeSurface(s);
    return 1;
}
