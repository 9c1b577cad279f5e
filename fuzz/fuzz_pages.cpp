// Fuzzes the first-run page reader: any bytes (over-long lines, no final line feed, binary junk, broken
// tags) parse into at most the page's line limit, every line within its length limit, every run
// valid UTF-8 text without control characters in one of the page's two colours; and the first-run
// screens read the same bytes as their first page file and paint them.

#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Dialogs.h"

namespace {

bool ValidText(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return false;
        size_t n = c < 0x80             ? 1
                   : (c & 0xE0) == 0xC0 ? 2
                   : (c & 0xF0) == 0xE0 ? 3
                   : (c & 0xF8) == 0xF0 ? 4
                                        : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// A folder of the fuzzer's own, made current, with a help/ folder for the page file.
void EnterPageFolder() {
    static bool s_done = false;
    if (s_done) return;
    s_done = true;
    char dir[] = "/tmp/fuzz_pages.XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0 || mkdir("help", 0700) != 0) std::abort();
    ScriptDialogs(nullptr);  // each dialog is painted, then closed with Esc
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<PageLine> lines = ParsePage(reinterpret_cast<const char*>(data), size);
    if (lines.size() > static_cast<size_t>(kMaxPageLines)) std::abort();
    for (const PageLine& line : lines) {
        size_t characters = 0;
        for (const PageRun& run : line) {
            if (run.text.empty() || !ValidText(run.text)) std::abort();
            if (run.colour != kPageText && run.colour != kPageLink) std::abort();
            for (unsigned char c : run.text) characters += (c & 0xC0) != 0x80;
        }
        if (characters > static_cast<size_t>(kMaxPageLine)) std::abort();
    }

    EnterPageFolder();
    if (FILE* f = std::fopen("help/FirstTimeRunScreen1.txt", "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    if (OpenFirstRunScreens(nullptr) != IDCANCEL) std::abort();
    return 0;
}
