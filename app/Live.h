#pragma once
// The headless live program: starts the audio as the program does, runs the chain live until SIGINT
// or SIGTERM, then shuts down as the program does (audio stopped, Settings.dat and the log's trailer
// written). It works in its current directory, or in the user's folders when installed.

#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"

struct LiveOptions {
    std::string preset;      // --preset NAME|NUMBER
    std::string presetFile;  // --preset-file F.qpr
    std::vector<PanelSetting> sets;
    float mixer[4] = {1.0f, 0.5f, 0.5f, 0.5f};  // Vol In, Bal In, Vol Out, Bal Out
    int block = 0;                              // frames per block; 0: Settings.dat's
    int rate = 0;                               // Hz; 0: Settings.dat's
    enum Report { kNoReport, kLevels, kTuner } report = kNoReport;
    std::string presetsDir;     // --presets-dir DIR
    std::string cabinet;        // --cabinet FILE|off; "" leaves the cabinet as it is
    float cabinetLevel = 0.0f;  // --cabinet-level, dB
    bool cabinetLevelSet = false;
    bool version = false;
    bool help = false;
    // The audio interface and devices for this run only (not written to Settings.dat).
    enum Interface { kAnyInterface, kJack, kAlsa } audioInterface = kAnyInterface;
    std::string captureDevice;      // --capture-device: an ALSA device name, as aplay -L shows it
    std::string playbackDevice;     // --playback-device
    bool listDevices = false;       // --list-devices
    bool exitOnServerLoss = false;  // --exit-on-server-loss: end when the JACK server goes away
};

// Exit statuses.
constexpr int kLiveOk = 0;
constexpr int kLiveBadArguments = 2;
constexpr int kLiveNoServer = 3;
constexpr int kLiveAudioFailed = 4;
constexpr int kLiveAlreadyRunning = 5;
constexpr int kLiveServerLost = 6;

// Parses the command line; false with a one-line reason on a bad argument or a contradicting pair.
bool ParseLiveArgs(const std::vector<std::string>& args, LiveOptions* pOptions, std::string* pError);
std::string LiveUsage();

// Prints the ALSA devices the program can stream through, with their descriptions.
void ListLiveDevices(FILE* out);

// Runs the program; reports go to `out`, messages (one line each) to `err`.
int RunLive(const LiveOptions& options, FILE* out, FILE* err);
