#pragma once
// The dialog layer's window: a modal SDL window that draws a dialog's control model with the
// surface's font (Liberation Sans, 8 points) and answers the mouse and the keyboard. While it is open
// it keeps handing the thread's queued messages to their windows, so the main window's timers keep
// drawing the surface behind it; input meant for other windows is dropped, as a modal dialog
// disables its owner. Also the message boxes as SDL message boxes.

#include <cstdint>
#include <vector>

#include "platform/Dialog.h"

// Installs the window as the dialog runner (SDL's video must be available: a display, or the dummy
// driver). Returns 0 when SDL's video or its fonts cannot start.
int InstallDialogWindow();

// Called once per frame of an open dialog window, after it is drawn; tests drive it from here (SDL
// events they push are handled in the next frame). Null for none.
typedef void (*DialogWindowFrameHook)(DialogState* pDialog, int frame);
void SetDialogWindowFrameHook(DialogWindowFrameHook pHook);

// The last drawn picture of the open dialog window (0x00RRGGBB pixels, row by row) and its size.
std::vector<uint32_t> DialogWindowPixels(int* pWidth, int* pHeight);
// The SDL window id of the open dialog (0 when none), for events a test pushes.
uint32_t DialogWindowId();

// While a dialog is open, the events that are not its own and not input (the pictures presented to
// the main window, its exposures) go to this handler; the window layer installs it with the main
// window, so the surface goes on being shown behind the dialog. Null for none.
union SDL_Event;
typedef void (*DialogOwnerEventHandler)(const SDL_Event* pEvent);
void SetDialogOwnerEventHandler(DialogOwnerEventHandler pHandler);

// Everything the window shell needs at once: the dialog window, SDL message boxes and the file
// chooser (the desktop's, else our own on the dialog window). 0 when the dialog window cannot start;
// the message boxes and the chooser are installed all the same.
int InstallWindowDialogs();

// A message box through SDL_ShowMessageBox, with the box's caption and its OK or Yes and No buttons:
// over pParent where SDL can show it there, else on its own (null: on its own at once); when no box
// can be shown, the standard-error line of platform/MessageBox.h answers.
struct SDL_Window;
int SdlMessageBoxOver(SDL_Window* pParent, const char* szText, const char* szCaption, UINT uType);
// Installs SdlMessageBoxOver without a parent as the message-box handler.
void InstallSdlMessageBoxes();
