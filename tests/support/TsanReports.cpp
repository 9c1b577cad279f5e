#include "TsanReports.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "TestSupport.h"

namespace {

// "CDsp::Process(CSampleBuffer*, int)" -> "CDsp::Process"; templates and "(anonymous namespace)"
// keep their own brackets.
std::string WithoutArguments(std::string name) {
    if (name.size() > 6 && name.compare(name.size() - 6, 6, " const") == 0) name.resize(name.size() - 6);
    if (name.empty() || name.back() != ')') return name;
    int depth = 0;
    for (size_t i = name.size(); i-- > 0;) {
        if (name[i] == ')') ++depth;
        if (name[i] == '(' && --depth == 0) {
            const std::string cut = name.substr(0, i);
            // A lambda is named "operator()" with no arguments after it.
            const bool call = cut.size() >= 8 && cut.compare(cut.size() - 8, 8, "operator") == 0;
            return i == 0 || call ? name : cut;
        }
    }
    return name;
}

// A frame line "    #3 Function file:line (module+0x12)": the function and, where it is ours, its place
// in the source tree.
struct FrameText {
    std::string function, place;
    bool ours = false;
};
FrameText Frame(const std::string& line, const std::string& sourceDir) {
    std::string text = line.substr(line.find_first_not_of(" "));
    text = text.substr(text.find(' ') + 1);  // past "#3"
    FrameText f;
    const size_t ours = sourceDir.empty() ? std::string::npos : text.find(" " + sourceDir + "/");
    if (ours != std::string::npos) {
        f.ours = true;
        f.function = WithoutArguments(text.substr(0, ours));
        f.place = text.substr(ours + sourceDir.size() + 2);
        f.place = f.place.substr(0, f.place.find(' '));
        return f;
    }
    // A library's frame: "pa_mutex_lock <null> (libpulsecommon-16.1.so+0x5a14d)", "malloc FILE:LINE (...)".
    const size_t module = text.rfind(" (");
    f.place = module == std::string::npos ? "" : text.substr(module + 2, text.size() - module - 3);
    text = text.substr(0, module);
    const size_t last = text.rfind(' ');
    if (last != std::string::npos) text.resize(last);  // the file, or <null>
    f.function = WithoutArguments(text);
    return f;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool BuiltWithTsan() {
#ifdef __SANITIZE_THREAD__
    return true;
#else
    return false;
#endif
}

std::string TsanOptionsForChild(const std::string& logPath) {
    const char* given = std::getenv("TSAN_OPTIONS");
    return std::string(given ? given : "") + " suppressions=" + VX_SOURCE_DIR +
           "/tools/tsan-suppressions.txt halt_on_error=0 exitcode=0 history_size=7 log_path=" + logPath;
}

std::string TsanReport::Pair() const {
    std::vector<std::string> functions;
    for (const std::string& w : where) functions.push_back(w.substr(0, w.find("  ")));
    std::sort(functions.begin(), functions.end());
    std::string pair = kind + ":";
    for (size_t i = 0; i < functions.size(); ++i) pair += (i ? " <-> " : " ") + functions[i];
    return pair;
}

std::vector<TsanReport> ParseTsanReports(const std::string& text, const std::string& sourceDir) {
    std::vector<TsanReport> reports;
    std::istringstream in(text);
    std::string line;
    TsanReport* pReport = nullptr;
    // The stack being read: whether it counts (one of the first two), its top frame, and whether a
    // frame of ours was taken from it.
    bool inStack = false, found = false;
    std::string top;
    const auto endStack = [&] {
        if (pReport && inStack && !found && pReport->where.size() < 2)
            pReport->where.push_back(top.empty() ? "(no frame)" : top);
        inStack = false;
    };
    const auto beginStack = [&] {
        inStack = pReport && pReport->where.size() < 2;
        found = false;
        top.clear();
    };
    while (std::getline(in, line)) {
        const size_t warning = line.find("WARNING: ThreadSanitizer: ");
        if (warning != std::string::npos) {
            endStack();
            std::string kind = line.substr(warning + 26);
            kind = kind.substr(0, kind.find(" (pid="));
            reports.push_back({kind, {}});
            pReport = &reports.back();
            top.clear();
            continue;
        }
        if (!pReport) continue;
        if (StartsWith(line, "    #")) {
            // A report of one stack (a signal-unsafe call) has its frames right below the warning.
            if (!inStack && pReport->where.empty() && top.empty()) beginStack();
            if (!inStack) continue;  // a stack past the first two, or a location's
            const FrameText f = Frame(line, sourceDir);
            const std::string shown = f.function + "  " + f.place;
            // The sanitizer's own interceptor is not where the access was made.
            if (top.empty() || top.find("  libtsan.so") != std::string::npos) top = shown;
            if (f.ours && !found) {
                pReport->where.push_back(shown);
                found = true;
            }
            continue;
        }
        if (StartsWith(line, "    ")) continue;  // "[failed to restore the stack]"
        endStack();
        if (StartsWith(line, "SUMMARY: ThreadSanitizer") || StartsWith(line, "==========")) {
            pReport = nullptr;
            continue;
        }
        // An access ("  Write of size 4 at ... by thread T1:"), a mutex's acquisition, or in other
        // reports the first stack; not where a thread was created or the memory allocated.
        if (StartsWith(line, "  ") && !line.empty() && line.back() == ':' &&
            !StartsWith(line, "  Location") && !StartsWith(line, "  Thread "))
            beginStack();
    }
    endStack();
    return reports;
}

std::string ReadTsanLogs(const std::string& logPath) {
    const size_t slash = logPath.rfind('/');
    const std::string dir = logPath.substr(0, slash), prefix = logPath.substr(slash + 1) + ".";
    std::string text;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (StartsWith(e->d_name, prefix)) text += ReadBytes(dir + "/" + e->d_name);
        closedir(d);
    }
    return text;
}

std::string SummariseTsanReports(const std::vector<TsanReport>& reports) {
    std::map<std::string, std::pair<int, const TsanReport*>> pairs;
    for (const TsanReport& r : reports) {
        auto& entry = pairs[r.Pair()];
        if (entry.first++ == 0) entry.second = &r;
    }
    std::vector<std::pair<std::string, std::pair<int, const TsanReport*>>> sorted(pairs.begin(), pairs.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
    std::string text;
    for (const auto& [pair, entry] : sorted) {
        text += "  " + std::to_string(entry.first) + " x " + pair + "\n";
        for (const std::string& w : entry.second->where) text += "      at " + w + "\n";
    }
    return text;
}
