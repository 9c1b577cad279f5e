/*
 * Runs the windowed program from its parsed options to its exit status. RunVexaphon takes the
 * lock, lets the shell start up, opens the window, the graphics and the audio in turn, and then
 * stays in the message loop until a quit. From there the work comes in through callbacks: the
 * shell's hooks bring timers, moves and right-clicks, and the surface opens its dialogs through
 * g_SurfaceDialogs. A quit signal arrives on its own thread and is passed on as a posted WM_CLOSE
 * or, before any window exists, as a flag that the start checks. Once the lock is taken, a way out
 * has to release it.
 */
#include "app/Vexaphon.h"

#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/CommandLine.h"
#include "app/Dialogs.h"
#include "app/MidiControl.h"
#include "app/MidiLearn.h"
#include "app/MidiMap.h"
#include "app/Settings.h"
#include "app/Shell.h"
#include "audio/Asio.h"
#include "audio/AudioStartup.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "platform/AsioJack.h"
#include "platform/DialogWindow.h"
#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Timer.h"
#include "platform/Window.h"
#include "presets/PresetList.h"
#include "render/D3D.h"
#include "render/Primitives.h"
#include "render/Textures.h"
#include "surface/Controls.h"
#include "surface/Frame.h"
#include "surface/Redraw.h"
#include "surface/XEffects.h"

namespace {

const char* kProgram = "vexaphon";
constexpr int kClientWidth = 700;
constexpr int kClientHeight = 444;    // 472 less the 28 pixels of a title bar
constexpr UINT_PTR kTimerWatch = 11;  // the sound server's health, the tuner's log lines
constexpr UINT kWatchPeriod = 200;    // ms
constexpr UINT_PTR kTimerFirstFrame = 12;
constexpr UINT_PTR kTimerMidi = 13;  // the MIDI transport, refusals and learning
constexpr UINT kMidiPeriod = 50;     // ms: a pedal's transport press is acted on within 50 ms

FILE* s_pErr = stderr;
// Set when RunVexaphon begins; the first-frame message measures from it.
std::chrono::steady_clock::time_point s_Start;

// Before the main window exists a quit signal goes to this window of the main thread, whose WM_CLOSE
// ends the first-run screens (their loop serves the thread's messages) and the start.
std::atomic<HWND> s_hStartWindow{nullptr};
// Set by the signal thread or by StartWindowProc, and read by RunVexaphon before it creates the
// main window.
std::atomic<int> s_bQuitAtStart{0};

LRESULT StartWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg != WM_CLOSE) return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    // Both steps are needed: the quit message ends the loop of the first-run screens, and the flag
    // tells RunVexaphon afterwards that the user quit rather than finished them.
    s_bQuitAtStart.store(1);
    PostQuitMessage(0);
    return 0;
}

// On the signal thread.
void OnQuitSignal(int count) {
    // A second signal ends the process on the spot, for when the orderly close hangs: no settings
    // are written and the log gets no trailer.
    if (count >= 2) _exit(130);
    // The main window is tried first, then the start window; with neither there, only the flag is
    // left to carry the request.
    if (HWND h = MainWindowHandle())
        PostMessageA(h, WM_CLOSE, 0, 0);
    else if (HWND s = s_hStartWindow.load())
        PostMessageA(s, WM_CLOSE, 0, 0);
    else
        s_bQuitAtStart.store(1);
}

// Tells the terminal once the first frame is on the screen.
int OnProgramTimer(HWND hWnd, UINT_PTR id) {
    // Returning 1 claims the id; 0 tells the shell that the timer is not one of this program's.
    if (id == kTimerWatch) {
        ShellWatchAudio();
        return 1;
    }
    if (id == kTimerMidi) {
        g_MidiControl.Service();
        g_MidiLearn.Service();
        return 1;
    }
    if (id != kTimerFirstFrame) return 0;
    // The first frame must have been both drawn and shown. Until then the timer keeps running and
    // asks again at its next tick.
    if (!g_bFirstFrameDone.load() || MainWindowFramesShown() == 0) return 1;
    // Stops the timer, so the message below appears once.
    KillTimer(hWnd, kTimerFirstFrame);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s_Start)
            .count();
    std::fprintf(s_pErr, "%s: the window is up (first frame after %lld ms)\n", kProgram,
                 static_cast<long long>(ms));
    std::fflush(s_pErr);
    return 1;
}

