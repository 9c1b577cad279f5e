#pragma once
// The 3D device the control surface is drawn with: set-up with its fall-backs and log lines, the
// frame-level operations (begin, end, present) and the lock that the frame routine and the
// recorder's file threads take around every frame they draw.

#include <mutex>

#include "platform/Device.h"
#include "platform/Messages.h"
#include "platform/WinTypes.h"

// The display does not offer enough colours for the surface.
constexpr HRESULT DDERR_INVALIDMODE = static_cast<HRESULT>(0x88760078u);

// The device objects: non-null once made, each naming one part of the device layer.
struct D3DObject {
    const char* szName;
};
extern D3DObject* g_pDD;
extern D3DObject* g_pddsPrimary;
extern D3DObject* g_pddsBackBuffer;
extern D3DObject* g_pD3D;
extern D3DObject* g_pd3dDevice;

extern int g_iTextureBpp;    // bits per pixel asked for when textures are made
extern int g_bTexturesOn;    // 1: textures and translucent gradients; 0: flat colours
extern RECT g_rcClient;      // the client area the frames are shown in; its size is the back buffer's
extern int g_iSurfaceScale;  // 1 to 3: back-buffer pixels per client pixel, the window's scale
extern int g_iNumVideoDevices;
extern char g_szVideoDevice[512];

// The one lock of the device: whoever draws a frame holds it from BeginScene to PresentFrame.
extern std::mutex g_DeviceLock;

// The display-device enumeration: called once per device; 0 stops.
int DDEnumCallbackEx(int device, const char* szDescription, const char* szName, void* pContext);
// Runs DDEnumCallbackEx over the display devices; negative on failure.
HRESULT DirectDrawEnumerateA(int (*pCallback)(int, const char*, const char*, void*), void* pContext);

HRESULT InitD3D(HWND hWnd);
DWORD GpuTest();
// Copies the back buffer to the window; E_FAIL without a primary surface.
HRESULT PresentFrame();
HRESULT ClearAndPresent();
void ReleaseD3D();

void BeginScene();
void EndScene();
void ClearTarget(DWORD colour);

// Width of the run of set bits starting at the lowest set bit of `mask`.
int CountMaskBits(DWORD mask);
// The capability line: the name filled with blanks to 40 characters, then TRUE or FALSE.
void LogCap(const char* szName, DWORD caps, DWORD flag);
// The same line as text (for the log and its tests).
void CapLine(char* sz, int size, const char* szName, DWORD caps, DWORD flag);

// Where the window takes each finished picture; null shows it nowhere (tests read the device).
void SetPresentTarget(DevicePresentProc pProc, void* pContext);
