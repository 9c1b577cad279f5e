/*
 * Parses the arguments, answers help and version requests, and otherwise hands the options to
 * RunBatch when an output folder is given or to RunRender when not, with denormals flushed
 * beforehand; the result becomes the exit status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "BuildInfo.h"
#include "app/Renderer.h"
#include "platform/Realtime.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    RenderOptions options;
    std::string error;
    if (!ParseRenderArgs(args, &options, &error)) {
        std::fprintf(stderr, "vexaphon-render: %s\n", error.c_str());
        return kRenderBadInput;
    }
    if (options.help) {
        std::fputs(RenderHelp().c_str(), stdout);
        return kRenderOk;
    }
    if (options.version) {
        std::printf("vexaphon-render %s\n", kProgramVersion);
        return kRenderOk;
    }
    SetFlushDenormals();
    if (!options.outDir.empty()) return RunBatch(options, stderr);
    return RunRender(options, stdout, stderr);
}