// This and the four functions after it read g_hWnd when they are called, not when they are
// installed, so RunVexaphon can hand them to the surface before the main window exists.
void About() {
    OpenAboutBox(g_hWnd);
}
void Options() {
    OpenOptionsDialog(g_hWnd);
}
void Help() {
    OpenHelp(g_hWnd);
}
void Website() {
    OpenWebsite(g_hWnd);
}
void Mixer(int bRecording) {
    OpenMixer(g_hWnd, bRecording);
}

void ReleaseGraphics() {
    // Taken down in the reverse of the order in which RunVexaphon built them: textures, device,
    // window.
    ReleaseTextures();
    ReleaseD3D();
    DestroyMainWindow();
}

void OnRightClick(int x, int y) {
    g_MidiLearn.RightClick(x, y);
}

void OnWindowMoved(int x, int y) {
    // The size is fixed, so only the corner comes from the move: a window moved to (100, 50) gives
    // the rectangle 100, 50, 800, 494.
    g_rcClient = RECT{x, y, x + kClientWidth, y + kClientHeight};
}

// Tells the terminal how the audio ended up. It runs once after StartAudio and again, as the
// watch's pfnServerBack, each time a lost JACK server is back in use.
void ReportAudio() {
    if (g_iAudioInterface == 1) {
        std::fprintf(s_pErr, "%s: playing through JACK at %d Hz, %d frames a block\n", kProgram,
                     static_cast<int>(g_fSamplingFreq), g_iBlockSize);
    } else if (g_iAudioInterface == 0) {
        // The reason is printed only when ALSA was a fallback; when the user chose ALSA,
        // g_bAudioInterfaceFallback is 0 and the line names no JACK trouble.
        const char* why = std::strcmp(g_AsioInfo.driverInfo.errorMessage, kJackNoAnswerMessage) == 0
                              ? "the JACK server does not answer; "
                              : "no JACK server found; ";
        std::fprintf(s_pErr, "%s: %splaying through the ALSA devices directly\n", kProgram,
                     g_bAudioInterfaceFallback ? why : "");
    } else if (std::strcmp(g_AsioInfo.driverInfo.errorMessage, kJackNoServerMessage) == 0) {
        std::fprintf(s_pErr,
                     "%s: no JACK server is running, so the surface works silent; start one (for example "
                     "\"jackd -d alsa\", or PipeWire with pipewire-jack) and start %s again\n",
                     kProgram, kProgram);
    } else {
        std::fprintf(
            s_pErr, "%s: the audio did not start, so the surface works silent; Logfile.txt has the details\n",
            kProgram);
    }
    std::fflush(s_pErr);
}

}  // namespace

namespace {

// clang-format off
const OptionRow<VexaphonOptions> kVexaphonOptions[] = {
    {"scale", 0, "N",
     "show the window 1, 2 or 3 times as large (default: the \"Window Scale\"\n"
     "value of the settings override file named by $VEXAPHON_REGISTRY,\n"
     "else chosen from the display's DPI)",
     [](VexaphonOptions& o, const OptionValue& v) {
         // OneOf stores the position in the list, counted from 0, and the increment turns it into
         // the scale: "2" is stored as 1 and becomes 2. That leaves 0 to mean that the option was
         // not given.
         if (!v.OneOf({"1", "2", "3"}, &o.scale, "1, 2 or 3")) return false;
         ++o.scale;
         return true;
     }},
    {"version", 0, nullptr, "print the version", SetFlag<VexaphonOptions, &VexaphonOptions::version>},
    {"help", 'h', nullptr, "show this text", SetFlag<VexaphonOptions, &VexaphonOptions::help>},
};
// clang-format on

}  // namespace

