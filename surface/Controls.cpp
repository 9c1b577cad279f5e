/*
 * Turns mouse messages on the surface into actions. CheckControls offers each message to the
 * widgets in a fixed order and stops at the one that takes it; knobs follow the mouse, while
 * buttons sink on the press and act on the release. A hit asks for a redraw of that widget, and
 * for buttons Capture also records the group and index. A later release elsewhere uses that record
 * to raise the button without running its action. The recorder, analyser, tuner and mixer are
 * reached through g_Dsp and the posting functions.
 */
#include "surface/Controls.h"

#include <cstdio>
#include <string>
#include <vector>

#include "audio/AudioStartup.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "platform/MessageBox.h"
#include "platform/Timer.h"
#include "presets/PresetList.h"
#include "surface/PanelValues.h"
#include "surface/Redraw.h"
#include "surface/XEffects.h"

// Capture overwrites the pair at the next button hit; a completed click does not reset it.
int g_iCaptureGroup = 0;
int g_iCaptureIndex = 0;

char g_szCurrentDir[260] = ".";

namespace {

void AboutPlaceholder() {
    MessageBoxA(GetTimerWindow(),
                "The About box will show Vexaphon's version, this computer and the audio driver in use.\n"
                "Until then Logfile.txt in Vexaphon's folder lists them.",
                "About", MB_OK);
}

void OptionsPlaceholder() {
    MessageBoxA(GetTimerWindow(),
                "The Options dialog will choose the audio interface, the rate, the block size and the\n"
                "priority. Until then edit Settings.dat while Vexaphon is closed, or start vexaphon-live\n"
                "with --rate and --block.",
                "Options", MB_OK);
}

// Called for the release as well as the press, so both the sunken and the raised face get drawn.
void Capture(int group, int index) {
    g_iCaptureGroup = group;
    g_iCaptureIndex = index;
    RequestRedraw(group, index);
}

// Recorder buttons in their table order.
enum { kRewind = 0, kPlay, kPause, kStop, kForward, kRecord, kFx, kLoad, kSave };

}  // namespace

// A null entry is allowed: CheckStripButtons tests each pointer before calling it.
SurfaceDialogs g_SurfaceDialogs = {AboutPlaceholder, OptionsPlaceholder, nullptr, nullptr, nullptr};

// Finds the button behind a captured group and index. Groups with a single button ignore the
// index; for the others an index out of range gives null, as does a group that is not listed. The
// caller takes null as nothing to let go.
CButton* CXEffects::CapturedButton(int group, int index) {
    auto in = [index](int count) { return index >= 0 && index < count; };
    switch (group) {
        case kRedrawPanelPower:
            return in(kNumPanels) ? &m_Panel[index].m_PowerButton : nullptr;
        case kRedrawSamplerPower:
            return &m_PowerButton;
        case kRedrawAnalyserButton:
            return in(5) ? &m_AnalyserButton[index] : nullptr;
        case kRedrawRecorderButton:
            return in(9) ? &m_RecorderButton[index] : nullptr;
        case kRedrawTab:
            return in(kNumPanels) ? &m_TabButton[index] : nullptr;
        case kRedrawAbout:
            return &m_AboutButton;
        case kRedrawOptions:
            return &m_OptionsButton;
        case kRedrawHelp:
            return &m_HelpButton;
        case kRedrawWebsite:
            return &m_WebsiteButton;
        case kRedrawIn:
            return &m_InButton;
        case kRedrawOut:
            return &m_OutButton;
        case kRedrawPresets:
            return &m_PresetsButton;
        default:
            return nullptr;
    }
}

// Runs after Turn has already moved the knob. The value is stored for drags as well as the
// release, unlike the mixer knobs, which post on the release alone.
int CXEffects::TurnPanelKnob(int k, int message) {
    CEffectPanel& p = m_Panel[m_iCurrentPanel];
    CKnob& knob = p.m_Knob[k];
    // Band-count knobs snap and post the snapped count; the stage derives what depends on the knob.
    p.StoreKnobValue(k);
    // While dragged, the pointer follows the mouse; on release these kinds are set back to the
    // angle of their value, so the pointer rests where the value is. The test is a range, so a
    // kind numbered between the two is included.
    if (message == WM_LBUTTONUP && knob.m_iKind >= kKindWaveform && knob.m_iKind <= kKindBands)
        knob.SetAngleFromValue();
    RequestRedraw(kRedrawPanelKnob, k);
    return 1;
}

