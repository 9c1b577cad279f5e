// JACK's registry of servers holds eight places, and a server that dies without ending cleanly keeps
// its own: the rig gives back the places of this user's servers that are gone, and touches no other.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "JackRig.h"
#include "support/TestSupport.h"

// One test plays out three servers against the shared registry: one keeps running, one is killed
// before it can clean up, and one starts afterwards. Reading the registry leaves the dead entry
// where it is; the third server's Start is the step expected to clear it. The first server stays
// up throughout, to show that the clean-up spares a live entry.
extern char** environ;

namespace {

// Counts matches instead of stopping at the first, so a duplicate entry shows up as 2. With no
// match, *pPid keeps its old value.
int Places(const std::string& name, pid_t* pPid = nullptr) {
    int n = 0;
    for (const JackRegistryEntry& e : ReadJackRegistry())
        if (e.name == name) {
            ++n;
            if (pPid) *pPid = e.pid;
        }
    return n;
}

// A jackd killed as a crash would, once it holds its place.
bool CrashedServer(const std::string& name, std::string* pWhy) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"jackd", "-n", name, "-d", "dummy"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "jackd", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        *pWhy = "cannot start jackd (package jackd2)";
        return false;
    }
    pid_t registered = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The name alone is not enough: the entry must carry the pid of the process just spawned.
    while ((Places(name, &registered) == 0 || registered != pid) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, SIGKILL);
    // Until it is reaped, a killed child is a zombie whose pid still exists, so a check by pid
    // could take it for running.
    waitpid(pid, nullptr, 0);
    if (registered != pid) *pWhy = "jackd -n " + name + " never took a place in /dev/shm/jack-shm-registry";
    return registered == pid;
}

TEST(JackRegistry, PlacesOfGoneServersAreGivenBackAtTheNextStart) {
    const std::string dir = MakeTempDir("jack-registry");
    std::string why;
    JackServer running;
    ASSERT_TRUE(running.Start(dir, 48000, 256, &why)) << "needs jackd with the dummy backend: " << why;
    const std::string gone = UniqueServerName();
    ASSERT_TRUE(CrashedServer(gone, &why)) << why;
    // Shows that the place outlived the kill, so the 0 below is the work of next.Start.
    ASSERT_EQ(Places(gone), 1);
    for (const JackRegistryEntry& e : ReadJackRegistry()) {
        if (e.name == gone) {
            EXPECT_TRUE(e.Gone());
            EXPECT_EQ(e.uid, getuid());
        }
        if (e.name == running.Name()) {
            EXPECT_FALSE(e.Gone());
        }
    }

    JackServer next;
    ASSERT_TRUE(next.Start(dir, 48000, 256, &why)) << why;
    EXPECT_EQ(Places(gone), 0);
    EXPECT_EQ(Places(running.Name()), 1);
    EXPECT_EQ(Places(next.Name()), 1);
    EXPECT_EQ(RegistryFullMessage(ReadJackRegistry()).find(gone), std::string::npos);
    next.Stop();
    EXPECT_EQ(Places(next.Name()), 0);
}

}  // namespace
