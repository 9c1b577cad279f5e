// The displays that move on their own: the level meters, the analyser's bars, the preset list,
// the recorder's position bar and the tuner.

#include <cmath>
#include <cstdio>

#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspTables.h"
#include "effects/Level.h"
#include "measure/Analyser.h"
#include "measure/Tuner.h"
#include "platform/Device.h"
#include "presets/PresetList.h"
#include "recorder/Recorder.h"
#include "render/D3D.h"
#include "render/Primitives.h"
#include "render/Textures.h"
#include "surface/Frame.h"
#include "surface/XEffects.h"

namespace {

// The top byte is alpha. DrawShadedBar switches blending off, so its bars come out solid in spite
// of the 0x70 and 0xA0.
constexpr DWORD kBarBottom = 0x707070AD;
constexpr DWORD kBarTop = 0xA0A0A0DD;
constexpr DWORD kWellGrey = 0xFF606060;  // the display well behind the analyser and the preset list
constexpr DWORD kBoxGrey = 0xFF5B5B5B;
constexpr DWORD kBoxDark = 0xF0000000;
constexpr DWORD kBoxLight = 0xFF707070;

// The display area right of the meters, inside the well: the analyser or the preset list.
constexpr int kDisplayX1 = 61, kDisplayX2 = 672;
// Caption, bars and band labels occupy rows 36 to 52, 52 to 163 and 163 to 181. Each part ends
// where the next begins, so repainting one leaves its neighbours untouched.
constexpr int kCaptionY1 = 36, kBarsY1 = 52, kBarsY2 = 163, kDisplayY2 = 181;

// A flat strip shaded from `top` to `bottom`, drawn with blending off; 0 when refused.
int DrawShadedBar(int x1, int y1, int x2, int y2, DWORD top, DWORD bottom) {
    // Strip order: both top corners, then both bottom ones, each row left to right.
    const DeviceVertex v[4] = {{static_cast<float>(x1), static_cast<float>(y1), top, 0, 0},
                               {static_cast<float>(x2), static_cast<float>(y1), top, 0, 0},
                               {static_cast<float>(x1), static_cast<float>(y2), bottom, 0, 0},
                               {static_cast<float>(x2), static_cast<float>(y2), bottom, 0, 0}};
    SetAlphaBlend(0);
    return DeviceDrawStrip(v, nullptr, 0, 0);
}

// The panel face's colour at row y, to repaint it behind texts that change in place.
DWORD FaceColourAt(const CEffectPanel& p, int y) {
    const int top = p.m_iPanelY1 + 69, bottom = p.m_iPanelY2 - 10 + 1;
    // Runs from grey 0x50 at the top of the face to 0x30 at its bottom; halfway gives 64, or
    // 0xFF404040. It is not clamped, so y should lie on the face. The multiplication copies the
    // grey into red, green and blue.
    const float t = static_cast<float>(y - top) / static_cast<float>(bottom - top);
    const int v = static_cast<int>(std::lround(0x50 + (0x30 - 0x50) * t));
    return 0xFF000000u | (static_cast<DWORD>(v) * 0x010101u);
}

void RepaintFace(int x1, int y1, int x2, int y2) {
    const CEffectPanel& p = g_XEffects.m_Panel[kTuner];
    // A gradient between the face's colours at y1 and y2 is a slice of the face's own linear ramp,
    // so the patch blends in. Without textures one flat colour is used.
    if (g_bTexturesOn)
        RenderRect(x1, y1, x2, y2, FaceColourAt(p, y1), FaceColourAt(p, y2));
    else
        RenderRect(x1, y1, x2, y2, 0x40404040);
}

// A filled box with its frame on its edge pixels; the fill covers the frame's corners too, so the
// translucent frame is drawn over the same grey every frame.
void Box(int x1, int y1, int x2, int y2) {
    // RenderRect stops short of its second corner while RenderFrame includes it; the added 1 makes
    // both cover the same pixels.
    RenderRect(x1, y1, x2 + 1, y2 + 1, kBoxGrey);
    RenderFrame(x1, y1, x2, y2, kBoxDark, kBoxLight);
}

}  // namespace

