/*
 * Turns a dialog template into an in-memory control model and passes messages between that model,
 * the dialog's procedure and the runner that shows it. DialogBoxParamA keeps the model on its own
 * stack, lets DialogCreate fill and register it, then hands it to the installed runner. The runner
 * plays the user through calls that change the model first and message the procedure afterwards.
 * The procedure answers by handle, looked up in the list of open dialogs, until EndDialog sets the
 * flag that stops both messages and runner. A scripted runner at the end does the same without a
 * window.
 */
#include "platform/Dialog.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// The dialogs that are open, so a stale or foreign handle is refused rather than followed. Dialogs
// run on the user-interface thread; the lock keeps the list whole if a test opens one elsewhere.
std::mutex s_lock;
// Borrowed pointers: a state must stay at its address from DialogCreate until Unregister, because
// that address is also its handle.
std::vector<DialogState*> s_open;
std::atomic<DialogRunner> s_pRunner{nullptr};
std::atomic<ModalEndHandler> s_pModalEnd{nullptr};
// Per thread: a box the audio thread shows is no part of a dialog the window's thread has open.
thread_local int t_iModalRuns = 0;

void Register(DialogState* pDialog) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_open.push_back(pDialog);
}

void Unregister(DialogState* pDialog) {
    std::lock_guard<std::mutex> guard(s_lock);
    s_open.erase(std::remove(s_open.begin(), s_open.end(), pDialog), s_open.end());
}

// After EndDialog the procedure hears nothing more and callers get 0. The list lock must not be
// held here, since the procedure's own calls take it again and it is not recursive.
INT_PTR Send(DialogState* pDialog, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (!pDialog || !pDialog->pProc || pDialog->bEnded) return 0;
    return pDialog->pProc(DialogHandle(pDialog), uMsg, wParam, lParam);
}

// The pointer leads into the dialog's control vector, so it holds only while that vector is
// neither rebuilt nor resized.
DialogControl* FindControl(HWND hDlg, int id) {
    DialogState* pDialog = DialogFromHandle(hDlg);
    return pDialog ? pDialog->Find(id) : nullptr;
}

}  // namespace

// Static controls share the id -1, so negative ids match nothing. With duplicate ids the first in
// template order wins.
DialogControl* DialogState::Find(int id) {
    if (id < 0) return nullptr;
    for (DialogControl& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

// Compares addresses without following the handle, so an arbitrary value just gives null.
DialogState* DialogFromHandle(HWND hDlg) {
    std::lock_guard<std::mutex> guard(s_lock);
    for (DialogState* p : s_open)
        if (reinterpret_cast<HWND>(p) == hDlg) return p;
    return nullptr;
}

HWND DialogHandle(DialogState* pDialog) {
    return reinterpret_cast<HWND>(pDialog);
}

void DialogCreate(DialogState* pDialog, const DialogTemplate* pTemplate, HWND hOwner, DLGPROC pProc,
                  LPARAM lInitParam) {
    pDialog->pTemplate = pTemplate;
    pDialog->pProc = pProc;
    pDialog->hOwner = hOwner;
    pDialog->lInitParam = lInitParam;
    pDialog->controls.clear();
    pDialog->bEnded = 0;
    pDialog->result = 0;
    // The vector is complete before the procedure sees it. Adding controls later could move them
    // and break the control addresses used as handles.
    for (int i = 0; pTemplate && i < pTemplate->nItems; ++i) {
        const DialogItemTemplate& t = pTemplate->pItems[i];
        DialogControl c;
        c.id = t.id;
        c.kind = t.kind;
        c.x = t.x;
        c.y = t.y;
        c.cx = t.cx;
        c.cy = t.cy;
        c.bDefault = t.bDefault;
        c.text = t.szText ? t.szText : "";
        pDialog->controls.push_back(c);
    }
    // Registration comes before WM_INITDIALOG, otherwise the procedure's first calls with hDlg
    // would find no dialog.
    Register(pDialog);
    Send(pDialog, WM_INITDIALOG, 0, lInitParam);
}

INT_PTR DialogClickButton(DialogState* pDialog, int id) {
    return Send(pDialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED), 0);
}

INT_PTR DialogChooseItem(DialogState* pDialog, int id, int item) {
    DialogControl* c = pDialog->Find(id);
    if (!c || c->kind != eDlgComboBox || item < 0 || item >= static_cast<int>(c->items.size())) return 0;
    // Set before the message, so CB_GETCURSEL inside the procedure already gives the new item.
    c->selection = item;
    return Send(pDialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), CBN_SELCHANGE), 0);
}

INT_PTR DialogMoveTrackBar(DialogState* pDialog, int id, int position, UINT code) {
    DialogControl* c = pDialog->Find(id);
    if (!c || c->kind != eDlgTrackBar) return 0;
    // A position of 120 on a range of 0 to 100 becomes 100. The high word of wParam keeps 16 bits,
    // so -5 travels as 0xFFFB and has to be read back as a signed value.
    c->position = std::clamp(position, c->rangeMin, c->rangeMax);
    return Send(pDialog, WM_HSCROLL, MAKEWPARAM(code, static_cast<unsigned>(c->position)),
                reinterpret_cast<LPARAM>(c));
}

