#pragma once
// What the next frame must draw: one pending redraw (a group code and the index within it), or the
// whole surface. Input handling, presets, the recorder and the audio restart all ask here; the
// frame routine consumes the request. Each value is one atomic word.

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

// The pending request, group and index in one word (group * kRedrawIndexRange + index), so that a
// reader never pairs one request's group with another's index.
constexpr int kRedrawIndexRange = 1 << 16;
extern std::atomic<int> g_iRedrawRequest;
inline int RedrawRequestGroup(int request) {
    return request / kRedrawIndexRange;
}
inline int RedrawRequestIndex(int request) {
    return request % kRedrawIndexRange;
}
// The request waiting now, for tests and the status line.
inline int PendingRedrawGroup() {
    return RedrawRequestGroup(g_iRedrawRequest.load(std::memory_order_relaxed));
}
inline int PendingRedrawIndex() {
    return RedrawRequestIndex(g_iRedrawRequest.load(std::memory_order_relaxed));
}
extern std::atomic<int> g_bSurfaceDrawn;    // 0 asks for a full redraw
extern std::atomic<int> g_bRenderActive;    // 0 while minimised or without focus: frames only present
extern std::atomic<int> g_bFirstFrameDone;  // set once the first frame has been presented

extern char g_szClassName[];  // the program's title, drawn in the top strip
// What the top strip says beside the title about the sound when it does not play as it should (a
// text that lives for the whole run), or null; the next full redraw shows it.
extern std::atomic<const char*> g_pszAudioStatus;

// Asks for one group to be redrawn; replaces a request not yet drawn.
inline void RequestRedraw(int group, int index) {
    const int i = index >= 0 && index < kRedrawIndexRange ? index : 0;
    g_iRedrawRequest.store(group * kRedrawIndexRange + i, std::memory_order_relaxed);
}

// Asks for the whole surface: any pending group is dropped, as the full draw includes it.
inline void RequestFullRedraw() {
    g_iRedrawRequest.store(0, std::memory_order_relaxed);
    g_bSurfaceDrawn.store(0, std::memory_order_relaxed);
}

inline void SetAudioStatus(const char* szText) {
    if (g_pszAudioStatus.exchange(szText) != szText) RequestFullRedraw();
}
