/*
 * Runs the effect chain live without a window of its own to show, from parsed options to exit
 * status. RunLive loads the settings, lays the command line's choices over them, starts JACK or
 * ALSA audio and then handles messages until it is told to quit. Signals, control commands and
 * timers reach that one message loop through a message-only window, whose handle is shared in
 * s_hWnd. The order of start-up matters: the settings are loaded before they are overridden, and
 * what was overridden for this run is put back before they are written.
 */
#include "app/Live.h"

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstring>

#include "BuildInfo.h"
#include "DirectKS2/CaptureThread.h"
#include "app/CabinetOptions.h"
#include "app/ControlChannel.h"
#include "app/MidiControl.h"
#include "app/MidiMap.h"
#include "app/PresetOptions.h"
#include "app/Reports.h"
#include "app/Settings.h"
#include "app/Shell.h"
#include "audio/Asio.h"
#include "audio/AudioStartup.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "dsp/Memory.h"
#include "platform/AsioJack.h"
#include "platform/Folders.h"
#include "platform/KsAlsa.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "surface/XEffects.h"

namespace {

const char* kProgram = "vexaphon-live";

// Window timers of this program, beside the audio's 3, 6 and 7.
constexpr UINT_PTR kTimerReport = 10;  // the levels report
constexpr UINT_PTR kTimerWatch = 11;   // the sound server's health
// Much shorter than the 100 ms between report lines, so a line comes soon after its mark in the
// audio has been passed.
constexpr UINT kReportPeriod = 20;     // ms
constexpr UINT kWatchPeriod = 200;     // ms

// Null before RunLive makes the window and again once ShutDown begins, so code that posts to it
// from elsewhere loads it once and tests it.
std::atomic<HWND> s_hWnd{nullptr};
// Remembers a quit signal that comes while there is no window to post to; RunLive looks at it
// after making the window and again before starting the audio.
std::atomic<int> s_bQuitRequested{0};
FILE* s_pOut = stdout;
FILE* s_pErr = stderr;
bool s_bReportLevels = false;
bool s_bReportTuner = false;
// The sample position at which the next report line is due. 0 makes Report begin again one step
// from the start.
long long s_llNextReport = 0;
bool s_bStreaming = false;  // the audio has started and runs
ProgramFolders s_Folders;
bool s_bExitOnServerLoss = false;
// Returned by RunLive after its message loop; it stays kLiveOk unless OnServerLost changes it.
int s_iExitStatus = 0;
CControlChannel s_Control;

// The audio code's message boxes are kept for the one line this program prints instead.
std::string s_LastBoxText;
// Answers OK at once, since nobody is there to press a button. The text is kept because
// ReportNoAlsa compares it with the known messages to find out why ALSA failed.
int LiveMessageBox(HWND, const char* szText, const char*, UINT) {
    s_LastBoxText = szText ? szText : "";
    return IDOK;
}

// Where the user finds the log and the settings, for the messages.
const char* LogName() {
    return g_Log.IsOpen() ? g_Log.Path() : "Logfile.txt";
}
std::string SettingsFolderText() {
    return s_Folders.config.empty() ? "this folder" : s_Folders.config;
}

// The first signal asks for a normal stop and a second one ends the process. The flag is stored
// before the handle is loaded, while RunLive stores the handle before it reads the flag; so
// whichever comes first, at least one side posts WM_CLOSE.
void OnQuitSignal(int count) {
    if (count >= 2) {
        static const char kText[] = "vexaphon-live: second signal, quitting at once\n";
        if (write(STDERR_FILENO, kText, sizeof kText - 1) < 0) {
        }
        // Leaves without the normal shutdown, so Settings.dat is not written and a main thread
        // that hangs cannot hold up the exit. The text above goes out by write because stdio
        // buffers are not flushed here.
        _exit(130);
    }
    s_bQuitRequested.store(1);
    if (HWND h = s_hWnd.load()) PostMessageA(h, WM_CLOSE, 0, 0);
}

// The report: one line of levels or of the tuner for every 100 ms of audio the driver has played.
void Report() {
    ASIOSamples position = 0;
    ASIOTimeStamp stamp = 0;
    // Interface 0 counts its frames itself; interface 1 asks the ASIO driver. With another
    // interface, or when the driver gives no position, there is nothing to report.
    if (g_iAudioInterface == 0)
        position = g_llKsFramesProcessed.load();
    else if (g_iAudioInterface != 1 || ASIOGetSamplePosition(&position, &stamp) != ASE_OK)
        return;
    // A tenth of a second in frames: 4410 at 44100 Hz. The lower bound of 1 matters because a step
    // of 0 would keep the loop below from ending.
    const long long step = std::max(1, static_cast<int>(g_fSamplingFreq) / 10);
    if (s_llNextReport == 0) s_llNextReport = step;
    bool printed = false;
    // Catches up when several marks have passed since the last timer. At 44100 Hz, with the next
    // mark at 4410 and the position at 14000, it prints for 4410, 8820 and 13230 and leaves 17640
    // as the next. The time printed is that of the mark, not of the position, so the lines stay
    // evenly spaced.
    while (position >= s_llNextReport) {
        const double seconds = static_cast<double>(s_llNextReport) / g_fSamplingFreq;
        if (s_bReportTuner)
            PrintTunerLine(s_pOut, seconds);
        else
            PrintLevelsLine(s_pOut, seconds);
        s_llNextReport += step;
        printed = true;
    }
    // Flushed once after the batch, so that a reader on a pipe gets the lines now and not when the
    // buffer fills.
    if (printed) std::fflush(s_pOut);
}

// Says so on the terminal when the JACK server gives real-time scheduling to its clients but this
// program's audio thread did not get it.
void CheckRealtime() {
    JackAsioStats stats{};
    // Gives the statistics up to 50 tries, 10 ms apart, to show a period. This holds the main
    // thread for about half a second at worst.
    for (int i = 0; i < 50 && GetJackAsioStats(&stats) && stats.period == 0; ++i) Sleep(10);
    // A server that runs without real-time scheduling itself gives no cause for the advice, so
    // only a refusal to this client alone is reported.
    if (!GetJackAsioStats(&stats) || !stats.serverRealtime || stats.realtime != 0) return;
    g_Log.Print("RunLive() the JACK process thread runs without real-time scheduling");
    std::fprintf(s_pErr,
                 "%s: real-time scheduling was refused, so the sound may drop out; allow it for your user "
                 "(add yourself to the \"audio\" group, or set rtprio in /etc/security/limits.d) and log in "
                 "again\n",
                 kProgram);
    std::fflush(s_pErr);
}

void PrintPlaying() {
    long minSize = 0, maxSize = 0, period = 0, granularity = 0;
    // The third value is ASIO's preferred buffer size, which the message below shows as the JACK
    // period and uses to work out the added frames.
    ASIOGetBufferSize(&minSize, &maxSize, &period, &granularity);
    std::fprintf(
        s_pErr,
        "%s: playing at %d Hz, %d frames a block (JACK period %ld, %ld frames added); stop with Ctrl-C\n",
        kProgram, static_cast<int>(g_fSamplingFreq), g_iBlockSize, period,
        JackAdapterLatency(g_iBlockSize, period));
    std::fflush(s_pErr);
}

// The JACK server went away: with --exit-on-server-loss the program ends, for a service manager to
// start it again.
int OnServerLost() {
    if (!s_bExitOnServerLoss) return 0;
    std::fprintf(s_pErr, "%s: the JACK server has stopped; ending (--exit-on-server-loss)\n", kProgram);
    std::fflush(s_pErr);
    // Set before WM_CLOSE is posted, so the status is in place when the message loop ends and
    // RunLive returns it.
    s_iExitStatus = kLiveServerLost;
    if (HWND h = s_hWnd.load()) PostMessageA(h, WM_CLOSE, 0, 0);
    return 1;
}

void OnServerBack() {
    // If the position counts from zero again after a reconnection, the old mark would keep the
    // report silent until the audio had passed it once more.
    s_llNextReport = 0;
    PrintPlaying();
}

// What Settings.dat holds for the interface and the devices, put back before it is written when the
// command line chose them for this run.
struct SavedChoice {
    // Covers the interface and both devices. The rate has its own flag below, because --rate can
    // be given without any choice of interface.
    bool bRestore = false;
    int iInterface = 1, iLastInterface = 1, iCapture = 0, iRender = 0;
    float fRate = 0.0f;  // Settings.dat's rate (or the default)
    bool bRestoreRate = false;
} s_Saved;

// The shell gets this as its pfnBeforeSettings hook. It changes the live globals themselves, so it
// belongs at the end of a run, when the audio no longer depends on them.
void RestoreSavedChoice() {
    if (s_Saved.bRestore) {
        g_iAudioInterface = s_Saved.iInterface;
        g_iLastAudioInterface = s_Saved.iLastInterface;
        g_iCaptureDevice = s_Saved.iCapture;
        g_iRenderDevice = s_Saved.iRender;
    }
    // A rate of the command line was for this run only (Settings.dat keeps the buffer-size setting,
    // not the block in use).
    if (s_Saved.bRestoreRate) g_fSamplingFreq = s_Saved.fRate;
}

// The program's own timers, messages and closing, on the shell's window procedure.
int OnLiveTimer(HWND /*hWnd*/, UINT_PTR id) {
    if (id == kTimerReport) Report();
    if (id == kTimerWatch) {
        // MIDI upkeep and the watch on the audio share one timer, so both run five times a second
        // on the thread of the message loop.
        g_MidiControl.Service();
        ShellWatchAudio();
    }
    // Nonzero only for this program's two timers; the audio's own timer numbers give 0.
    return id == kTimerReport || id == kTimerWatch;
}

int OnLiveMessage(HWND /*hWnd*/, UINT uMsg, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    if (uMsg != CM_CONTROL_COMMAND) return 0;
    // The control channel was given this window when it started. Running its commands here puts
    // them on the message loop's thread, where they cannot overlap the timers' work.
    s_Control.RunPending();
    return 1;
}

void OnLiveClose(HWND hWnd) {
    KillTimer(hWnd, kTimerReport);
    KillTimer(hWnd, kTimerWatch);
}

// Start-up up to the audio interface list, on the shell, with this run's rate and block size.
void StartUpBeforeAudio(const LiveOptions& o, const ProgramFolders& folders) {
    // The hooks are filled in before ShellStartUp, so message boxes raised during start-up already
    // go to LiveMessageBox.
    ShellHooks hooks{};
    hooks.pfnMessageBox = LiveMessageBox;
    hooks.pfnTimer = OnLiveTimer;
    hooks.pfnMessage = OnLiveMessage;
    hooks.pfnClose = OnLiveClose;
    hooks.pfnBeforeSettings = RestoreSavedChoice;
    ShellStartUp(kProgram, s_pErr, folders, hooks);
    // Taken between loading the settings and applying --rate. With 44100 in the settings and
    // --rate 48000, the run asks for 48000 while 44100 is kept here for RestoreSavedChoice.
    s_Saved.fRate = g_fSamplingFreq;
    if (o.rate) g_fSamplingFreq = g_fRequestedSamplingFreq = static_cast<float>(o.rate);
    // Without a block size of the user's, JACK's period is the block: no delay is added.
    RequestBlockSize(o.block ? o.block : g_iBlockSizeSetting);
}

// Why no audio runs, in one line, and the exit status that goes with it.
int ReportNoAudio() {
    // The driver's error text is the only sign of a missing server here, so it is compared whole
    // with the constant; other texts are passed on to the user as they are.
    if (std::strcmp(g_AsioInfo.driverInfo.errorMessage, kJackNoServerMessage) == 0) {
        std::fprintf(
            s_pErr,
            "%s: no JACK server is running; start one first (for example \"jackd -d alsa\", or PipeWire "
            "with pipewire-jack) and run %s again\n",
            kProgram, kProgram);
        return kLiveNoServer;
    }
    const char* why =
        g_AsioInfo.driverInfo.errorMessage[0] ? g_AsioInfo.driverInfo.errorMessage : "see the log";
    std::fprintf(s_pErr, "%s: the audio did not start (%s); %s has the details\n", kProgram, why, LogName());
    return kLiveAudioFailed;
}

// Handles messages until the kernel-streaming thread streams or has given up; true when it streams.
bool WaitForKsThread() {
    // At most 3000 rounds with a 10 ms sleep, about 30 seconds besides the time spent on messages.
    // Messages are dispatched meanwhile, so the window goes on answering while the thread starts.
    for (int i = 0; i < 3000; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // PeekMessageA has already removed the quit message. Posting it again lets the
                // next message loop see it; otherwise that loop would go on waiting.
                PostQuitMessage(0);
                return g_iKsThreadState.load() == 1;
            }
            DispatchMessageA(&msg);
        }
        const int state = g_iKsThreadState.load();
        // 0 means still undecided, 1 streaming, and other values that the thread gave up. The
        // state is read before the thread handle is tested, so a result already set counts even
        // when the handle is gone.
        if (state != 0) return state == 1;
        if (!g_hCaptureThread) return false;
        Sleep(10);
    }
    return false;
}

