#include "app/Settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/AudioStartup.h"
#include "dsp/DspGlobals.h"
#include "platform/Files.h"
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

std::string s_WriteError;

std::string SettingsPath() {
    return InFolder(GetProgramFolders().config, kFileName);
}

}  // namespace

void ReadSettings(std::string* pRefused) {
    const std::string path = SettingsPath();
    const std::string refused = ResolveWriteTarget(path).refused;
    if (!refused.empty()) {
        if (pRefused) *pRefused = refused;
        return;
    }
    // A folder or a FIFO of that name is no settings file; a FIFO would block the start.
    std::string why;
    FILE* f = OpenRegularFile(path.c_str(), &why);
    if (!f) return;
    long long slot[6] = {0, 0, 1, 32, 0, 0};
    for (long long& s : slot)
        if (!ReadNumber(f, &s)) break;
    std::fclose(f);

    if (InRange(slot[0], 12000, 192000))
        g_fSamplingFreq = g_fRequestedSamplingFreq = static_cast<float>(slot[0]);
    // 0 is no block size chosen: the programs follow the JACK server.
    if (InRange(slot[1], 25, 2000)) g_iRequestedBlockSize = g_iBlockSizeSetting = static_cast<int>(slot[1]);
    if (slot[1] == 0) g_iBlockSizeSetting = 0;
    if (InRange(slot[2], 0, 1)) g_iAudioInterface = g_iLastAudioInterface = static_cast<int>(slot[2]);
    if (slot[3] == 32 || slot[3] == 128 || slot[3] == 256 || slot[3] == 32768)
        g_iPriorityClass = static_cast<int>(slot[3]);
    if (InRange(slot[4], 0, 9)) g_iCaptureDevice = static_cast<int>(slot[4]);
    if (InRange(slot[5], 0, 9)) g_iRenderDevice = static_cast<int>(slot[5]);
}

int WriteSettings() {
    char text[128];
    // An interface the start fell back to is not the user's choice: the one they chose is kept.
    const int iface = g_bAudioInterfaceFallback ? 1 : g_iAudioInterface;
    // The block size the user chose, not the one in use: JACK's period, or a size for one run, is
    // not theirs to keep.
    const int length =
        std::snprintf(text, sizeof text, "%d\n%d\n%d\n%d\n%d\n%d\n", static_cast<int>(g_fSamplingFreq),
                      g_iBlockSizeSetting, iface, g_iPriorityClass, g_iCaptureDevice, g_iRenderDevice);
    const std::string folder = GetProgramFolders().config;
    s_WriteError.clear();
    if (!MakeFolders(folder, &s_WriteError)) return 0;
    const std::string contents(text, static_cast<size_t>(length));
    return ReplaceFileContents(InFolder(folder, kFileName), contents, &s_WriteError) ? 1 : 0;
}

std::string SettingsWriteError() {
    return s_WriteError;
}
