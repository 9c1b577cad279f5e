// Settings.dat: what is taken from it, what is written, and what a bad file or folder does.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Settings.h"
#include "audio/AudioStartup.h"
#include "dsp/DspGlobals.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Values {
    float fs, requested;
    int block, iface, last, priority, capture, render;
    bool operator==(const Values&) const = default;
};

Values Current() {
    return {g_fSamplingFreq,       g_fRequestedSamplingFreq, g_iRequestedBlockSize, g_iAudioInterface,
            g_iLastAudioInterface, g_iPriorityClass,         g_iCaptureDevice,      g_iRenderDevice};
}

void PrintTo(const Values& v, std::ostream* os) {
    *os << v.fs << "/" << v.requested << " block " << v.block << " iface " << v.iface << "/" << v.last
        << " priority " << v.priority << " devices " << v.capture << "," << v.render;
}

const Values kDefaults = {48000, 48000, 1200, 1, 1, 32, 0, 0};

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = MakeTempDir(std::string("settings-") + info->name());
        m_Old = fs::current_path();
        fs::current_path(m_Dir);
        Set(kDefaults);
        g_iBlockSizeSetting = 0;
    }
    void TearDown() override { fs::current_path(m_Old); }

    static void Set(const Values& v) {
        g_fSamplingFreq = v.fs;
        g_fRequestedSamplingFreq = v.requested;
        g_iRequestedBlockSize = v.block;
        g_iAudioInterface = v.iface;
        g_iLastAudioInterface = v.last;
        g_iPriorityClass = v.priority;
        g_iCaptureDevice = v.capture;
        g_iRenderDevice = v.render;
    }
    static void Write(const std::string& text) { std::ofstream("Settings.dat", std::ios::binary) << text; }
    static std::string Read() {
        std::ifstream f("Settings.dat", std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Files of the folder other than Settings.dat (a leftover temporary file would show here).
    std::vector<std::string> Others() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_Dir))
            if (e.path().filename() != "Settings.dat") names.push_back(e.path().filename().string());
        return names;
    }

    std::string m_Dir;
    fs::path m_Old;
};

}  // namespace