// The option lines come from kVexaphonOptions, the table ParseVexaphonArgs reads, so a new row
// appears in the help by itself. The keys, the MIDI text and the exit statuses are written by hand
// and have to be kept in step with the code.
std::string VexaphonUsage() {
    return "Usage: vexaphon [options]\n"
           "\n"
           "Vexaphon's control surface in a window of its own: every effect's knobs and switches, the\n"
           "presets, the analyser, the tuner and the recorder. The sound goes through JACK when a JACK\n"
           "server runs (jackd, or PipeWire with pipewire-jack), else straight through the ALSA devices;\n"
           "with neither, the window opens and works silent. The Options dialog chooses between them.\n"
           "\n"
           "It works in the current folder: Logfile.txt and Settings.dat are there, Textures/ and help/\n"
           "are read from there.\n"
           "\n"
           "Keys: 0-9 presets (hotkeys), [ load a preset file, ] save one, c restart the audio, m the\n"
           "desktop's mixer, r redraw, s stop the recorder, w the web site, q quit.\n"
           "\n"
           "MIDI: Vexaphon's JACK port \"midi_in\" (or the ALSA sequencer port Vexaphon:midi_in) takes a\n"
           "foot controller. Program change n applies preset n of the list (Bank Select, controllers 0 and\n"
           "32, reaches presets beyond 127); MidiMap.txt maps controllers to knobs, Power switches, the\n"
           "mixer and the recorder. Right-click a knob, a Power button, a mixer knob or the recorder's\n"
           "Play, Stop or Record and move a controller to map it there; right-click it again to forget.\n"
           "\n"
           "Options (a value follows its option or an \"=\": --scale 2, --scale=2):\n" +
           OptionsHelp(kVexaphonOptions) +
           "\n"
           "Exit status: 0 after a normal stop, 2 bad arguments, 5 another Vexaphon already runs in this\n"
           "folder, 6 no display, 7 the graphics could not start.\n";
}

bool ParseVexaphonArgs(const std::vector<std::string>& args, VexaphonOptions* pOptions, std::string* pError) {
    return ParseOptions(args, kVexaphonOptions, pOptions, nullptr, pError);
}