// Darkens the top and left edges of the current panel's well, fading to nothing over 8 pixels. It
// lies on top of the background, so call it after filling the area and before drawing what stands
// in it.
void WellShadow(int x1, int y1, int x2, int y2) {
    const CEffectPanel& p = g_XEffects.m_Panel[g_XEffects.m_iCurrentPanel];
    const float wx1 = static_cast<float>(p.m_iTopX1 + 22), wy1 = static_cast<float>(p.m_iTopY1 + 34);
    const float wx2 = static_cast<float>(p.m_iTopX2 - 20), wy2 = static_cast<float>(p.m_iTopY2 - 70);
    constexpr float kDepth = 8;  // pixels
    constexpr DWORD kEdge = 0x68000000, kClear = 0x00000000;
    // Skips rectangles that do not overlap the well, and the shadow is left out altogether when
    // textures are off.
    if (!g_bTexturesOn || x2 <= wx1 || y2 <= wy1 || x1 >= wx2 || y1 >= wy2) return;
    // The whole shadow, clipped: a redrawn part of the well gets the very pixels the full one had.
    DeviceSetClip(x1, y1, x2, y2);
    const DeviceVertex top[4] = {{wx1, wy1, kEdge, 0, 0},
                                 {wx2, wy1, kEdge, 0, 0},
                                 {wx1, wy1 + kDepth, kClear, 0, 0},
                                 {wx2, wy1 + kDepth, kClear, 0, 0}};
    const DeviceVertex left[4] = {{wx1, wy1, kEdge, 0, 0},
                                  {wx1 + kDepth, wy1, kClear, 0, 0},
                                  {wx1, wy2, kEdge, 0, 0},
                                  {wx1 + kDepth, wy2, kClear, 0, 0}};
    DeviceDrawStrip(top, nullptr, 1, 0);
    DeviceDrawStrip(left, nullptr, 1, 0);
    // Must follow the strips, or later drawing would stay confined to this rectangle.
    DeviceClearClip();
}

// With bFrameUpdate 0 the whole column is painted, captions included. Otherwise only rows 52 to h
// + 53 are, which leaves the caption rows alone, and nothing is drawn while m_bShow is off.
void DrawLevel(CLevel& level, int bFrameUpdate) {
    const int h = level.m_iHeight;
    const bool textured = g_bTexturesOn && g_pTextures[kTexLightMap];
    if (!bFrameUpdate) {
        if (textured)
            RenderRectTex(23, 36, 59, h + 69, g_iScreenWidth, g_iScreenHeight, kTexLightMap);
        else
            RenderRect(23, 36, 59, h + 69, kBoxGrey);
        WellShadow(23, 36, 59, h + 69);
    } else {
        if (!level.m_bShow) return;
        // The scale is the size of the whole surface, so the repainted piece shows the same part
        // of the light map as the full drawing did.
        if (textured)
            RenderRectTex(23, 52, 59, h + 53, g_iScreenWidth, g_iScreenHeight, kTexLightMap);
        else
            RenderRect(23, 52, 59, h + 53, kBoxGrey);
        WellShadow(23, 52, 59, h + 53);
    }
    RenderLine(23, 51, 59, 51, 0xFF606060);
    RenderLine(23, h + 53, 59, h + 53, 0xFF606060);
    if (!bFrameUpdate) {
        AddText(28, 36, kTextLightBlue, "Level", kAlignLeft);
        AddText(26, h + 53, kTextLightBlue, "in", kAlignLeft);
        AddText(42, h + 53, kTextLightBlue, "out", kAlignLeft);
    }

    struct Bar {
        int x;
        float peak;
        bool output;
    };
    const Bar bars[4] = {{23, level.m_fPeakIn[0], false},
                         {32, level.m_fPeakIn[1], false},
                         {42, level.m_fPeakOut[0], true},
                         {51, level.m_fPeakOut[1], true}};
    // 4 bars of 8 vertical lines with 2 vertices each; the last line fills entries 62 and 63.
    // Changing the bars or their width means changing this size and the count given to
    // RenderLines.
    FlatVertex lines[64];  // two per line
    // Full scale maps to the bar height, and a negative peak points upwards. With h 100 a peak of
    // -16384 gives a rise of about -50, so the line runs from row 152 up to row 102.
    const float scale = static_cast<float>(h) / 32767.0f;
    for (int b = 0; b < 4; ++b) {
        float rise = scale * bars[b].peak;
        // Holds an output peak beyond full scale at row 52, the top of the bar area; the input
        // peaks are used as they come.
        if (bars[b].output && rise < static_cast<float>(-h)) rise = static_cast<float>(-h);
        const float top = std::round(static_cast<float>(h) + rise) + 52.0f;
        for (int i = 0; i < 8; ++i) {
            const float x = static_cast<float>(bars[b].x + i);
            SetLineVertices(lines, 2 * (8 * b + i), x, static_cast<float>(h + 52), x, top, kBarBottom,
                            kBarTop);
        }
    }
    RenderLines(32, lines);
}

