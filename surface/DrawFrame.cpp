// The frame routine, the full redraw and the partial redraws by group code.

#include <algorithm>
#include <atomic>
#include <mutex>

#include "dsp/Dsp.h"
#include "platform/MmTimer.h"
#include "presets/PresetList.h"
#include "render/D3D.h"
#include "render/Primitives.h"
#include "render/Textures.h"
#include "surface/Frame.h"
#include "surface/KnobText.h"
#include "surface/Redraw.h"
#include "surface/XEffects.h"

namespace {

// A COLORREF holds blue in its high byte, so this is red 0xA0, green 0xA0, blue 0xDD, the same
// tint as the top of the bars.
constexpr COLORREF kTitleBlue = 0xDDA0A0;

// The index is not checked here; m_iCurrentPanel must always name an existing panel.
CEffectPanel& Current() {
    return g_XEffects.m_Panel[g_XEffects.m_iCurrentPanel];
}

// Asks for the texture itself, not for g_bTexturesOn, so the wood stays when only that switch is
// off.
void WoodOrBlack(int x1, int y1, int x2, int y2) {
    if (g_pTextures[kTexWood])
        RenderRectTex(x1, y1, x2, y2, kTexWood, 256);
    else
        RenderRect(x1, y1, x2, y2, 0);
}

// Three nested frames, each one pixel further in; the outermost is slightly brighter.
void OutlineFrames(int x1, int y1, int x2, int y2) {
    for (int j = 0; j < 3; ++j)
        RenderFrame(x1 + j, y1 + j, x2 - j, y2 - j, j ? 0x40F0F0F0 : 0x40FAFAFA, 0xFF000000);
}

void ProgramTitle() {
    AddText(20, 11, g_XEffects.m_bSamplerOn ? kTextRed : kTextGrey, g_szClassName, kAlignLeft);
}

// The title drawn again over itself would thicken its anti-aliased edge and keep the old colour
// there: the wood behind it is painted first.
void ProgramTitleAgain() {
    int w = 0, h = 0;
    if (DeviceTextSize(g_szClassName, &w, &h)) WoodOrBlack(20, 11, 20 + w, 11 + h);
    ProgramTitle();
}

// Knob k's part of the value strip, erased as the strip's RenderPanel fills it (the flat fill ends a
// pixel short of the textured one): a value wider than its 48-pixel box leaves nothing behind.
void EraseValueSlot(const CEffectPanel& p, int k) {
    const int w = p.KnobSpacing();
    const int left = std::max(142, p.ValueX(k) - w / 2);
    const int right = std::min(p.m_iNumKnobs * w + (g_bTexturesOn ? 133 : 132), p.ValueX(k) - w / 2 + w);
    if (g_bTexturesOn)
        RenderRectTex(left, 334, right, 350, g_iScreenWidth, g_iScreenHeight, kTexLightMap);
    else
        RenderRect(left, 334, right, 350, 0xFF606060);
}

// Beside the title, on the wood between it and the buttons; only a full redraw paints it, so the
// anti-aliased text is never drawn over itself.
void AudioStatus() {
    if (const char* text = g_pszAudioStatus.load()) AddText(90, 11, kTextLightBlue, text, kAlignLeft);
}

// The panel's face: a vertical gradient drawn with blending off, so it is opaque.
void FaceFill(const CEffectPanel& p) {
    const int x1 = p.m_iPanelX1, y1 = p.m_iPanelY1, x2 = p.m_iPanelX2, y2 = p.m_iPanelY2;
    if (g_bTexturesOn)
        RenderRect(x1 + 20, y1 + 69, x2 - 20, y2 - 10, 0x30505050, 0x30303030, 1);
    else
        RenderRect(x1 + 20, y1 + 69, x2 - 20, y2 - 10, 0x40404040);
}

// A knob drawn again: its filtered rim blends with what lies beneath, so the square first gets back
// the background the full redraw gave it (the same call, clipped to the square).
template <typename Paint>
void RenderKnobAgain(CKnob& k, Paint background) {
    const int half = static_cast<int>(kKnobSquareHalf) + 1;
    DeviceSetClip(k.m_iCentreX - half, k.m_iCentreY - half, k.m_iCentreX + half, k.m_iCentreY + half);
    background();
    DeviceClearClip();
    k.Render(0);
}

void TunerButtons() {
    for (CButton& b : g_Dsp.m_Tuner.m_StringButton) b.Render();
    for (CButton& b : g_Dsp.m_Tuner.m_SetButton) b.Render();
}

// The frame updates: the displays that move on their own.
void FrameUpdates() {
    // Any value of m_bShowAnalyser other than 1 shows the preset list, as in CEffectPanel::Draw;
    // the two share one area, so both places must choose alike.
    DrawLevel(g_Dsp.m_Level, 1);
    if (g_XEffects.m_bShowAnalyser == 1)
        g_Dsp.m_Analyser.Draw(1);
    else
        g_PresetList.Draw(1);
    g_Dsp.m_Recorder.DrawBarFill();
    if (g_XEffects.m_iCurrentPanel == kTuner) g_Dsp.m_Tuner.Draw(true);
}

}  // namespace

