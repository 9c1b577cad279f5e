// Fuzzes the preset file reader: each input is a file image that the preset list loads by name, as
// it loads a file of the Presets folder. A file is either refused with a reason and changes nothing,
// or it is read within the model's limits and writes back to a file that reads the same.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "presets/PresetFile.h"
#include "presets/PresetList.h"

namespace {

int MemoryFile() {
    static const int fd = memfd_create("fuzz_preset", 0);
    if (fd < 0) std::abort();
    return fd;
}

bool Same(const PresetFileData& a, const PresetFileData& b) {
    if (std::strcmp(a.name, b.name) != 0 || a.numSettings != b.numSettings) return false;
    for (int s = 0; s < a.numSettings; ++s) {
        const PresetFileSetting &x = a.setting[s], &y = b.setting[s];
        if (x.panel != y.panel || x.numValues != y.numValues) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = MemoryFile();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);

    CPresetList list(0);
    int loaded = list.Load(path.c_str());
    if (list.m_bBusy) std::abort();
    if (!loaded) {
        if (list.m_iCount != 36 || list.LastError().empty()) std::abort();  // refused whole, with a reason
        return 0;
    }
    if (list.m_iCount != 37) std::abort();
    const CPreset& p = *list.m_pPreset[36];
    if (p.m_iNumEffects < 0 || p.m_iNumEffects > kMaxPresetEffects || std::strlen(p.m_szName) > 19)
        std::abort();
    for (int s = 0; s < p.m_iNumEffects; ++s) {
        const CPresetEffect& e = *p.m_pEffect[s];
        if (e.m_iEffect < 0 || e.m_iEffect > 21 || e.m_iNumValues < 0 || e.m_iNumValues > kPresetValues)
            std::abort();
    }

    // What was read writes back to a file that reads the same.
    PresetFileData first, again;
    std::string why;
    if (!ParsePresetFile(reinterpret_cast<const char*>(data), size, &first, &why)) std::abort();
    std::string text = FormatPresetFile(first);
    if (!ParsePresetFile(text.data(), text.size(), &again, &why) || !Same(first, again)) std::abort();
    return 0;
}
