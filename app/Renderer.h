#pragma once
// The offline renderer: runs a WAV file through the chain block by block, exactly as a driver does.

#include <cstdio>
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
    enum Format { kS16, kS24, kF32 } format = kS16;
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

    std::string presetsDir;  // --presets-dir DIR: user presets from there
    bool version = false;    // --version
};

// Exit statuses of the renderer.
constexpr int kRenderOk = 0;
constexpr int kRenderWriteFailed = 1;
constexpr int kRenderBadInput = 2;

// Parses the command line; false with a one-line reason on a bad argument.
bool ParseRenderArgs(const std::vector<std::string>& args, RenderOptions* pOptions, std::string* pError);

const char* RenderUsage();
// The usage followed by the panels and the values --set takes for each.
std::string RenderHelp();

// Runs the whole render; reports go to `out`, errors (one line each) to `err`.
int RunRender(const RenderOptions& options, FILE* out, FILE* err);
