/*
 * Keeps the state of learning by right-click: nothing armed, or one control held in m_Armed.
 * RightClick arms a control, cancels it or forgets its mapping, and Service picks up the
 * controller that CMidiControl captured meanwhile. A new or forgotten mapping ends in Save, which
 * edits the map file's text, parses the result into m_Map and hands that to CMidiControl. Start
 * must come first, since without m_pMidi clicks and Service do nothing.
 */
#include "app/MidiLearn.h"

#include "app/MidiControl.h"
#include "diag/Log.h"
#include "platform/Files.h"
#include "surface/PanelTable.h"
#include "surface/Redraw.h"

CMidiLearn g_MidiLearn;

// Fields a target does not use are set to 0, while channel and cc keep their defaults until a
// controller is known. A recorder button other than the three returns false, though the target is
// already filled in.
bool MidiTargetOf(const SurfaceControl& c, MidiMapping* pTarget) {
    MidiMapping& m = *pTarget;
    m = MidiMapping{};
    m.panel = c.panel;
    m.index = c.index;
    switch (c.kind) {
        case SurfaceControl::kPanelKnob:
            m.target = MidiTarget::kKnob;
            return true;
        case SurfaceControl::kPanelPower:
            m.target = MidiTarget::kPower;
            m.index = 0;
            return true;
        case SurfaceControl::kMixerKnob:
            m.target = MidiTarget::kMixer;
            m.panel = 0;
            return true;
        case SurfaceControl::kRecorderButton:
            m.target = c.index == kRecorderPlay   ? MidiTarget::kPlay
                       : c.index == kRecorderStop ? MidiTarget::kStop
                                                  : MidiTarget::kRecord;
            m.panel = m.index = 0;
            return c.index == kRecorderPlay || c.index == kRecorderStop || c.index == kRecorderRecord;
        case SurfaceControl::kNone:
            break;
    }
    return false;
}

std::string MidiTargetName(const MidiMapping& m) {
    switch (m.target) {
        case MidiTarget::kKnob:
            return std::string(PanelTitle(m.panel)) + " \"" +
                   g_XEffects.m_Panel[m.panel].m_Knob[m.index].m_szLabel + "\"";
        case MidiTarget::kPower:
            return std::string("the Power of ") + PanelTitle(m.panel);
        case MidiTarget::kMixer:
            return std::string("the mixer's \"") + g_MixerParams.row(m.index).label + "\"";
        case MidiTarget::kRecord:
            return "the recorder's Record";
        case MidiTarget::kPlay:
            return "the recorder's Play";
        case MidiTarget::kStop:
            return "the recorder's Stop";
    }
    return "";
}

namespace {

// Channels are kept from 0 and shown from 1: channel 0 with cc 7 reads "controller 7 on channel
// 1".
std::string ControllerName(const MidiMapping& m) {
    return "controller " + std::to_string(m.cc) +
           (m.channel == kMidiAnyChannel ? " on any channel"
                                         : " on channel " + std::to_string(m.channel + 1));
}

}  // namespace

// szProgram and err are kept as pointers, so both must stay valid for as long as Tell may be
// called.
void CMidiLearn::Start(CMidiControl* pMidi, const std::string& path, const MidiMap& map,
                       const char* szProgram, FILE* err) {
    m_pMidi = pMidi;
    m_Path = path;
    m_Map = map;
    m_szProgram = szProgram;
    m_pErr = err;
    m_bArmed = false;
    m_Armed = SurfaceControl{};
}

void CMidiLearn::Stop() {
    // Disarm needs m_pMidi to end learning there too, so the pointer is cleared last.
    if (m_bArmed) Disarm();
    m_pMidi = nullptr;
}

void CMidiLearn::Tell(const std::string& text) {
    g_Log.Print("MIDI learn: ", text.c_str());
    if (m_pErr) {
        std::fprintf(m_pErr, "%s: MIDI learn: %s\n", m_szProgram, text.c_str());
        std::fflush(m_pErr);
    }
}

void CMidiLearn::Arm(const SurfaceControl& c) {
    // RightClick has already checked that the control has a target. Arming while another control
    // is armed moves the mark and restarts the wait.
    MidiMapping target;
    MidiTargetOf(c, &target);
    m_bArmed = true;
    m_Armed = c;
    m_pMidi->ArmLearning();
    g_XEffects.m_LearnMark = c;
    RequestFullRedraw();
    Tell("move a controller for " + MidiTargetName(target) + " (right-click it again to cancel)");
}

void CMidiLearn::Disarm() {
    m_bArmed = false;
    m_Armed = SurfaceControl{};
    if (m_pMidi) m_pMidi->DisarmLearning();
    g_XEffects.m_LearnMark = SurfaceControl{};
    RequestFullRedraw();
}

void CMidiLearn::RightClick(int x, int y) {
    RightClick(g_XEffects.ControlAt(x, y));
}

void CMidiLearn::RightClick(const SurfaceControl& c) {
    if (!m_pMidi) return;
    MidiMapping target;
    const bool control = MidiTargetOf(c, &target);
    const bool same =
        m_bArmed && control && c.kind == m_Armed.kind && c.panel == m_Armed.panel && c.index == m_Armed.index;
    if (!control || same) {
        if (m_bArmed) {
            Disarm();
            Tell("cancelled");
        }
        return;
    }
    // A control that already has a mapping is cleared, not armed. Save drops each mapping with
    // this target, so one click also removes further controllers of the same knob; the message
    // names the first.
    for (const MidiMapping& m : m_Map.mappings) {
        if (!SameMidiTarget(m, target)) continue;
        if (m_bArmed) Disarm();
        Save(target, nullptr, MidiTargetName(target) + " forgets " + ControllerName(m));
        return;
    }
    Arm(c);
}

void CMidiLearn::Service() {
    int channel = 0, cc = 0;
    if (!m_bArmed || !m_pMidi || !m_pMidi->TakeLearned(&channel, &cc)) return;
    MidiMapping add;
    MidiTargetOf(m_Armed, &add);
    add.channel = channel;
    add.cc = cc;
    // Disarm resets m_Armed, so the target has to be taken from it before this.
    Disarm();
    Save(add, &add, ControllerName(add) + " moves " + MidiTargetName(add));
}

void CMidiLearn::Save(const MidiMapping& target, const MidiMapping* pAdd, const std::string& done) {
    std::string text, why;
    const MidiMapText read = ReadMidiMapText(m_Path, &text, &why);
    // A file not read whole would be cut by writing it back: nothing is learnt then.
    if (read == MidiMapText::kTooLarge) {
        Tell(m_Path + " is left as it is: " + why + "; nothing is learnt or forgotten until it is smaller");
        return;
    }
    // An unreadable file is left alone: the change holds for this run only.
    const bool readable = read == MidiMapText::kRead;
    if (!readable) {
        // The text is rebuilt from the mappings in use, so the edit still has the current ones to
        // start from.
        text.clear();
        for (const MidiMapping& m : m_Map.mappings) text += FormatMidiMapping(m) + "\n";
    }
    const std::string edited = EditMidiMapText(text, target, pAdd);
    // Parsing the edited text again keeps m_Map in step with it, line numbers included; mappings
    // written into the file by hand since the start come into use as well.
    m_Map = ParseMidiMap(edited.data(), edited.size());
    m_pMidi->SetMap(m_Map);
    if (readable && ReplaceFileContents(m_Path, edited, &why)) {
        Tell(done + "; saved in " + m_Path);
        return;
    }
    Tell(done + "; " + m_Path + (readable ? " could not be written (" : " was not changed (") + why +
         "), so it holds until Vexaphon stops");
}
