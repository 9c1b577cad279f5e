#pragma once
// What the next frame must draw: one pending redraw (a group code and the index within it), or the
// whole surface. Input handling, presets, the recorder and the audio restart all ask here; the
// frame routine consumes the request. Each value is a word written whole by one thread and read by
// another.

#include <atomic>

// Group codes of the redraw requests.
enum ERedrawGroup {
    kRedrawNone = 0,
    kRedrawMixerKnob = 1,
    kRedrawPanelKnob = 2,
    kRedrawPanelPower = 3,
    kRedrawSamplerPower = 4,
    kRedrawRecorderStop = 5,  // the "s" key: nothing of its own to draw
    kRedrawAnalyserButton = 7,
    kRedrawRecorderButton = 8,
    kRedrawTab = 10,
    kRedrawTunerStrings = 11,
    kRedrawAbout = 12,
    kRedrawOptions = 13,
    kRedrawPowerButtons = 14,
    kRedrawRecorderBar = 15,
    kRedrawHelp = 16,
    kRedrawWebsite = 17,
    kRedrawIn = 18,
    kRedrawOut = 19,
    kRedrawPresets = 20,
    kRedrawTunerSets = 21
};

extern std::atomic<int> g_iRedrawGroup;
extern std::atomic<int> g_iRedrawIndex;
extern std::atomic<int> g_bSurfaceDrawn;    // 0 asks for a full redraw
extern std::atomic<int> g_bRenderActive;    // 0 while minimised or without focus: frames only present
extern std::atomic<int> g_bFirstFrameDone;  // set once the first frame has been presented

extern char g_szClassName[];  // the program's title, drawn in the top strip
// What the top strip says beside the title about the sound when it does not play as it should (a
// text that lives for the whole run), or null; the next full redraw shows it.
extern std::atomic<const char*> g_pszAudioStatus;

// Asks for one group to be redrawn; replaces a request not yet drawn.
inline void RequestRedraw(int group, int index) {
    g_iRedrawIndex.store(index, std::memory_order_relaxed);
    g_iRedrawGroup.store(group, std::memory_order_relaxed);
}

// Asks for the whole surface: any pending group is dropped, as the full draw includes it.
inline void RequestFullRedraw() {
    g_iRedrawGroup.store(0, std::memory_order_relaxed);
    g_iRedrawIndex.store(0, std::memory_order_relaxed);
    g_bSurfaceDrawn.store(0, std::memory_order_relaxed);
}

inline void SetAudioStatus(const char* szText) {
    if (g_pszAudioStatus.exchange(szText) != szText) RequestFullRedraw();
}
