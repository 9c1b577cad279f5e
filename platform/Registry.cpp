/*
 * Holds a small registry in memory as a flat map from case-folded keys to string values, and
 * answers lookups and subkey listings from it. RegistryInit empties the map, writes values taken
 * from the host, then lets the override file replace or remove them, so what is written last is
 * what a query sees. Functions that touch the maps directly take s_lock themselves; those built on
 * top of them, such as RegistryInit and RegistryLoadOverrides, call them without holding it.
 */
#include "platform/Registry.h"

#include "platform/AsioJack.h"
#include "platform/Files.h"
#include "platform/Folders.h"

#if VX_GUI
#include <SDL_version.h>
#endif
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace {

// Passed to ReadRegularFile as the limit for the override text: 1048576 bytes, or 1 MiB.
constexpr size_t kMaxRegistryFile = 1u << 20;

// Keys compare without regard to case, as registry keys do.
std::string FoldKey(HKEY hive, const std::string& key) {
    // The hive's number leads the folded key, so the same path under two hives stays apart:
    // "Software\ASIO" in HKEY_LOCAL_MACHINE becomes "1:software\asio", in HKEY_CURRENT_USER
    // "2:software\asio".
    std::string folded = std::to_string(static_cast<int>(hive)) + ":";
    for (char c : key) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// Folds as FoldKey does but adds no hive; an empty name stays empty and serves as a key's default
// value.
std::string FoldName(const std::string& name) {
    std::string folded;
    for (char c : name) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

// Guards both maps below. It is not recursive: a function that holds it must not call
// RegistrySetValue or another function that locks.
std::mutex s_lock;
// Folded key -> folded value name -> value. Keys are not nested, so a parent such as "1:software"
// needs no entry of its own and shows only as a prefix of longer keys.
std::map<std::string, std::map<std::string, std::string>> s_tree;
std::map<std::string, std::string> s_spelling;  // folded key -> the key as first written

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Removes one surrounding pair of quotes and handles no escapes; a single '"' is too short to be a
// pair and stays.
std::string Unquote(const std::string& s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// Asks the password database first and the environment second. An empty result means unknown, and
// RegistryInit then writes no owner.
std::string HostUserName() {
    if (const passwd* pw = getpwuid(getuid())) {
        if (pw->pw_name && pw->pw_name[0]) return pw->pw_name;
    }
    if (const char* user = std::getenv("USER")) return user;
    return "";
}

// Takes the first "model name" line, since the file repeats it for each logical processor. Without
// such a line the result is empty.
std::string HostProcessorName() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            size_t colon = line.find(':');
            if (colon != std::string::npos) return Trim(line.substr(colon + 1));
        }
    }
    return "";
}

std::string ProgramFile() {
    char path[4096];
    // readlink writes no terminator, so one byte is kept back for the zero added below.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = 0;
    return path;
}

// The graphics library's version stands for the DirectX version; a headless build has none.
std::string GraphicsVersion() {
#if VX_GUI
    SDL_version v;
    SDL_VERSION(&v);
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
#else
    return "none";
#endif
}

}  // namespace

void RegistryClear() {
    std::lock_guard<std::mutex> guard(s_lock);
    s_tree.clear();
    s_spelling.clear();
}

void RegistrySetValue(HKEY hive, const char* key, const char* name, const char* value) {
    if (!key || !name || !value) return;
    std::lock_guard<std::mutex> guard(s_lock);
    std::string folded = FoldKey(hive, key);
    // An existing value is overwritten, which is how an override line replaces what the host
    // supplied.
    s_tree[folded][FoldName(name)] = value;
    // emplace leaves an existing entry alone, so the first spelling of a key lasts even when later
    // writes use other capitals.
    s_spelling.emplace(folded, key);
}

// Writes two values under the driver's name and one under its class; the CLSID links them, so a
// reader goes from name to CLSID to file.
void RegistryAddAsioDriver(const char* szName, const char* szClsid, const char* szFile) {
    if (!szName || !szClsid || !szFile) return;
    std::string driverKey = std::string("Software\\ASIO\\") + szName;
    RegistrySetValue(HKEY_LOCAL_MACHINE, driverKey.c_str(), "CLSID", szClsid);
    RegistrySetValue(HKEY_LOCAL_MACHINE, driverKey.c_str(), "Description", szName);
    std::string classKey = std::string("Software\\Classes\\CLSID\\") + szClsid + "\\InprocServer32";
    RegistrySetValue(HKEY_LOCAL_MACHINE, classKey.c_str(), "", szFile);
}

