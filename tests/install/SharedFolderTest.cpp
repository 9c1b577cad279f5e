// Run from a folder other users can write to: links they planted are followed only as the kernel's
// protected_symlinks rule allows, the lock follows none, and what a killed writer left of a
// replacement is cleaned up at the start, but never a file someone is still writing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "diag/Log.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

uid_t Nobody() {
    const passwd* pw = getpwnam("nobody");
    return pw ? pw->pw_uid : static_cast<uid_t>(-1);
}

// A link at `path` to `target`, owned by `uid`.
void PlantLink(const std::string& target, const std::string& path, uid_t uid) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    ASSERT_EQ(lchown(path.c_str(), uid, static_cast<gid_t>(-1)), 0) << "lchown needs root: " << path;
}

// Makes a file look `seconds` old.
void Age(const std::string& path, int seconds) {
    const timespec t[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "planting links of another user needs root";
        ASSERT_NE(Nobody(), static_cast<uid_t>(-1)) << "needs the user nobody";
        m_Dir = MakeTempDir(std::string("shared-") + CurrentTestName());
        // A shared folder everyone may write to, without the sticky bit, in which the kernel itself
        // follows any link.
        ASSERT_EQ(chmod(m_Dir.c_str(), 0777), 0);
        m_Victim = m_Dir + "/../" + CurrentTestName() + "-victim.txt";
        WriteBytes(m_Victim, "the victim's own file\n");
    }
    void TearDown() override { unlink(m_Victim.c_str()); }
    void ExpectVictimUntouched() { EXPECT_EQ(ReadBytes(m_Victim), "the victim's own file\n"); }
    std::string Path(const std::string& name) const { return m_Dir + "/" + name; }

    std::string m_Dir, m_Victim;
};

}  // namespace

