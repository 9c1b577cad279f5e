// The renderer against what a hostile or careless user hands it: knob values beyond their ranges on
// the command line and in shared preset files, links, devices and pipes as outputs, signals during a
// long render, a full disk during a preset save, and FIFOs where files are expected.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kRendererFile = std::string(VX_BINARY_DIR) + "/vexaphon-render";
const std::string kRenderer = VX_PROGRAM_RUNNER + kRendererFile;  // the command that starts it

// A mono 16-bit file at the rate: a tone with a click.
std::string TestWav(int rate, int frames) {
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int n = 0; n < frames; ++n)
        samples[static_cast<size_t>(n)] =
            static_cast<int16_t>(9000 * std::sin(0.05 * n) + (n == 100 ? 20000 : 0));
    return WavImage(1, 1, rate, 16, Mono16(samples));
}

// The float samples of our f32 output; empty when the file is no such output.
std::vector<float> FloatData(const std::string& file) {
    const size_t at = file.find("data");
    if (at == std::string::npos || file.compare(0, 4, "RIFF") != 0) return {};
    uint32_t size = 0;
    std::memcpy(&size, file.data() + at + 4, 4);
    if (at + 8 + size > file.size()) return {};
    std::vector<float> v(size / 4);
    std::memcpy(v.data(), file.data() + at + 8, v.size() * 4);
    return v;
}

// A command line for bash (pipe status); the test's paths hold no quotes.
int RunBash(const std::string& command) {
    return RunCommand("bash -c '" + command + "'");
}

bool AllFinite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

std::vector<std::string> PartFiles(const std::string& dir) {
    std::vector<std::string> parts;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".part-") != std::string::npos ||
            e.path().filename().string().find(".tmp-") != std::string::npos)
            parts.push_back(e.path().filename().string());
    return parts;
}

class HostileInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kRendererFile)) << "the renderer was not built: " << kRendererFile;
        m_Dir = MakeTempDir(std::string("hostile-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_Dir + "/Presets");
        WriteBytes(
            m_Dir + "/registry.txt",
            "[HKEY_LOCAL_MACHINE\\Software\\Marvolund Multimedia Studios]\nInstall Path=" + m_Dir + "\n");
        WriteBytes(Path("in.wav"), TestWav(48000, 4800));
    }

    std::string Env() { return "VEXAPHON_REGISTRY=" + m_Dir + "/registry.txt "; }

    // Runs the renderer with a time limit, so that a hang fails the test instead of stopping it.
    int Run(const std::string& args, std::string* pStdout = nullptr, std::string* pStderr = nullptr) {
        std::string out = m_Dir + "/stdout.txt", err = m_Dir + "/stderr.txt";
        int rc = RunCommand(Env() + "timeout 60 " + kRenderer + " " + args + " >" + out + " 2>" + err +
                            " </dev/null");
        if (pStdout) *pStdout = ReadBytes(out);
        if (pStderr) *pStderr = ReadBytes(err);
        return rc;
    }

    std::string Path(const std::string& name) { return m_Dir + "/" + name; }
    std::string m_Dir;
};

TEST_F(HostileInput, ValuesOutsideTheirKnobsAreRefusedNamingPanelKnobAndRange) {
    struct Case {
        const char* set;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"0:0.5,100000,0.01,0.015,0",      "--set 0 \"Chorus\": \"Rate\" takes 0 to 10 Hz, not 100000"},
        {"1:0.5,-1e9",                      "--set 1 \"Flanger\": \"Rate\" takes 0 to 10 Hz, not -1e+09"},
        {"3:0.7,1e6,0.4",                   "--set 3 \"Echo\": \"Delay\" takes 0.001 to 0.5 s, not 1e+06"},
        {"4:0.5,0.3,0.4,1e9,0.1,0.5,0.5,0.5", "--set 4 \"MT Echo\": \"Num Taps\" takes 1 to 10, not 1e+09"},
        {"11:100000",                       "--set 11 \"Vibrato\": \"Rate\" takes 0.1 to 10 Hz, not 100000"},
        {"18:0.5,1,1e5",                    "--set 18 \"Quad\": \"Rate Sep.\" takes 0.1 to 1 Hz, not 100000"},
        {"15:0,0,0,0,0,0,0,0,13",           "--set 15 \"Equaliser\": \"20 KHz\" takes -12 to 12 dB, not 13"},
        {"17:0.5,2,9,1000",                 "--set 17 \"Synth\": \"Vibrato Rate\" takes 0 to 100, not 1000"},
        {"3:0.5,0.1,0.1,0.1",               "--set 3 \"Echo\" takes at most 3 values (Wet/Dry, Delay, Feedback), not 4"},
        {"19:1",                            "--set 19 \"Tuner\" takes no values"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        std::string err;
        EXPECT_EQ(
            Run(std::string("--set ") + c.set + " " + Path("in.wav") + " " + Path("out.wav"), nullptr, &err),
            2);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(Path("out.wav")));
    }
    // The ends of the ranges are taken.
    EXPECT_EQ(Run("--set 0:1,10,0.02,0.03,-0.02 --set 4:1,2,0.9,10,1,1,0.1,1 " + Path("in.wav") + " " +
                  Path("out.wav")),
              0);
}