int RunVexaphon(const VexaphonOptions& o, FILE* err) {
    s_pErr = err;
    // Taken before anything else, so the reported time to the first frame includes the whole
    // start, with the first-run screens if they are shown.
    s_Start = std::chrono::steady_clock::now();

    // One copy at a time: a second one would overwrite the first one's log and settings (in the same
    // folder when run from the build folder, for the same user when installed). vexaphon-live takes
    // the same lock.
    const ProgramFolders folders = GetProgramFolders();
    const int lock = ShellTakeLock(kProgram, folders, err);
    if (lock == -1) return kVexaphonAlreadyRunning;
    // Signals are handled from here on. One that arrives before there is a window only sets
    // s_bQuitAtStart, which is looked at after the first-run step.
    StartQuitSignalThread(OnQuitSignal);
    // An installed copy reads its textures and help pages from the package's data folder; what the
    // user changes is kept in the user's folders.
    if (folders.installed && !folders.data.empty() && chdir(folders.data.c_str()) != 0)
        std::fprintf(err, "%s: cannot open %s: %s\n", kProgram, folders.data.c_str(), std::strerror(errno));
    std::string why;
    // Checked before ShellStartUp, so on this way out there is no log to close and only the lock
    // to give back.
    if (!WindowSystemAvailable(&why)) {
        std::fprintf(err,
                     "%s: there is no display to open the window on (%s); run it on the desktop, or use "
                     "vexaphon-live or vexaphon-render without one\n",
                     kProgram, why.c_str());
        ReleaseFileLock(lock);
        return kVexaphonNoDisplay;
    }

    // Steps 1 to 8: the log, the machine, the devices, the settings, the current folder.
    ShellHooks hooks{};
    hooks.pfnMessageBox = WindowMessageBox;
    hooks.pfnTimer = OnProgramTimer;
    hooks.pfnMove = OnWindowMoved;
    hooks.pfnReleaseGraphics = ReleaseGraphics;
    hooks.pfnFileChooser = WindowFileChooser;
    hooks.pfnMessage = OnDialogMessage;
    hooks.pfnRightClick = OnRightClick;
    ShellStartUp(kProgram, err, folders, hooks);
    // Has to follow ShellStartUp, which reads the buffer-size setting from Settings.dat.
    RequestBlockSize(g_iBlockSizeSetting);  // none chosen: JACK's period
    // Not fatal: the surface and the audio work without the dialogs.
    if (!InstallDialogWindow())
        std::fprintf(err, "%s: the dialogs cannot be shown (SDL's fonts did not start)\n", kProgram);
    g_SurfaceDialogs = SurfaceDialogs{About, Options, Help, Website, Mixer};
    DirectDrawEnumerateA(DDEnumCallbackEx, nullptr);
    g_Log.Print("");
    const int setScale = ReadShellSettings();
    // The first-run screens at the first start, before the main window exists.
    if (ShellFirstStart()) {
        g_Log.Print("WinMain() first start on this machine");
        HWND start = CreateMessageWindow("Vexaphon start", StartWindowProc, nullptr);
        s_hStartWindow.store(start);
        // The window is published before the flag is read: a signal that came earlier has already
        // set the flag, and the screens are then skipped.
        if (!s_bQuitAtStart.load()) OpenFirstRunScreens(nullptr);
        // Cleared before the window is destroyed, so the signal thread stops posting to a handle
        // that is about to go.
        s_hStartWindow.store(nullptr);
        if (start) DestroyWindow(start);
    }
    if (s_bQuitAtStart.load()) {
        // No window exists yet, hence the null handle, and the 0 leaves Settings.dat unwritten.
        ShellShutDown(nullptr, 0);
        ReleaseFileLock(lock);
        return kVexaphonOk;
    }

    int width = 0, height = 0, bpp = 0;
    DesktopMode(&width, &height, &bpp);
    char line[128];
    std::snprintf(line, sizeof line, "Desktop dimensions : %d x %d x %d bit color", width, height, bpp);
    g_Log.Print(line);

    // The layout: a 700 x 444 client area; the effects panel 693 wide with its top at 252.
    g_iScreenWidth = kClientWidth;
    // 472, the full height with the 28 pixels of the title bar, although the client area is 444
    // high.
    g_iScreenHeight = 110 + 362;
    g_XEffects.m_iWidth = 693;
    g_XEffects.m_iTop = 110 + 142;
    g_Dsp.m_Analyser.m_iWidth = 593;

    // The command line wins over the stored setting, and that over the display's default; 0 means
    // "not given" in the first two. With --scale 3 and a stored 2 the window opens at 3.
    const int scale = o.scale ? o.scale : setScale ? setScale : DefaultWindowScale();
    g_hWnd = CreateMainWindow(g_szClassName, MsgProc, kClientWidth, kClientHeight, scale);
    if (!g_hWnd) {
        std::fprintf(err, "%s: the window could not be opened on this display\n", kProgram);
        ShellShutDown(nullptr, 0);
        ReleaseFileLock(lock);
        return kVexaphonNoDisplay;
    }
    SetTimerWindow(g_hWnd);

    // A placeholder at the origin until the first WM_MOVE brings the real position through
    // OnWindowMoved.
    g_rcClient = RECT{0, 0, kClientWidth, kClientHeight};
    // Read back from the window instead of being copied from the scale that was asked for.
    g_iSurfaceScale = MainWindowScale();
    if (InitD3D(g_hWnd) < 0) {
        g_Log.Print("WinMain() - InitD3D FAILED");
        MessageBoxA(g_hWnd, "Failed to initialise graphics", "Error", MB_OK);
        ShellShutDown(g_hWnd, 1);
        ReleaseFileLock(lock);
        return kVexaphonOk;
    }
    GpuTest();
    g_iBlockSize = g_iRequestedBlockSize;
    // Derived from the same requested size as g_iBlockSize, so the two must change together: 256
    // frames give 1024.
    cbPartialBuffer = 4 * g_iRequestedBlockSize;
    if (!CreateSurfaceFont()) {
        std::fprintf(err, "%s: the surface's font (Liberation Sans) is missing; install fonts-liberation\n",
                     kProgram);
        ReleaseFileLock(lock);
        return kVexaphonNoGraphics;
    }
    LoadTextures();
    SetPresentTarget(PresentToMainWindow, nullptr);
    ClearAndPresent();
    InstallRecorderProgress();
    InstallAudioErrorBox();

    BuildAudioInterfaceList();
    ConnectMidiInput();
    InitAudio();
    g_XEffects.Init();
    // Loaded before the MIDI control is set up, which is handed this list and picks presets from
    // it by number.
    g_PresetList.LoadUserPresets();
    const std::string midiMap = InFolder(folders.config, kMidiMapFileName);
    // SetUpMidiControl is an argument, so it runs before Start does, and Start receives its
    // result.
    g_MidiLearn.Start(&g_MidiControl, midiMap, SetUpMidiControl(&g_PresetList, midiMap, kProgram, err),
                      kProgram, err);
    StartAudio();
    // After StartAudio, since it describes the interface and block size actually in use.
    ReportAudio();
    if (g_iAudioInterface == 0) StartAlsaMidiInput(kProgram, err);

    g_bRenderActive.store(1);
    g_bSurfaceDrawn.store(0);
    RequestRedraw(0, 0);
    // Set as a pair: ShellReconnectAudio stops the frames through the first hook and starts them
    // again through the second.
    g_AudioShellHooks.pfnStopFrameTimer = StopFrameTimer;
    // The frames are drawn on this thread, which also handles the input: the widgets have one owner.
    g_AudioShellHooks.pfnStartFrameTimer = [] { StartFrameTimer(g_hWnd); };
    g_AudioShellHooks.pfnStartFrameTimer();
    SetTimer(g_hWnd, kTimerFirstFrame, 20, nullptr);
    // With no pfnServerLost the program waits for a lost JACK server instead of ending.
    ShellStartAudioWatch(AudioWatchHooks{"until you start it again", "", nullptr, ReportAudio});
    SetTimer(g_hWnd, kTimerWatch, kWatchPeriod, nullptr);
    SetTimer(g_hWnd, kTimerMidi, kMidiPeriod, nullptr);
    SetProcessPriority(g_hWnd, g_iPriorityClass);

    // Returns once a quit message is taken from the queue, whether it came from the q key or from
    // closing the window.
    RunMessageLoop();

    // MIDI input and learning stop and the recorder's file thread is waited for while the window,
    // the log and the audio events still exist; ShellShutDown then takes those away.
    StopMidiInput();
    g_MidiLearn.Stop();
    g_Dsp.m_Recorder.WaitForFileThread();
    // A failed write is told on the terminal but does not change the exit status.
    if (!ShellShutDown(g_hWnd, 1))
        std::fprintf(err, "%s: Settings.dat could not be written in this folder (%s)\n", kProgram,
                     SettingsWriteError().c_str());
    // Released last, so another copy cannot start while this one is still writing its settings and
    // log.
    ReleaseFileLock(lock);
    return kVexaphonOk;
}