// Scans the whole tree for keys that begin with the folded prefix and cuts out the component after
// it. Below "Software\ASIO", the stored key "1:software\asio\foo\bar" yields "foo", though "foo"
// itself may hold no value.
std::vector<std::string> RegEnumSubKeys(HKEY hive, const char* key) {
    std::vector<std::string> names;
    if (!key) return names;
    std::string prefix = FoldKey(hive, key);
    const size_t keyLen = std::strlen(key);
    std::lock_guard<std::mutex> guard(s_lock);
    for (const auto& [folded, values] : s_tree) {
        // RegistryDeleteValue can leave a key with no values; such a key no longer counts as
        // existing. Deeper keys that hold values still make it appear.
        if (values.empty()) continue;
        if (folded.size() <= prefix.size() + 1 || folded.compare(0, prefix.size(), prefix) != 0) continue;
        size_t start = prefix.size();
        if (key[0]) {
            // Turns away neighbours that only share the leading text, such as "software\asio2"
            // when "software\asio" is asked for.
            if (folded[start] != '\\') continue;
            ++start;
        }
        size_t end = folded.find('\\', start);
        std::string child = folded.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (child.empty()) continue;
        // The spelling of the child as first written, taken from the full key that holds it.
        const std::string& spelt = s_spelling.count(folded) ? s_spelling.at(folded) : folded;
        // The stored spelling lacks the hive prefix, so its offset differs from the folded one:
        // for "Software\ASIO" (13 characters) the child starts at 14 here and at 16 in the folded
        // key. Folding keeps the length, so the child's size fits both.
        size_t spStart = key[0] ? keyLen + 1 : 0;
        std::string shown =
            spelt.size() >= spStart + child.size() ? spelt.substr(spStart, child.size()) : child;
        bool seen = false;
        // Several deeper keys can lead to the same child; it is listed once, whatever its
        // capitals.
        for (const std::string& n : names) seen = seen || FoldName(n) == child;
        if (!seen) names.push_back(shown);
    }
    // Map order is not enough, because it compares whole keys: "foo 2" comes before "foo\x" there,
    // a blank being lower than a backslash, while "foo" belongs before "foo 2".
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return FoldName(a) < FoldName(b); });
    return names;
}

// A missing key or value is no error. The key's own entry stays in the map, possibly empty.
void RegistryDeleteValue(HKEY hive, const char* key, const char* name) {
    if (!key || !name) return;
    std::lock_guard<std::mutex> guard(s_lock);
    auto it = s_tree.find(FoldKey(hive, key));
    if (it != s_tree.end()) it->second.erase(FoldName(name));
}

std::vector<std::string> RegistryInit() {
    RegistryClear();
    const char* kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";
    std::string owner = HostUserName();
    // An unknown owner is left out, so a query answers ERROR_FILE_NOT_FOUND instead of giving an
    // empty name.
    if (!owner.empty())
        RegistrySetValue(HKEY_LOCAL_MACHINE, kCurrentVersion, "RegisteredOwner", owner.c_str());
    RegistrySetValue(HKEY_LOCAL_MACHINE, kCurrentVersion, "VersionNumber", kDefaultWindowsVersion);
    std::string cpu = HostProcessorName();
    if (!cpu.empty())
        RegistrySetValue(HKEY_LOCAL_MACHINE, "Hardware\\Description\\System\\CentralProcessor\\0",
                         "ProcessorNameString", cpu.c_str());
    RegistrySetValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "Version",
                     GraphicsVersion().c_str());
    // The one ASIO driver of this platform, held by the program's own file.
    RegistryAddAsioDriver(kJackAsioDriverName, kJackAsioClsid, ProgramFile().c_str());
    // The install path holds the "Presets" folder: the program's own folder when it runs from its
    // build folder, the user's data folder when it is installed (made on first use; when that fails,
    // the preset list finds nothing there and saving a preset says why).
    std::vector<std::string> refusals;
    const ProgramFolders folders = GetProgramFolders();
    if (folders.installed) MakeFolders(folders.install + "/Presets", nullptr);
    if (!folders.install.empty())
        RegistrySetValue(HKEY_LOCAL_MACHINE, "Software\\Marvolund Multimedia Studios", "Install Path",
                         folders.install.c_str());

    if (const char* path = std::getenv("VEXAPHON_REGISTRY")) {
        // A variable that is set but empty counts as not set. The file comes last so that it can
        // change everything written above.
        if (path[0]) {
            std::vector<std::string> more = RegistryLoadOverrides(path);
            refusals.insert(refusals.end(), more.begin(), more.end());
        }
    }
    return refusals;
}

