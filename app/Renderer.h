#pragma once
// The offline renderer: runs a WAV file through the chain block by block, exactly as a driver does.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/CommandLine.h"

struct RenderOptions {
    std::string input;
    std::string output;
    int block = 1200;                           // frames per block
    std::vector<PanelSetting> sets;             // --set, in order
    float mixer[4] = {1.0f, 0.5f, 0.5f, 0.5f};  // Vol In, Bal In, Vol Out, Bal Out
    float tail = 0.0f;                          // seconds of silence after the input
    bool stereoIn = false;
    // Output samples; kKeep takes the input's resolution (16-bit for a compressed input).
    enum Format { kKeep, kS8, kS16, kS24, kS32, kF32 } format = kKeep;
    std::string log;
    bool reportLevels = false;
    bool reportTuner = false;
    bool reportAnalyser = false;
    int tuning = -1;           // 0..5, -1 keeps the tuner's own
    int string = -1;           // 0..5
    int analyserMode = -1;     // 1 octave, 0 full range, -1 unchanged
    int startOctave = -1;      // lowest octave shown in octave mode, -1 unchanged
    std::string preset;        // --preset NAME|NUMBER
    std::string presetFile;    // --preset-file FILE.qpr
    std::string savePreset;    // --save-preset FILE.qpr
    bool listPresets = false;  // --list-presets
    bool help = false;

    std::string cabinet;        // --cabinet FILE, or "off"; "" leaves the cabinet as it is
    float cabinetLevel = 0.0f;  // --cabinet-level, dB
    bool cabinetLevelSet = false;

    std::string presetsDir;           // --presets-dir DIR: user presets from there
    bool version = false;             // --version
    std::vector<std::string> inputs;  // with --out-dir: every input, each rendered into outDir
    std::string outDir;
    int jobs = 0;  // renders side by side with --out-dir; 0 for one per core
    // Called after each block with the frames done and the frames in all.
    std::function<void(long long, long long)> progress;
};

// Exit statuses of the renderer.
constexpr int kRenderOk = 0;
constexpr int kRenderWriteFailed = 1;
constexpr int kRenderBadInput = 2;

// Parses the command line; false with a one-line reason on a bad argument.
bool ParseRenderArgs(const std::vector<std::string>& args, RenderOptions* pOptions, std::string* pError);

std::string RenderUsage();
// The usage followed by the panels and the values --set takes for each.
std::string RenderHelp();

// Runs the whole render; reports go to `out`, errors (one line each) to `err`.
int RunRender(const RenderOptions& options, FILE* out, FILE* err);
// Renders every input into the output folder, `jobs` at a time, with a progress bar on a terminal
// (a line per finished file otherwise); 0 when every file was rendered, else the worst status.
int RunBatch(const RenderOptions& options, FILE* err);