// Why ALSA did not start, in the terminal's words, and the exit status.
int ReportNoAlsa(bool triedJack) {
    std::string why;
    // The causes are tried from the surest to the vaguest: no thread, then a recorded device
    // failure, then the last message box. A device failure therefore wins over whatever text a box
    // left behind.
    if (!g_hCaptureThread)
        why = "the audio thread could not be started";
    else if (g_iPinFailure == 1)
        why = "the capture device records 16-bit stereo at none of the rates tried";
    else if (g_iPinFailure == 2)
        why = "the playback device does not play 16-bit stereo at " +
              std::to_string(static_cast<int>(g_fSamplingFreq)) + " Hz";
    else if (s_LastBoxText == g_szNoCaptureDevice)
        why = "no ALSA device to record from was found";
    else if (s_LastBoxText == g_szNoPlaybackDevice)
        why = "no ALSA device to play to was found";
    else
        why = s_LastBoxText.empty() ? "see Logfile.txt" : s_LastBoxText;
    // Tells a server that is there but silent from one that is not running; it is used only when
    // JACK was tried before ALSA.
    const bool wedged = std::strcmp(g_AsioInfo.driverInfo.errorMessage, kJackNoAnswerMessage) == 0;
    if (triedJack)
        std::fprintf(s_pErr,
                     "%s: %s, and ALSA did not start either (%s); start a JACK server (for "
                     "example \"jackd -d alsa\"), or choose ALSA devices with --capture-device and "
                     "--playback-device (see --list-devices)\n",
                     kProgram, wedged ? "the JACK server does not answer" : "no JACK server is running",
                     why.c_str());
    else
        std::fprintf(s_pErr, "%s: ALSA did not start (%s); --list-devices shows the devices ALSA offers\n",
                     kProgram, why.c_str());
    return kLiveNoServer;
}