// The kernel's rule: a link is followed when it belongs to the follower or to the folder's owner.
TEST_F(SharedFolder, LinksAreFollowedOnlyWhenTheUserOrTheFolderOwnerMadeThem) {
    const std::string nobodysFolder = Path("nobodys");
    ASSERT_EQ(mkdir(nobodysFolder.c_str(), 0755), 0);
    ASSERT_EQ(chown(nobodysFolder.c_str(), Nobody(), static_cast<gid_t>(-1)), 0);
    struct Case {
        const char* what;
        std::string link;
        uid_t owner;
        bool followed;
    };
    const Case kCases[] = {
        {"another user's link in a shared folder", Path("Settings.dat"), Nobody(), false},
        {"the user's own link", Path("Mine.dat"), geteuid(), true},
        {"the folder owner's link", nobodysFolder + "/Settings.dat", Nobody(), true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        WriteBytes(m_Victim, "the victim's own file\n");
        PlantLink(m_Victim, c.link, c.owner);
        std::string why;
        EXPECT_EQ(ReplaceFileContents(c.link, "48000\n", &why), c.followed) << why;
        if (c.followed) {
            EXPECT_EQ(ReadBytes(m_Victim), "48000\n");
            EXPECT_TRUE(fs::is_symlink(c.link)) << "the link stays";
        } else {
            ExpectVictimUntouched();
            EXPECT_NE(why.find(c.link), std::string::npos) << "names the link: " << why;
            EXPECT_NE(why.find("another user"), std::string::npos) << why;
        }
        // The log, by the same rule.
        WriteBytes(m_Victim, "the victim's own file\n");
        CLog log;
        EXPECT_EQ(log.Start(c.link.c_str(), &why), c.followed) << why;
        log.Print("a line");
        log.Stop();
        EXPECT_EQ(ReadBytes(m_Victim).find("a line") != std::string::npos, c.followed);
        unlink(c.link.c_str());
    }
}

TEST_F(SharedFolder, TheLockFollowsNoLinkAndWaitsForNoFifo) {
    for (uid_t owner : {Nobody(), geteuid()}) {
        SCOPED_TRACE(owner);
        PlantLink(m_Victim, Path("Vexaphon.lock"), owner);
        long pid = 0;
        errno = 0;
        EXPECT_EQ(AcquireFileLock(Path("Vexaphon.lock").c_str(), &pid), -2);
        EXPECT_EQ(errno, ELOOP);
        ExpectVictimUntouched();
        unlink(Path("Vexaphon.lock").c_str());
    }
    ASSERT_EQ(mkfifo(Path("Vexaphon.lock").c_str(), 0666), 0);
    long pid = 0;
    EXPECT_EQ(AcquireFileLock(Path("Vexaphon.lock").c_str(), &pid), -2);
}

// What a writer killed in the middle of a replacement left is removed; nothing that is not surely
// such a leftover of the user's own is.
TEST_F(SharedFolder, StaleReplacementsGoAndEverythingElseStays) {
    WriteBytes(Path("Settings.dat"), "96000\n");
    // A real leftover: a writer killed by its file-size limit at its first byte.
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        rlimit limit{0, 0};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string why;
        _exit(ReplaceFileContents(Path("Settings.dat"), "48000\n", &why) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> leftovers;
    for (const auto& e : fs::directory_iterator(m_Dir))
        if (e.path().filename().string().rfind("Settings.dat.tmp-", 0) == 0) leftovers.push_back(e.path());
    ASSERT_EQ(leftovers.size(), 1u);
    Age(leftovers[0], 60);

    // A writer still at work holds its replacement locked.
    const std::string held = Path("Settings.dat.tmp-Held01");
    WriteBytes(held, "4");
    Age(held, 60);
    const int holder = open(held.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    const std::string fresh = Path("Settings.dat.tmp-Fresh1");  // just written, maybe not yet locked
    WriteBytes(fresh, "4");
    const std::string nobodys = Path("Settings.dat.tmp-Nobody");
    WriteBytes(nobodys, "4");
    ASSERT_EQ(chown(nobodys.c_str(), Nobody(), static_cast<gid_t>(-1)), 0);
    Age(nobodys, 60);
    const std::string link = Path("Settings.dat.tmp-Link01");
    PlantLink(m_Victim, link, geteuid());
    Age(link, 60);
    std::vector<std::string> kept = {held, fresh, nobodys, link};
    for (const char* name : {"Settings.dat.tmp-abc", "Other.dat.tmp-ABCDEF", "Settings.dat.tmp-AB_DEF"}) {
        WriteBytes(Path(name), "4");
        Age(Path(name), 60);
        kept.push_back(Path(name));
    }

    EXPECT_EQ(RemoveStaleTemporaries(m_Dir, "Settings.dat"), 1);
    EXPECT_FALSE(fs::exists(leftovers[0])) << "the killed writer's leftover";
    for (const std::string& k : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(k))) << k;
    EXPECT_EQ(ReadBytes(Path("Settings.dat")), "96000\n");
    ExpectVictimUntouched();
    close(holder);
}

// The programs themselves, started in a shared folder where another user planted links to a file of
// theirs and the user's last run was killed while it saved: no JACK server runs, so the live program
// comes as far as its start-up and ends.
TEST_F(SharedFolder, TheLiveProgramWritesThroughNoPlantedLink) {
    const std::string program = std::string(VX_BINARY_DIR) + "/vexaphon-live";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << "vexaphon-live is not built";
    for (const char* name : {"Vexaphon.lock", "Logfile.txt", "Settings.dat"})
        PlantLink(m_Victim, Path(name), Nobody());
    WriteBytes(Path("Settings.dat.tmp-Killed"), "48");
    Age(Path("Settings.dat.tmp-Killed"), 60);

    const std::string err = Path("stderr.txt");
    const int rc =
        RunCommand("cd " + m_Dir + " && echo quit | JACK_DEFAULT_SERVER=vx-none-" + std::to_string(getpid()) +
                   " " + VX_PROGRAM_RUNNER + program + " --interface jack 2>" + err);
    const std::string said = ReadBytes(err);
    EXPECT_EQ(rc, 3) << said;
    ExpectVictimUntouched();
    EXPECT_NE(said.find("Vexaphon.lock cannot be taken as the lock (it is a symbolic link)"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("no log: Logfile.txt: the symbolic link " + Path("Logfile.txt") +
                        " belongs to another user and is not followed"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Settings.dat is not read: the symbolic link Settings.dat belongs to another user"),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(Path("Settings.dat.tmp-Killed"))) << "the stale replacement is removed";
}
