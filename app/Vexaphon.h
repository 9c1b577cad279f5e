#pragma once
// The program a guitarist starts: the control surface in its window, the chain live through the
// audio driver, until the window is closed or "q" is typed. It works in its current directory.

#include <cstdio>
#include <string>
#include <vector>

struct VexaphonOptions {
    int scale = 0;  // 1, 2 or 3; 0: the setting, else the display's DPI
    bool help = false;
    bool version = false;
};

constexpr int kVexaphonOk = 0;
constexpr int kVexaphonBadArguments = 2;
constexpr int kVexaphonAlreadyRunning = 5;
constexpr int kVexaphonNoDisplay = 6;
constexpr int kVexaphonNoGraphics = 7;

// Parses the command line; false with a one-line reason on a bad argument.
bool ParseVexaphonArgs(const std::vector<std::string>& args, VexaphonOptions* pOptions, std::string* pError);
std::string VexaphonUsage();
int RunVexaphon(const VexaphonOptions& options, FILE* err);