std::string AudioStatus() {
    // Builds one line for the control channel's status, such as "rate 48000 block 256 xruns 0 midi
    // 12". The last two counts appear only with interface 1, and " server lost" is added while the
    // audio is away.
    std::string s = "rate " + std::to_string(static_cast<int>(g_fSamplingFreq)) + " block " +
                    std::to_string(g_iBlockSize);
    JackAsioStats stats{};
    if (g_iAudioInterface == 1 && GetJackAsioStats(&stats))
        s += " xruns " + std::to_string(stats.xruns) + " midi " + std::to_string(stats.midiEvents);
    if (ShellAudioAway()) s += " server lost";
    return s;
}

// Commands on standard input and on the socket in the runtime folder.
void StartControlChannel(HWND hWnd, CPresetList& presets) {
    ControlContext context;
    context.pList = &presets;
    context.quit = [] {
        // Takes the same way out as a signal, so the settings are written as after Ctrl-C.
        if (HWND h = s_hWnd.load()) PostMessageA(h, WM_CLOSE, 0, 0);
    };
    context.audioStatus = AudioStatus;
    const std::string path = InFolder(s_Folders.runtime, kControlSocketName);
    // A socket in the current folder is shown with "./" in front, so that the user can see it is a
    // path: "Vexaphon.sock" becomes "./Vexaphon.sock".
    const std::string shown = path[0] == '/' ? path : "./" + path;
    std::string why;
    if (s_Control.Start(hWnd, path, STDIN_FILENO, s_pOut, context, &why)) {
        g_Log.Print("RunLive() control channel on ", shown.c_str());
        std::fprintf(s_pErr, "%s: commands on standard input and on %s (try \"status\")\n", kProgram,
                     shown.c_str());
    } else {
        // A failure here is reported but does not end the run; the audio plays on.
        g_Log.Print("RunLive() no control socket:", why.c_str());
        std::fprintf(s_pErr, "%s: no control socket (%s); commands on standard input only\n", kProgram,
                     why.c_str());
    }
    std::fflush(s_pErr);
}

