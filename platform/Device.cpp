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

// Texels are stored row by row, width times height of them, apart from any SDL object, so a
// texture does not depend on the renderer's lifetime.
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
int g_iScale = 1;  // back-buffer pixels per surface pixel
int g_iKind = -1;
TTF_Font* g_pFont = nullptr;
// The picture last presented, kept so that DevicePresent can tell whether the next one differs.
std::vector<DWORD> g_Front;
DevicePresentProc g_pPresent = nullptr;
void* g_pPresentContext = nullptr;
bool g_bNewTarget = true;  // the present target has not been handed a picture yet

SDL_Color Colour(DWORD argb) {
    return SDL_Color{static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8), static_cast<Uint8>(argb),
                     static_cast<Uint8>(argb >> 24)};
}

DWORD* Row(int y) {
    // The pitch is in bytes and may exceed four times the width, so the step is taken on a byte
    // pointer. y is not checked; callers clip first.
    return reinterpret_cast<DWORD*>(static_cast<Uint8*>(g_pBack->pixels) + y * g_pBack->pitch);
}

// Mixes each channel by the source's alpha, rounded to nearest. Source 200 at alpha 128 over 100
// gives (25600 + 12700 + 127) / 255 = 150. A mixed result has a top byte of 0, which does no harm
// because CopyBack sets that byte when the picture is read.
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

// The clip rectangle in back-buffer pixels, [x0, x1) x [y0, y1); the whole buffer when none is set.
struct Clip {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool on = false;
};
Clip g_Clip;

// Pixels whose integer position lies in [a, b), clipped to [lo, hi).
void Span(float a, float b, int lo, int hi, int* pFirst, int* pEnd) {
    if (b < a) std::swap(a, b);
    *pFirst = std::max(lo, static_cast<int>(std::ceil(a)));
    *pEnd = std::min(hi, static_cast<int>(std::ceil(b)));
}
void SpanX(float a, float b, int* pFirst, int* pEnd) {
    Span(a, b, g_Clip.on ? g_Clip.x0 : 0, g_Clip.on ? g_Clip.x1 : g_pBack->w, pFirst, pEnd);
}
void SpanY(float a, float b, int* pFirst, int* pEnd) {
    Span(a, b, g_Clip.on ? g_Clip.y0 : 0, g_Clip.on ? g_Clip.y1 : g_pBack->h, pFirst, pEnd);
}
bool Inside(int x, int y) {
    return g_Clip.on ? x >= g_Clip.x0 && y >= g_Clip.y0 && x < g_Clip.x1 && y < g_Clip.y1
                     : x >= 0 && y >= 0 && x < g_pBack->w && y < g_pBack->h;
}

// The remainder of a negative number is negative in C++, so it is moved up by n: Wrap(-1, 64) is
// 63. n must be positive.
int Wrap(int i, int n) {
    i %= n;
    return i < 0 ? i + n : i;
}

// The corners come in strip order: 0 and 1 along the top, 2 and 3 along the bottom. The texture
// coordinates are tested as well, because SampleRect relies on u changing only with x and v only
// with y.
bool AxisAligned(const DeviceVertex (&v)[4]) {
    return v[0].y == v[1].y && v[2].y == v[3].y && v[0].x == v[2].x && v[1].x == v[3].x && v[0].u == v[2].u &&
           v[1].u == v[3].u && v[0].v == v[1].v && v[2].v == v[3].v;
}

// One axis of a bilinear look-up: the two texels a sample falls between and the weight (0 .. 256)
// of the second. A sample on a texel's centre has weight 0, so a texture drawn one texel per pixel
// comes out exactly as stored.
struct Tap {
    int i0, i1;
    DWORD w;
};

Tap TapAt(double t, int n) {
    const double p = t * n - 0.5;
    const double f = std::floor(p);
    DWORD w = static_cast<DWORD>(std::lround((p - f) * 256.0));
    int i = static_cast<int>(f);
    if (w >= 256) {
        w = 0;
        ++i;
    }
    return Tap{Wrap(i, n), Wrap(i + 1, n), w};
}

// a + (b - a) * w / 256 on all four bytes at once; w 0 gives a exactly.
DWORD Mix(DWORD a, DWORD b, DWORD w) {
    if (w == 0) return a;
    const DWORD rb = (((a & 0xFF00FF) * (256 - w) + (b & 0xFF00FF) * w) >> 8) & 0xFF00FF;
    const DWORD ag = ((((a >> 8) & 0xFF00FF) * (256 - w) + ((b >> 8) & 0xFF00FF) * w)) & 0xFF00FF00u;
    return rb | ag;
}

