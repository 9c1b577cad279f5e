#include "app/FirstStart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "BuildInfo.h"
#include "diag/Log.h"
#include "platform/Folders.h"

const char* const kFirstStartMarker = "FirstStart.dat";

int CheckFirstStart() {
    const std::string folder = GetProgramFolders().config;
    std::string why;
    if (!MakeFolders(folder, &why)) {
        g_Log.Print("CheckFirstStart()", why.c_str());
        return 0;
    }
    const std::string path = InFolder(folder, kFirstStartMarker);
    // Created only when missing, so two programs starting together cannot both see a first start.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno != EEXIST) g_Log.Print("CheckFirstStart() cannot create", path.c_str());
        return 0;
    }
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%s\n", kProgramVersion);
    if (write(fd, text, static_cast<size_t>(n)) < 0) {
        // The marker's presence is what counts; its text is only a hint.
    }
    close(fd);
    return 1;
}