// Commands and MIDI are stopped first, so they bring no new work while the shell closes down. The
// handle is then cleared, after which a signal or a lost server finds no window to post to. Failed
// starts pass false for writeSettings, which leaves the user's file as it was.
void ShutDown(HWND hWnd, bool writeSettings) {
    s_Control.Stop();
    StopMidiInput();
    s_hWnd.store(nullptr);
    if (!ShellShutDown(hWnd, writeSettings ? 1 : 0))
        std::fprintf(s_pErr, "%s: Settings.dat could not be written in %s (%s)\n", kProgram,
                     SettingsFolderText().c_str(), SettingsWriteError().c_str());
}

// clang-format off
const OptionRow<LiveOptions> kLiveOptions[] = {
    {"preset", 0, "NAME|NUMBER", "start with a preset", StorePreset<LiveOptions>},
    {"preset-file", 0, "F.qpr", "start with a preset file", StorePresetFile<LiveOptions>},
    {"cabinet", 0, "FILE|off",
     "play through a speaker cabinet after Post EQ: the impulse response\n"
     "in FILE (WAV, FLAC or AIFF, mono or stereo, at most 10 s), or off",
     StoreCabinet<LiveOptions>},
    {"cabinet-level", 0, "DB", "the cabinet's level in dB, -60 to 30", StoreCabinetLevel<LiveOptions>},
    {"set", 0, "P:V1,V2,...",
     "switch effect panel P (0 to 21) on and set its knobs in order, as a\n"
     "preset does (times in seconds, percentages as fractions); repeatable",
     StoreSet<LiveOptions>},
    {"mixer", 0, "VI,BI,VO,BO",
     "input volume, input balance, output volume, output balance\n"
     "(default 1,0.5,0.5,0.5)",
     StoreMixer<LiveOptions>},
    {"block", 0, "N",
     "frames per block, 25 to 2000, for this run (default: Settings.dat,\n"
     "else JACK's period, or 1200 through ALSA)",
     StoreBlock<LiveOptions>},
    {"rate", 0, "HZ",
     "sampling frequency to ask for this run, 12000 to 192000; the JACK\n"
     "server's own rate is used when it runs at another",
     [](LiveOptions& o, const OptionValue& v) {
         return v.Int(12000, 192000, &o.rate, "a whole number of Hz from 12000 to 192000");
     }},
    {"interface", 0, "jack|alsa", "use only JACK, or only ALSA devices, for this run",
     [](LiveOptions& o, const OptionValue& v) {
         int k;
         // OneOf gives the place of the word in the list, so the order of the list and the test on
         // the next line belong together: 0 is jack and 1 is alsa.
         if (!v.OneOf({"jack", "alsa"}, &k, "jack or alsa")) return false;
         o.audioInterface = k == 0 ? LiveOptions::kJack : LiveOptions::kAlsa;
         return true;
     }},
    {"capture-device", 0, "NAME",
     "the ALSA device to record from, as aplay -L names it (hw:CARD=0,\n"
     "plughw:0,0, or a PCM of your ALSA configuration); implies alsa",
     [](LiveOptions& o, const OptionValue& v) {
         return v.NotEmpty(&o.captureDevice, "an ALSA device name (see --list-devices)");
     }},
    {"playback-device", 0, "NAME", "the ALSA device to play to; implies alsa",
     [](LiveOptions& o, const OptionValue& v) {
         return v.NotEmpty(&o.playbackDevice, "an ALSA device name (see --list-devices)");
     }},
    {"list-devices", 0, nullptr, "print the ALSA devices with their descriptions, and exit",
     SetFlag<LiveOptions, &LiveOptions::listDevices>},
    {"report", 0, "levels|tuner",
     "levels: print the held input and output peaks in dBFS every 100 ms\n"
     "of audio; tuner: the tuner's note, frequency, reference and advice\n"
     "every 100 ms (switch the tuner on with --set 19:)",
     [](LiveOptions& o, const OptionValue& v) {
         int k;
         // Here too the number is the place in the list: 0 for levels, 1 for tuner.
         if (!v.OneOf({"levels", "tuner"}, &k, "levels or tuner")) return false;
         o.report = k == 0 ? LiveOptions::kLevels : LiveOptions::kTuner;
         return true;
     }},
    {"presets-dir", 0, "DIR", "read user presets from DIR instead of the Presets folder",
     StorePresetsDir<LiveOptions>},
    {"exit-on-server-loss", 0, nullptr,
     "end with status 6 when the JACK server goes away, for a service\n"
     "manager to restart it (by default it waits for the server to come\n"
     "back and plays on)",
     SetFlag<LiveOptions, &LiveOptions::exitOnServerLoss>},
    {"version", 0, nullptr, "print the version", SetFlag<LiveOptions, &LiveOptions::version>},
    {"help", 'h', nullptr, "show this text", SetFlag<LiveOptions, &LiveOptions::help>},
};
// clang-format on

}  // namespace

