/*
 * Hands the parsed command line to the run function, whose result becomes the exit code. A bad
 * argument returns 2 with its reason on standard error, and a version request wins over help.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "app/Vexaphon.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    VexaphonOptions options;
    std::string error;
    if (!ParseVexaphonArgs(args, &options, &error)) {
        std::fprintf(stderr, "vexaphon: %s\n", error.c_str());
        return kVexaphonBadArguments;
    }
    if (options.version) {
        std::printf("vexaphon %s\n", kProgramVersion);
        return kVexaphonOk;
    }
    if (options.help) {
        std::fputs(VexaphonUsage().c_str(), stdout);
        return kVexaphonOk;
    }
    return RunVexaphon(options, stderr);
}
