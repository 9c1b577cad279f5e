/*
 * Shows a dialog model in an SDL window of its own and supplies the program's SDL message boxes.
 * RunDialogWindow opens the window, a software renderer on its surface and the fonts, then repeats
 * until the procedure ends the dialog: draw the model, handle SDL events, repaint if asked, and
 * pump the owner's messages. DialogWindow turns mouse and keyboard input into the Dialog calls
 * that update the model and message the procedure, keeping only focus, open list and drag for
 * itself. The window id and a copy of the last frame are file-level state for event filtering and
 * for callers. InstallDialogWindow must have started SDL video and SDL_ttf before a dialog runs.
 */
#include "platform/DialogWindow.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/BmpFile.h"
#include "platform/FileChooser.h"
#include "platform/Fonts.h"
#include "platform/MessageBox.h"

namespace {

constexpr SDL_Color kFace = {236, 233, 216, 255};  // the dialog's face colour
constexpr SDL_Color kShadow = {160, 160, 160, 255};
constexpr SDL_Color kDark = {64, 64, 64, 255};
constexpr SDL_Color kLight = {255, 255, 255, 255};
constexpr SDL_Color kText = {0, 0, 0, 255};
constexpr SDL_Color kFocus = {49, 106, 197, 255};
constexpr int kItemHeight = 14;  // a line of a drop-down list, in pixels

std::atomic<DialogWindowFrameHook> s_pFrameHook{nullptr};
std::atomic<DialogOwnerEventHandler> s_pOwnerEvents{nullptr};
// The last frame drawn, one 32-bit word per pixel without row padding. It outlives the window, so
// it can still be read after the dialog has closed.
std::vector<uint32_t> s_pixels;
int s_width = 0, s_height = 0;
// Events are matched against this id to tell the dialog's input from its owner's; 0 when no dialog
// window has been opened.
uint32_t s_windowId = 0;

// A COLORREF holds red in its lowest byte: 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
SDL_Color FromColorRef(COLORREF c) {
    return SDL_Color{static_cast<Uint8>(c & 0xFF), static_cast<Uint8>((c >> 8) & 0xFF),
                     static_cast<Uint8>((c >> 16) & 0xFF), 255};
}

// Closes whatever was opened, on the early return of RunDialogWindow as well. Only the small font
// is required: without a page font Text draws nothing and the dialog still runs.
struct Fonts {
    TTF_Font* small = nullptr;  // controls: 8 points at 96 dpi
    TTF_Font* page = nullptr;   // the first-run pages: 16 pixels high
    TTF_Font* pageBold = nullptr;
    ~Fonts() {
        for (TTF_Font* f : {small, page, pageBold})
            if (f) TTF_CloseFont(f);
    }
};

// Borrows the dialog, window, renderer and fonts, which must outlive it. It keeps indexes and
// pointers into the dialog's controls, so that vector must not change size while the object
// exists.
class DialogWindow {
public:
    DialogWindow(DialogState* pDialog, SDL_Window* pWindow, SDL_Renderer* pRenderer, Fonts* pFonts)
        : m_pDialog(pDialog), m_pWindow(pWindow), m_pRenderer(pRenderer), m_pFonts(pFonts) {
        // Template order becomes the Tab order; labels and group boxes never take the focus.
        for (size_t i = 0; i < pDialog->controls.size(); ++i) {
            const DialogControl& c = pDialog->controls[i];
            if (c.kind == eDlgButton || c.kind == eDlgComboBox || c.kind == eDlgTrackBar ||
                c.kind == eDlgEdit)
                m_focusable.push_back(static_cast<int>(i));
        }
    }

