#include "platform/Window.h"

#include "platform/DialogWindow.h"
#include "platform/MessageBox.h"
#include "platform/WindowManager.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct MainWindow {
    std::atomic<HWND> hWnd{nullptr};  // read by other threads too (the quit signal's)
    SDL_Window* pWindow = nullptr;
    int width = 0, height = 0, scale = 1;
    bool bVideo = false;
};
MainWindow s_Window;

// The last presented picture, handed from the drawing thread to the main thread.
std::mutex s_PictureLock;
std::vector<DWORD> s_Picture;
int s_iPictureW = 0, s_iPictureH = 0;
std::atomic<int> s_bPicturePending{0};
std::atomic<int> s_iFramesShown{0};
Uint32 s_uPresentEvent = 0;
Uint32 s_uWakeEvent = 0;
Uint32 s_uFocusEvent = 0;  // a box of another thread has closed: the main thread takes the focus back
std::thread::id s_MainThread;
// Stays set once a close was passed on. It silences only the SDL_QUIT branch: another click on the
// close button still sends WM_CLOSE.
bool s_bCloseSent = false;
std::atomic<int> s_bWakePending{0};

// Pushes an event whose only work is to end the wait in RunMessageLoop. The exchange lets one
// caller through until the flag is cleared, so many messages queued in a row add a single event to
// SDL's queue.
void WakeLoop() {
    if (s_uWakeEvent == 0 || s_bWakePending.exchange(1)) return;
    SDL_Event e{};
    e.type = s_uWakeEvent;
    SDL_PushEvent(&e);
}

bool StartVideo(std::string* pWhy) {
    if (s_Window.bVideo) return true;
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The picture is copied to the window as it is: no 3D context (and its threads) behind it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SIGINT and SIGTERM are the program's own (they close the window through its messages).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (pWhy) *pWhy = SDL_GetError();
        return false;
    }
    if (s_uPresentEvent == 0) {
        s_uPresentEvent = SDL_RegisterEvents(3);
        s_uWakeEvent = s_uPresentEvent + 1;
        s_uFocusEvent = s_uPresentEvent + 2;
    }
    s_Window.bVideo = true;
    return true;
}

void ShowPicture() {
    s_bPicturePending.store(0);
    if (!s_Window.pWindow) return;
    SDL_Surface* target = SDL_GetWindowSurface(s_Window.pWindow);
    if (!target) return;
    std::lock_guard<std::mutex> lock(s_PictureLock);
    if (s_Picture.empty()) return;
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(s_Picture.data(), s_iPictureW, s_iPictureH, 32,
                                                             s_iPictureW * 4, SDL_PIXELFORMAT_XRGB8888);
    if (!source) return;
    // The device draws at the window's scale; a picture of another size is fitted (nearest neighbour).
    SDL_Rect to{0, 0, s_Window.width * s_Window.scale, s_Window.height * s_Window.scale};
    if (s_iPictureW == to.w && s_iPictureH == to.h)
        SDL_BlitSurface(source, nullptr, target, &to);
    else
        SDL_BlitScaled(source, nullptr, target, &to);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(s_Window.pWindow);
    s_iFramesShown.fetch_add(1);
}

// The last modal run has ended: the window comes to the front and takes the input focus, whose
// regain (WM_SETFOCUS) lets the frames draw the controls again. Only a window manager gives the focus
// on a raise; on a bare X server the window takes it itself.
void TakeBackFocus() {
    if (!s_Window.pWindow) return;
    if (std::this_thread::get_id() != s_MainThread) {
        SDL_Event e{};
        e.type = s_uFocusEvent;
        SDL_PushEvent(&e);
        return;
    }
    SDL_RaiseWindow(s_Window.pWindow);
    if (!WindowManagerRuns(s_Window.pWindow)) SDL_SetWindowInputFocus(s_Window.pWindow);
}