// Reports what lies under a point without turning or pressing anything. It knows the panel's
// knobs, the mixer knobs, three of the recorder buttons and the panel's power button; elsewhere it
// returns the default SurfaceControl.
SurfaceControl CXEffects::ControlAt(int x, int y) const {
    auto inKnob = [x, y](const CKnob& k) {
        const float dx = static_cast<float>(x - k.m_iCentreX), dy = static_cast<float>(y - k.m_iCentreY);
        // Compares squares to avoid a root; the reach is twice the radius. With radius 10 the
        // limit is 400: an offset of 12, 15 gives 369 and hits, 20, 0 gives 400 and misses.
        return dx * dx + dy * dy < 4 * k.m_fRadius * k.m_fRadius;
    };
    auto inButton = [x, y](const CButton& b) {
        // The far edge is exclusive: m_iX1 100 with width 40 takes 100 to 139.
        return x >= b.m_iX1 && x < b.m_iX1 + b.m_iWidth && y >= b.m_iY1 && y < b.m_iY1 + b.m_iHeight;
    };
    SurfaceControl c;
    const CEffectPanel& p = m_Panel[m_iCurrentPanel];
    if (m_iCurrentPanel != kTuner)
        for (int k = 0; k < p.m_iNumKnobs; ++k)
            if (inKnob(p.m_Knob[k])) return {SurfaceControl::kPanelKnob, m_iCurrentPanel, k};
    for (int k = 0; k < 4; ++k)
        if (inKnob(m_MixerKnob[k])) return {SurfaceControl::kMixerKnob, 0, k};
    for (int k : {kRecorderPlay, kRecorderStop, kRecorderRecord})
        if (inButton(m_RecorderButton[k])) return {SurfaceControl::kRecorderButton, 0, k};
    if (inButton(p.m_PowerButton)) return {SurfaceControl::kPanelPower, m_iCurrentPanel, 0};
    return c;
}

// Does what releasing the button with the mouse would do, but leaves the pressed flag and the
// capture alone. The index is checked here because RecorderButtonReleased treats an unknown one as
// Load or Save.
void CXEffects::RecorderTransport(int button) {
    if (button < 0 || button >= 9) return;
    RecorderButtonReleased(button);
    RequestRedraw(kRedrawRecorderButton, button);
}

// The first knob whose Turn accepts the point ends the search. It moves and is redrawn for each
// such message, though its value is posted only on release.
int CXEffects::CheckMixerKnobs(int x, int y, int message) {
    for (int k = 0; k < 4; ++k) {
        if (!m_MixerKnob[k].Turn(x, y)) continue;
        // The mixer follows on the release only: a drag is heard once it ends.
        if (message == WM_LBUTTONUP) {
            PostMixerValue(k, m_MixerKnob[k].m_fValue);
        }
        RequestRedraw(kRedrawMixerKnob, k);
        return 1;
    }
    return 0;
}

int CXEffects::CheckAnalyserButtons(int x, int y, int message) {
    CAnalyser& a = g_Dsp.m_Analyser;
    for (int k = 0; k < 5; ++k) {
        if (!m_AnalyserButton[k].HitTest(x, y, message)) continue;
        if (message == WM_LBUTTONUP) {
            switch (k) {
                case 0:
                    a.m_bOn = !a.m_bOn;
                    m_AnalyserButton[0].SetLit(a.m_bOn);
                    // Set even when the analyser has just been switched off: the display area
                    // stays with it, and CheckControls keeps the mouse from the preset list until
                    // the presets button clears this.
                    m_bShowAnalyser = 1;
                    break;
                case 1:
                    a.OctaveDown();
                    break;
                case 2:
                    a.OctaveUp();
                    break;
                case 3:
                    a.SetMode(0);
                    break;
                default:
                    a.SetMode(1);
                    break;
            }
        }
        Capture(kRedrawAnalyserButton, k);
        return 1;
    }
    return 0;
}

