/*
 * Runs the command-line program: bad arguments end it with kLiveBadArguments, help is answered
 * before version and version before the device list, and with none of them set RunLive takes over
 * and its result is the exit code.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "app/Live.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    LiveOptions options;
    std::string error;
    if (!ParseLiveArgs(args, &options, &error)) {
        std::fprintf(stderr, "vexaphon-live: %s\n", error.c_str());
        return kLiveBadArguments;
    }
    if (options.help) {
        std::fputs(LiveUsage().c_str(), stdout);
        return kLiveOk;
    }
    if (options.version) {
        std::printf("vexaphon-live %s\n", kProgramVersion);
        return kLiveOk;
    }
    if (options.listDevices) {
        ListLiveDevices(stdout);
        return kLiveOk;
    }
    return RunLive(options, stdout, stderr);
}