// Maps a position in the scaled window to client pixels, x in the low and y in the high 16 bits.
// At scale 2, (301, 77) becomes (150, 38). The clamp turns a negative position into 0, where
// packing it unchanged would make it a large one.
LPARAM Position(int x, int y) {
    const int s = std::max(1, s_Window.scale);
    return MAKELPARAM(std::clamp(x / s, 0, 0xFFFF), std::clamp(y / s, 0, 0xFFFF));
}

void HandleEvent(const SDL_Event& e) {
    HWND h = s_Window.hWnd;
    if (!h) return;
    if (e.type == s_uPresentEvent) {
        ShowPicture();
        return;
    }
    if (e.type == s_uWakeEvent) {
        s_bWakePending.store(0);
        return;
    }
    if (e.type == s_uFocusEvent) {
        TakeBackFocus();
        return;
    }
    switch (e.type) {
        case SDL_MOUSEMOTION:
            SendMessageA(h, WM_MOUSEMOVE, 0, Position(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT)
                SendMessageA(h, e.type == SDL_MOUSEBUTTONDOWN ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0,
                             Position(e.button.x, e.button.y));
            else if (e.button.button == SDL_BUTTON_RIGHT && e.type == SDL_MOUSEBUTTONDOWN)
                SendMessageA(h, WM_RBUTTONDOWN, 0, Position(e.button.x, e.button.y));
            break;
        case SDL_TEXTINPUT:
            // Characters as typed (case and layout applied); the keys of the window are ASCII.
            for (const char* p = e.text.text; *p; ++p)
                if (static_cast<unsigned char>(*p) < 0x80)
                    SendMessageA(h, WM_CHAR, static_cast<WPARAM>(*p), 0);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SHOWN:
                    SendMessageA(h, WM_SHOWWINDOW, 1, 0);
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    SendMessageA(h, WM_MOVE, 0, MAKELPARAM(e.window.data1, e.window.data2));
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    SendMessageA(h, WM_SIZE, SIZE_MINIMIZED, 0);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                    SendMessageA(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(s_Window.width, s_Window.height));
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    SendMessageA(h, WM_SETFOCUS, 0, 0);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    SendMessageA(h, WM_KILLFOCUS, 0, 0);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    s_bPicturePending.store(1);
                    ShowPicture();
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    s_bCloseSent = true;
                    SendMessageA(h, WM_CLOSE, 0, 0);
                    break;
                default:
                    break;
            }
            break;
        case SDL_QUIT:
            // SDL follows the window's close with a quit of its own: one WM_CLOSE for both.
            if (!s_bCloseSent) SendMessageA(h, WM_CLOSE, 0, 0);
            s_bCloseSent = true;
            break;
        default:
            break;
    }
}

// The main window's events while a dialog is open: its pictures and exposures are shown, the rest
// (its input above all, and a focus the open dialog keeps) is dropped.
void OwnerEvent(const SDL_Event* pEvent) {
    // Wake events have to get through too: HandleEvent clears s_bWakePending for them, and while
    // that stays set WakeLoop pushes nothing.
    const SDL_Event& e = *pEvent;
    if (e.type == s_uPresentEvent || e.type == s_uWakeEvent ||
        (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED))
        HandleEvent(e);
}

}  // namespace

int WindowSystemAvailable(std::string* pWhy) {
    return StartVideo(pWhy) ? 1 : 0;
}