// The options' part is made from kLiveOptions and follows the table by itself. The text around it
// is written by hand, so the exit statuses and control commands named there must be kept in step
// with the code.
std::string LiveUsage() {
    return "Usage: vexaphon-live [options]\n"
           "\n"
           "Plays the guitar live through Vexaphon's effect chain without a window, for a pedalboard\n"
           "computer or a quick jam. The sound goes through JACK when a JACK server runs (jackd, or\n"
           "PipeWire with pipewire-jack): Vexaphon's port \"in\" is connected to the first capture port,\n"
           "\"out_1\" and \"out_2\" to the first two playback ports. Without a JACK server it plays\n"
           "straight through ALSA devices, the first ones ALSA lists (\"default\" first) unless you name\n"
           "them; a hardware device (hw:...) gives the sound card to Vexaphon alone.\n"
           "\n"
           "Run from its build folder it works in the current folder, as the program does: Logfile.txt\n"
           "is written there, and Settings.dat is read at start and written at exit with the settings in\n"
           "use. Installed, it keeps Settings.dat in ~/.config/vexaphon, Logfile.txt in\n"
           "~/.local/state/vexaphon and user presets in ~/.local/share/vexaphon/Presets (or the XDG_*\n"
           "folders you set). It runs until Ctrl-C (SIGINT) or SIGTERM.\n"
           "\n"
           "Options (a value follows its option or an \"=\": --block 256, --block=256):\n" +
           OptionsHelp(kLiveOptions) +
           "\n"
           "MIDI: Vexaphon's JACK port \"midi_in\" takes a foot controller. Program change n applies preset\n"
           "n of the list (Bank Select, controllers 0 and 32, reaches presets beyond 127); MidiMap.txt in\n"
           "the settings folder maps controllers to knobs, Power switches, the mixer and the recorder.\n"
           "\n"
           "Control: commands on standard input and on the socket Vexaphon.sock in $XDG_RUNTIME_DIR (the\n"
           "current folder from the build folder), one a line, each answered with one line:\n"
           "preset NAME|NUMBER, set P:V,..., power P on|off, mixer VI,BI,VO,BO, cabinet FILE|off, record,\n"
           "play, stop, status, quit.\n"
           "\n"
           "Settings.dat keeps its block size and rate: those of the command line are for that run only,\n"
           "as are the interface and devices.\n"
           "\n"
           "Exit status: 0 after a normal stop, 2 bad arguments, 3 neither JACK nor ALSA could start (or\n"
           "the one asked for could not), 4 the audio did not start, 5 another Vexaphon already runs in\n"
           "this folder (installed: for this user), 6 the JACK server went away (--exit-on-server-loss).\n";
}

