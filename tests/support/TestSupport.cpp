#include "support/TestSupport.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

std::string MakeTempDir(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(VX_BINARY_DIR) / "test-tmp" / name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir.string();
}

int RunCommand(const std::string& command) {
    int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool HaveProgram(const std::string& name) { return RunCommand("command -v " + name + " >/dev/null 2>&1") == 0; }