// A shared preset with values no knob reaches still loads: they are clamped, logged once, and the
// chain stays finite.
TEST_F(HostileInput, PresetFileValuesBeyondTheKnobsAreClampedAndLoggedOnce) {
    WriteBytes(Path("Presets/c.qpr"),
               "1\n3\nChorusFast\n2\n0\n5\n0.5\n100000\n0.01\n0.015\n0\n"
               "4\n8\n0.5\n0.3\n0.4\n1e9\n0.1\n0.5\n0.5\n0.5\n");  // rate, taps and pan beyond
    std::string err;
    ASSERT_EQ(Run("--preset ChorusFast --format f32 --log " + Path("log.txt") + " " + Path("in.wav") + " " +
                      Path("out.wav"),
                  nullptr, &err),
              0)
        << err;
    const std::vector<float> out = FloatData(ReadBytes(Path("out.wav")));
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(AllFinite(out));
    const std::string log = ReadBytes(Path("log.txt"));
    const std::string line = "CPresetList::Load() 3 values outside their knob ranges are clamped :";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos);
    // The same file applied by name on the live program's path: --preset-file.
    EXPECT_EQ(Run("--preset-file " + Path("Presets/c.qpr") + " " + Path("in.wav") + " " + Path("out2.wav")),
              0);
}

// Filters and factory presets at rates where their sections reach half the rate: finite, and the
// filter that cannot be built is left out rather than silencing the output.
TEST_F(HostileInput, LowRatesNeverGiveNaN) {
    WriteBytes(Path("in16.wav"), TestWav(16000, 16000));
    ASSERT_EQ(Run("--format f32 --set 16:1,10000,0.7,0,100,0.7,0,1000,1 " + Path("in16.wav") + " " +
                  Path("out.wav")),
              0);
    const std::vector<float> lp = FloatData(ReadBytes(Path("out.wav")));
    ASSERT_FALSE(lp.empty());
    EXPECT_TRUE(AllFinite(lp));
    float peak = 0;
    for (float x : lp) peak = std::fmax(peak, std::fabs(x));
    EXPECT_GT(peak, 0.05f);  // the dry signal is heard where the low-pass is left out

    WriteBytes(Path("in1k.wav"), TestWav(1000, 2000));
    for (const char* preset : {"11", "17", "22"}) {
        SCOPED_TRACE(preset);
        ASSERT_EQ(Run(std::string("--format f32 --preset ") + preset + " " + Path("in1k.wav") + " " +
                      Path("out.wav")),
                  0);
        EXPECT_TRUE(AllFinite(FloatData(ReadBytes(Path("out.wav")))));
    }
}