bool ParseLiveArgs(const std::vector<std::string>& args, LiveOptions* pOptions, std::string* pError) {
    LiveOptions& o = *pOptions;
    if (!ParseOptions(args, kLiveOptions, pOptions, nullptr, pError)) return false;
    // These three only print something, so a contradiction among the other options is not held
    // against them.
    if (o.help || o.version || o.listDevices) return true;
    // Only an explicit --interface jack clashes with a device name. A device without --interface
    // is accepted, and RunLive takes it as a choice of ALSA.
    if (o.audioInterface == LiveOptions::kJack && (!o.captureDevice.empty() || !o.playbackDevice.empty())) {
        *pError = "--capture-device and --playback-device are ALSA devices; JACK connects its ports";
        return false;
    }
    return OnePresetSource(o.preset, o.presetFile, pError);
}

void ListLiveDevices(FILE* out) {
    const std::vector<KsAlsaDevice> devices = KsAlsaDevices();
    if (devices.empty()) std::fprintf(out, "ALSA lists no sound devices\n");
    for (const KsAlsaDevice& d : devices) {
        const char* dirs = d.capture && d.playback ? "capture and playback"
                           : d.capture             ? "capture"
                                                   : "playback";
        std::fprintf(out, "%s\n    %s (%s)\n", d.name.c_str(), d.description.c_str(), dirs);
    }
}

