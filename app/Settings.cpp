#include "app/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/AudioStartup.h"
#include "dsp/DspGlobals.h"
#include "platform/Folders.h"

namespace {

constexpr const char* kFileName = "Settings.dat";

// Reads the next whole number as "%d" does (white space, a sign, digits). False at the end or at
// anything else; a number too large for an int is read but comes back as -1, out of every range.
bool ReadNumber(FILE* f, long long* pValue) {
    int c;
    do c = std::fgetc(f);
    while (c != EOF && std::isspace(c));
    if (c == EOF) return false;
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::fgetc(f);
    }
    if (c == EOF || !std::isdigit(c)) return false;
    long long v = 0;
    bool overflow = false;
    while (c != EOF && std::isdigit(c)) {
        if (v > 1000000000000LL)
            overflow = true;
        else
            v = v * 10 + (c - '0');
        c = std::fgetc(f);
    }
    if (c != EOF) std::ungetc(c, f);
    *pValue = overflow || v > 2147483647LL ? -1 : (negative ? -v : v);
    return true;
}

// The comparisons are unsigned, so a negative number is out of range everywhere.
bool InRange(long long v, unsigned lo, unsigned hi) {
    const unsigned u = static_cast<unsigned>(static_cast<int>(v));
    return u >= lo && u <= hi;
}

std::string SettingsPath() {
    return InFolder(GetProgramFolders().config, kFileName);
}

}  // namespace

void ReadSettings() {
    FILE* f = std::fopen(SettingsPath().c_str(), "r");
    if (!f) return;
    // A folder of that name opens, but is no settings file.
    struct stat st {};
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return;
    }
    long long slot[6] = {0, 0, 1, 32, 0, 0};
    for (long long& s : slot)
        if (!ReadNumber(f, &s)) break;
    std::fclose(f);

    if (InRange(slot[0], 12000, 192000))
        g_fSamplingFreq = g_fRequestedSamplingFreq = static_cast<float>(slot[0]);
    if (InRange(slot[1], 25, 2000)) g_iRequestedBlockSize = static_cast<int>(slot[1]);
    if (InRange(slot[2], 0, 1)) g_iAudioInterface = g_iLastAudioInterface = static_cast<int>(slot[2]);
    if (slot[3] == 32 || slot[3] == 128 || slot[3] == 256 || slot[3] == 32768)
        g_iPriorityClass = static_cast<int>(slot[3]);
    if (InRange(slot[4], 0, 9)) g_iCaptureDevice = static_cast<int>(slot[4]);
    if (InRange(slot[5], 0, 9)) g_iRenderDevice = static_cast<int>(slot[5]);
}

int WriteSettings() {
    char text[128];
    const int length =
        std::snprintf(text, sizeof text, "%d\n%d\n%d\n%d\n%d\n%d\n", static_cast<int>(g_fSamplingFreq),
                      g_iBlockSize, g_iAudioInterface, g_iPriorityClass, g_iCaptureDevice, g_iRenderDevice);
    const std::string folder = GetProgramFolders().config;
    if (!MakeFolders(folder, nullptr)) return 0;
    const std::string path = InFolder(folder, kFileName);
    const std::string temp = path + ".tmp-" + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    bool ok = true;
    for (int done = 0; ok && done < length;) {
        ssize_t n = write(fd, text + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<int>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return 0;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 1;
}