    void Handle(const SDL_Event& e);
    void Draw();

private:
    // Drawing and hit testing both go through this rectangle, so a click lands on what is seen. A
    // button of 50 by 14 units measures 75 by 23 pixels.
    SDL_Rect Rect(const DialogControl& c) const {
        SDL_Rect r = {DialogUnitsToPixelsX(c.x), DialogUnitsToPixelsY(c.y), DialogUnitsToPixelsX(c.cx),
                      DialogUnitsToPixelsY(c.cy)};
        if (c.kind == eDlgComboBox) r.h = kItemHeight + 6;  // the closed list; cy is its drop-down height
        return r;
    }
    // Null until the first Tab or click on a control, as no control has the focus when the dialog
    // opens.
    DialogControl* Focused() {
        if (m_focus < 0 || m_focus >= static_cast<int>(m_focusable.size())) return nullptr;
        return &m_pDialog->controls[m_focusable[m_focus]];
    }
    // Leaves the focus where it is when the control cannot take it.
    void FocusOn(const DialogControl* c) {
        for (size_t i = 0; i < m_focusable.size(); ++i)
            if (&m_pDialog->controls[m_focusable[i]] == c) m_focus = static_cast<int>(i);
    }
    // Pixels from a label's top to the first control below it that shares some of its columns
    // (group boxes aside), or to the dialog's bottom.
    int LabelRoom(const DialogControl& label) const {
        const SDL_Rect r = Rect(label);
        int bottom = DialogUnitsToPixelsY(m_pDialog->pTemplate->cy);
        for (const DialogControl& c : m_pDialog->controls) {
            if (&c == &label || c.kind == eDlgGroupBox) continue;
            const SDL_Rect o = Rect(c);
            // Columns are half-open: a control starting at pixel 60 does not limit a label that
            // covers 10 to 59.
            if (o.y > r.y && o.x < r.x + r.w && r.x < o.x + o.w) bottom = std::min(bottom, o.y);
        }
        // Never less than the label's own height, even where a control below overlaps it.
        return std::max(bottom - r.y, r.h);
    }
    void Key(SDL_Keycode key, Uint16 mod);
    void Press(int x, int y);
    void MoveThumb(DialogControl& c, int x, UINT code);

    void Fill(const SDL_Rect& r, SDL_Color c) {
        SDL_SetRenderDrawColor(m_pRenderer, c.r, c.g, c.b, 255);
        SDL_RenderFillRect(m_pRenderer, &r);
    }
    // Draws one-pixel lines just inside the rectangle. A light top-left with a dark bottom-right
    // looks raised, the reverse looks sunken. The second colour is drawn last and takes the
    // top-right and bottom-left corners.
    void Frame(const SDL_Rect& r, SDL_Color topLeft, SDL_Color bottomRight) {
        SDL_SetRenderDrawColor(m_pRenderer, topLeft.r, topLeft.g, topLeft.b, 255);
        SDL_RenderDrawLine(m_pRenderer, r.x, r.y, r.x + r.w - 1, r.y);
        SDL_RenderDrawLine(m_pRenderer, r.x, r.y, r.x, r.y + r.h - 1);
        SDL_SetRenderDrawColor(m_pRenderer, bottomRight.r, bottomRight.g, bottomRight.b, 255);
        SDL_RenderDrawLine(m_pRenderer, r.x, r.y + r.h - 1, r.x + r.w - 1, r.y + r.h - 1);
        SDL_RenderDrawLine(m_pRenderer, r.x + r.w - 1, r.y, r.x + r.w - 1, r.y + r.h - 1);
    }
    // Draws text at (x, y), word-wrapped to `width` when it is positive; returns the width drawn.
    int Text(TTF_Font* font, int x, int y, SDL_Color colour, const std::string& text, int width = 0);
    void DrawControl(const DialogControl& c, bool focused);
    void DrawPaint();

