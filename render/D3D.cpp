/*
 * Brings up the drawing device step by step, logs what it offers, and wraps a frame's begin,
 * clear, flush and present. InitD3D points the global object pointers at static objects as set-up
 * passes each stage, and PresentFrame here and the text drawing elsewhere test the surface
 * pointers before they draw. Set-up also lowers the global texture settings when only software
 * emulation is left. No function here takes g_DeviceLock: that is left to the caller, and as
 * std::mutex is not recursive, locking it in here would deadlock a caller that already holds it.
 */
#include "render/D3D.h"

#include <cstdio>
#include <cstring>

#include "diag/Log.h"
#include "platform/Clock.h"
#include "render/Primitives.h"

namespace {

D3DObject g_DirectDraw{"DirectDraw"};
D3DObject g_Primary{"primary surface"};
D3DObject g_BackBuffer{"back buffer"};
D3DObject g_Direct3D{"Direct3D"};
D3DObject g_Device{"device"};

int g_bInScene = 0;

// Refusals the device layer's script asks for, by the step of InitD3D.
bool Fails(int step) {
    // The script names a step by number, so the numbers InitD3D passes must keep their places;
    // renumbering them would make a script refuse a different step.
    return g_DeviceScript.failStep == step;
}

// The three numbers are mask widths: masks 0xF800, 0x7E0 and 0x1F are logged as "5 6 5".
void LogFormat(const char* szLabel, const DeviceTextureFormat& f, const char* szPrefix) {
    char line[256];
    std::snprintf(line, sizeof line, "%s%s = %d %d %d, bpp = %d", szPrefix, szLabel, CountMaskBits(f.rMask),
                  CountMaskBits(f.gMask), CountMaskBits(f.bMask), f.bpp);
    g_Log.Print(line);
}

// Returns 1 for skipped and accepted formats alike, so a format can't end an enumeration. Each
// accepted format overwrites *pContext, which leaves the last accepted one there.
int EnumPixelFormatsCallback(const DeviceTextureFormat& f, DeviceTextureFormat* pContext) {
    if (f.flags & (kFormatFourCC | kFormatBumpMap | kFormatLuminance)) return 1;
    *pContext = f;
    if (f.bpp >= 16) {
        LogFormat(f.flags & kFormatAlpha ? "RGBA" : "RGB ", f, "EnumPixelFormatsCallback() ");
    } else {
        char line[128];
        if (f.flags & kFormatPalette4) {
            std::snprintf(line, sizeof line, "EnumPixelFormatsCallback() Paletted      bpp = %d", f.bpp);
            g_Log.Print(line);
        }
        if (f.flags & kFormatPalette8) {
            std::snprintf(line, sizeof line, "EnumPixelFormatsCallback() Paletted      bpp = %d", f.bpp);
            g_Log.Print(line);
        }
    }
    return 1;
}

}  // namespace

D3DObject* g_pDD = nullptr;
D3DObject* g_pddsPrimary = nullptr;
D3DObject* g_pddsBackBuffer = nullptr;
D3DObject* g_pD3D = nullptr;
D3DObject* g_pd3dDevice = nullptr;

int g_iTextureBpp = 32;
int g_bTexturesOn = 1;
RECT g_rcClient = {0, 0, 700, 444};
int g_iSurfaceScale = 1;
int g_iNumVideoDevices = 0;
char g_szVideoDevice[512] = {};

std::mutex g_DeviceLock;

int DDEnumCallbackEx(int device, const char* szDescription, const char* szName, void*) {
    // Guards against a call after the sixteenth device; the return value below already asks for a
    // stop when the count reaches 16.
    if (g_iNumVideoDevices >= 16) return 0;
    // Each device overwrites the same buffer, so after an enumeration it holds the description of
    // the last device counted, cut to 511 characters.
    std::snprintf(g_szVideoDevice, sizeof g_szVideoDevice, "%s", szDescription ? szDescription : "");
    g_Log.Print("Video device name   = ", g_szVideoDevice);
    g_Log.Print("Video device driver = ", szName ? szName : "");
    (void)device;
    ++g_iNumVideoDevices;
    return g_iNumVideoDevices >= 16 ? 0 : 1;
}

// Having no displays, or a callback that stops early, still gives S_OK; only a null callback is an
// error. The two strings live for one pass of the loop, so a callback must copy what it wants to
// keep.
HRESULT DirectDrawEnumerateA(int (*pCallback)(int, const char*, const char*, void*), void* pContext) {
    if (!pCallback) return E_INVALIDARG;
    for (int i = 0; i < DeviceCountDisplays(); ++i) {
        std::string description = DeviceDisplayDescription(i), driver = DeviceDisplayDriver(i);
        if (!pCallback(i, description.c_str(), driver.c_str(), pContext)) break;
    }
    return S_OK;
}