int RunLive(const LiveOptions& o, FILE* out, FILE* err) {
    s_pOut = out;
    s_pErr = err;
    s_bReportLevels = o.report == LiveOptions::kLevels;
    s_bReportTuner = o.report == LiveOptions::kTuner;
    s_llNextReport = 0;
    ShellStartAudioWatch(
        AudioWatchHooks{"until you stop it (Ctrl-C)", " (Ctrl-C stops it)", OnServerLost, OnServerBack});
    s_bExitOnServerLoss = o.exitOnServerLoss;
    s_iExitStatus = kLiveOk;

    // What this build cannot do yet is refused before anything starts.
    std::string why;
    // Naming either device is enough to rule out JACK for this run, even without --interface alsa.
    const bool alsaOnly =
        o.audioInterface == LiveOptions::kAlsa || !o.captureDevice.empty() || !o.playbackDevice.empty();
    if (!PanelsAvailable(o.sets, &why)) {
        std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
        return kLiveBadArguments;
    }

    // A second instance would overwrite the first one's log and settings: in the same folder when
    // run from the build folder, for the same user when installed.
    const ProgramFolders folders = GetProgramFolders();
    s_Folders = folders;
    const int lock = ShellTakeLock(kProgram, folders, err);
    // From here on the lock is held, so each later return has to call ReleaseFileLock first.
    if (lock == -1) return kLiveAlreadyRunning;

    // Started before the settings and the window, so Ctrl-C during a slow start is remembered in
    // s_bQuitRequested.
    StartQuitSignalThread(OnQuitSignal);
    StartUpBeforeAudio(o, folders);
    if (!o.presetsDir.empty()) CPresetList::SetPresetFolder(o.presetsDir);
    // Forgets boxes from the start-up so far; ReportNoAlsa would otherwise give an old text as the
    // reason for a failure of the audio.
    s_LastBoxText.clear();
    s_bStreaming = false;
    // These copies have to be made after StartUpBeforeAudio has loaded the settings and before the
    // ALSA choice below overwrites the globals. Made later, they would put this run's choice into
    // Settings.dat.
    s_Saved.bRestore = o.audioInterface != LiveOptions::kAnyInterface || alsaOnly;
    s_Saved.iInterface = g_iAudioInterface;
    s_Saved.iLastInterface = g_iLastAudioInterface;
    s_Saved.iCapture = g_iCaptureDevice;
    s_Saved.iRender = g_iRenderDevice;
    s_Saved.bRestoreRate = o.rate != 0;
    if (o.audioInterface == LiveOptions::kJack) g_iWinMajorVersion = 6;  // ASIO is then the only interface
    if (alsaOnly) {
        g_iAudioInterface = g_iLastAudioInterface = 0;
        // The names are handed over before BuildAudioInterfaceList runs; FindKsDevice looks them
        // up after it.
        KsAlsaAddDevice(o.captureDevice.c_str());
        KsAlsaAddDevice(o.playbackDevice.c_str());
    }

    HWND hWnd = CreateMessageWindow("Vexaphon", MsgProc, nullptr);
    s_hWnd.store(hWnd);
    if (s_bQuitRequested.load()) PostMessageA(hWnd, WM_CLOSE, 0, 0);

    g_iBlockSize = g_iRequestedBlockSize;
    // Four bytes a frame, which is what 16-bit stereo takes: 256 frames give 1024 bytes.
    cbPartialBuffer = 4 * g_iRequestedBlockSize;
    BuildAudioInterfaceList();
    // Recording is looked up before playback, so when neither device can be opened the message
    // names the recording one. A name left empty keeps the device already set.
    for (int capture = 1; capture >= 0; --capture) {
        const std::string& name = capture ? o.captureDevice : o.playbackDevice;
        if (name.empty()) continue;
        const int index = FindKsDevice(capture, name.c_str());
        if (index < 0) {
            std::fprintf(err,
                         "%s: ALSA cannot open \"%s\" for %s; --list-devices shows the devices it offers\n",
                         kProgram, name.c_str(), capture ? "recording" : "playback");
            ShutDown(hWnd, false);
            ReleaseFileLock(lock);
            return kLiveNoServer;
        }
        (capture ? g_iCaptureDevice : g_iRenderDevice) = index;
    }
    // Noted before InitAudio, because g_iAudioInterface is read afresh afterwards. If it is 0 by
    // then, ReportNoAlsa can still say that JACK was tried first.
    const bool triedJack = g_iAudioInterface == 1 && !alsaOnly;
    ConnectMidiInput();
    InitAudio();
    g_XEffects.Init();
    // MIDI control and the control channel are both given the address of this list. It must
    // outlive them, which holds because ShutDown stops both before RunLive returns.
    CPresetList presets(0);
    if (!SetUpPresets(presets, false, o.preset, o.presetFile, s_pErr, s_pErr, &why)) {
        std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
        ShutDown(hWnd, false);
        ReleaseFileLock(lock);
        return kLiveBadArguments;
    }
    // The command line's cabinet over the preset's.
    if (!o.cabinet.empty() && !SetCabinet(o.cabinet, &why)) {
        std::fprintf(err, "%s: %s\n", kProgram, why.c_str());
        ShutDown(hWnd, false);
        ReleaseFileLock(lock);
        return kLiveBadArguments;
    }
    // Has a flag of its own because 0 dB is a level a user can ask for. The level and the panels
    // come after the preset, so the command line has the last word.
    if (o.cabinetLevelSet) g_Dsp.PostCabinetLevel(o.cabinetLevel);
    ApplyPanelSettings(o.sets, o.mixer);
    SetUpMidiControl(&presets, InFolder(s_Folders.config, kMidiMapFileName), kProgram, s_pErr);

    int status = kLiveOk;
    if (g_iAudioInterface == 0) {
        // After an early quit signal no audio is started and the status stays kLiveOk; the
        // WM_CLOSE already posted is left for the message loop.
        if (!s_bQuitRequested.load()) {
            StartAudio();
            // For ALSA the result comes from the thread's state, since the devices are opened
            // after StartAudio has returned.
            if (!WaitForKsThread()) status = ReportNoAlsa(triedJack);
        }
    } else if (g_iAudioInterface != 1) {
        status = ReportNoAudio();
    } else if (!s_bQuitRequested.load() && !StartAudio()) {
        std::fprintf(err, "%s: the driver refused to start; %s has the details\n", kProgram, LogName());
        status = kLiveAudioFailed;
    }
    if (status != kLiveOk) {
        // Nothing the user chose has run: the settings file stays as it was.
        ShutDown(hWnd, false);
        ReleaseFileLock(lock);
        return status;
    }

    if (g_iAudioInterface == 0) StartAlsaMidiInput(kProgram, err);
    StartControlChannel(hWnd, presets);
    if (g_iAudioInterface == 0) {
        std::fprintf(err,
                     "%s: playing at %d Hz, %d frames a block through ALSA (%s to %s); stop with Ctrl-C\n",
                     kProgram, static_cast<int>(g_fSamplingFreq), g_iBlockSize,
                     KsDevicePath(1, g_iCaptureDevice), KsDevicePath(0, g_iRenderDevice));
    } else {
        CheckRealtime();
        PrintPlaying();
    }
    s_bStreaming = true;
    std::fflush(err);
    // The timers start only once the audio runs, so neither the report nor the watch sees a
    // half-started driver.
    if (s_bReportLevels || s_bReportTuner) SetTimer(hWnd, kTimerReport, kReportPeriod, nullptr);
    SetTimer(hWnd, kTimerWatch, kWatchPeriod, nullptr);
    SetProcessPriority(hWnd, g_iPriorityClass);

    MSG msg;
    // GetMessageA gives 0 for WM_QUIT, which ends the loop and leads to the one shutdown that
    // writes the settings.
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    ShutDown(hWnd, true);
    ReleaseFileLock(lock);
    return s_iExitStatus;
}