    DialogState* m_pDialog;
    SDL_Window* m_pWindow;
    SDL_Renderer* m_pRenderer;
    Fonts* m_pFonts;
    // Indexes into the dialog's controls, while m_focus below is an index into this list, with -1
    // for no focus.
    std::vector<int> m_focusable;
    int m_focus = -1;
    DialogControl* m_pOpenList = nullptr;  // the drop-down list that is open
    DialogControl* m_pDragging = nullptr;  // the track bar whose thumb is held
};

// The width returned positions whatever comes next on the line: the caret of an edit control or a
// text that follows. It is 0 when there is no font, no text or no rendered surface.
int DialogWindow::Text(TTF_Font* font, int x, int y, SDL_Color colour, const std::string& text, int width) {
    if (!font || text.empty()) return 0;
    SDL_Surface* s = width > 0 ? TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), colour, width)
                               : TTF_RenderUTF8_Blended(font, text.c_str(), colour);
    if (!s) return 0;
    // Read before the surface is freed. It is returned even if the texture cannot be made, so the
    // text after it keeps its place.
    int drawn = s->w;
    if (SDL_Texture* t = SDL_CreateTextureFromSurface(m_pRenderer, s)) {
        SDL_Rect r = {x, y, s->w, s->h};
        SDL_RenderCopy(m_pRenderer, t, nullptr, &r);
        SDL_DestroyTexture(t);
    }
    SDL_FreeSurface(s);
    return drawn;
}

void DialogWindow::DrawControl(const DialogControl& c, bool focused) {
    const SDL_Rect r = Rect(c);
    switch (c.kind) {
        case eDlgLabel: {
            // A text longer than its label wraps on, whole lines of it, but never over the next control
            // below it.
            const int skip = std::max(TTF_FontLineSkip(m_pFonts->small), 1);
            // Rounded down to whole lines so no line is cut through: 40 pixels of room with a line
            // skip of 13 give 3 lines, 39 pixels. At least one line is always shown.
            SDL_Rect clip = {r.x, r.y, r.w, std::max(LabelRoom(c) / skip, 1) * skip};
            SDL_RenderSetClipRect(m_pRenderer, &clip);
            Text(m_pFonts->small, r.x, r.y, kText, c.text, std::max(r.w, 1));
            // The clip belongs to the renderer, not to this label; left in place it would cut off
            // everything drawn afterwards.
            SDL_RenderSetClipRect(m_pRenderer, nullptr);
            break;
        }
        case eDlgGroupBox: {
            // The box starts 5 pixels down so that its top line runs through the caption's height
            // rather than above it.
            SDL_Rect box = {r.x, r.y + 5, r.w, r.h - 5};
            Frame(box, kShadow, kLight);
            // A second frame one pixel further in with the colours swapped makes the border look
            // like an etched groove.
            Frame(SDL_Rect{box.x + 1, box.y + 1, box.w - 2, box.h - 2}, kLight, kShadow);
            if (!c.text.empty()) {
                int w = 0;
                TTF_SizeUTF8(m_pFonts->small, c.text.c_str(), &w, nullptr);
                // Wipes the border behind the caption, with 2 pixels to spare on each side. It
                // must come after the frames and before the text.
                Fill(SDL_Rect{r.x + 6, r.y, w + 4, 11}, kFace);
                Text(m_pFonts->small, r.x + 8, r.y - 1, kText, c.text);
            }
            break;
        }
        case eDlgButton: {
            Fill(r, kFace);
            Frame(r, kLight, kDark);
            Frame(SDL_Rect{r.x + 1, r.y + 1, r.w - 2, r.h - 2}, kFace, kShadow);
            // The default button's extra frame lies one pixel outside its rectangle, so the button
            // keeps its size.
            if (c.bDefault) Frame(SDL_Rect{r.x - 1, r.y - 1, r.w + 2, r.h + 2}, kDark, kDark);
            int w = 0, h = 0;
            TTF_SizeUTF8(m_pFonts->small, c.text.c_str(), &w, &h);
            Text(m_pFonts->small, r.x + (r.w - w) / 2, r.y + (r.h - h) / 2, kText, c.text);
            if (focused) Frame(SDL_Rect{r.x + 3, r.y + 3, r.w - 6, r.h - 6}, kFocus, kFocus);
            break;
        }
        case eDlgComboBox: {
            Fill(r, kLight);
            Frame(r, kShadow, kLight);
            // A square at the right end with a 2-pixel margin: a closed list 20 pixels high gets a
            // 16 by 16 arrow button starting 18 pixels from its right edge.
            SDL_Rect arrow = {r.x + r.w - r.h + 2, r.y + 2, r.h - 4, r.h - 4};
            Fill(arrow, kFace);
            Frame(arrow, kLight, kDark);
            SDL_SetRenderDrawColor(m_pRenderer, 0, 0, 0, 255);
            // Four rows of 7, 5, 3 and 1 pixels make a triangle pointing down.
            for (int i = 0; i < 4; ++i)
                SDL_RenderDrawLine(m_pRenderer, arrow.x + arrow.w / 2 - 3 + i, arrow.y + arrow.h / 2 - 1 + i,
                                   arrow.x + arrow.w / 2 + 3 - i, arrow.y + arrow.h / 2 - 1 + i);
            // With no selection (-1) the field stays blank.
            if (c.selection >= 0 && c.selection < static_cast<int>(c.items.size()))
                Text(m_pFonts->small, r.x + 4, r.y + 4, focused ? kFocus : kText, c.items[c.selection]);
            if (focused) Frame(SDL_Rect{r.x + 2, r.y + 2, r.w - r.h - 2, r.h - 4}, kFocus, kFocus);
            break;
        }
        case eDlgEdit: {
            Fill(r, kLight);
            Frame(r, kShadow, kLight);
            // Typing and deleting happen at the end of the text, so the caret sits just after the
            // width drawn.
            const int w = Text(m_pFonts->small, r.x + 3, r.y + (r.h - 10) / 2, kText, c.text);
            if (focused) Fill(SDL_Rect{r.x + 4 + w, r.y + 3, 1, r.h - 6}, kText);  // the caret
            break;
        }
        case eDlgTrackBar: {
            SDL_Rect channel = {r.x + 6, r.y + r.h / 2 - 2, r.w - 12, 4};
            Frame(channel, kShadow, kLight);
            // At least 1, so a range whose ends are equal does not divide by zero.
            const int span = std::max(c.rangeMax - c.rangeMin, 1);
            // MoveThumb does the reverse of this. On a range of 0 to 100 and a channel 200 pixels
            // wide, position 25 puts the thumb's centre 50 pixels in; the thumb reaches 4 pixels
            // to either side of it.
            const int thumbX = channel.x + (c.position - c.rangeMin) * channel.w / span;
            SDL_Rect thumb = {thumbX - 4, r.y + 2, 9, r.h - 4};
            Fill(thumb, focused ? kFocus : kFace);
            Frame(thumb, kLight, kDark);
            break;
        }
    }
}