// The action of a recorder button, shared by the mouse path and RecorderTransport. Expects an
// index from 0 to 8.
void CXEffects::RecorderButtonReleased(int k) {
    CRecorder& r = g_Dsp.m_Recorder;
    CButton* b = m_RecorderButton;
    switch (k) {
        case kRewind:
            // Ends the timer that the press started in CheckRecorderButtons.
            KillTimer(GetTimerWindow(), kTimerRewind);
            break;
        case kForward:
            KillTimer(GetTimerWindow(), kTimerForward);
            break;
        case kPlay:
            // Lit only if the recorder accepted; a refused start leaves the light as it was.
            if (r.Play()) b[kPlay].SetLit(1);
            break;
        case kPause:
            r.Pause();
            // The light is copied from the recorder's own flag after the call, so the two agree
            // whatever Pause did.
            b[kPause].SetLit(r.m_bPaused);
            break;
        case kStop:
            r.Stop();
            // Stop clears the kFx light along with the others, and the flag behind it below; Load
            // and Save leave both alone.
            for (int i : {kPlay, kRecord, kPause, kFx}) b[i].SetLit(0);
            r.m_bFx = 0;
            break;
        case kRecord:
            if (r.Record()) b[kRecord].SetLit(1);
            r.m_bFx = 1;
            b[kFx].SetLit(1);
            break;
        case kFx:
            r.m_bFx = !r.m_bFx;
            b[kFx].SetLit(r.m_bFx);
            break;
        default: {
            // Load and Save: the analyser and the meters rest while the file moves.
            r.ParkMeters();
            r.Stop();
            for (int i : {kPlay, kRecord, kPause}) b[i].SetLit(0);
            const int started = k == kLoad ? r.LoadInBlocks() : r.Save();
            // The meters are restored here only if the transfer did not start; a started one
            // leaves them parked when this returns.
            if (!started) r.RestoreMeters();
            break;
        }
    }
}

int CXEffects::CheckRecorderButtons(int x, int y, int message) {
    for (int k = 0; k < 9; ++k) {
        if (!m_RecorderButton[k].HitTest(x, y, message)) continue;
        // Winding begins at the press and repeats every 100 ms. It needs a matching KillTimer:
        // RecorderButtonReleased does it for a release on the button, CheckControls for a release
        // elsewhere.
        if (message == WM_LBUTTONDOWN && (k == kRewind || k == kForward))
            SetTimer(GetTimerWindow(), k == kRewind ? kTimerRewind : kTimerForward, kWindPeriod, nullptr);
        if (message == WM_LBUTTONUP) RecorderButtonReleased(k);
        Capture(kRedrawRecorderButton, k);
        return 1;
    }
    return 0;
}

// The new state is the opposite of the button's light, and that one value goes to the light, the
// panel's flag, the tab's light and PanelPowerChanged, which keeps the four in step.
void CXEffects::PanelPowerReleased() {
    const int k = m_iCurrentPanel;
    CEffectPanel& p = m_Panel[k];
    const int on = !p.m_PowerButton.m_bLit;
    p.m_PowerButton.SetLit(on);
    p.m_bPower = on;
    m_TabButton[k].SetLit(on);
    PanelPowerChanged(k, on);
}

int CXEffects::CheckStripButtons(int x, int y, int message) {
    struct Strip {
        CButton* button;
        int group;
    };
    const Strip strip[] = {{&m_AboutButton, kRedrawAbout},     {&m_OptionsButton, kRedrawOptions},
                           {&m_InButton, kRedrawIn},           {&m_OutButton, kRedrawOut},
                           {&m_PresetsButton, kRedrawPresets}, {&m_HelpButton, kRedrawHelp},
                           {&m_WebsiteButton, kRedrawWebsite}};
    for (const Strip& s : strip) {
        if (!s.button->HitTest(x, y, message)) {
            // These buttons let go of their own capture here, because CheckControls does not call
            // its releaseCapture for their groups.
            if (message == WM_LBUTTONUP && g_iCaptureGroup == s.group) {
                s.button->m_bPressed = 0;
                RequestRedraw(s.group, 0);
                return 1;
            }
            continue;
        }
        // Done before the action, since the dialogs are modal and nothing after the call runs
        // until they close.
        Capture(s.group, 0);
        if (message != WM_LBUTTONUP) return 1;
        switch (s.group) {
            case kRedrawAbout:
                if (g_SurfaceDialogs.pfnAbout) g_SurfaceDialogs.pfnAbout();
                break;
            case kRedrawOptions:
                if (g_SurfaceDialogs.pfnOptions) g_SurfaceDialogs.pfnOptions();
                break;
            case kRedrawIn:
            case kRedrawOut:
                // In and Out share one function: In passes 1 for the recording controls, Out
                // passes 0.
                if (g_SurfaceDialogs.pfnMixer) g_SurfaceDialogs.pfnMixer(s.group == kRedrawIn);
                break;
            case kRedrawPresets:
                m_bShowAnalyser = 0;
                g_Dsp.m_Analyser.m_bOn = 0;
                break;
            case kRedrawHelp:
                if (g_SurfaceDialogs.pfnHelp) g_SurfaceDialogs.pfnHelp();
                break;
            // Takes the website button, the one group in the table without a case; a new table
            // entry needs its own case or it would land here.
            default:
                if (g_SurfaceDialogs.pfnWebsite) g_SurfaceDialogs.pfnWebsite();
                break;
        }
        return 1;
    }
    return 0;
}

