#pragma once
// The data-driven control surface: 22 effect panels whose knobs name the parameter fields of the
// chain's stages, the tab buttons, the mixer knobs and the analyser/recorder buttons. The user-interface
// thread's own: the knobs post their values to the chain (README "How it runs").

#include "surface/Button.h"
#include "surface/Knob.h"
#include "surface/PanelTable.h"

class CEffectPanel {
public:
    int m_iIndex = 0;
    int m_bPower = 0;  // the effect's switch as the surface shows it; the chain keeps its own
    int m_iTopX1 = 0, m_iTopY1 = 0, m_iTopX2 = 0, m_iTopY2 = 0;
    int m_iPanelX1 = 0, m_iPanelY1 = 0, m_iPanelX2 = 0, m_iPanelY2 = 0, m_iPanelW = 0, m_iPanelH = 0;
    int m_iX = 0, m_iY = 253;  // top-left corner of the panel
    CButton m_PowerButton;
    CKnob m_Knob[11];
    int m_iNumKnobs = 0;  // knobs drawn and turned; later slots are defined but hidden
    char m_szTitle[20] = {};
    char m_szLabel[10][20] = {};
    float* m_pfParam[10] = {};

    // Pixels between knob centres: the nine-knob panels (Equaliser, Filters) sit closer together.
    int KnobSpacing() const { return m_iIndex == 15 || m_iIndex == 16 ? 54 : 60; }

    // Hands knob k's value to the stage parameter it drives (RecomputePanel); a slot without one logs
    // "CXEffects::CheckControls() FAILED Knob not initialised" and returns 0 (the knob only turns).
    int StoreKnobValue(int k);

    // The top area with its displays, then this panel: the whole picture but the widgets of the top.
    void Draw();
    // The panel's face (gradient, bevels, title), its knobs and values or the tuner's buttons.
    void DrawFace(int bWithWidgets);
    void DrawValues();
    void DrawValue(int k);
    void DrawValueText(int k);  // the text alone, over a strip already drawn
    // The knob values' text of knob k, and where it goes.
    int ValueX(int k) const { return m_iPanelX1 + 167 + KnobSpacing() * k; }
};

// The recorder's buttons a foot switch can press, by their place in m_RecorderButton.
constexpr int kRecorderPlay = 1;
constexpr int kRecorderStop = 3;
constexpr int kRecorderRecord = 5;

// A control under the pointer that can learn a MIDI controller: a knob or the Power button of the
// panel shown, a mixer knob, or the recorder's Play, Stop or Record.
struct SurfaceControl {
    enum Kind { kNone, kPanelKnob, kPanelPower, kMixerKnob, kRecorderButton } kind = kNone;
    int panel = 0;  // kPanelKnob, kPanelPower
    int index = 0;  // the knob's slot, the mixer knob, or the recorder button
};

class CXEffects {
public:
    int m_iWidth = 693;
    int m_iTop = 252;
    int m_iX = 0, m_iY = 0;
    int m_iTopX1 = 0, m_iTopY1 = 0, m_iTopX2 = 0, m_iTopY2 = 0;
    int m_iPanelX1 = 0, m_iPanelY1 = 0, m_iPanelX2 = 0, m_iPanelY2 = 0, m_iPanelW = 0, m_iPanelH = 0;
    int m_iNumPanels = kNumPanels;
    CEffectPanel m_Panel[kNumPanels];
    CButton m_TabButton[kNumPanels];
    CButton m_PresetsButton, m_OptionsButton, m_WebsiteButton, m_HelpButton, m_AboutButton, m_PowerButton;
    CButton m_InButton, m_OutButton;
    CKnob m_MixerKnob[4];
    CButton m_AnalyserButton[5];
    CButton m_RecorderButton[9];
    int m_iCurrentPanel = 0;     // the panel shown
    int m_bSamplerOn = 1;        // audio running: the top strip's "Power" button
    int m_bShowAnalyser = 0;     // the top area shows the analyser (1) or the preset list (0)
    SurfaceControl m_LearnMark;  // the control waiting for a MIDI controller, framed in red

    // Tells the chain where the panels' fields live.
    CXEffects();
    void Init();
    // The whole surface.
    void Draw();
    // A mouse message at client position (x, y): WM_LBUTTONDOWN, WM_LBUTTONUP or WM_MOUSEMOVE. 1 when a
    // widget took it.
    int CheckControls(int x, int y, int message);
    // What a right-click at (x, y) points at; touches neither the controls nor the capture.
    SurfaceControl ControlAt(int x, int y) const;
    // A recorder button's action as on its release, with its redraw (a foot switch's press).
    void RecorderTransport(int button);

private:
    void SetUpPanel(int panel);
    int TurnPanelKnob(int k, int message);
    int CheckMixerKnobs(int x, int y, int message);
    int CheckAnalyserButtons(int x, int y, int message);
    int CheckRecorderButtons(int x, int y, int message);
    void RecorderButtonReleased(int k);
    int CheckStripButtons(int x, int y, int message);
    void PanelPowerReleased();
    CButton* CapturedButton(int group, int index);
    void CreateTopArea();
    void DrawLearnMark();
};

extern CXEffects g_XEffects;
