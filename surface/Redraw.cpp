/*
 * Defines the shared redraw state; g_bSurfaceDrawn starts at 0, requesting a full draw.
 */
#include "surface/Redraw.h"

std::atomic<int> g_iRedrawRequest{0};
std::atomic<int> g_bSurfaceDrawn{0};
std::atomic<int> g_bRenderActive{0};
std::atomic<int> g_bFirstFrameDone{0};

char g_szClassName[] = "Vexaphon";
std::atomic<const char*> g_pszAudioStatus{nullptr};