void CEffectPanel::DrawFace(int bWithWidgets) {
    const int x1 = m_iPanelX1, y1 = m_iPanelY1, x2 = m_iPanelX2, y2 = m_iPanelY2;
    FaceFill(*this);
    RenderFrame(x1 + 21, y1 + 70, x2 - 21, y2 - 11, 0x20FFFFFF, 0x20000000);
    RenderFrame(x1 + 22, y1 + 71, x2 - 22, y2 - 12, 0x20FFFFFF, 0x20000000);
    AddText(x1 + 61, y1 + 81, kTitleBlue, m_szTitle, kAlignLeft);
    if (!bWithWidgets) return;
    if (m_iIndex == kTuner) {
        TunerButtons();
        return;
    }
    for (int k = 0; k < m_iNumKnobs; ++k) m_Knob[k].Render();
    DrawValues();
}

void CEffectPanel::DrawValues() {
    const int w = KnobSpacing();
    RenderPanel(140, 332, m_iNumKnobs * w + 134, 352, 0x40000000, 0x2FFFFFFF);
    for (int k = 0; k < m_iNumKnobs; ++k) DrawValueText(k);
}

// The strip shows what the chain applied last, never the stage's field the audio thread writes.
void CEffectPanel::DrawValueText(int k) {
    char text[64];
    const float shown = m_pfParam[k] ? g_Dsp.ShownField(m_iIndex, k) : 0.0f;
    FormatKnobValue(m_Knob[k], m_pfParam[k] ? &shown : nullptr, text, sizeof text);
    AddText(ValueX(k), m_iPanelY1 + 82, kTextLightBlue, text, kAlignCentre);
}

void CEffectPanel::DrawValue(int k) {
    if (k < 0 || k >= m_iNumKnobs) return;
    EraseValueSlot(*this, k);
    DrawValueText(k);
}

void CEffectPanel::Draw() {
    const int tx1 = m_iTopX1, ty1 = m_iTopY1, tx2 = m_iTopX2, ty2 = m_iTopY2;
    SetAlphaBlend(1);
    WoodOrBlack(tx1, ty1, tx2 + 1, ty2 + 1);
    OutlineFrames(tx1, ty1, tx2, ty2);
    RenderFrame(tx1 + 20, ty1 + 32, tx2 - 20, ty2 - 70, 0x20000000, 0x40FFFFFF);
    RenderFrame(tx1 + 21, ty1 + 33, tx2 - 21, ty2 - 71, 0x10000000, 0x40FFFFFF);
    RenderRect(tx1 + 22, ty1 + 34, tx2 - 21, ty2 - 71, 0xFF606060);
    WellShadow(tx1 + 22, ty1 + 34, tx2 - 21, ty2 - 71);

    ProgramTitle();
    AudioStatus();
    DrawLevel(g_Dsp.m_Level, 0);
    if (g_XEffects.m_bShowAnalyser == 1)
        g_Dsp.m_Analyser.Draw(0);
    else
        g_PresetList.Draw(0);

    const int x1 = m_iPanelX1, y1 = m_iPanelY1, x2 = m_iPanelX2, y2 = m_iPanelY2;
    WoodOrBlack(x1, y1, x2 + 1, y2 + 1);
    OutlineFrames(x1, y1, x2, y2);
    DrawFace(0);
    if (m_iIndex == kTuner) {
        RenderRect(x1 + 18, y1 + 37, x1 + 138, y1 + 60, 0xFF000000);
        RenderRect(x1 + 20, y1 + 37, x1 + 136, y1 + 57, 0xFF494949);
        TunerButtons();
        // The tuner's display lies on the panel: drawn before the panel's background it would be
        // painted over until the next frame.
        g_Dsp.m_Tuner.Draw(false);
        return;
    }
    for (int k = 0; k < m_iNumKnobs; ++k) m_Knob[k].Render();
    DrawValues();
}