void DialogWindow::DrawPaint() {
    // The pen position, kept from one item to the next. A text at 10 that is 40 pixels wide leaves
    // it at 50, where a following text with bFollows starts. Fills and bitmaps do not move it.
    int x = 0;
    for (const DialogPaintItem& item : m_pDialog->paint) {
        switch (item.kind) {
            case eDlgPaintFill:
                Fill(SDL_Rect{item.x, item.y, item.cx, item.cy}, FromColorRef(item.colour));
                break;
            case eDlgPaintText: {
                TTF_Font* font = item.weight >= 700 ? m_pFonts->pageBold : m_pFonts->page;
                if (!item.bFollows) x = item.x;
                x += Text(font, x, item.y, FromColorRef(item.colour), item.text);
                break;
            }
            case eDlgPaintBitmap:
                // Read from the file again for each frame. A bitmap that cannot be loaded is left
                // out and the rest is still drawn.
                if (SDL_Surface* s = LoadBmpFile(item.text.c_str())) {
                    if (SDL_Texture* t = SDL_CreateTextureFromSurface(m_pRenderer, s)) {
                        SDL_Rect r = {item.x, item.y, s->w, s->h};
                        SDL_RenderCopy(m_pRenderer, t, nullptr, &r);
                        SDL_DestroyTexture(t);
                    }
                    SDL_FreeSurface(s);
                }
                break;
        }
    }
}