// Returns 1 once a widget has taken the message. The order of the tests decides who gets it, and a
// group's releaseCapture comes after its own hit test, so a release on the pressed button acts
// before it could be treated as a miss.
int CXEffects::CheckControls(int x, int y, int message) {
    // Drops the request of the previous call, so a message that hits nothing leaves nothing to
    // redraw.
    RequestRedraw(kRedrawNone, 0);

    // A release that hits nothing of a group holding the capture lets its pressed button go.
    auto releaseCapture = [&](int group) {
        if (message != WM_LBUTTONUP || g_iCaptureGroup != group) return 0;
        CButton* b = CapturedButton(group, g_iCaptureIndex);
        if (!b) return 0;
        b->m_bPressed = 0;
        // A wind button let go elsewhere stops winding all the same.
        if (group == kRedrawRecorderButton && g_iCaptureIndex == kRewind)
            KillTimer(GetTimerWindow(), kTimerRewind);
        if (group == kRedrawRecorderButton && g_iCaptureIndex == kForward)
            KillTimer(GetTimerWindow(), kTimerForward);
        RequestRedraw(group, g_iCaptureIndex);
        return 1;
    };

    // The preset list and the analyser share one display area, so the list gets the mouse only
    // while the analyser is hidden.
    if (m_bShowAnalyser == 0 && g_PresetList.HandleMouse(x, y, message)) {
        ChainChange release;
        release.kind = ChainChange::kLimiterRelease;
        g_Dsp.Post(release);
        return 1;
    }

    // Bound to the panel current at entry. A tab release changes m_iCurrentPanel but returns at
    // once, so p still matches wherever it is used below.
    CEffectPanel& p = m_Panel[m_iCurrentPanel];
    if (m_iCurrentPanel != kTuner) {
        for (int k = 0; k < p.m_iNumKnobs; ++k)
            if (p.m_Knob[k].Turn(x, y)) return TurnPanelKnob(k, message);
    } else {
        // The tuner panel has buttons in place of knobs; it reports which one was hit so that the
        // capture can be recorded here.
        int group = 0, index = 0;
        if (g_Dsp.m_Tuner.CheckButtons(x, y, message, &group, &index)) {
            Capture(group, index);
            return 1;
        }
    }

    if (CheckMixerKnobs(x, y, message)) return 1;
    if (CheckAnalyserButtons(x, y, message) || releaseCapture(kRedrawAnalyserButton)) return 1;
    if (CheckRecorderButtons(x, y, message) || releaseCapture(kRedrawRecorderButton)) return 1;

    if (m_PowerButton.HitTest(x, y, message)) {
        if (message == WM_LBUTTONUP) {
            m_bSamplerOn = !m_bSamplerOn;
            m_PowerButton.SetLit(m_bSamplerOn);
            if (m_bSamplerOn) {
                StartAudio();
                g_Log.Print("CXEffects::CheckControls() Start sampler");
            } else {
                StopAudio();
                g_Log.Print("CXEffects::CheckControls() Pause sampler");
            }
        }
        Capture(kRedrawSamplerPower, 0);
        return 1;
    }
    if (releaseCapture(kRedrawSamplerPower)) return 1;

    bool tabHit = false;
    for (int k = 0; k < kNumPanels; ++k) {
        if (!m_TabButton[k].HitTest(x, y, message)) continue;
        tabHit = true;
        Capture(kRedrawTab, k);
        if (message == WM_LBUTTONUP) {
            m_iCurrentPanel = k;
            return 1;
        }
        break;
    }
    if (!tabHit && releaseCapture(kRedrawTab)) return 1;

    if (p.m_PowerButton.HitTest(x, y, message)) {
        if (message == WM_LBUTTONUP) PanelPowerReleased();
        // The index is the current panel, which lets CapturedButton find this same button when the
        // release comes elsewhere.
        Capture(kRedrawPanelPower, m_iCurrentPanel);
        return 1;
    }
    if (releaseCapture(kRedrawPanelPower)) return 1;

    return CheckStripButtons(x, y, message);
}