// A red frame around the control that learns a MIDI controller.
void CXEffects::DrawLearnMark() {
    // A panel's knob or Power button is marked only while that panel is current, and the index
    // limits keep a stray index out of the arrays. If nothing matches, both pointers stay null and
    // no frame is drawn. The partial redraws don't draw the mark, so it takes a full redraw to
    // appear or go.
    const SurfaceControl& c = m_LearnMark;
    const CKnob* knob = nullptr;
    const CButton* button = nullptr;
    if (c.kind == SurfaceControl::kPanelKnob && c.panel == m_iCurrentPanel && c.index >= 0 && c.index < 11)
        knob = &m_Panel[c.panel].m_Knob[c.index];
    else if (c.kind == SurfaceControl::kMixerKnob && c.index >= 0 && c.index < 4)
        knob = &m_MixerKnob[c.index];
    else if (c.kind == SurfaceControl::kPanelPower && c.panel == m_iCurrentPanel)
        button = &m_Panel[c.panel].m_PowerButton;
    else if (c.kind == SurfaceControl::kRecorderButton && c.index >= 0 && c.index < 9)
        button = &m_RecorderButton[c.index];
    constexpr DWORD kRed = 0xFFFF2020;
    if (knob) {
        const int r = static_cast<int>(knob->m_fRadius) + 3;
        RenderFrame(knob->m_iCentreX - r, knob->m_iCentreY - r, knob->m_iCentreX + r, knob->m_iCentreY + r,
                    kRed, kRed);
    } else if (button) {
        // Two pixels clear of the button on every side: one at column 100 with a width of 30
        // covers 100 to 129, and the frame runs from 98 to 131.
        RenderFrame(button->m_iX1 - 2, button->m_iY1 - 2, button->m_iX1 + button->m_iWidth + 1,
                    button->m_iY1 + button->m_iHeight + 1, kRed, kRed);
    }
}

void CXEffects::Draw() {
    CEffectPanel& p = m_Panel[m_iCurrentPanel];
    p.Draw();
    p.m_PowerButton.Render();
    for (CButton& tab : m_TabButton) tab.Render();
    for (CButton* b : {&m_OptionsButton, &m_PresetsButton, &m_WebsiteButton, &m_HelpButton, &m_AboutButton,
                       &m_PowerButton, &m_InButton, &m_OutButton})
        b->Render();
    AddText(245, kLayoutOffset + 84, kTextLightBlue, "Mixer", kAlignLeft);
    for (int k = 0; k < 4; ++k) {
        // The mixer's names are queued here, two pixels right of the knobs' own labels: once is enough.
        m_MixerKnob[k].Render(0);
        AddText(38 + 57 * k, kLayoutOffset + 120, kTextLightBlue, g_MixerParams.row(k).label, kAlignCentre);
    }
    for (CButton& b : m_AnalyserButton) b.Render();
    AddText(313, kLayoutOffset + 84, kTextLightBlue, "Analyser", kAlignLeft);
    for (CButton& b : m_RecorderButton) b.Render();
    g_Dsp.m_Recorder.DrawBar();
    AddText(437, kLayoutOffset + 84, kTextLightBlue, "Recorder", kAlignLeft);
    // Every panel that is on shows it on its tab and its Power button.
    for (int k = 0; k < kNumPanels; ++k) {
        if (!m_Panel[k].m_bPower) continue;
        m_TabButton[k].SetLit(1);
        m_TabButton[k].Render();
        m_Panel[k].m_PowerButton.SetLit(1);
        if (k == m_iCurrentPanel) m_Panel[k].m_PowerButton.Render();
    }
    DrawLearnMark();
}