int CountMaskBits(DWORD mask) {
    // Without this test the loop below would shift a zero mask for ever, waiting for a set bit.
    if (!mask) return 0;
    while (!(mask & 1)) mask >>= 1;
    int bits = 0;
    // Stops at the first clear bit, so bits above a gap are not counted: 0xFF00 gives 8, and 0xF0F
    // gives 4.
    for (; mask & 1; mask >>= 1) ++bits;
    return bits;
}

void CapLine(char* sz, int size, const char* szName, DWORD caps, DWORD flag) {
    // Compares with the whole flag, so a flag of several bits is TRUE only when all of them are
    // present in caps. A name longer than 40 characters is not shortened; it pushes the result to
    // the right.
    std::snprintf(sz, static_cast<size_t>(size), "%-40s%s", szName, (caps & flag) == flag ? "TRUE" : "FALSE");
}

void LogCap(const char* szName, DWORD caps, DWORD flag) {
    char line[128];
    CapLine(line, sizeof line, szName, caps, flag);
    g_Log.Print(line);
}

// A failed step returns at once and undoes nothing, so pointers set by earlier steps stay set. A
// caller must go by the result, not by one non-null pointer.
HRESULT InitD3D(HWND) {
    g_Log.Print("\nInitD3D()");
    if (Fails(2)) {
        g_Log.Print("InitD3D() DirectDrawCreateEx() FAILED");
        return E_FAIL;
    }
    g_pDD = &g_DirectDraw;

    DWORD total = 0, freeMemory = 0;
    DeviceVideoMemory(&total, &freeMemory);
    char line[256];
    std::snprintf(line, sizeof line, "Video memory : Total = %d, Free = %d", static_cast<int>(total),
                  static_cast<int>(freeMemory));
    g_Log.Print(line);
    g_pD3D = &g_Direct3D;

    if (Fails(5)) {
        g_Log.Print("InitD3D() SetCooperativeLevel() FAILED");
        return E_FAIL;
    }
    if (Fails(6)) {
        g_Log.Print("InitD3D() CreateSurface() Primary FAILED");
        return E_FAIL;
    }
    g_pddsPrimary = &g_Primary;
    if (Fails(7)) {
        g_Log.Print("InitD3D() CreateClipper() FAILED");
        return E_FAIL;
    }

    const int width = g_rcClient.right - g_rcClient.left, height = g_rcClient.bottom - g_rcClient.top;
    // The script is asked first, so a scripted refusal of this step leaves DeviceOpen uncalled.
    // The size comes from g_rcClient, 700 x 444 unless changed, so that rectangle and
    // g_iSurfaceScale must be final before set-up.
    if (Fails(9) || !DeviceOpen(width, height, g_iSurfaceScale)) {
        g_Log.Print("InitD3D() CreateSurface() backbuffer FAILED");
        return E_FAIL;
    }
    g_pddsBackBuffer = &g_BackBuffer;

    if (g_DeviceScript.displayBpp <= 8) {
        g_Log.Print("InitD3D() GetDisplayMode() FAILED");
        return DDERR_INVALIDMODE;
    }

    // Tries the kinds from most to least hardware help; the first that can be made ends the
    // search.
    if (DeviceCreate(kDeviceTnLHal)) {
        g_Log.Print("InitD3D() CreateDevice() Using Direct3d T&L harware acceleration");
    } else if (DeviceCreate(kDeviceHal)) {
        g_Log.Print("InitD3D() CreateDevice() Using Direct3d harware acceleration");
    } else if (DeviceCreate(kDeviceRgb)) {
        g_Log.Print("InitD3D() CreateDevice() Direct3d RGB software emulation");
        g_iTextureBpp = 16;
        // With textures off, RenderPanel fills its inside with a flat grey instead of the light
        // map.
        g_bTexturesOn = 0;
    } else {
        return E_FAIL;
    }
    g_pd3dDevice = &g_Device;

    const DeviceCaps caps = DeviceGetCaps();
    std::snprintf(line, sizeof line, "min texture dimensions  = %d x %d", caps.minTextureWidth,
                  caps.minTextureHeight);
    g_Log.Print(line);
    std::snprintf(line, sizeof line, "max texture dimensions  = %d x %d", caps.maxTextureWidth,
                  caps.maxTextureHeight);
    g_Log.Print(line);
    g_Log.Print("MaxTextureBlendStages   =", caps.maxTextureBlendStages);
    g_Log.Print("MaxSimultaneousTextures =", caps.maxSimultaneousTextures);
    g_Log.Print("MaxTextureRepeat        =", caps.maxTextureRepeat);
    g_Log.Print("");
    LogCap("D3DPTEXTURECAPS_SQUAREONLY", caps.textureCaps, kTexCapsSquareOnly);
    LogCap("D3DPTEXTURECAPS_POW2", caps.textureCaps, kTexCapsPow2);
    LogCap("D3DPTEXTURECAPS_TRANSPARENCY", caps.textureCaps, kTexCapsTransparency);
    LogCap("D3DPTEXTURECAPS_COLORKEYBLEND", caps.textureCaps, kTexCapsColorKeyBlend);
    g_Log.Print("");
    LogCap("D3DDEVCAPS_HWRASTERIZATION ", caps.deviceCaps, kDevCapsHwRasterization);
    LogCap("D3DDEVCAPS_HWTRANSFORMANDLIGHT  ", caps.deviceCaps, kDevCapsHwTransformAndLight);
    LogCap("D3DDEVCAPS_TEXTURENONLOCALVIDMEM", caps.deviceCaps, kDevCapsTextureNonLocalVidMem);
    LogCap("D3DDEVCAPS_TEXTURESYSTEMMEMORY", caps.deviceCaps, kDevCapsTextureSystemMemory);
    LogCap("D3DDEVCAPS_TEXTUREVIDEOMEMORY", caps.deviceCaps, kDevCapsTextureVideoMemory);
    LogCap("D3DDEVCAPS_TLVERTEXSYSTEMMEMORY", caps.deviceCaps, kDevCapsTlVertexSystemMemory);
    LogCap("D3DDEVCAPS_TLVERTEXVIDEOMEMORY", caps.deviceCaps, kDevCapsTlVertexVideoMemory);
    g_Log.Print("");

    // The back buffer is 32-bit XRGB.
    LogFormat("RGB ", DeviceTextureFormat{kFormatRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0},
              "Backbuffer pixel format    ");
    g_Log.Print("");

    DeviceTextureFormat found{};
    int usable = 0;
    for (const DeviceTextureFormat& f : DeviceTextureFormats()) {
        EnumPixelFormatsCallback(f, &found);
        // Repeats the callback's filter because its return value is 1 either way. Formats under 16
        // bits are logged when paletted but do not count as usable.
        if (f.bpp >= 16 && !(f.flags & (kFormatFourCC | kFormatBumpMap | kFormatLuminance))) ++usable;
    }
    // Without a format the run goes on; every texture then stays missing and the surface is flat.
    if (!usable) g_Log.Print("InitD3D() EnumTextureFormats() FAILED");

    if (Fails(15)) {
        g_Log.Print("InitD3D() SetViewport() FAILED");
        return E_FAIL;
    }
    ClearTarget(0);
    return S_OK;
}