TEST_F(SettingsTest, ReadTakesEachValueInItsRange) {
    struct Case {
        const char* text;
        Values expect;
    };
    const Case cases[] = {
        {"36000\n1200\n1\n128\n1\n2\n", {36000, 36000, 1200, 1, 1, 128, 1, 2}},
        {"8000\n10\n1\n32\n0\n0\n", kDefaults},                              // rate and size too small
        {"250000\n4096\n1\n32\n0\n0\n", kDefaults},                          // and too large
        {"12000\n25\n0\n256\n9\n9\n", {12000, 12000, 25, 0, 0, 256, 9, 9}},  // the bounds themselves
        {"192000\n2000\n1\n32768\n0\n0\n", {192000, 192000, 2000, 1, 1, 32768, 0, 0}},
        {"48000\n1200\n2\n64\n10\n-1\n", kDefaults},      // "none" is never restored; 64 is no class
        {"-48000\n-1200\n-1\n-32\n-1\n-9\n", kDefaults},  // negative is out of range everywhere
        {"  96000   300\t0 128 3 4", {96000, 96000, 300, 0, 0, 128, 3, 4}},  // any white space
        {"96000\n300\n", {96000, 96000, 300, 1, 1, 32, 0, 0}},  // short: the rest ASIO, normal, 0
        {"96000\n300\n0", {96000, 96000, 300, 0, 0, 32, 0, 0}},
        {"44100\nabc\n0\n128\n", {44100, 44100, 1200, 1, 1, 32, 0, 0}},  // garbage ends the reading
        {"", kDefaults},
        {"99999999999999999999\n500\n", {48000, 48000, 500, 1, 1, 32, 0, 0}},  // too long for a number
        {"4294967296\n4294967297\n4294967297\n", kDefaults},
        {"\x01\x02\xff\xfe garbage", kDefaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Set({48000, 48000, 1200, 1, 1, 32, 0, 0});
        Write(c.text);
        ReadSettings();
        EXPECT_EQ(Current(), c.expect);
    }
}

// A value out of range leaves the setting as it was, not at its default.
TEST_F(SettingsTest, RejectedValuesKeepThePreviousSetting) {
    Set({96000, 96000, 300, 0, 0, 128, 3, 4});
    Write("1\n1\n7\n1\n77\n77\n");
    ReadSettings();
    EXPECT_EQ(Current(), (Values{96000, 96000, 300, 0, 0, 128, 3, 4}));
}

TEST_F(SettingsTest, MissingFileChangesNothing) {
    Set({96000, 96000, 300, 0, 0, 128, 3, 4});
    ReadSettings();
    EXPECT_EQ(Current(), (Values{96000, 96000, 300, 0, 0, 128, 3, 4}));
    fs::create_directory("Settings.dat");  // not a file either
    ReadSettings();
    EXPECT_EQ(Current(), (Values{96000, 96000, 300, 0, 0, 128, 3, 4}));
    // A FIFO of that name has no writer: reading it must not wait for one.
    fs::remove("Settings.dat");
    ASSERT_EQ(mkfifo("Settings.dat", 0644), 0);
    ReadSettings();
    EXPECT_EQ(Current(), (Values{96000, 96000, 300, 0, 0, 128, 3, 4}));
    EXPECT_EQ(WriteSettings(), 0);  // nor is it replaced by a file
    EXPECT_TRUE(fs::is_fifo("Settings.dat"));
}

TEST_F(SettingsTest, WriteSavesTheValuesInUseAndReadsBack) {
    g_fSamplingFreq = 44100.9f;  // written whole, truncated
    g_iBlockSizeSetting = 256;
    g_iBlockSize = 128;  // the block in use is not the setting (a block of one run)
    g_iAudioInterface = 1;
    g_iPriorityClass = 256;
    g_iCaptureDevice = 2;
    g_iRenderDevice = 5;
    ASSERT_EQ(WriteSettings(), 1);
    EXPECT_EQ(Read(), "44100\n256\n1\n256\n2\n5\n");
    EXPECT_TRUE(Others().empty());
    Set(kDefaults);
    ReadSettings();
    EXPECT_EQ(Current(), (Values{44100, 44100, 256, 1, 1, 256, 2, 5}));

    // Written again over the old file.
    g_iBlockSizeSetting = 2000;
    ASSERT_EQ(WriteSettings(), 1);
    EXPECT_EQ(Read(), "44100\n2000\n1\n256\n2\n5\n");
}

TEST_F(SettingsTest, AFallbackToKernelStreamingKeepsJack) {
    g_iBlockSizeSetting = 256;
    g_iAudioInterface = 0;
    g_bAudioInterfaceFallback = 1;  // no JACK server at the start
    ASSERT_EQ(WriteSettings(), 1);
    EXPECT_EQ(Read(), "48000\n256\n1\n32\n0\n0\n");
    g_bAudioInterfaceFallback = 0;  // kernel streaming chosen in Options
    ASSERT_EQ(WriteSettings(), 1);
    EXPECT_EQ(Read(), "48000\n256\n0\n32\n0\n0\n");
}

// No block size chosen is stored as 0 and read back as none: the block in use (JACK's period) is not
// written, a size stored before is kept, and a size out of range leaves the setting as it was.
TEST_F(SettingsTest, BlockSizeSettingOfNoneIsZero) {
    g_iBlockSizeSetting = 0;
    g_iBlockSize = 128;
    ASSERT_EQ(WriteSettings(), 1);
    EXPECT_EQ(Read(), "48000\n0\n1\n32\n0\n0\n");
    struct Case {
        const char* text;
        int setting, requested;  // after reading, from a setting of 500 and a request of 1200
    };
    // clang-format off
    const Case kCases[] = {
        {"48000\n0\n1\n32\n0\n0\n",    0,    1200},
        {"48000\n1200\n1\n32\n0\n0\n", 1200, 1200},  // a file of an earlier version reads the same
        {"48000\n256\n1\n32\n0\n0\n",  256,  256},
        {"48000\n4096\n1\n32\n0\n0\n", 500,  1200},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        g_iBlockSizeSetting = 500;
        g_iRequestedBlockSize = 1200;
        Write(c.text);
        ReadSettings();
        EXPECT_EQ(g_iBlockSizeSetting, c.setting);
        EXPECT_EQ(g_iRequestedBlockSize, c.requested);
        ASSERT_EQ(WriteSettings(), 1);
        EXPECT_EQ(Read(), "48000\n" + std::to_string(c.setting) + "\n1\n32\n0\n0\n");
    }
}

TEST_F(SettingsTest, UnwritableFolderOrFileWritesNothing) {
    // Settings.dat is a folder with something in it: it cannot be replaced.
    fs::create_directory("Settings.dat");
    std::ofstream("Settings.dat/keep") << "x";
    EXPECT_EQ(WriteSettings(), 0);
    EXPECT_TRUE(fs::exists("Settings.dat/keep"));
    EXPECT_TRUE(Others().empty());

    // The current folder has gone.
    const fs::path gone = fs::path(m_Dir) / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    fs::remove(gone);
    EXPECT_EQ(WriteSettings(), 0);
    fs::current_path(m_Dir);
}

// A write that dies half way, or cannot complete, leaves the previous file whole.
TEST_F(SettingsTest, InterruptedWriteKeepsThePreviousFile) {
    Write("96000\n300\n1\n128\n3\n4\n");
    for (bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed while writing" : "disk full");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // No byte may be written: the first write raises SIGXFSZ, or fails when it is ignored.
            if (!killed) signal(SIGXFSZ, SIG_IGN);
            rlimit limit{0, 0};
            setrlimit(RLIMIT_FSIZE, &limit);
            _exit(WriteSettings() == 0 ? 3 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (killed) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);
            EXPECT_TRUE(Others().empty());  // the failed write cleaned up after itself
        }
        EXPECT_EQ(Read(), "96000\n300\n1\n128\n3\n4\n");
        ReadSettings();
        EXPECT_EQ(Current(), (Values{96000, 96000, 300, 1, 1, 128, 3, 4}));
        for (const std::string& name : Others()) fs::remove(name);  // what the killed writer left
    }
}
