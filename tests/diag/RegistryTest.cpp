#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/Registry.h"
#include "support/TestSupport.h"

namespace {

const char* kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";

// Returns the value's text, or the result code in angle brackets, so one comparison covers both. A
// missing key or value reads as "<2>", which is ERROR_FILE_NOT_FOUND.
std::string Query(HKEY hive, const char* key, const char* name, long* pResult = nullptr) {
    // The preset word shows up in the result if a call reports success without copying anything.
    char data[512] = "untouched";
    unsigned size = sizeof data;
    long rc = RegQueryString(hive, key, name, data, &size);
    if (pResult) *pResult = rc;
    return rc == ERROR_SUCCESS ? std::string(data) : std::string("<") + std::to_string(rc) + ">";
}

std::string WriteFile(const std::string& dir, const std::string& text) {
    std::string path = dir + "/registry.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a caller loads it. Binary mode keeps the mix of \r\n and \n endings as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before RegistryInit, which reads it; a value set in the user's shell would
        // otherwise change the defaults under test.
        unsetenv("VEXAPHON_REGISTRY");
        RegistryInit();
        m_Dir = MakeTempDir(std::string("registry-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // The same order again: with the variable gone, the rebuild drops the values this test set
        // or loaded.
        unsetenv("VEXAPHON_REGISTRY");
        RegistryInit();
    }
    std::string m_Dir;
};

}  // namespace

TEST_F(RegistryTest, QueryReportsMissingAndShortBuffers) {
    RegistrySetValue(HKEY_LOCAL_MACHINE, "Software\\Test", "Name", "abcdef");
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "SOFTWARE\\test", "NAME"), "abcdef");  // case does not matter
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Test", "Name"), "<2>");      // another hive
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Test", "Other"), "<2>");
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Missing", "Name"), "<2>");

    // "abcdef" needs six characters and a terminator, so seven bytes fit exactly and the six of
    // small below are one too few.
    char data[7];
    unsigned size = sizeof data;
    EXPECT_EQ(RegQueryString(HKEY_LOCAL_MACHINE, "Software\\Test", "Name", data, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 7u);  // terminator included
    char small[6] = "xxxxx";
    // size is both input and output: it carries the buffer's room in and the value's length out,
    // so it must be set again before each call.
    size = sizeof small;
    EXPECT_EQ(RegQueryString(HKEY_LOCAL_MACHINE, "Software\\Test", "Name", small, &size), ERROR_MORE_DATA);
    EXPECT_STREQ(small, "xxxxx");  // nothing copied
    // A null buffer is answered with an error code, even though the value exists.
    EXPECT_EQ(RegQueryString(HKEY_LOCAL_MACHINE, "Software\\Test", "Name", nullptr, &size),
              ERROR_FILE_NOT_FOUND);

    RegistryDeleteValue(HKEY_LOCAL_MACHINE, "software\\TEST", "name");
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Test", "Name"), "<2>");
}

TEST_F(RegistryTest, HostTreeHoldsTheDefaults) {
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, kCurrentVersion, "VersionNumber"), kDefaultWindowsVersion);
    // Only the presence of a version is checked, so its default can change without touching this
    // test.
    EXPECT_NE(Query(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "Version"), "<2>");
}

TEST_F(RegistryTest, OverrideFileSetsAndRemovesValues) {
    // The text mixes both comment signs, a blank line, both line endings, and long and short root
    // names. Blanks around a name or value and the quotes are stripped, and a leading minus
    // removes a value.
    std::string path = WriteFile(m_Dir,
                                 "; a comment\r\n"
                                 "# another\r\n"
                                 "\r\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion]\r\n"
                                 "VersionNumber=6.0\r\n"
                                 "  \"RegisteredOwner\" = \"Ann Player\"  \r\n"
                                 "[HKLM\\Software\\Microsoft\\DirectX]\n"
                                 "-Version\n"
                                 "[HKCU\\Software\\Marvolund Multimedia Studios]\n"
                                 "Install Path=/opt/vexaphon\n"
                                 "Empty=\n");
    // Must be set before RegistryInit, which looks up the file's name and returns an empty list
    // when no line is refused.
    setenv("VEXAPHON_REGISTRY", path.c_str(), 1);
    EXPECT_TRUE(RegistryInit().empty());
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, kCurrentVersion, "VersionNumber"), "6.0");
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, kCurrentVersion, "RegisteredOwner"), "Ann Player");
    // The default tree has this value, as HostTreeHoldsTheDefaults checks, so "<2>" here comes
    // from the -Version line.
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX", "Version"), "<2>");
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Marvolund Multimedia Studios", "Install Path"),
              "/opt/vexaphon");
    // An empty value is stored and found; it is not the same as a missing one, which would read
    // "<2>".
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Marvolund Multimedia Studios", "Empty"), "");
}

TEST_F(RegistryTest, MalformedLinesAreRefusedWithTheirNumber) {
    std::string path = WriteFile(m_Dir,
                                 "Orphan=1\n"                   // 1: before any key
                                 "[HKLM\\Software\\Test\n"      // 2: unterminated
                                 "Lost=1\n"                     // 3: no key in force
                                 "[HKEY_WHATEVER\\Software]\n"  // 4: unknown root
                                 "[HKLM\\Software\\Test]\n"     // 5
                                 "no equals sign\n"             // 6
                                 "=value\n"                     // 7: no name
                                 "Good=yes\n"                   // 8
                                     + std::string(5000, 'x') +
                                     "\n"            // 9: too long
                                     "Later=ok\n");  // 10
    // Loaded on top of the tree from SetUp. A refused line does not end the reading, and each
    // message carries the line's number counted from 1.
    std::vector<std::string> refusals = RegistryLoadOverrides(path.c_str());
    const std::vector<std::string> expect = {
        path + ":1: value outside a key", path + ":2: unterminated key",    path + ":3: value outside a key",
        path + ":4: unknown root key",    path + ":6: expected Name=Value", path + ":7: expected Name=Value",
        path + ":9: line too long",
    };
    EXPECT_EQ(refusals, expect);
    // The good lines around them still count.
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Test", "Good"), "yes");
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Test", "Later"), "ok");
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Test", "Lost"), "<2>");
}

TEST_F(RegistryTest, MissingFileIsOneRefusal) {
    std::string path = m_Dir + "/absent.txt";
    std::vector<std::string> refusals = RegistryLoadOverrides(path.c_str());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0], "cannot open " + path);
    // A null path is reported like a missing file, with one message.
    EXPECT_EQ(RegistryLoadOverrides(nullptr).size(), 1u);

    // A FIFO is no registry file, and no writer is waited for.
    const std::string fifo = m_Dir + "/fifo.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::vector<std::string> fromFifo;
    // Opening a FIFO for reading normally blocks until a writer appears, so the load runs inside a
    // helper that tells whether it finished. The result is captured by reference so it can be
    // checked afterwards.
    EXPECT_TRUE(FinishesWithoutAFifoWriter(fifo, [&] { fromFifo = RegistryLoadOverrides(fifo.c_str()); }))
        << "reading the registry file waits on the FIFO";
    EXPECT_EQ(fromFifo, std::vector<std::string>{"cannot open " + fifo});

    // Through the environment the host tree is still built.
    setenv("VEXAPHON_REGISTRY", path.c_str(), 1);
    // The absent file costs one message, and the default version must still be there.
    EXPECT_EQ(RegistryInit().size(), 1u);
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, kCurrentVersion, "VersionNumber"), kDefaultWindowsVersion);
}