DWORD Bilinear(const DeviceTexture& t, const Tap& x, const Tap& y) {
    const DWORD* r0 = &t.texels[static_cast<size_t>(y.i0) * static_cast<size_t>(t.width)];
    const DWORD top = Mix(r0[x.i0], r0[x.i1], x.w);
    if (y.w == 0) return top;
    const DWORD* r1 = &t.texels[static_cast<size_t>(y.i1) * static_cast<size_t>(t.width)];
    return Mix(top, Mix(r1[x.i0], r1[x.i1], x.w), y.w);
}

// A filtered texel onto a pixel. Texels are premultiplied (the colour key's black is alpha 0), so
// a keyed edge fades into what lies below instead of into black. Without the key black is opaque.
void PutTexel(DWORD texel, DWORD* pDst, int colourKey) {
    const DWORD a = texel >> 24;
    if (!colourKey || a == 255) {
        *pDst = texel | 0xFF000000u;
        return;
    }
    if (a == 0) return;
    *pDst = (texel + Mix(*pDst & 0xFFFFFF, 0, a)) | 0xFF000000u;
}

// The common case, an upright rectangle: the texel columns of every pixel column are found once.
// Each pixel is sampled at its centre.
void SampleRect(const DeviceVertex (&v)[4], const DeviceTexture& t, int colourKey) {
    int x0, x1, y0, y1;
    SpanX(v[0].x, v[1].x, &x0, &x1);
    SpanY(v[0].y, v[2].y, &y0, &y1);
    if (x0 >= x1 || y0 >= y1) return;
    static thread_local std::vector<Tap> columns;
    columns.resize(static_cast<size_t>(x1 - x0));
    const double du = (v[1].u - v[0].u) / static_cast<double>(v[1].x - v[0].x);
    const double dv = (v[2].v - v[0].v) / static_cast<double>(v[2].y - v[0].y);
    bool exact = true;  // every column on a texel's centre: rows are copied texel by texel
    for (int x = x0; x < x1; ++x) {
        Tap& c = columns[static_cast<size_t>(x - x0)];
        c = TapAt(v[0].u + (x + 0.5 - v[0].x) * du, t.width);
        exact &= c.w == 0;
    }
    for (int y = y0; y < y1; ++y) {
        const Tap row = TapAt(v[0].v + (y + 0.5 - v[0].y) * dv, t.height);
        DWORD* dst = Row(y);
        if (exact && row.w == 0) {
            const DWORD* src = &t.texels[static_cast<size_t>(row.i0) * static_cast<size_t>(t.width)];
            for (int x = x0; x < x1; ++x)
                PutTexel(src[columns[static_cast<size_t>(x - x0)].i0], &dst[x], colourKey);
            continue;
        }
        for (int x = x0; x < x1; ++x)
            PutTexel(Bilinear(t, columns[static_cast<size_t>(x - x0)], row), &dst[x], colourKey);
    }
}

// A textured parallelogram (the turned knobs), sampled at each pixel's centre with wrapping
// coordinates.
void SampleQuad(const DeviceVertex (&v)[4], const DeviceTexture& t, int colourKey) {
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
    SpanX(minX - 0.5f, maxX - 0.5f, &x0, &x1);
    SpanY(minY - 0.5f, maxY - 0.5f, &y0, &y1);
    const double du1 = v[1].u - v[0].u, dv1 = v[1].v - v[0].v, du2 = v[2].u - v[0].u, dv2 = v[2].v - v[0].v;
    constexpr double kEdge = 1e-9;
    for (int y = y0; y < y1; ++y) {
        DWORD* dst = Row(y);
        const double dy = y + 0.5 - v[0].y;
        for (int x = x0; x < x1; ++x) {
            const double dx = x + 0.5 - v[0].x;
            // The pixel's place across (a) and down (b) the quad, each from 0 up to 1.
            const double a = (dx * fy - dy * fx) / det, b = (ex * dy - ey * dx) / det;
            if (a < -kEdge || a >= 1 - kEdge || b < -kEdge || b >= 1 - kEdge) continue;
            const Tap tu = TapAt(v[0].u + a * du1 + b * du2, t.width);
            const Tap tv = TapAt(v[0].v + a * dv1 + b * dv2, t.height);
            PutTexel(Bilinear(t, tu, tv), &dst[x], colourKey);
        }
    }
}

