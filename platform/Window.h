#pragma once
// The main window on the desktop: an SDL window of a fixed client size, shown at a whole-number
// scale (the pictures are drawn at that scale) over a message window. The main thread's loop turns SDL's
// events into the window's messages (mouse positions mapped back to unscaled client pixels) and handles the
// messages other threads post or send; the pictures the frame thread presents are shown on the
// main thread.

#include <string>

#include "platform/Messages.h"
#include "platform/WinTypes.h"

// 1 when a display can be opened (SDL's video starts); otherwise *pWhy says why.
int WindowSystemAvailable(std::string* pWhy);

// The desktop's size and colour depth; 0 when there is no display.
int DesktopMode(int* pWidth, int* pHeight, int* pBpp);

// The scale the display's DPI suggests: 1 up to 143 dpi, 2 up to 239, else 3.
int DefaultWindowScale();
int ScaleForDpi(float dpi);

// Creates the window: the message window with pProc (WM_CREATE reaches it first), then the shown
// SDL window of width x height client pixels times `scale` at (0, 0). Null when either fails.
HWND CreateMainWindow(const char* szTitle, WNDPROC pProc, int width, int height, int scale);
// Closes the SDL window; the message window stays for its owner to destroy.
void DestroyMainWindow();
int MainWindowScale();
HWND MainWindowHandle();

// A message box over the window (SDL's, modal), else on its own, else the standard-error line: the
// message-box handler of the windowed program.
int WindowMessageBox(HWND hWnd, const char* szText, const char* szCaption, UINT uType);

// The message loop: handles queued and sent messages and the window's events until WM_QUIT.
// Sleeps while nothing happens.
void RunMessageLoop();

// The present target for the drawing device: copies the picture (called under the device lock on
// any thread) and wakes the main thread, which shows it.
void PresentToMainWindow(const DWORD* pPixels, int width, int height, void* pContext);

// Pictures shown in the window so far.
int MainWindowFramesShown();
