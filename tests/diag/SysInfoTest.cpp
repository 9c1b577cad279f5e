/*
 * Checks the log's system probes, which look up the registry tree or the machine's memory, write
 * what they find to the log and return 1, or 0 when a value is missing. A test fills the tree with
 * the values it needs, calls a probe and compares its result, the log lines and, for the Windows
 * version, g_iWinMajorVersion.
 */
#include <regex>

#include "LogFixture.h"
#include "platform/Registry.h"

namespace {

const char* kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";
const char* kNtCurrentVersion = "Software\\Microsoft\\Windows NT\\CurrentVersion";

}  // namespace

// Probes over a registry tree the test builds itself; the host's tree is restored afterwards.
class SysInfoTest : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        // SetUp leaves the tree empty, so a probe finds only what the test sets.
        RegistryClear();
        m_iSavedMajor = g_iWinMajorVersion;
    }
    void TearDown() override {
        g_iWinMajorVersion = m_iSavedMajor;
        RegistryInit();
        LogTest::TearDown();
    }
    int m_iSavedMajor = 0;
};

TEST_F(SysInfoTest, WindowsVersionSetsTheMajorNumber) {
    struct Case {
        const char* version;    // VersionNumber, or null
        const char* ntVersion;  // the NT key's CurrentVersion, or null
        int result, major;
        const char* line;
    };
    const Case cases[] = {
        {"6.0", nullptr, 1, 6, "Windows version number :  6.0"},
        {"5.1", "6.1", 1, 5, "Windows version number :  5.1"},
        {nullptr, "6.1", 1, 6, "Windows NT version number :  6.1"},
        {nullptr, "5.0", 1, 5, "Windows NT version number :  5.0"},
        {"10.0", nullptr, 1, 10, "Windows version number :  10.0"},
        {nullptr, nullptr, 0, -7, "PrintWinVersion() FAILED"},
    };
    // VersionNumber wins over the NT key: with 5.1 and 6.1 both set, the major number is 5. The
    // digits up to the dot are taken together, so 10.0 gives 10 and not 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RegistryClear();
        if (c.version) RegistrySetValue(HKEY_LOCAL_MACHINE, kCurrentVersion, "VersionNumber", c.version);
        if (c.ntVersion)
            RegistrySetValue(HKEY_LOCAL_MACHINE, kNtCurrentVersion, "CurrentVersion", c.ntVersion);
        // No version gives -7, so finding it again after the call shows that the probe left the
        // global alone.
        g_iWinMajorVersion = -7;
        // The cases share one log, so each must add exactly one line to what is there; the failure
        // writes a line too.
        size_t before = Lines().size();
        EXPECT_EQ(g_Log.PrintWinVersion(), c.result);
        EXPECT_EQ(g_iWinMajorVersion, c.major);
        std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back(), c.line);
    }
}

TEST_F(SysInfoTest, ProbesLogTheirValueOrNothing) {
    RegistrySetValue(HKEY_LOCAL_MACHINE, kCurrentVersion, "RegisteredOwner", "guitarist");
    RegistrySetValue(HKEY_LOCAL_MACHINE, "Hardware\\Description\\System\\CentralProcessor\\0",
                     "ProcessorNameString", "Test CPU @ 3.00GHz");
    RegistrySetValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "Version", "2.26.5");
    EXPECT_EQ(g_Log.PrintOwner(), 1);
    EXPECT_EQ(g_Log.PrintCpuName(), 1);
    EXPECT_EQ(g_Log.PrintDxVersion(), 1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"PC name    :  guitarist", "CPU name :  Test CPU @ 3.00GHz",
                                                 "DX version :  2.26.5"}));

    RegistryClear();
    // A value too long for the probe's 512 bytes counts as missing.
    RegistrySetValue(HKEY_LOCAL_MACHINE, kCurrentVersion, "RegisteredOwner", std::string(512, 'o').c_str());
    EXPECT_EQ(g_Log.PrintOwner(), 0);
    EXPECT_EQ(g_Log.PrintCpuName(), 0);
    EXPECT_EQ(g_Log.PrintDxVersion(), 0);
    // Three is still the count from above: unlike PrintWinVersion, these probes write no line when
    // they fail.
    EXPECT_EQ(Lines().size(), 3u);
    // 511 characters and the terminator just fill the 512 bytes.
    RegistrySetValue(HKEY_LOCAL_MACHINE, kCurrentVersion, "RegisteredOwner", std::string(511, 'o').c_str());
    EXPECT_EQ(g_Log.PrintOwner(), 1);
    EXPECT_EQ(Lines().back(), "PC name    :  " + std::string(511, 'o'));
}

TEST_F(SysInfoTest, MemoryLines) {
    EXPECT_EQ(g_Log.PrintMemory(), 1);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, std::regex("System memory available : (\\d+) KB"))) << lines[0];
    // The match refers to the characters of lines[0], and m is used again for the second line, so
    // the number is taken out now.
    long available = std::stol(m[1]);
    ASSERT_TRUE(std::regex_match(lines[1], m, std::regex("Total system memory     : (\\d+) KB"))) << lines[1];
    long total = std::stol(m[1]);
    EXPECT_GT(available, 0);
    EXPECT_GE(total, available);
}

TEST_F(SysInfoTest, HostTreeAnswersEveryProbe) {
    unsetenv("VEXAPHON_REGISTRY");
    EXPECT_TRUE(RegistryInit().empty());
    // Set to 0 first, so the 5 below can only come from the probe.
    g_iWinMajorVersion = 0;
    EXPECT_EQ(g_Log.PrintWinVersion(), 1);
    EXPECT_EQ(g_iWinMajorVersion, 5);  // the layer reports 5.1, so both audio interfaces are offered
    EXPECT_EQ(g_Log.PrintDxVersion(), 1);
    EXPECT_EQ(Lines().front(), "Windows version number :  5.1");
}