void DialogWindow::Draw() {
    SDL_SetRenderDrawColor(m_pRenderer, kFace.r, kFace.g, kFace.b, 255);
    SDL_RenderClear(m_pRenderer);
    const DialogControl* focused = Focused();
    for (const DialogControl& c : m_pDialog->controls) DrawControl(c, &c == focused);
    DrawPaint();
    // Drawn last because an open list hangs over the controls and the painted items below it.
    if (m_pOpenList) {
        const SDL_Rect r = Rect(*m_pOpenList);
        SDL_Rect list = {r.x, r.y + r.h, r.w, kItemHeight * static_cast<int>(m_pOpenList->items.size()) + 2};
        Fill(list, kLight);
        Frame(list, kDark, kDark);
        for (size_t i = 0; i < m_pOpenList->items.size(); ++i) {
            // Lines start one pixel below the closed list, inside the frame. Press relies on the
            // same offset and height to find the line clicked.
            SDL_Rect line = {list.x + 1, list.y + 1 + static_cast<int>(i) * kItemHeight, list.w - 2,
                             kItemHeight};
            const bool selected = static_cast<int>(i) == m_pOpenList->selection;
            if (selected) Fill(line, kFocus);
            Text(m_pFonts->small, line.x + 3, line.y + 1, selected ? kLight : kText, m_pOpenList->items[i]);
        }
    }
    // The renderer queues its drawing, so the window surface holds the complete frame only after
    // this call. The copy and the window update below must follow it.
    SDL_RenderPresent(m_pRenderer);
    if (SDL_Surface* s = SDL_GetWindowSurface(m_pWindow)) {
        s_width = s->w;
        s_height = s->h;
        s_pixels.assign(static_cast<size_t>(s->w) * s->h, 0);
        // Converted from whatever format the window surface has into packed XRGB rows of width
        // times 4 bytes.
        SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_RGB888,
                          s_pixels.data(), s->w * 4);
    }
    SDL_UpdateWindowSurface(m_pWindow);
}

void DialogWindow::MoveThumb(DialogControl& c, int x, UINT code) {
    const SDL_Rect r = Rect(c);
    const int w = std::max(r.w - 12, 1);
    // Half the width is added to round to the nearest position. With 100 usable pixels and a range
    // of 0 to 10, a click 47 pixels in gives (470 + 50) / 100 = 5. A drag past either end gives a
    // value outside the range, which DialogMoveTrackBar clamps.
    const int position = c.rangeMin + ((x - r.x - 6) * (c.rangeMax - c.rangeMin) + w / 2) / w;
    DialogMoveTrackBar(m_pDialog, c.id, position, code);
}

void DialogWindow::Press(int x, int y) {
    const SDL_Point p = {x, y};
    // The open list gets the click first, since it covers the controls beneath it. It is closed
    // before the procedure is called, whatever was hit.
    if (m_pOpenList) {
        DialogControl* list = m_pOpenList;
        m_pOpenList = nullptr;
        const SDL_Rect r = Rect(*list);
        // With the closed list ending at 120, a click at 150 gives (150 - 121) / 14 = 2, the third
        // item. Division truncates towards zero, so a click slightly above would also give 0; the
        // y test below rules that out.
        const int item = (y - (r.y + r.h + 1)) / kItemHeight;
        if (x >= r.x && x < r.x + r.w && y > r.y + r.h && item >= 0 &&
            item < static_cast<int>(list->items.size())) {
            DialogChooseItem(m_pDialog, list->id, item);
            return;
        }
        // A click anywhere else goes on to the controls, so one click both closes the list and
        // presses a button.
        if (SDL_PointInRect(&p, &r)) return;  // a second click on the list closes it
    }
    for (DialogControl& c : m_pDialog->controls) {
        const SDL_Rect r = Rect(c);
        // Controls are tried in template order. Labels and group boxes do not stop the search, so
        // a button inside a group box is still reached.
        if (!SDL_PointInRect(&p, &r)) continue;
        switch (c.kind) {
            case eDlgButton:
                FocusOn(&c);
                DialogClickButton(m_pDialog, c.id);
                // Nothing more is sent for this click, as the procedure may just have ended the
                // dialog.
                return;
            case eDlgComboBox:
                FocusOn(&c);
                // A list without items takes the focus but does not open.
                if (!c.items.empty()) m_pOpenList = &c;
                return;
            case eDlgEdit:
                FocusOn(&c);
                return;
            case eDlgTrackBar:
                FocusOn(&c);
                // The drag goes on until the mouse button is released, even if the pointer leaves
                // the track bar.
                m_pDragging = &c;
                MoveThumb(c, x, TB_THUMBTRACK);
                return;
            default:
                break;
        }
    }
    // A click that no button, list, edit or track bar took belongs to the procedure, for areas it
    // painted itself.
    DialogClick(m_pDialog, x, y);
}