DWORD GpuTest() {
    const DWORD start = timeGetTime();
    ClearTarget(0);
    BeginScene();
    for (int i = 0; i < 100; ++i) {
        int n = 0;
        for (int x = 10; x < 610; x += 4, ++n)
            RenderRect(x, 10, x + 3, 110 - static_cast<int>(static_cast<float>(n) * 0.6666667f), 0xFF5B5B5B);
    }
    EndScene();
    PresentFrame();
    // Unsigned subtraction keeps the result right even if the millisecond clock wraps to 0 between
    // the two readings.
    const DWORD ms = timeGetTime() - start;
    char line[64];
    std::snprintf(line, sizeof line, "\nGPU test = %d ms", static_cast<int>(ms));
    g_Log.Print(line);
    return ms;
}

HRESULT PresentFrame() {
    if (!g_pddsPrimary || !DeviceIsOpen()) return E_FAIL;
    return DevicePresent() ? S_OK : E_FAIL;
}

HRESULT ClearAndPresent() {
    BeginScene();
    ClearTarget(0);
    EndScene();
    return PresentFrame();
}

// PresentFrame and RenderText test the surface pointers and not these two, so this call alone does
// not stop them.
void ReleaseD3D() {
    g_pd3dDevice = nullptr;
    g_pD3D = nullptr;
    // The display objects and surfaces stay until the end of the process, as the device does.
}

void BeginScene() {
    g_bInScene = 1;
}

void EndScene() {
    DeviceFlush();
    g_bInScene = 0;
}

void ClearTarget(DWORD colour) {
    DeviceClear(colour);
}

void SetPresentTarget(DevicePresentProc pProc, void* pContext) {
    DeviceSetPresentTarget(pProc, pContext);
}