// Applies the text line by line, with hive and key carrying the current section. A refused line is
// skipped and the rest still takes effect, so the tree may change even when refusals are returned.
std::vector<std::string> RegistryLoadOverrides(const char* path) {
    std::vector<std::string> refusals;
    // Only a regular file is read: a FIFO would hold the start until a writer came.
    std::string data, why;
    if (!path || !ReadRegularFile(path, kMaxRegistryFile, &data, &why)) {
        refusals.push_back(std::string("cannot open ") + (path ? path : "(null)"));
        return refusals;
    }
    std::istringstream file(data);
    std::string line;
    std::string key;
    HKEY hive = HKEY_LOCAL_MACHINE;
    bool haveKey = false;
    int lineNo = 0;
    while (std::getline(file, line)) {
        ++lineNo;
        if (line.size() > 4096) {
            refusals.push_back(std::string(path) + ":" + std::to_string(lineNo) + ": line too long");
            continue;
        }
        // Trimming also drops a trailing '\r', so files with Windows line ends read the same.
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        auto refuse = [&](const char* why) {
            refusals.push_back(std::string(path) + ":" + std::to_string(lineNo) + ": " + why);
        };
        if (t.front() == '[') {
            if (t.back() != ']') {
                refuse("unterminated key");
                // Values after a bad header are refused too; otherwise they would land in the
                // section before it.
                haveKey = false;
                continue;
            }
            // A lone "[" was refused above because it does not end in ']', so there are at least
            // two characters and the length cannot wrap.
            std::string full = t.substr(1, t.size() - 2);
            // The root ends at the first backslash: "HKLM\Software\ASIO" gives root "HKLM" and key
            // "Software\ASIO". With no backslash the whole text is the root and the key is empty.
            size_t slash = full.find('\\');
            std::string root = full.substr(0, slash);
            if (root == "HKEY_LOCAL_MACHINE" || root == "HKLM") {
                hive = HKEY_LOCAL_MACHINE;
            } else if (root == "HKEY_CURRENT_USER" || root == "HKCU") {
                hive = HKEY_CURRENT_USER;
            } else {
                refuse("unknown root key");
                haveKey = false;
                continue;
            }
            key = slash == std::string::npos ? "" : full.substr(slash + 1);
            haveKey = true;
            continue;
        }
        if (!haveKey) {
            refuse("value outside a key");
            continue;
        }
        // Tested before '=' is looked for, so "-a=b" removes the value named "a=b". To set a name
        // that starts with '-', put it in quotes.
        if (t[0] == '-') {
            std::string name = Unquote(Trim(t.substr(1)));
            RegistryDeleteValue(hive, key.c_str(), name.c_str());
            continue;
        }
        size_t eq = t.find('=');
        // Only the first '=' splits, so a value may contain more of them. A line starting with '='
        // has no name; the default value is written as ""=text.
        if (eq == std::string::npos || eq == 0) {
            refuse("expected Name=Value");
            continue;
        }
        std::string name = Unquote(Trim(t.substr(0, eq)));
        std::string value = Unquote(Trim(t.substr(eq + 1)));
        // RegistrySetValue takes C strings, so the value would be cut at the NUL without notice.
        if (std::find(value.begin(), value.end(), '\0') != value.end()) {
            refuse("value holds a NUL byte");
            continue;
        }
        RegistrySetValue(hive, key.c_str(), name.c_str(), value.c_str());
    }
    return refusals;
}

long RegQueryString(HKEY hive, const char* key, const char* name, char* pData, unsigned* pcbData) {
    if (!key || !name || !pData || !pcbData) return ERROR_FILE_NOT_FOUND;
    std::lock_guard<std::mutex> guard(s_lock);
    auto k = s_tree.find(FoldKey(hive, key));
    if (k == s_tree.end()) return ERROR_FILE_NOT_FOUND;
    auto v = k->second.find(FoldName(name));
    if (v == k->second.end()) return ERROR_FILE_NOT_FOUND;
    size_t need = v->second.size() + 1;
    // The size counts the terminator: "5.1" needs 4 bytes, and a buffer of 3 gets ERROR_MORE_DATA
    // with *pcbData unchanged.
    if (need > *pcbData) return ERROR_MORE_DATA;
    std::memcpy(pData, v->second.c_str(), need);
    *pcbData = static_cast<unsigned>(need);
    return ERROR_SUCCESS;
}