void DialogWindow::Key(SDL_Keycode key, Uint16 mod) {
    DialogControl* c = Focused();
    switch (key) {
        case SDLK_ESCAPE:
            // The first Esc only closes an open list; the next one reaches the dialog.
            if (m_pOpenList) {
                m_pOpenList = nullptr;
                return;
            }
            DialogPressEscape(m_pDialog);
            return;
        case SDLK_TAB:
            if (m_focusable.empty()) return;
            m_pOpenList = nullptr;
            // Wraps at both ends. With three controls, Tab goes from none (-1) to 0 and from 2
            // back to 0, while Shift+Tab from none or from 0 goes to 2.
            m_focus = (mod & KMOD_SHIFT)
                          ? (m_focus <= 0 ? static_cast<int>(m_focusable.size()) - 1 : m_focus - 1)
                          : (m_focus + 1) % static_cast<int>(m_focusable.size());
            return;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE:
            m_pOpenList = nullptr;
            // A focused button takes Enter ahead of the default button. Space presses a focused
            // button and does nothing else here; in an edit control its character arrives
            // separately as SDL_TEXTINPUT.
            if (c && c->kind == eDlgButton)
                DialogClickButton(m_pDialog, c->id);
            else if (key != SDLK_SPACE)
                DialogPressEnter(m_pDialog);
            return;
        default:
            break;
    }
    if (!c) return;
    if (c->kind == eDlgEdit) {
        if (key == SDLK_BACKSPACE && !c->text.empty()) {
            std::string text = c->text;
            do text.pop_back();  // a whole UTF-8 character
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80);
            DialogTypeText(m_pDialog, c->id, text);
        }
        return;
    }
    int step = 0;
    if (key == SDLK_UP || key == SDLK_LEFT) step = -1;
    if (key == SDLK_DOWN || key == SDLK_RIGHT) step = 1;
    if (c->kind == eDlgComboBox && step != 0) {
        const int next = std::clamp(c->selection + step, 0, static_cast<int>(c->items.size()) - 1);
        if (next != c->selection) DialogChooseItem(m_pDialog, c->id, next);
    } else if (c->kind == eDlgTrackBar) {
        // A page is a fifth of the range, but at least one step: 20 for 0 to 100, and 1 for 0 to
        // 3, where the division gives 0.
        const int page = std::max((c->rangeMax - c->rangeMin) / 5, 1);
        if (step != 0)
            DialogMoveTrackBar(m_pDialog, c->id, c->position + step, step < 0 ? TB_LINEUP : TB_LINEDOWN);
        else if (key == SDLK_PAGEUP)
            DialogMoveTrackBar(m_pDialog, c->id, c->position - page, TB_PAGEUP);
        else if (key == SDLK_PAGEDOWN)
            DialogMoveTrackBar(m_pDialog, c->id, c->position + page, TB_PAGEDOWN);
        else if (key == SDLK_HOME)
            DialogMoveTrackBar(m_pDialog, c->id, c->rangeMin, TB_TOP);
        else if (key == SDLK_END)
            DialogMoveTrackBar(m_pDialog, c->id, c->rangeMax, TB_BOTTOM);
    }
}