INT_PTR DialogTypeText(DialogState* pDialog, int id, const std::string& text) {
    DialogControl* c = pDialog->Find(id);
    if (!c || c->kind != eDlgEdit) return 0;
    c->text = text;
    return Send(pDialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), EN_CHANGE), 0);
}

INT_PTR DialogPressEscape(DialogState* pDialog) {
    return DialogClickButton(pDialog, IDCANCEL);
}

// The first default button in template order wins. Without one the procedure gets id 1 (IDOK),
// even if no control has that id.
INT_PTR DialogPressEnter(DialogState* pDialog) {
    for (const DialogControl& c : pDialog->controls)
        if (c.kind == eDlgButton && c.bDefault) return DialogClickButton(pDialog, c.id);
    return DialogClickButton(pDialog, 1);
}

// Negative coordinates become 0, since -1 cut to 16 bits would arrive as 65535.
INT_PTR DialogClick(DialogState* pDialog, int x, int y) {
    return Send(pDialog, WM_DIALOG_LBUTTONDOWN, 0,
                MAKELPARAM(static_cast<unsigned>(std::max(x, 0)), static_cast<unsigned>(std::max(y, 0))));
}

INT_PTR DialogPaint(DialogState* pDialog) {
    // Cleared before the message, so a repaint the procedure asks for while painting is kept for
    // the next round.
    pDialog->bInvalid = 0;
    return Send(pDialog, WM_PAINT, 0, 0);
}

// Adding half the divisor rounds to the nearest pixel: 7 units are 10.5 pixels and give (42 + 2) /
// 4 = 11.
int DialogUnitsToPixelsX(int units) {
    return (units * 6 + 2) / 4;  // an average character of the 8-point font is 6 pixels wide
}

// Rounded the same way: 14 units are 22.75 pixels and give (182 + 4) / 8 = 23.
int DialogUnitsToPixelsY(int units) {
    return (units * 13 + 4) / 8;  // and 13 pixels high with its leading
}

INT_PTR DialogBoxParamA(const DialogTemplate* pTemplate, HWND hOwner, DLGPROC pProc, LPARAM lInitParam) {
    DialogRunner runner = s_pRunner.load();
    if (!runner || !pTemplate || !pProc) return -1;
    DialogState dialog;
    DialogCreate(&dialog, pTemplate, hOwner, pProc, lInitParam);
    // The procedure may already have ended the dialog in WM_INITDIALOG. Then the runner is skipped
    // and this result stands.
    INT_PTR result = dialog.result;
    if (!dialog.bEnded) {
        // Destroyed at the closing brace, so the modal-end handler runs while the dialog is still
        // registered.
        CModalRun run;
        result = runner(&dialog);
    }
    Unregister(&dialog);
    return result;
}

CModalRun::CModalRun() {
    ++t_iModalRuns;
}

// Only the outermost run calls the handler: a message box over a dialog takes the count from 2 to
// 1 and stays quiet, and the dialog's own end takes it to 0.
CModalRun::~CModalRun() {
    if (--t_iModalRuns != 0) return;
    if (ModalEndHandler handler = s_pModalEnd.load()) handler();
}

void SetModalEndHandler(ModalEndHandler pHandler) {
    s_pModalEnd.store(pHandler);
}

// Only marks the dialog; the runner leaves its loop when it sees the flag. A second call while the
// dialog is registered replaces the result.
BOOL EndDialog(HWND hDlg, INT_PTR result) {
    DialogState* pDialog = DialogFromHandle(hDlg);
    if (!pDialog) return 0;
    pDialog->bEnded = 1;
    pDialog->result = result;
    return 1;
}

LRESULT SendDlgItemMessageA(HWND hDlg, int id, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    DialogControl* c = FindControl(hDlg, id);
    if (!c) return 0;
    const int count = static_cast<int>(c->items.size());
    switch (uMsg) {
        case CB_RESETCONTENT:
            c->items.clear();
            c->selection = -1;
            return 0;
        case CB_ADDSTRING:
            c->items.emplace_back(lParam ? reinterpret_cast<const char*>(lParam) : "");
            // The count was taken before the insertion, so it is the new item's index: 3 for the
            // fourth string.
            return count;
        case CB_GETCOUNT:
            return count;
        case CB_GETCURSEL:
            return c->selection;
        case CB_SETCURSEL: {
            // An index past the list clears the selection, as Windows does.
            const intptr_t i = static_cast<intptr_t>(wParam);
            c->selection = (i >= 0 && i < count) ? static_cast<int>(i) : -1;
            return c->selection;
        }
        case TBM_GETPOS:
            return c->position;
        case TBM_SETRANGE:
            // Both ends are signed 16-bit words, so a low word of 0xFFF6 means -10. Swapped ends
            // are put in order, because std::clamp needs min <= max.
            c->rangeMin = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
            c->rangeMax = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
            if (c->rangeMax < c->rangeMin) std::swap(c->rangeMin, c->rangeMax);
            c->position = std::clamp(c->position, c->rangeMin, c->rangeMax);
            return 0;
        case TBM_SETPOS:
            c->position = std::clamp(static_cast<int>(lParam), c->rangeMin, c->rangeMax);
            return 0;
        default:
            return 0;
    }
}

