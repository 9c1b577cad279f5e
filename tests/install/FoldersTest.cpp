// Where the program keeps its files, run from its build folder and installed; the single-instance
// lock; the first-start marker.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "BuildInfo.h"
#include "app/FirstStart.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The saving, restoring and clearing below all run over this list, so a variable that a case sets
// but that is not named here would leak into later tests.
const char* const kVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                  "XDG_RUNTIME_DIR"};

// Sets the variables a case names and unsets the others; gives the test's environment back after.
class Environment {
public:
    // A variable that is not set gets no entry, which keeps "unset" apart from "set to nothing"
    // when the destructor restores it.
    Environment() {
        for (const char* name : kVariables)
            if (const char* v = std::getenv(name)) m_Saved[name] = v;
    }
    ~Environment() {
        for (const char* name : kVariables) {
            auto it = m_Saved.find(name);
            if (it == m_Saved.end())
                unsetenv(name);
            else
                setenv(name, it->second.c_str(), 1);
        }
    }
    // Clearing first keeps one case's values out of the next; a variable the map leaves out ends
    // up unset, not empty.
    void Use(const std::map<std::string, std::string>& values) {
        for (const char* name : kVariables) unsetenv(name);
        for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::string> m_Saved;
};

// One row of the table: the variables to set and the folders expected from them. The expected
// paths are written without the test folder, which the loop puts in front.
struct FolderCase {
    const char* what;
    std::map<std::string, std::string> env;  // values below the test folder when they start with '/'
    const char* install;
    const char* config;
    const char* state;
    const char* runtime;
};

}  // namespace

TEST(Folders, BuildFolderKeepsEverythingBesideTheProgramAndInTheCurrentFolder) {
    const std::string dir = MakeTempDir("folders-build");
    fs::create_directories(dir + "/build");
    Environment env;
    // Both variables are set on purpose: the empty config folder below shows that a build folder's
    // program does not follow them.
    env.Use({{"HOME", dir + "/home"}, {"XDG_CONFIG_HOME", dir + "/cfg"}});
    const ProgramFolders f = FindProgramFolders(dir + "/build");
    EXPECT_FALSE(f.installed);
    EXPECT_EQ(f.install, dir + "/build");
    // An empty folder stands for the current one, so InFolder must give the bare file name without
    // a leading slash, which would mean the root.
    EXPECT_EQ(f.config, "");
    EXPECT_EQ(f.state, "");
    EXPECT_EQ(f.runtime, "");
    EXPECT_EQ(f.data, "");
    EXPECT_EQ(InFolder(f.config, "Settings.dat"), "Settings.dat");
    // The test programs themselves run from the build tree.
    EXPECT_FALSE(GetProgramFolders().installed);
}

TEST(Folders, InstalledCopyUsesTheXdgFoldersAndThePackagesData) {
    const std::string dir = MakeTempDir("folders-installed");
    const std::string bin = dir + "/prefix/bin";
    fs::create_directories(bin);
    fs::create_directories(bin + "/" + kProgramToDataFolder);
    // Only this runtime folder is made; "/no-such-run" is left out so that its case has to fall
    // back on the config folder.
    fs::create_directories(dir + "/run");
    const FolderCase cases[] = {
        {"XDG unset",
         {{"HOME", "/home"}},
         "/home/.local/share/vexaphon",
         "/home/.config/vexaphon",
         "/home/.local/state/vexaphon",
         "/home/.config/vexaphon"},
        {"XDG set",
         {{"HOME", "/home"},
          {"XDG_DATA_HOME", "/d"},
          {"XDG_CONFIG_HOME", "/c"},
          {"XDG_STATE_HOME", "/s"},
          {"XDG_RUNTIME_DIR", "/run"}},
         "/d/vexaphon",
         "/c/vexaphon",
         "/s/vexaphon",
         "/run"},
        // Relative base folders are to be ignored; a runtime folder that does not exist is not used.
        {"relative and missing",
         {{"HOME", "/home"},
          {"XDG_DATA_HOME", "d"},
          {"XDG_CONFIG_HOME", "c"},
          {"XDG_STATE_HOME", ""},
          {"XDG_RUNTIME_DIR", "/no-such-run"}},
         "/home/.local/share/vexaphon",
         "/home/.config/vexaphon",
         "/home/.local/state/vexaphon",
         "/home/.config/vexaphon"},
    };
    Environment env;
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> values;
        // "/c" becomes the test folder plus "/c", while "d" and "" pass unchanged, so the relative
        // and empty values reach the code as the case wrote them.
        for (const auto& [name, value] : c.env)
            values[name] = !value.empty() && value[0] == '/' ? dir + value : value;
        env.Use(values);
        const ProgramFolders f = FindProgramFolders(bin);
        EXPECT_TRUE(f.installed);
        EXPECT_EQ(f.install, dir + c.install);
        EXPECT_EQ(f.config, dir + c.config);
        EXPECT_EQ(f.state, dir + c.state);
        // A usable runtime folder is taken as it is, "/run" and not "/run/vexaphon"; otherwise the
        // config folder serves.
        EXPECT_EQ(f.runtime, dir + c.runtime);
        // canonical throws when the folder does not exist, so this also needs the data folder made
        // above to lie at prefix/share/vexaphon.
        EXPECT_EQ(f.data, fs::canonical(dir + "/prefix/share/vexaphon").string());
    }
}