// A link is written through: its target gets the file and the link stays a link, even when the target
// does not exist yet. /dev/stdout redirected to a file or a pipe gets a whole file, and a FIFO gets
// the whole file once it is done.
TEST_F(HostileInput, LinksDevicesAndPipesAsOutput) {
    fs::create_directories(Path("real"));
    fs::create_symlink(Path("real/target.wav"), Path("link.wav"));
    ASSERT_EQ(Run(Path("in.wav") + " " + Path("link.wav")), 0);
    EXPECT_TRUE(fs::is_symlink(Path("link.wav")));
    EXPECT_EQ(ReadBytes(Path("real/target.wav")).substr(0, 4), "RIFF");
    EXPECT_TRUE(PartFiles(Path("real")).empty());

    // Replaced again through the link: still a link.
    ASSERT_EQ(Run("--set 3:0.5,0.1,0.1 " + Path("in.wav") + " " + Path("link.wav")), 0);
    EXPECT_TRUE(fs::is_symlink(Path("link.wav")));

    const std::string got = Path("stdout.wav"), piped = Path("piped.wav");
    ASSERT_EQ(RunCommand(kRenderer + " --format f32 " + Path("in.wav") + " /dev/stdout > " + got), 0);
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
    const std::vector<float> viaFile = FloatData(ReadBytes(got));
    EXPECT_EQ(viaFile.size(), 2u * 4800u);
    ASSERT_EQ(RunBash("set -o pipefail; " + kRenderer + " --format f32 " + Path("in.wav") +
                      " /dev/stdout | cat > " + piped),
              0);
    EXPECT_EQ(FloatData(ReadBytes(piped)), viaFile);

    ASSERT_EQ(mkfifo(Path("out.fifo").c_str(), 0644), 0);
    ASSERT_EQ(RunCommand("(cat " + Path("out.fifo") + " > " + Path("fromfifo.wav") + " &) ; timeout 60 " +
                         kRenderer + " --format f32 " + Path("in.wav") + " " + Path("out.fifo")),
              0);
    for (int i = 0; i < 100 && FloatData(ReadBytes(Path("fromfifo.wav"))).size() < viaFile.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(FloatData(ReadBytes(Path("fromfifo.wav"))), viaFile);
    EXPECT_TRUE(fs::is_fifo(Path("out.fifo")));
}

// A long render stopped by a signal removes its unfinished file and ends as the signal would.
TEST_F(HostileInput, SignalsDuringARenderLeaveNoPartialFile) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Through the shell's exec, so that the signal reaches the renderer (or its emulator).
            const std::string command =
                "exec " + kRenderer + " --tail 3600 " + Path("in.wav") + " " + Path("long.wav");
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait until the unfinished file has grown.
        for (int i = 0; i < 500 && PartFiles(m_Dir).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(PartFiles(m_Dir).empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(PartFiles(m_Dir).empty());
        EXPECT_FALSE(fs::exists(Path("long.wav")));
    }
    // SIGPIPE: the reader of the report goes away.
    EXPECT_NE(RunBash(kRenderer + " --report levels --tail 3600 " + Path("in.wav") + " " + Path("long.wav") +
                      " | head -n 1 > /dev/null; exit ${PIPESTATUS[0]}"),
              0);
    EXPECT_TRUE(PartFiles(m_Dir).empty());
    // A file-size limit.
    EXPECT_NE(
        RunCommand("ulimit -f 100; " + kRenderer + " --tail 60 " + Path("in.wav") + " " + Path("long.wav")),
        0);
    EXPECT_TRUE(PartFiles(m_Dir).empty());
}

// A preset save that cannot complete (a file-size limit) keeps the preset that was there.
TEST_F(HostileInput, APresetSaveThatFailsKeepsTheOldFile) {
    ASSERT_EQ(Run("--set 3:0.5,0.25,0.3 --save-preset " + Path("keep.qpr")), 0);
    const std::string before = ReadBytes(Path("keep.qpr"));
    ASSERT_FALSE(before.empty());
    RunCommand("ulimit -f 0; " + Env() + kRenderer + " --set 0:0.5,1,0.002,0.02,0 --save-preset " +
               Path("keep.qpr") + " 2>/dev/null");
    EXPECT_EQ(ReadBytes(Path("keep.qpr")), before);
    // Through a link, the target is replaced and the link stays.
    fs::create_symlink(Path("keep.qpr"), Path("link.qpr"));
    ASSERT_EQ(Run("--set 0:0.5,1,0.002,0.02,0 --save-preset " + Path("link.qpr")), 0);
    EXPECT_TRUE(fs::is_symlink(Path("link.qpr")));
    EXPECT_NE(ReadBytes(Path("keep.qpr")), before);
}

// FIFOs and folders where files are expected: read only regular files, say what was skipped.
TEST_F(HostileInput, FifosAndFoldersWhereFilesAreExpected) {
    WriteBytes(Path("Presets/good.qpr"), "1\n3\nGood\n1\n3\n3\n0.5\n0.25\n0.3\n");
    ASSERT_EQ(mkfifo(Path("Presets/stuck.qpr").c_str(), 0644), 0);
    std::string out, err;
    ASSERT_EQ(Run("--list-presets", &out, &err), 0);
    EXPECT_NE(out.find(" 36  Good"), std::string::npos) << out;
    EXPECT_NE(
        err.find("skipped " + Path("Presets/stuck.qpr") + ": cannot open the file: is not a regular file"),
        std::string::npos)
        << err;
    ASSERT_EQ(Run("--preset Good " + Path("in.wav") + " " + Path("out.wav"), nullptr, &err), 0) << err;

    fs::create_directories(Path("folder.wav"));
    EXPECT_EQ(Run(Path("folder.wav") + " " + Path("out.wav"), nullptr, &err), 2);
    EXPECT_NE(err.find("is a directory"), std::string::npos) << err;
    EXPECT_EQ(Run(Path("in.wav") + " " + Path("folder.wav"), nullptr, &err), 1);
    EXPECT_NE(err.find("Is a directory"), std::string::npos) << err;
    EXPECT_EQ(Run(Path("in.wav") + " " + Path("no/such/out.wav"), nullptr, &err), 1);
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
}

}  // namespace