// Sends no EN_CHANGE, unlike DialogTypeText, so a procedure may set text while handling that
// notification without calling itself again.
BOOL SetDlgItemTextA(HWND hDlg, int id, const char* szText) {
    DialogControl* c = FindControl(hDlg, id);
    if (!c) return 0;
    c->text = szText ? szText : "";
    return 1;
}

std::string GetDlgItemText(HWND hDlg, int id) {
    DialogControl* c = FindControl(hDlg, id);
    return c ? c->text : std::string();
}

HWND GetDlgItem(HWND hDlg, int id) {
    return reinterpret_cast<HWND>(FindControl(hDlg, id));
}

// Accepts the control address that GetDlgItem and WM_HSCROLL's lParam carry, searches every open
// dialog and gives 0 when nothing matches.
int GetDlgCtrlID(HWND hCtrl) {
    std::lock_guard<std::mutex> guard(s_lock);
    for (DialogState* p : s_open)
        for (DialogControl& c : p->controls)
            if (reinterpret_cast<HWND>(&c) == hCtrl) return c.id;
    return 0;
}

// Sets a flag only; the runner sends WM_PAINT later, so the procedure is not re-entered from here.
BOOL InvalidateDialog(HWND hDlg) {
    DialogState* pDialog = DialogFromHandle(hDlg);
    if (!pDialog) return 0;
    pDialog->bInvalid = 1;
    return 1;
}

void DialogBeginPaint(HWND hDlg) {
    if (DialogState* pDialog = DialogFromHandle(hDlg)) pDialog->paint.clear();
}

namespace {

// Items are kept in call order, which is also the drawing order, so later ones cover earlier ones.
void AddPaint(HWND hDlg, DialogPaintKind kind, int x, int y, const std::string& text, DialogPaintItem item) {
    DialogState* pDialog = DialogFromHandle(hDlg);
    if (!pDialog) return;
    item.kind = kind;
    item.x = x;
    item.y = y;
    item.text = text;
    pDialog->paint.push_back(item);
}

}  // namespace

void DialogFillRect(HWND hDlg, int x1, int y1, int x2, int y2, COLORREF colour) {
    // Right and bottom edges are excluded: 10 to 30 is 20 pixels wide. Empty or inverted
    // rectangles are dropped.
    if (x2 <= x1 || y2 <= y1) return;
    DialogPaintItem item;
    item.cx = x2 - x1;
    item.cy = y2 - y1;
    item.colour = colour;
    AddPaint(hDlg, eDlgPaintFill, x1, y1, std::string(), item);
}

void DialogTextOut(HWND hDlg, int x, int y, int height, int weight, COLORREF colour, const std::string& text,
                   int bFollows) {
    DialogPaintItem item;
    item.height = height;
    item.weight = weight;
    item.colour = colour;
    item.bFollows = bFollows;
    AddPaint(hDlg, eDlgPaintText, x, y, text, item);
}

void DialogDrawBitmap(HWND hDlg, int x, int y, const std::string& path) {
    AddPaint(hDlg, eDlgPaintBitmap, x, y, path, DialogPaintItem());
}

DialogRunner SetDialogRunner(DialogRunner pRunner) {
    return s_pRunner.exchange(pRunner);
}

namespace {

std::atomic<DialogScript> s_pScript{nullptr};
// Guarded by s_lock, like the list of open dialogs.
std::vector<int> s_scriptedResources;

INT_PTR ScriptedRunner(DialogState* pDialog) {
    {
        // The lock ends with this block, because the procedure and the script below take it again
        // through their handle lookups.
        std::lock_guard<std::mutex> guard(s_lock);
        s_scriptedResources.push_back(pDialog->pTemplate->iResource);
    }
    DialogPaint(pDialog);
    if (DialogScript script = s_pScript.load()) script(pDialog);
    // Esc comes first so the procedure can end the dialog with its own result. If it ignores the
    // key, the next line forces IDCANCEL and the run cannot hang.
    if (!pDialog->bEnded) DialogPressEscape(pDialog);
    if (!pDialog->bEnded) EndDialog(DialogHandle(pDialog), IDCANCEL);
    return pDialog->result;
}

}  // namespace

void ScriptDialogs(DialogScript pScript) {
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_scriptedResources.clear();
    }
    s_pScript.store(pScript);
    SetDialogRunner(ScriptedRunner);
}

std::vector<int> ScriptedDialogResources() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_scriptedResources;
}