void CAnalyser::DrawCaption() {
    RenderRect(kDisplayX1, kCaptionY1, kDisplayX2, kBarsY1, kWellGrey);
    WellShadow(kDisplayX1, kCaptionY1, kDisplayX2, kBarsY1);
    char text[96];
    Caption(text, sizeof text);
    // TextEntry holds the characters themselves, so the buffer can be filled again for the second
    // caption.
    AddText(65, m_iCaptionY, kTextLightBlue, text, kAlignLeft);
    RateCaption(text, sizeof text);
    AddText(560, m_iCaptionY, kTextLightBlue, text, kAlignLeft);
}

void CAnalyser::DrawBandLabels() {
    RenderRect(kDisplayX1, kBarsY2, kDisplayX2, kDisplayY2, kWellGrey);
    for (int k = 0; k < m_iBands && k < kAnalyserMaxBands; ++k) {
        const char* label = BandLabel(k);
        // x is the middle of the bar, to suit the centred alignment. Bands with an empty label
        // queue nothing, which saves room in the limited text queue.
        if (label[0]) AddText(BarX(k) + m_iBarWidth / 2, kBarsY2 + 1, kTextLightBlue, label, kAlignCentre);
    }
}

void CAnalyser::Draw(int bOnlyBars) {
    // Only the periodic update is skipped while the analyser is off; a full draw still paints the
    // captions, the labels and the well.
    if (bOnlyBars && !m_bOn) return;
    if (!bOnlyBars) {
        DrawCaption();
        DrawBandLabels();
    }
    // One row more than the tallest bar: with m_iHeight 110 the bottom is 163 and a full bar
    // starts at 53, leaving row 52 grey.
    const int bottom = kBarsY1 + m_iHeight + 1;
    RenderRect(kDisplayX1, kBarsY1, kDisplayX2, bottom, kWellGrey);
    for (int k = 0; k < m_iBands && k < kAnalyserMaxBands; ++k) {
        const int h = BarHeight(k);
        if (h <= 0) continue;
        const int x = BarX(k);
        if (!DrawShadedBar(x, bottom - h, x + m_iBarWidth, bottom, kBarTop, kBarBottom))
            g_Log.Print("RenderBars() 2 - DrawPrimitive() FAILED");
    }
}