// The colour a fraction t of the way from a to b, each channel rounded.
DWORD Lerp(DWORD a, DWORD b, double t) {
    DWORD out = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
        const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= static_cast<DWORD>(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

// An upright strip whose colour changes only down (vertical) or only across it: each row's or
// column's colour is worked out once, as SDL's rasteriser shades it at the pixel centres.
void ShadeRect(const DeviceVertex (&v)[4], bool vertical, int blend) {
    int x0, x1, y0, y1;
    SpanX(v[0].x, v[1].x, &x0, &x1);
    SpanY(v[0].y, v[2].y, &y0, &y1);
    if (x0 >= x1 || y0 >= y1) return;
    static thread_local std::vector<DWORD> columns;
    if (!vertical) {
        columns.resize(static_cast<size_t>(x1 - x0));
        for (int x = x0; x < x1; ++x)
            columns[static_cast<size_t>(x - x0)] =
                Lerp(v[0].colour, v[1].colour, (x - v[0].x) / static_cast<double>(v[1].x - v[0].x));
    }
    for (int y = y0; y < y1; ++y) {
        DWORD* dst = Row(y);
        if (vertical) {
            const DWORD c =
                Lerp(v[0].colour, v[2].colour, (y - v[0].y) / static_cast<double>(v[2].y - v[0].y));
            if (!blend || (c >> 24) == 0xFF) {
                std::fill(dst + x0, dst + x1, c | 0xFF000000u);
            } else if (c >> 24) {
                for (int x = x0; x < x1; ++x) dst[x] = Blend(c, dst[x]);
            }
            continue;
        }
        for (int x = x0; x < x1; ++x) {
            const DWORD c = columns[static_cast<size_t>(x - x0)];
            dst[x] = blend ? Blend(c, dst[x]) : (c | 0xFF000000u);
        }
    }
}

// A colour reduced to the bits a texture format keeps, spread back to eight bits per channel.
DWORD Quantise(DWORD argb, const DeviceTextureFormat& f) {
    // The loop counts the mask's set bits, as m &= m - 1 clears one per turn. The kept bits are
    // then repeated in the low end so that full intensity stays 255. With 5 bits, 200 becomes 25,
    // then 200 | 6 = 206. A mask of 0, as the palette and luminance formats have, leaves the value
    // alone.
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
    // Displays after the first get a number, so index 1 ends in " 2".
    return i == 0 ? s : s + " " + std::to_string(i + 1);
}

std::string DeviceDisplayDriver(int) {
    return "SDL2 software";
}

int DeviceOpen(int width, int height, int scale) {
    DeviceClose();
    if (width <= 0 || height <= 0 || scale < 1 || scale > 3) return 0;
    g_iScale = scale;
    width *= scale;
    height *= scale;
    g_pBack = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
    g_bNewTarget = true;
    if (!g_pBack) return 0;
    SDL_FillRect(g_pBack, nullptr, 0);
    g_Front.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
    return 1;
}

int DeviceCreate(int kind) {
    // Each bit of refusedKinds refuses one kind: the value 5 refuses kinds 0 and 2.
    if (!g_pBack || (g_DeviceScript.refusedKinds >> kind) & 1) return 0;
    // A second call keeps the renderer and changes only the kind, which affects the reported
    // capabilities.
    if (!g_pRenderer) g_pRenderer = SDL_CreateSoftwareRenderer(g_pBack);
    if (!g_pRenderer) return 0;
    g_iKind = kind;
    return 1;
}

int DeviceKind() {
    return g_iKind;
}

void DeviceClose() {
    g_Clip.on = false;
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
int DeviceScale() {
    return g_iScale;
}

DeviceCaps DeviceGetCaps() {
    DeviceCaps c;
    c.minTextureWidth = c.minTextureHeight = 1;
    c.maxTextureWidth = c.maxTextureHeight = 4096;
    c.maxTextureBlendStages = 1;
    c.maxSimultaneousTextures = 1;
    c.maxTextureRepeat = 32768;
    c.textureCaps = kTexCapsTransparency | kTexCapsColorKeyBlend;
    // These flags change only what is reported; DeviceCreateTexture takes any positive size.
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
    // The kernel gives both amounts in units of mem_unit bytes, hence the multiplication below.
    sysinfo(&info);
    // Larger amounts would not fit: a machine with 16 GiB reports 2147483647 bytes.
    auto clamp = [](unsigned long long v) {
        return static_cast<DWORD>(std::min<unsigned long long>(v, 0x7FFFFFFF));
    };
    *pTotal = clamp(static_cast<unsigned long long>(info.totalram) * info.mem_unit);
    *pFree = clamp(static_cast<unsigned long long>(info.freeram) * info.mem_unit);
}

const std::vector<DeviceTextureFormat>& DeviceTextureFormats() {
    static std::vector<DeviceTextureFormat> formats;
    // The list is rebuilt on each call because the script may have changed. Callers share one
    // vector, so references to its elements do not survive another call.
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
    // Shapes still queued must land before the fill, or they would appear on top of the cleared
    // picture.
    DeviceFlush();
    SDL_FillRect(g_pBack, nullptr, colour & 0xFFFFFF);
    return 1;
}

int DeviceDrawStrip(const DeviceVertex (&surface)[4], DeviceTexture* pTexture, int blend, int colourKey) {
    if (!g_pRenderer || g_DeviceScript.refuseDraws) return 0;
    DeviceVertex v[4];
    for (int i = 0; i < 4; ++i) {
        v[i] = surface[i];
        v[i].x *= static_cast<float>(g_iScale);
        v[i].y *= static_cast<float>(g_iScale);
    }
    const bool upright = AxisAligned(v);
    if (!pTexture && upright && v[0].colour == v[1].colour && v[0].colour == v[2].colour &&
        v[0].colour == v[3].colour && (!blend || (v[0].colour >> 24) == 0xFF)) {
        // One opaque colour over an upright rectangle: a plain fill.
        int x0, x1, y0, y1;
        SpanX(v[0].x, v[1].x, &x0, &x1);
        SpanY(v[0].y, v[2].y, &y0, &y1);
        if (x0 < x1 && y0 < y1) {
            DeviceFlush();
            SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
            SDL_FillRect(g_pBack, &r, v[0].colour & 0xFFFFFF);
        }
        return 1;
    }
    if (pTexture) {
        DeviceFlush();
        // Texels are opaque but for the key, so blending changes nothing a texture draws.
        if (upright)
            SampleRect(v, *pTexture, colourKey);
        else
            SampleQuad(v, *pTexture, colourKey);
        return 1;
    }
    if (!pTexture && upright && (v[0].colour == v[1].colour && v[2].colour == v[3].colour)) {
        DeviceFlush();
        ShadeRect(v, true, blend);
        return 1;
    }
    if (!pTexture && upright && (v[0].colour == v[2].colour && v[1].colour == v[3].colour)) {
        DeviceFlush();
        ShadeRect(v, false, blend);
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
        // A slanted line, stepped along its longer axis in back-buffer pixels, without its end
        // point; a square of the scale's side at each step keeps it one surface pixel wide.
        DeviceFlush();
        const float k = static_cast<float>(g_iScale);
        const float ax = a.x * k, ay = a.y * k, dx = (b.x - a.x) * k, dy = (b.y - a.y) * k;
        const int steps = static_cast<int>(std::max(std::fabs(dx), std::fabs(dy)));
        for (int s = 0; s < steps; ++s) {
            const int x = static_cast<int>(std::floor(ax + dx * s / steps + 0.5f));
            const int y = static_cast<int>(std::floor(ay + dy * s / steps + 0.5f));
            for (int py = y; py < y + g_iScale; ++py)
                for (int px = x; px < x + g_iScale; ++px) {
                    if (!Inside(px, py)) continue;
                    DWORD* p = &Row(py)[px];
                    *p = blend ? Blend(a.colour, *p) : (a.colour | 0xFF000000u);
                }
        }
    }
    return 1;
}

void DeviceSetClip(int x1, int y1, int x2, int y2) {
    if (!g_pBack) return;
    DeviceFlush();
    g_Clip.x0 = std::clamp(x1 * g_iScale, 0, g_pBack->w);
    g_Clip.y0 = std::clamp(y1 * g_iScale, 0, g_pBack->h);
    g_Clip.x1 = std::clamp(x2 * g_iScale, g_Clip.x0, g_pBack->w);
    g_Clip.y1 = std::clamp(y2 * g_iScale, g_Clip.y0, g_pBack->h);
    g_Clip.on = true;
    const SDL_Rect r{g_Clip.x0, g_Clip.y0, g_Clip.x1 - g_Clip.x0, g_Clip.y1 - g_Clip.y0};
    if (g_pRenderer) SDL_RenderSetClipRect(g_pRenderer, &r);
}

void DeviceClearClip() {
    DeviceFlush();
    g_Clip.on = false;
    if (g_pRenderer) SDL_RenderSetClipRect(g_pRenderer, nullptr);
    // SDL applies a clip to the surface only at its next draw: the text blits must not wait for it.
    SDL_SetClipRect(g_pBack, nullptr);
}

// Must run before any direct read or write of the back buffer's pixels, or shapes drawn earlier
// could be missed or land too late. Without a renderer there is nothing queued.
void DeviceFlush() {
    if (g_pRenderer) SDL_RenderFlush(g_pRenderer);
}

int DeviceOpenFont(const char* szPath, int points, int dpi) {
    DeviceCloseFont();
    if (!TTF_WasInit() && TTF_Init() != 0) return 0;
    // The glyphs are drawn at the back buffer's own resolution, not enlarged afterwards.
    const unsigned scaledDpi = static_cast<unsigned>(dpi * g_iScale);
    g_pFont = TTF_OpenFontDPI(szPath, points, scaledDpi, scaledDpi);
    return g_pFont != nullptr;
}

void DeviceCloseFont() {
    if (g_pFont) TTF_CloseFont(g_pFont);
    g_pFont = nullptr;
}

int DeviceHasFont() {
    return g_pFont != nullptr;
}

namespace {

// A soft halo of the text's colour behind its glyphs: their coverage spread by a box blur of two
// surface pixels each way, laid over the back buffer at up to about a quarter strength, so the letters stay sharp on it.
void Glow(SDL_Surface* pText, int x0, int y0, COLORREF colour) {
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(pText, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb) return;
    const int r = 2 * g_iScale, w = argb->w + 2 * r, h = argb->h + 2 * r;
    static thread_local std::vector<int> across, halo;
    across.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    halo.assign(across.size(), 0);
    // Across, then down: each a running sum over 2r + 1 pixels.
    for (int y = 0; y < argb->h; ++y) {
        const DWORD* src =
            reinterpret_cast<const DWORD*>(static_cast<Uint8*>(argb->pixels) + y * argb->pitch);
        int* row = &across[static_cast<size_t>(y + r) * static_cast<size_t>(w)];
        int sum = 0;
        for (int x = 0; x < w; ++x) {
            const int in = x - r, out = x - 3 * r - 1;
            if (in >= 0 && in < argb->w) sum += static_cast<int>(src[in] >> 24);
            if (out >= 0 && out < argb->w) sum -= static_cast<int>(src[out] >> 24);
            row[x] = sum;
        }
    }
    SDL_FreeSurface(argb);
    for (int x = 0; x < w; ++x) {
        int sum = 0;
        for (int y = 0; y < h + r; ++y) {
            if (y < h)
                sum += across[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
            if (y - 2 * r - 1 >= 0)
                sum -= across[static_cast<size_t>(y - 2 * r - 1) * static_cast<size_t>(w) +
                              static_cast<size_t>(x)];
            if (y - r >= 0)
                halo[static_cast<size_t>(y - r) * static_cast<size_t>(w) + static_cast<size_t>(x)] = sum;
        }
    }
    const int area = (2 * r + 1) * (2 * r + 1);
    const DWORD rgb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    for (int y = 0; y < h; ++y) {
        const int py = y0 - r + y;
        for (int x = 0; x < w; ++x) {
            const int px = x0 - r + x;
            if (!Inside(px, py)) continue;
            const int a = std::min(
                60,
                2 * halo[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] / area);
            if (a <= 0) continue;
            DWORD* p = &Row(py)[px];
            *p = Blend(rgb | static_cast<DWORD>(a) << 24, *p);
        }
    }
}

}  // namespace

int DeviceText(int x, int y, COLORREF colour, const char* szText, int align) {
    if (!g_pBack || !g_pFont || !szText || !szText[0]) return 0;
    SDL_Color c{static_cast<Uint8>(colour), static_cast<Uint8>(colour >> 8), static_cast<Uint8>(colour >> 16),
                255};
    SDL_Surface* text = TTF_RenderUTF8_Blended(g_pFont, szText, c);
    if (!text) return 0;
    DeviceFlush();
    x *= g_iScale;
    y *= g_iScale;
    SDL_Rect at{(align & 6) == 6 ? x - text->w / 2 : x, y, text->w, text->h};
    if (align & kDeviceTextGlow) Glow(text, at.x, at.y, colour);
    SDL_BlitSurface(text, nullptr, g_pBack, &at);
    SDL_FreeSurface(text);
    return 1;
}

int DeviceTextSize(const char* szText, int* pWidth, int* pHeight) {
    int w = 0, h = 0;
    if (!g_pFont || !szText || TTF_SizeUTF8(g_pFont, szText, &w, &h) != 0) return 0;
    *pWidth = (w + g_iScale - 1) / g_iScale;
    *pHeight = (h + g_iScale - 1) / g_iScale;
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

// The bitmap is copied unscaled into the top left corner, cropped if it is larger. A 100 by 40
// bitmap in a 128 by 64 texture leaves the rest at 0, which the colour key treats as transparent.
// The texels are a copy, so the bitmap may be freed afterwards.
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
            // Reducing the colour comes before the test for black, so a dark colour can become the
            // key: at 5 bits per channel, 7 in all three turns into 0. The bitmap's own alpha is
            // ignored.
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
    // The new target gets the next picture even if it equals the last one.
    g_bNewTarget = true;
}

namespace {

// The back buffer as opaque words into `out`, reusing its memory; true when a word changed.
bool CopyBack(std::vector<DWORD>& out) {
    DeviceFlush();
    const size_t w = static_cast<size_t>(g_pBack->w);
    const size_t size = w * static_cast<size_t>(g_pBack->h);
    // A different size counts as a change by itself, whatever the words hold after the resize.
    DWORD changed = out.size() != size;
    out.resize(size);
    for (int y = 0; y < g_pBack->h; ++y) {
        const DWORD* src = Row(y);
        DWORD* dst = out.data() + static_cast<size_t>(y) * w;
        for (size_t x = 0; x < w; ++x) {
            const DWORD word = src[x] | 0xFF000000u;
            // Differing bits pile up in one word, so the comparison needs no branch per pixel.
            changed |= word ^ dst[x];
            dst[x] = word;
        }
    }
    return changed != 0;
}

}  // namespace

// The copy runs on every call, even when a new target would get the picture anyway, because
// g_Front is what the target is handed. The target must not keep the pointer: a later present or
// open rewrites or replaces that memory.
int DevicePresent() {
    if (!g_pBack) return 0;
    // Frames redraw the meters and the list whether or not they moved: a picture equal to the last
    // one is not handed on, so an idle surface costs the window nothing.
    if (!CopyBack(g_Front) && !g_bNewTarget) return 1;
    g_bNewTarget = false;
    if (g_pPresent) g_pPresent(g_Front.data(), g_pBack->w, g_pBack->h, g_pPresentContext);
    return 1;
}

// Copies into a vector of its own, so looking at the back buffer does not affect whether the next
// present sees a change. The result is empty when no device is open.
std::vector<DWORD> DeviceBackPixels() {
    std::vector<DWORD> pixels;
    if (g_pBack) CopyBack(pixels);
    return pixels;
}

std::vector<DWORD> DeviceFrontPixels() {
    return g_Front;
}

void DeviceSetBackPixels(const std::vector<DWORD>& pixels) {
    // A picture of another size is ignored, so the row copies below stay within both buffers.
    if (!g_pBack || pixels.size() != static_cast<size_t>(g_pBack->w) * static_cast<size_t>(g_pBack->h))
        return;
    // Shapes queued earlier would otherwise be drawn over the restored picture.
    DeviceFlush();
    for (int y = 0; y < g_pBack->h; ++y)
        std::memcpy(Row(y), &pixels[static_cast<size_t>(y) * static_cast<size_t>(g_pBack->w)],
                    static_cast<size_t>(g_pBack->w) * 4);
}

int DeviceSavePng(const std::string& path, const std::vector<DWORD>& pixels, int width, int height) {
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) return 0;
    // The surface borrows the caller's pixels instead of copying them, and saving only reads them,
    // hence the const_cast. The format has no alpha, so the top byte does not reach the file.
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
    // Whatever depth the file has, the loop below can read 32-bit words. The result has the form
    // DeviceBackPixels returns, so the two can be compared directly.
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
