#pragma once
// Learning a MIDI controller in the window: a right-click on a knob or the Power button of the panel
// shown, a mixer knob or the recorder's Play, Stop or Record arms learning for it; the next
// controller that arrives is mapped to it and MidiMap.txt is saved. A right-click on a control that
// has a controller forgets it; on the armed control it cancels; elsewhere it re-arms or cancels.
// The audio thread only reports the controller (CMidiControl); the mapping is made here, on the
// user-interface thread.

#include <cstdio>
#include <string>

#include "app/MidiMap.h"
#include "surface/XEffects.h"

class CMidiControl;

class CMidiLearn {
public:
    // The map in use (as read from `path`), the interpreter it goes to, and where the user hears of it.
    void Start(CMidiControl* pMidi, const std::string& path, const MidiMap& map, const char* szProgram,
               FILE* err);
    void Stop();

    // A right-click at (x, y) on the surface, or on a control already found.
    void RightClick(int x, int y);
    void RightClick(const SurfaceControl& c);
    // On the user-interface thread, often: maps the controller that arrived for the armed control.
    void Service();

    bool Armed() const { return m_bArmed; }
    const SurfaceControl& ArmedControl() const { return m_Armed; }
    const MidiMap& Map() const { return m_Map; }

private:
    void Tell(const std::string& text);
    void Arm(const SurfaceControl& c);
    void Disarm();
    // Rewrites the file without the lines of `target` (and those pAdd's controller had), with pAdd's,
    // and puts the result in use.
    void Save(const MidiMapping& target, const MidiMapping* pAdd, const std::string& done);

    CMidiControl* m_pMidi = nullptr;
    std::string m_Path;
    MidiMap m_Map;
    const char* m_szProgram = "vexaphon";
    FILE* m_pErr = nullptr;
    bool m_bArmed = false;
    SurfaceControl m_Armed;
};

extern CMidiLearn g_MidiLearn;

// The mapping target a control stands for; false for kNone.
bool MidiTargetOf(const SurfaceControl& c, MidiMapping* pTarget);
// The control's name as the user reads it: Echo "Delay", the Power of Echo, the mixer's "Vol Out".
std::string MidiTargetName(const MidiMapping& target);
