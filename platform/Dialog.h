#pragma once
// Modal dialogs as far as the program's dialog procedures go. A dialog is a template (a title, a
// size and controls at dialog-unit positions) turned into a control model: each control has its id,
// its kind, its text, and for a drop-down list its items and selection, for a track bar its range
// and position. The procedure fills and reads the controls through the calls below, as it would on
// Windows; the dialog manager sends it WM_INITDIALOG, WM_COMMAND for buttons, list selection changes
// and the keys (Esc is IDCANCEL, Enter the default button), WM_HSCROLL when the track bar moves,
// WM_PAINT and clicks in the client area.
//
// Who shows the dialog is a runner: the graphical program installs one that draws the model in a
// modal window of its own (platform/DialogWindow.h), the tests install the scripted one below, and
// without a runner DialogBoxParamA fails (-1), as a dialog without a window system would.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "platform/WinTypes.h"

typedef intptr_t INT_PTR;
typedef INT_PTR (*DLGPROC)(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_HSCROLL = 0x0114;
// A left click in the dialog's client area (WM_LBUTTONDOWN's number); lParam holds x in its low and
// y in its high 16 bits, in pixels.
constexpr UINT WM_DIALOG_LBUTTONDOWN = 0x0201;

constexpr int IDCANCEL = 2;  // IDOK (1) comes with platform/MessageBox.h

// Notifications in the high word of WM_COMMAND's wParam.
constexpr UINT BN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT EN_CHANGE = 0x0300;
// WM_HSCROLL's low word: the track bar moved by a line, a page, a drag or to an end.
constexpr UINT TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBTRACK = 5, TB_TOP = 6,
               TB_BOTTOM = 7, TB_ENDTRACK = 8;

// Drop-down list and track bar messages for SendDlgItemMessageA.
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr LRESULT CB_ERR = -1;
constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_SETPOS = WM_USER + 5;
constexpr UINT TBM_SETRANGE = WM_USER + 6;

inline WPARAM MAKEWPARAM(unsigned low, unsigned high) {
    return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
inline LPARAM MAKELPARAM(unsigned low, unsigned high) {
    return static_cast<LPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
inline unsigned LOWORD(uintptr_t v) {
    return static_cast<unsigned>(v & 0xFFFF);
}
inline unsigned HIWORD(uintptr_t v) {
    return static_cast<unsigned>((v >> 16) & 0xFFFF);
}

enum DialogControlKind { eDlgLabel, eDlgGroupBox, eDlgButton, eDlgComboBox, eDlgTrackBar, eDlgEdit };

// One control of a template: id (-1 for a static one), kind, text and position in dialog units.
struct DialogItemTemplate {
    int id;
    DialogControlKind kind;
    const char* szText;
    int x, y, cx, cy;
    int bDefault = 0;  // the button Enter presses
};

struct DialogTemplate {
    int iResource;
    const char* szTitle;
    int x, y, cx, cy;  // dialog units
    const DialogItemTemplate* pItems;
    int nItems;
};

struct DialogControl {
    int id = -1;
    DialogControlKind kind = eDlgLabel;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    int bDefault = 0;
    std::string text;
    std::vector<std::string> items;                  // drop-down list
    int selection = -1;                              // drop-down list: -1 for none
    int rangeMin = 0, rangeMax = 100, position = 0;  // track bar
};

// What a procedure paints on its client area during WM_PAINT, in pixels, drawn over the controls in
// this order: a filled rectangle, a text (bFollows: it starts where the text before it ended, on the
// same line), or a bitmap file in its own size.
enum DialogPaintKind { eDlgPaintFill, eDlgPaintText, eDlgPaintBitmap };
struct DialogPaintItem {
    DialogPaintKind kind = eDlgPaintFill;
    int x = 0, y = 0, cx = 0, cy = 0;
    COLORREF colour = 0;
    int height = 16, weight = 400, bFollows = 0;
    std::string text;  // the text, or the bitmap's path
};

// The control model of an open dialog. Its HWND is what the procedure receives as hDlg.
struct DialogState {
    const DialogTemplate* pTemplate = nullptr;
    DLGPROC pProc = nullptr;
    HWND hOwner = nullptr;
    LPARAM lInitParam = 0;
    std::vector<DialogControl> controls;
    int bEnded = 0;
    INT_PTR result = 0;
    int bInvalid = 0;                    // the procedure asked for a repaint
    std::vector<DialogPaintItem> paint;  // what the last WM_PAINT drew

    DialogControl* Find(int id);
};

// The dialog behind an hDlg (null for anything that is not an open dialog).
DialogState* DialogFromHandle(HWND hDlg);
HWND DialogHandle(DialogState* pDialog);

// Builds the model from the template and sends WM_INITDIALOG (wParam 0, lParam the init parameter).
void DialogCreate(DialogState* pDialog, const DialogTemplate* pTemplate, HWND hOwner, DLGPROC pProc,
                  LPARAM lInitParam);

// What a runner does for a user: each sends the procedure what the dialog manager would and returns
// the procedure's answer. A click on a button sends WM_COMMAND(id, BN_CLICKED); choosing an item
// selects it and sends CBN_SELCHANGE; moving the track bar sets its position (clamped to the range)
// and sends WM_HSCROLL with the track bar as lParam; Esc sends IDCANCEL, Enter the default button.
INT_PTR DialogClickButton(DialogState* pDialog, int id);
INT_PTR DialogChooseItem(DialogState* pDialog, int id, int item);
INT_PTR DialogMoveTrackBar(DialogState* pDialog, int id, int position, UINT code = TB_THUMBTRACK);
// Typing into an edit control: its text becomes `text` and the procedure gets EN_CHANGE.
INT_PTR DialogTypeText(DialogState* pDialog, int id, const std::string& text);
INT_PTR DialogPressEscape(DialogState* pDialog);
INT_PTR DialogPressEnter(DialogState* pDialog);
INT_PTR DialogClick(DialogState* pDialog, int x, int y);
INT_PTR DialogPaint(DialogState* pDialog);

// Dialog units to pixels for the surface's 8-point font (4 × 8 units per average character cell).
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

// The calls a dialog procedure makes.
INT_PTR DialogBoxParamA(const DialogTemplate* pTemplate, HWND hOwner, DLGPROC pProc, LPARAM lInitParam);
BOOL EndDialog(HWND hDlg, INT_PTR result);
LRESULT SendDlgItemMessageA(HWND hDlg, int id, UINT uMsg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextA(HWND hDlg, int id, const char* szText);
// The control's text; "" when there is no such control.
std::string GetDlgItemText(HWND hDlg, int id);
// The track bar's handle as WM_HSCROLL's lParam carries it.
HWND GetDlgItem(HWND hDlg, int id);
int GetDlgCtrlID(HWND hCtrl);
BOOL InvalidateDialog(HWND hDlg);
// Painting, for WM_PAINT: DialogBeginPaint forgets what was painted before.
void DialogBeginPaint(HWND hDlg);
void DialogFillRect(HWND hDlg, int x1, int y1, int x2, int y2, COLORREF colour);
void DialogTextOut(HWND hDlg, int x, int y, int height, int weight, COLORREF colour, const std::string& text,
                   int bFollows);
void DialogDrawBitmap(HWND hDlg, int x, int y, const std::string& path);

// Runs a created dialog until its procedure calls EndDialog; returns the result, or -1 when the
// dialog could not be shown.
typedef INT_PTR (*DialogRunner)(DialogState* pDialog);
// Installs a runner (null: none) and returns the one it replaces.
DialogRunner SetDialogRunner(DialogRunner pRunner);

// Marks a modal run of the program for its lifetime: a dialog, a message box, the desktop's file
// chooser. When the last one a thread has open ends, the handler runs; the window layer installs one
// that gives the main window the input focus back, which a desktop without a window manager does not
// do.
class CModalRun {
public:
    CModalRun();
    ~CModalRun();
    CModalRun(const CModalRun&) = delete;
    CModalRun& operator=(const CModalRun&) = delete;
};
typedef void (*ModalEndHandler)();
// Null for none.
void SetModalEndHandler(ModalEndHandler pHandler);

// The scripted runner for tests: each dialog it runs is handed to the given function, which plays the
// user on the model (with the calls above) while the dialog is open; a dialog the script leaves open
// ends as if Esc were pressed. It records the resource of each dialog run.
typedef void (*DialogScript)(DialogState* pDialog);
void ScriptDialogs(DialogScript pScript);
std::vector<int> ScriptedDialogResources();