void CPresetList::Draw(int) {
    // The list is drawn over a cleared area every time: the names move when scrolled and the
    // analyser may have been there before.
    RenderRect(kDisplayX1, kCaptionY1, kDisplayX2, kDisplayY2, kWellGrey);
    WellShadow(kDisplayX1, kCaptionY1, kDisplayX2, kDisplayY2);
    AddText(67, 36, kTextLightBlue, Title(), kAlignLeft);
    PresetCell cells[kPresetCellsShown];
    const int n = Cells(cells);
    for (int i = 0; i < n; ++i) {
        const CPreset* preset = m_pPreset[cells[i].position];
        // A cell may point at an empty preset position; its place then stays blank.
        if (preset) AddText(cells[i].x, cells[i].y, cells[i].colour, preset->m_szName, kAlignLeft);
    }
    // Drawn last, because the fill above would paint over them.
    for (CButton* b : {&m_UpButton, &m_DnButton, &m_LoadButton, &m_SaveButton, &m_HotkeyButton}) b->Render();
}

// Paints the translucent panel and then the bar. DrawBarFill can run alone as the position moves,
// without laying the translucent colours over themselves again.
void CRecorder::DrawBar() {
    const RecorderBar b = Bar();
    RenderPanel(b.panelX1, b.panelY1 + kLayoutOffset, b.panelX2, b.panelY2 + kLayoutOffset, 0x40000000,
                0x2FFFFFFF);
    DrawBarFill();
}

void CRecorder::DrawBarFill() {
    const RecorderBar b = Bar();
    // The whole groove is painted before the fill, so a fill that has become shorter leaves no
    // remains. Bar() gives rows without kLayoutOffset, hence the addition to each y.
    RenderRect(b.grooveX1, b.grooveY1 + kLayoutOffset, b.grooveX2, b.grooveY2 + kLayoutOffset, 0xFF707070,
               0xFF606060, 2);
    RenderRect(b.fillX1, b.fillY1 + kLayoutOffset, b.fillX2, b.fillY2 + kLayoutOffset, 0xFF7070AD, 0xFFA0A0DD,
               2);
}

void CTuner2::Draw(bool) {
    // Read once, so the bar, the lights and the texts all show the same reading.
    const STunerReading r = Reading();
    Box(140, 341, 206, 354);
    AddText(144, 341, kTextLightBlue, TuningName(), kAlignLeft);
    Box(220, 341, 418, 354);
    // The bar starts at 320, near the middle of the box, and the sign of iBar picks the side: 40
    // puts the other edge at 360, -40 at 280. Rows 342 to 353 stay inside the frame.
    if (r.iBar != 0) DrawShadedBar(320, 342, 320 + r.iBar, 354, kBarTop, kBarBottom);

    // The texts below the boxes change colour in place: their row is repainted first.
    RepaintFace(140, 355, 419, 368);
    AddText(142, 356, kTextLightBlue, "change key", kAlignLeft);
    const struct {
        int x;
        int light;
    } indications[3] = {{222, kTunerTuneUp}, {305, kTunerInTune}, {368, kTunerTuneDown}};
    for (const auto& i : indications)
        AddText(i.x, 356, r.iLight == i.light ? kTextRed : kTextLightBlue, LightText(i.light), kAlignLeft);

    // Repaints the readout's background on each call, which clears the previous figures before the
    // new ones are queued.
    RenderRect(432, 341, 532, 398, kBoxDark, kBoxLight);
    AddText(438, 346, kTextLightBlue, "Note", kAlignLeft);
    AddText(438, 362, kTextLightBlue, "Freq", kAlignLeft);
    AddText(438, 378, kTextLightBlue, "Ref", kAlignLeft);
    char text[32];
    AddText(476, 346, kTextLightBlue, r.szNote[0] ? r.szNote : " ", kAlignLeft);
    // Two decimals, padded to at least five characters: 440 reads "440.00 Hz".
    std::snprintf(text, sizeof text, "%5.2f Hz", static_cast<double>(r.fShown));
    AddText(476, 362, kTextLightBlue, text, kAlignLeft);
    std::snprintf(text, sizeof text, "%5.2f Hz", static_cast<double>(r.fReference));
    AddText(476, 378, kTextLightBlue, text, kAlignLeft);
}
