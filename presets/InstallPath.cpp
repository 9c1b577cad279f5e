/*
 * Looks up the installation folder in two steps, so that the log tells a missing key from an
 * unreadable value: InstallKeyExists searches the parent's subkeys for the key, then
 * GetInstallPath queries the value.
 */
#include "presets/InstallPath.h"

#include <cctype>
#include <string>

#include "diag/Log.h"
#include "platform/Registry.h"

const char* const kInstallKey = "Software\\Marvolund Multimedia Studios";
const char* const kInstallPathValue = "Install Path";

namespace {

// The key opens when it holds a value or has keys below it that do.
bool InstallKeyExists() {
    // The text before the last backslash is the parent to list, the text after it the name to find
    // in that list, compared without regard to case.
    std::string parent(kInstallKey, std::string(kInstallKey).rfind('\\'));
    std::string name = std::string(kInstallKey).substr(parent.size() + 1);
    for (const std::string& child : RegEnumSubKeys(HKEY_LOCAL_MACHINE, parent.c_str())) {
        if (child.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(child[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (same) return true;
    }
    return false;
}

}  // namespace

int GetInstallPath(char* szBuffer) {
    if (!szBuffer) return 0;
    szBuffer[0] = 0;
    if (!InstallKeyExists()) {
        g_Log.Print("GetInstallPath() no install path Found");
        return 0;
    }
    unsigned size = kInstallPathLen;
    if (RegQueryString(HKEY_LOCAL_MACHINE, kInstallKey, kInstallPathValue, szBuffer, &size) !=
        ERROR_SUCCESS) {
        // Emptied again, since a failed query may have written part of a value.
        szBuffer[0] = 0;
        g_Log.Print("GetInstallPath() RegQueryValueEx() FAILED");
        return 0;
    }
    g_Log.Print("GetInstallPath() InstallPath : ", szBuffer);
    return 1;
}