void DialogWindow::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            // Input meant for other windows is dropped by this id test, which is what keeps the
            // dialog modal.
            if (e.button.windowID == s_windowId && e.button.button == SDL_BUTTON_LEFT)
                Press(e.button.x, e.button.y);
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.windowID == s_windowId && m_pDragging)
                MoveThumb(*m_pDragging, e.motion.x, TB_THUMBTRACK);
            break;
        case SDL_MOUSEBUTTONUP:
            // Neither window nor button is checked, so a drag also ends when the release happens
            // elsewhere.
            if (m_pDragging) {
                // Repeats the position already reached, so the procedure can tell a finished drag
                // from one still moving.
                DialogMoveTrackBar(m_pDialog, m_pDragging->id, m_pDragging->position, TB_ENDTRACK);
                m_pDragging = nullptr;
            }
            break;
        case SDL_KEYDOWN:
            if (e.key.windowID == s_windowId) Key(e.key.keysym.sym, e.key.keysym.mod);
            break;
        case SDL_TEXTINPUT:
            if (e.text.windowID == s_windowId)
                if (DialogControl* c = Focused(); c && c->kind == eDlgEdit && c->text.size() < 1000)
                    DialogTypeText(m_pDialog, c->id, c->text + e.text.text);
            break;
        case SDL_WINDOWEVENT:
            // Window events of the owner are passed on rather than dropped, so the window layer
            // can still react to them while its input is blocked.
            if (e.window.windowID != s_windowId) {
                if (DialogOwnerEventHandler handler = s_pOwnerEvents.load()) handler(&e);
            } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                // The window's close button counts as Esc, so the procedure decides whether and
                // with what result the dialog ends.
                DialogPressEscape(m_pDialog);
            }
            break;
        case SDL_QUIT:
            DialogPressEscape(m_pDialog);
            break;
        default:
            // The owner's other events (its pictures above all) go to the window layer; its input
            // was dropped above, as a modal dialog disables its owner.
            if (DialogOwnerEventHandler handler = s_pOwnerEvents.load()) handler(&e);
            break;
    }
}

// Returns -1 when the window, its renderer or the small font cannot be had. Otherwise it returns
// the result given to EndDialog, once the loop has seen the dialog end.
INT_PTR RunDialogWindow(DialogState* pDialog) {
    const DialogTemplate* t = pDialog->pTemplate;
    const int width = DialogUnitsToPixelsX(t->cx), height = DialogUnitsToPixelsY(t->cy);
    SDL_Window* window = SDL_CreateWindow(t->szTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                          height, SDL_WINDOW_SHOWN);
    if (!window) return -1;
    // The surface belongs to the window and is not freed here. The software renderer draws
    // straight into it, and SDL_UpdateWindowSurface puts it on the screen.
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    Fonts fonts;
    const std::string regular = FindFontFile("Liberation Sans", "Regular");
    const std::string bold = FindFontFile("Liberation Sans", "Bold");
    fonts.small = regular.empty() ? nullptr : TTF_OpenFontDPI(regular.c_str(), 8, 96, 96);
    fonts.page = regular.empty() ? nullptr : TTF_OpenFont(regular.c_str(), 12);
    fonts.pageBold = bold.empty() ? nullptr : TTF_OpenFont(bold.c_str(), 12);
    if (!renderer || !fonts.small) {
        if (renderer) SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        return -1;
    }
    // Set before the first event is handled, since input for any other id is ignored.
    s_windowId = SDL_GetWindowID(window);
    SDL_RaiseWindow(window);
    SDL_StartTextInput();
    {
        DialogWindow dialog(pDialog, window, renderer, &fonts);
        // The first WM_PAINT goes out before the first Draw, so the opening frame already shows
        // what the procedure paints.
        DialogPaint(pDialog);
        for (int frame = 0; !pDialog->bEnded; ++frame) {
            dialog.Draw();
            if (DialogWindowFrameHook hook = s_pFrameHook.load()) hook(pDialog, frame);
            SDL_Event e;
            // Waits 30 ms at most, so the owner's messages below are served even when the user
            // does nothing.
            if (SDL_WaitEventTimeout(&e, 30)) {
                // Handles everything already queued before drawing again, but stops as soon as one
                // event ends the dialog.
                do dialog.Handle(e);
                while (!pDialog->bEnded && SDL_PollEvent(&e));
            }
            // Follows the events, so a repaint they asked for shows in the very next frame.
            if (pDialog->bInvalid) DialogPaint(pDialog);
            // The owner's messages (its frame timer above all) go on while the dialog is open.
            MSG msg;
            while (!pDialog->bEnded && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    // The quit message was taken from the queue here, so it is posted again for
                    // the program's own loop to find after the dialog. Leaving this loop at once
                    // matters, as the next PeekMessageA would fetch the same message again.
                    PostQuitMessage(static_cast<int>(msg.wParam));
                    DialogPressEscape(pDialog);
                    break;
                }
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
    }
    s_windowId = 0;
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    return pDialog->result;
}

// Fits the message box handler's signature; the owner handle is not used, so the box stands on its
// own.
int ParentlessMessageBox(HWND /*hWnd*/, const char* szText, const char* szCaption, UINT uType) {
    return SdlMessageBoxOver(nullptr, szText, szCaption, uType);
}

}  // namespace