TEST(Folders, MakeFoldersCreatesPrivateParentsAndSaysWhyItCannot) {
    const std::string dir = MakeTempDir("folders-make");
    std::string why;
    ASSERT_TRUE(MakeFolders(dir + "/a/b/c", &why)) << why;
    struct stat st {};
    // The parent is examined, not the last folder, because parents made on the way must be private
    // too. The mask drops the file type bits from the mode.
    ASSERT_EQ(stat((dir + "/a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(MakeFolders(dir + "/a/b/c", &why));
    // The empty path is what a build folder's program gets for its folders, so it has to succeed.
    EXPECT_TRUE(MakeFolders("", &why));
    // The temporary stream closes at the end of the statement, leaving a plain file where the next
    // call needs a folder.
    std::ofstream(dir + "/file") << "x";
    EXPECT_FALSE(MakeFolders(dir + "/file/sub", &why));
    EXPECT_NE(why.find(dir + "/file"), std::string::npos) << why;
}

// The lock belongs to the holder's open file: a second holder is refused even inside the same
// process, learns the holder's process id, and gets the lock once the holder dies, however it dies.
TEST(SingleInstanceLock, RefusesASecondHolderAndGoesWithTheProcess) {
    const std::string path = MakeTempDir("lock") + "/Vexaphon.lock";
    long owner = -1;
    const int mine = AcquireFileLock(path.c_str(), &owner);
    ASSERT_GE(mine, 0);
    // -1 means another holder has the lock and owner is filled in; the -2 at the end of the test
    // means the lock file could not be opened.
    EXPECT_EQ(AcquireFileLock(path.c_str(), &owner), -1);
    EXPECT_EQ(owner, static_cast<long>(getpid()));
    // Let go before the fork, or the child's own attempt would be refused.
    ReleaseFileLock(mine);

    // The child reports through the pipe after its attempt, so the parent's blocking read keeps it
    // from trying the lock too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long unused = 0;
        const char ok = AcquireFileLock(path.c_str(), &unused) >= 0 ? 'y' : 'n';
        // _exit skips the exit handlers and the buffered output the child inherited from the test
        // program.
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    EXPECT_EQ(AcquireFileLock(path.c_str(), &owner), -1);
    EXPECT_EQ(owner, static_cast<long>(child));
    kill(child, SIGKILL);
    // kill only sends the signal; once waitpid returns, the child's files are closed and its lock
    // is gone with them.
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    const int after = AcquireFileLock(path.c_str(), &owner);
    EXPECT_GE(after, 0) << "a killed holder left its lock behind";
    ReleaseFileLock(after);

    // The lock file is a plain file, so no path below it can be opened.
    EXPECT_EQ(AcquireFileLock((path + "/no/such/folder").c_str(), &owner), -2);
}

TEST(FirstStart, MarkerIsMadeOnceAndHoldsTheVersion) {
    const std::string dir = MakeTempDir("first-start");
    // CheckFirstStart takes no folder and works in the current one, so the test moves there and
    // back.
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    EXPECT_EQ(CheckFirstStart(), 1);
    EXPECT_EQ(CheckFirstStart(), 0);
    std::ifstream marker(dir + "/" + kFirstStartMarker);
    std::string text;
    std::getline(marker, text);
    EXPECT_EQ(text, kProgramVersion);
    fs::current_path(old);
}
