#pragma once
// Everything on the control surface is drawn with these: flat and gradient rectangles, textured
// rectangles, lines and line lists, a bevelled frame and a framed panel, and the text queue that is
// drawn on top once the scene has ended. Coordinates are back-buffer pixels; later calls paint over
// earlier ones. Each primitive returns 1 when drawn and 0 when the device refused it (logged).

#include "platform/Device.h"
#include "platform/WinTypes.h"

// A line list's vertex: position and colour.
struct FlatVertex {
    float x, y, z, rhw;
    DWORD colour;
};

// Text alignment: 0 left/top, 6 centred/top.
constexpr int kAlignLeft = 0;
constexpr int kAlignCentre = 6;
// Added to an alignment: the text glows in its own colour (lit labels).
constexpr int kTextGlow = kDeviceTextGlow;

constexpr int kMaxTextEntries = 500;
constexpr int kTextChars = 256;

struct TextEntry {
    int x, y;
    COLORREF colour;
    char szText[kTextChars];
    int align;
};

struct TextList {
    int iCount = 0;
    TextEntry entry[kMaxTextEntries];
};
extern TextList g_TextList;

// The size the drawing code assumes for the whole surface: the light map spans it.
extern int g_iScreenWidth;
extern int g_iScreenHeight;

// Corners (x1, y1)-(x2, y2), one colour; blending off.
int RenderRect(int x1, int y1, int x2, int y2, DWORD colour);
// Vertical gradient over the same corners.
int RenderRect(int x1, int y1, int x2, int y2, DWORD colourTop, DWORD colourBottom);
// Corners (x1, y1)-(x2 + 1, y2 + 1); direction 1 vertical, 2 horizontal; blending left as it is.
int RenderRect(int x1, int y1, int x2, int y2, DWORD colour1, DWORD colour2, int direction);

// Texture repeated every `scale` pixels from the surface origin.
int RenderRectTex(int x1, int y1, int x2, int y2, int texture, int scale);
// Repeated every scaleU pixels across and scaleV down.
int RenderRectTex(int x1, int y1, int x2, int y2, int scaleU, int scaleV, int texture);
// The whole texture stretched over the rectangle.
int RenderRectTex(int x1, int y1, int x2, int y2, int texture);

// One line without its end point; blends.
int RenderLine(int x1, int y1, int x2, int y2, DWORD colour);
void SetLineVertices(FlatVertex* list, int i, float x1, float y1, float x2, float y2, DWORD colour1,
                     DWORD colour2);
// `count` lines from the first 2 x count vertices; 0 draws nothing and returns 0.
int RenderLines(int count, const FlatVertex* list);
// Bevel: left and top edges light, right and bottom dark; each includes its last pixel.
int RenderFrame(int x1, int y1, int x2, int y2, DWORD colourLight, DWORD colourDark);
// Double bevel around a light-mapped (or flat grey) inside.
int RenderPanel(int x1, int y1, int x2, int y2, DWORD colourLight, DWORD colourDark);

void SetAlphaBlend(int on);
// Colour keying for the textured primitives (the knobs and icons): black texels are left out.
void SetColourKey(int on);

// Opens the surface's font: Liberation Sans (Arial's metrics), 8 points at 96 dots per inch.
int CreateSurfaceFont();

// Queues a text; returns the count. With 500 queued the text is dropped.
int AddText(int x, int y, COLORREF colour, const char* szText, int align);
// Draws every queued text in order and empties the queue.
void FlushText();
void RenderText(int x, int y, COLORREF colour, const char* szText, int align);

// The state the primitives leave behind (tests).
int AlphaBlendOn();