void FullRedraw() {
    SetAlphaBlend(1);
    g_XEffects.Draw();
}

void RedrawGroup(int group, int i) {
    CXEffects& x = g_XEffects;
    CEffectPanel& p = Current();
    switch (group) {
        case kRedrawMixerKnob:
            // A turned knob repaints its square only; its label is already in the picture and
            // drawing the anti-aliased text over itself would thicken it with every turn.
            if (i >= 0 && i < 4) {
                // The mixer's knobs lie on the top area's wood.
                RenderKnobAgain(x.m_MixerKnob[i],
                                [&] { WoodOrBlack(p.m_iTopX1, p.m_iTopY1, p.m_iTopX2 + 1, p.m_iTopY2 + 1); });
            }
            break;
        case kRedrawPanelKnob:
            if (i >= 0 && i < p.m_iNumKnobs) {
                RenderKnobAgain(p.m_Knob[i], [&] { FaceFill(p); });
                p.DrawValue(i);
            }
            break;
        case kRedrawPanelPower:
            p.m_PowerButton.Render();
            x.m_TabButton[x.m_iCurrentPanel].Render();
            if (x.m_bShowAnalyser == 1) g_Dsp.m_Analyser.DrawCaption();
            break;
        case kRedrawSamplerPower:
            x.m_PowerButton.Render();
            ProgramTitleAgain();
            break;
        case kRedrawAnalyserButton:
            if (i >= 0 && i < 5) x.m_AnalyserButton[i].Render();
            if (x.m_bShowAnalyser == 1) {
                g_Dsp.m_Analyser.DrawCaption();
                g_Dsp.m_Analyser.DrawBandLabels();
            }
            break;
        case kRedrawRecorderButton:
            if (i == 3 || i == 7 || i == 8) {
                for (int b : {1, 3, 2, 5}) x.m_RecorderButton[b].Render();
            } else if (i >= 0 && i < 9) {
                x.m_RecorderButton[i].Render();
            }
            x.m_RecorderButton[6].Render();
            g_Dsp.m_Recorder.DrawBarFill();
            break;
        case kRedrawTab:
            p.DrawFace(0);
            if (i >= 0 && i < kNumPanels) x.m_TabButton[i].Render();
            if (p.m_iIndex == kTuner) {
                TunerButtons();
            } else {
                for (int k = 0; k < p.m_iNumKnobs; ++k) p.m_Knob[k].Render();
                p.DrawValues();
            }
            p.m_PowerButton.Render();
            break;
        case kRedrawTunerStrings:
            if (p.m_iIndex == kTuner)
                for (CButton& b : g_Dsp.m_Tuner.m_StringButton) b.Render();
            break;
        case kRedrawTunerSets:
            if (p.m_iIndex == kTuner)
                for (CButton& b : g_Dsp.m_Tuner.m_SetButton) b.Render();
            break;
        case kRedrawAbout:
            x.m_AboutButton.Render();
            break;
        case kRedrawOptions:
            x.m_OptionsButton.Render();
            break;
        case kRedrawPowerButtons:
            for (int k = 0; k < kNumPanels; ++k) {
                if (!x.m_Panel[k].m_bPower) continue;
                x.m_TabButton[k].SetLit(1);
                x.m_TabButton[k].Render();
                if (k == x.m_iCurrentPanel) {
                    x.m_Panel[k].m_PowerButton.SetLit(1);
                    x.m_Panel[k].m_PowerButton.Render();
                }
            }
            break;
        case kRedrawRecorderBar:
            g_Dsp.m_Recorder.DrawBarFill();
            break;
        case kRedrawHelp:
            x.m_HelpButton.Render();
            break;
        case kRedrawWebsite:
            x.m_WebsiteButton.Render();
            break;
        case kRedrawIn:
            x.m_InButton.Render();
            break;
        case kRedrawOut:
            x.m_OutButton.Render();
            break;
        case kRedrawPresets:
            if (x.m_bShowAnalyser == 0) {
                x.m_PresetsButton.Render();
                g_Dsp.m_Analyser.m_bOn = 0;
                x.m_AnalyserButton[0].SetLit(0);
                x.m_AnalyserButton[0].Render();
                g_PresetList.Draw(1);
            }
            break;
        default:
            break;
    }
}

