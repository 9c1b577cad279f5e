#pragma once
// Whether a window manager runs on the window's display. Without one nothing gives a window the input
// focus but the program itself: a raise does not, and a closed window hands it to no one.

struct SDL_Window;

// 1 when a window manager runs (always on a display other than X11's), 0 on a bare X server.
int WindowManagerRuns(SDL_Window* pWindow);