int SdlMessageBoxOver(SDL_Window* pParent, const char* szText, const char* szCaption, UINT uType) {
    // The low four bits of uType select the set of buttons. Any set other than MB_YESNO is shown
    // with a single OK.
    const bool question = (uType & 0xF) == MB_YESNO;
    SDL_MessageBoxButtonData yesNo[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"},
    };
    // The one button answers both Enter and Esc.
    SDL_MessageBoxButtonData ok[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"}};
    // Covers the fallback below too, so the modal-end handler runs once, after the answer is
    // known.
    CModalRun run;
    SDL_MessageBoxData box = {};
    box.flags = (uType & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    box.window = pParent;
    box.title = szCaption ? szCaption : "";
    box.message = szText ? szText : "";
    box.numbuttons = question ? 2 : 1;
    box.buttons = question ? yesNo : ok;
    int answer = 0;
    // Over a parent SDL offers only its own X11 box, which fails without a window manager; on its own
    // it has the desktop's (zenity) as well.
    int shown = SDL_ShowMessageBox(&box, &answer);
    if (shown != 0 && pParent) {
        box.window = nullptr;
        shown = SDL_ShowMessageBox(&box, &answer);
    }
    // SDL reports -1 when a box is closed without a button, so an answer of 0 or less counts as
    // none.
    if (shown != 0 || answer <= 0) {
        // No box could be shown (or it was closed): the standard-error line answers instead.
        MessageBoxHandler previous = SetMessageBoxHandler(nullptr);
        answer = MessageBoxA(nullptr, szText, szCaption, uType);
        SetMessageBoxHandler(previous);
        // Without any answer a question counts as No, so nothing is agreed to by default.
        if (answer <= 0) answer = question ? IDNO : IDOK;
    }
    return answer;
}

// Starts only what is not running yet. On failure it returns 0 and leaves the present runner in
// place.
int InstallDialogWindow() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    if (!TTF_WasInit() && TTF_Init() != 0) return 0;
    SetDialogRunner(RunDialogWindow);
    return 1;
}

void SetDialogOwnerEventHandler(DialogOwnerEventHandler pHandler) {
    s_pOwnerEvents.store(pHandler);
}

void SetDialogWindowFrameHook(DialogWindowFrameHook pHook) {
    s_pFrameHook.store(pHook);
}

// Returns a copy of the last frame; either pointer may be null. Before the first frame the vector
// is empty and both sizes are 0.
std::vector<uint32_t> DialogWindowPixels(int* pWidth, int* pHeight) {
    if (pWidth) *pWidth = s_width;
    if (pHeight) *pHeight = s_height;
    return s_pixels;
}

uint32_t DialogWindowId() {
    return s_windowId;
}

void InstallSdlMessageBoxes() {
    SetMessageBoxHandler(ParentlessMessageBox);
}

// Message boxes and the file chooser are installed even if dialog windows cannot be; the result
// tells only about the dialogs.
int InstallWindowDialogs() {
    InstallSdlMessageBoxes();
    SetFileChooserBackend(WindowFileChooser);
    return InstallDialogWindow();
}