int DesktopMode(int* pWidth, int* pHeight, int* pBpp) {
    SDL_DisplayMode mode;
    if (!StartVideo(nullptr) || SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
    *pWidth = mode.w;
    *pHeight = mode.h;
    *pBpp = static_cast<int>(SDL_BITSPERPIXEL(mode.format));
    return 1;
}

int ScaleForDpi(float dpi) {
    // Written as a negation so that NaN, for which each comparison is false, also gives 1.
    if (!(dpi > 0)) return 1;
    if (dpi < 144) return 1;
    if (dpi < 240) return 2;
    return 3;
}

int DefaultWindowScale() {
    float ddpi = 0, hdpi = 0, vdpi = 0;
    if (!StartVideo(nullptr) || SDL_GetDisplayDPI(0, &ddpi, &hdpi, &vdpi) != 0) return 1;
    int scale = ScaleForDpi(hdpi);
    // Never larger than the display.
    SDL_Rect bounds;
    // An area of 1366 x 768 is too small for the 1400 x 888 of scale 2, so the scale drops to 1
    // and stays there even if the area is smaller still. Without bounds the DPI's scale stands.
    if (SDL_GetDisplayUsableBounds(0, &bounds) == 0)
        while (scale > 1 && (700 * scale > bounds.w || 444 * scale > bounds.h)) --scale;
    return scale;
}

HWND CreateMainWindow(const char* szTitle, WNDPROC pProc, int width, int height, int scale) {
    if (!StartVideo(nullptr)) return nullptr;
    s_Window.width = width;
    s_Window.height = height;
    s_Window.scale = std::clamp(scale, 1, 3);
    s_Window.hWnd = CreateMessageWindow(szTitle, pProc, nullptr);
    if (!s_Window.hWnd.load()) return nullptr;
    s_Window.pWindow =
        SDL_CreateWindow(szTitle, 0, 0, width * s_Window.scale, height * s_Window.scale, SDL_WINDOW_SHOWN);
    if (!s_Window.pWindow) {
        DestroyWindow(s_Window.hWnd.load());
        s_Window.hWnd = nullptr;
        return nullptr;
    }
    s_MainThread = std::this_thread::get_id();
    SDL_ShowCursor(SDL_ENABLE);
    SDL_StartTextInput();
    SetDialogOwnerEventHandler(OwnerEvent);
    SetModalEndHandler(TakeBackFocus);
    return s_Window.hWnd;
}

void DestroyMainWindow() {
    SetModalEndHandler(nullptr);
    SetDialogOwnerEventHandler(nullptr);
    s_Window.hWnd = nullptr;
    if (s_Window.pWindow) SDL_DestroyWindow(s_Window.pWindow);
    s_Window.pWindow = nullptr;
    if (s_Window.bVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    s_Window.bVideo = false;
}

HWND MainWindowHandle() {
    return s_Window.hWnd;
}

int MainWindowScale() {
    return s_Window.scale;
}

int WindowMessageBox(HWND /*hWnd*/, const char* szText, const char* szCaption, UINT uType) {
    return SdlMessageBoxOver(s_Window.pWindow, szText, szCaption, uType);
}

void RunMessageLoop() {
    MSG msg{};
    SetMessageWakeHook(WakeLoop);
    for (;;) {
        // Cleared before the queue is looked at: a message queued after the look wakes the wait.
        s_bWakePending.store(0);
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                SetMessageWakeHook(nullptr);
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Sleeps until the window has an event or another thread queues a message (the wake hook).
        SDL_Event e;
        // The limit of 250 ms makes the loop look at its queue about four times a second even when
        // no wake arrives.
        if (SDL_WaitEventTimeout(&e, 250)) {
            HandleEvent(e);
            while (SDL_PollEvent(&e)) HandleEvent(e);
        }
    }
}

void PresentToMainWindow(const DWORD* pPixels, int width, int height, void* /*pContext*/) {
    if (!pPixels || width <= 0 || height <= 0) return;
    {
        std::lock_guard<std::mutex> lock(s_PictureLock);
        s_Picture.assign(pPixels, pPixels + static_cast<size_t>(width) * height);
        s_iPictureW = width;
        s_iPictureH = height;
    }
    // Raised after the copy is stored, so whoever clears the flag finds this picture or a newer
    // one. Of three pictures presented before the main thread gets to them, the first pushes the
    // event and the third is shown.
    if (s_bPicturePending.exchange(1) || s_uPresentEvent == 0) return;
    SDL_Event e{};
    e.type = s_uPresentEvent;
    SDL_PushEvent(&e);
}

int MainWindowFramesShown() {
    return s_iFramesShown.load();
}
