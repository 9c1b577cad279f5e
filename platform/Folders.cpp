/*
 * Works out where the program's files live and creates folders on demand. GetProgramFolders takes
 * the running executable's folder, and FindProgramFolders looks for the package's data folder
 * relative to it: if it is there, the user folders come from the XDG variables or the home folder,
 * otherwise the paths besides install stay empty and mean the current directory. Finding folders
 * creates none; MakeFolders does that separately.
 */
#include "platform/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "BuildInfo.h"

namespace {

constexpr const char* kPackage = "vexaphon";

// Links are followed, so a link to a folder counts as one.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A missing or relative HOME falls back to the password database, then to "".
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    if (const passwd* pw = getpwuid(getuid())) {
        if (pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
    }
    return "";
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are to be ignored),
// else the default below the home folder; "" when there is neither.
std::string BaseFolder(const char* variable, const char* belowHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    const std::string home = HomeFolder();
    return home.empty() ? "" : home + "/" + belowHome;
}

// An empty base stays empty; otherwise the result would be a folder directly under the root.
std::string Below(const std::string& base, const char* name) {
    return base.empty() ? "" : base + "/" + name;
}

}  // namespace

ProgramFolders FindProgramFolders(const std::string& programFolder) {
    ProgramFolders f;
    f.install = programFolder;
    const std::string data = programFolder.empty() ? "" : programFolder + "/" + kProgramToDataFolder;
    if (!IsFolder(data)) return f;

    f.installed = true;
    char resolved[PATH_MAX];
    f.data = realpath(data.c_str(), resolved) ? resolved : data;
    f.install = Below(BaseFolder("XDG_DATA_HOME", ".local/share"), kPackage);
    f.config = Below(BaseFolder("XDG_CONFIG_HOME", ".config"), kPackage);
    f.state = Below(BaseFolder("XDG_STATE_HOME", ".local/state"), kPackage);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Unlike the other folders, this one must already exist to be used.
    f.runtime = runtime && runtime[0] == '/' && IsFolder(runtime) ? runtime : f.config;
    return f;
}

std::string GetProgramFolder() {
    char path[4096];
    // readlink adds no terminator, hence the byte held back.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = 0;
    const char* slash = std::strrchr(path, '/');
    if (!slash) return "";
    return slash == path ? "/" : std::string(path, static_cast<size_t>(slash - path));
}

ProgramFolders GetProgramFolders() {
    return FindProgramFolders(GetProgramFolder());
}

std::string InFolder(const std::string& folder, const char* name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool MakeFolders(const std::string& folder, std::string* pError) {
    if (folder.empty() || IsFolder(folder)) return true;
    // Starts at 1 to step over a leading slash: "/a/b" tries "/a", then "/a/b".
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        // An existing entry passes even when it is a plain file; the check after the loop catches
        // that.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            if (pError) *pError = "cannot create the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!IsFolder(folder)) {
        if (pError) *pError = folder + " is not a folder";
        return false;
    }
    return true;
}