void DrawFrame() {
    std::lock_guard<std::mutex> lock(g_DeviceLock);
    BeginScene();
    bool draw = true;
    if (!g_bFirstFrameDone.load(std::memory_order_relaxed)) {
        ClearTarget(0);
        g_bRenderActive.store(1, std::memory_order_relaxed);
        g_bSurfaceDrawn.store(0, std::memory_order_relaxed);
    } else if (!g_bRenderActive.load(std::memory_order_relaxed)) {
        draw = false;
    }
    if (draw) {
        // A request is taken before it is drawn: one that comes meanwhile (from the MIDI input on the
        // audio thread) is drawn by the next frame instead of being cleared unseen.
        const int request = g_iRedrawRequest.exchange(0, std::memory_order_relaxed);
        const int group = RedrawRequestGroup(request);
        if (group > 0) {
            const int index = RedrawRequestIndex(request);
            g_bSurfaceDrawn.store(1, std::memory_order_relaxed);
            RedrawGroup(group, index);
            FrameUpdates();
        } else if (!g_bSurfaceDrawn.exchange(1, std::memory_order_relaxed)) {
            FullRedraw();
        } else {
            FrameUpdates();
        }
    }
    EndScene();
    FlushText();
    PresentFrame();
    g_bFirstFrameDone.store(1, std::memory_order_relaxed);
}

void FrameRoutine(UINT, UINT, uintptr_t, uintptr_t, uintptr_t) {
    DrawFrame();
}

// In milliseconds: 100 makes ten frames a second. It is read when the timer starts, so a new value
// needs another StartFrameTimer.
int g_iFramePeriod = 100;

namespace {
UINT g_uFrameTimer = 0;
std::atomic<HWND> g_hFrameOwner{nullptr};
// A CM_FRAME waits in the owner's queue: a busy owner gets one frame to draw, not a backlog.
std::atomic<bool> g_bFramePosted{false};

void AskOwnerForFrame(UINT, UINT, uintptr_t, uintptr_t, uintptr_t) {
    const HWND owner = g_hFrameOwner.load(std::memory_order_acquire);
    if (!owner || g_bFramePosted.exchange(true, std::memory_order_acq_rel)) return;
    if (!PostMessageA(owner, CM_FRAME, 0, 0)) g_bFramePosted.store(false, std::memory_order_release);
}
}  // namespace

void StartFrameTimer(HWND hOwner) {
    StopFrameTimer();
    g_hFrameOwner.store(hOwner, std::memory_order_release);
    g_uFrameTimer = timeSetEvent(static_cast<UINT>(g_iFramePeriod), 0,
                                 hOwner ? AskOwnerForFrame : FrameRoutine, 0, TIME_PERIODIC);
}

void StopFrameTimer() {
    if (g_uFrameTimer) timeKillEvent(g_uFrameTimer);
    g_uFrameTimer = 0;
    g_hFrameOwner.store(nullptr, std::memory_order_release);
}

void OnFrameMessage() {
    g_bFramePosted.store(false, std::memory_order_release);
    // A frame asked for before the timer stopped (the chain may be rebuilt meanwhile) is not drawn.
    if (g_uFrameTimer && g_hFrameOwner.load(std::memory_order_acquire)) DrawFrame();
}

// Shows the recorder's progress without waiting for a frame. It takes the same lock as DrawFrame,
// so the two never draw at once, and it needs no FlushText because the bar has no text.
void DrawRecorderProgress(CRecorder* pRecorder) {
    if (!pRecorder) return;
    std::lock_guard<std::mutex> lock(g_DeviceLock);
    BeginScene();
    pRecorder->DrawBarFill();
    EndScene();
    PresentFrame();
}

void InstallRecorderProgress() {
    g_Dsp.m_Recorder.m_pDrawProgress = DrawRecorderProgress;
}
