// The offline renderer as a guitarist runs it: the real program on real files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

// Feeds small WAV files to the renderer and checks the samples, reports and messages that come
// back, mostly against values worked out from the input. A typical test builds its input in memory
// with WavImage, writes it to the fixture's folder, starts the program through Run, and unpacks
// the output with DataAsShorts or DataAsFloats. Output frames are stereo, left then right, so the
// left sample of frame n sits at index 2 * n. The option --mixer 1,0.5,1,0.5 gives unit gain,
// where the default mixer halves the signal.
const std::string kRendererFile = std::string(VX_BINARY_DIR) + "/vexaphon-render";
const std::string kRenderer = VX_PROGRAM_RUNNER + kRendererFile;  // the command that starts it

// Reads the stereo float output our renderer writes with --format f32 (fmt 18 bytes, fact, data).
std::vector<float> DataAsFloats(const std::string& file) {
    // The chunk is found by its tag, so the length of the chunks before it does not matter. The
    // four bytes after the tag are its little-endian byte count, and the samples start 8 bytes
    // past the tag. With no data chunk the result is empty and the caller's size check fails.
    size_t at = file.find("data");
    if (at == std::string::npos) return {};
    uint32_t size = 0;
    std::memcpy(&size, file.data() + at + 4, 4);
    std::vector<float> v(size / 4);
    std::memcpy(v.data(), file.data() + at + 8, v.size() * 4);
    return v;
}

// The 16-bit counterpart of DataAsFloats: a byte count of 400 gives 200 samples, or 100 stereo
// frames.
std::vector<int16_t> DataAsShorts(const std::string& file) {
    size_t at = file.find("data");
    if (at == std::string::npos) return {};
    uint32_t size = 0;
    std::memcpy(&size, file.data() + at + 4, 4);
    std::vector<int16_t> v(size / 2);
    std::memcpy(v.data(), file.data() + at + 8, v.size() * 2);
    return v;
}

class Render : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kRendererFile))
            << "the renderer was not built: " << kRendererFile;
        m_Dir = MakeTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    int Run(const std::string& args, std::string* pStdout = nullptr, std::string* pStderr = nullptr) {
        std::string out = m_Dir + "/stdout.txt", err = m_Dir + "/stderr.txt";
        int rc = RunCommand(kRenderer + " " + args + " >" + out + " 2>" + err + " </dev/null");
        if (pStdout) *pStdout = ReadBytes(out);
        if (pStderr) *pStderr = ReadBytes(err);
        return rc;
    }
    std::string Path(const std::string& name) { return m_Dir + "/" + name; }
    std::string m_Dir;
};

TEST_F(Render, EveryPanelOffHalvesTheInputAndKeepsTheLength) {
    // 10000 frames are 39 blocks of 256 and 16 frames more, so the length check fails if the last
    // block is dropped or padded.
    std::vector<int16_t> in(10000);
    for (size_t n = 0; n < in.size(); ++n) in[n] = static_cast<int16_t>(8000 * std::sin(0.05 * n));
    WriteBytes(Path("in.wav"), WavImage(1, 1, 48000, 16, Mono16(in)));
    ASSERT_EQ(Run("--block 256 " + Path("in.wav") + " " + Path("out.wav")), 0);
    std::vector<int16_t> out = DataAsShorts(ReadBytes(Path("out.wav")));
    ASSERT_EQ(out.size(), 2 * in.size());
    for (size_t n = 0; n < in.size(); ++n) {
        // Half of an odd sample lies between two integers, as 7 gives 3.5, so rounding either way
        // is accepted.
        ASSERT_NEAR(out[2 * n], in[n] * 0.5, 0.5001) << n;
        ASSERT_EQ(out[2 * n], out[2 * n + 1]) << n;
    }
}

TEST_F(Render, TwentyFourBitSamplesEnterTheChainWithoutLoss) {
    std::string data;
    PutLE(data, 0x123456, 3);
    PutLE(data, 0xFFFFFF, 3);  // -1 on the 24-bit scale
    WriteBytes(Path("in.wav"), WavImage(1, 1, 44100, 24, data));
    ASSERT_EQ(Run("--mixer 1,0.5,1,0.5 --format f32 " + Path("in.wav") + " " + Path("out.wav")), 0);
    std::vector<float> out = DataAsFloats(ReadBytes(Path("out.wav")));
    ASSERT_EQ(out.size(), 4u);
    // 0x123456 is 1193046; on the 16-bit scale that is 1193046 / 256 = 4660.3359375, and a cut to
    // 16 bits would lose the fraction. A float holds the value exactly, so the test can ask for
    // equality.
    EXPECT_EQ(out[0], 4660.3359375f / 32768.0f);
    EXPECT_EQ(out[2], -0.00390625f / 32768.0f);
}

TEST_F(Render, EchoLandsAfterItsDelayAndTheTailRingsOut) {
    std::vector<int16_t> in(4800, 0);
    in[0] = 10000;
    WriteBytes(Path("in.wav"), WavImage(1, 1, 48000, 16, Mono16(in)));
    // Echo: dry gain 0, 0.05 s delay, feedback 0.5; output at unit gain.
    ASSERT_EQ(Run("--set 3:0,0.05,0.5 --mixer 1,0.5,1,0.5 --tail 0.2 --block 100 " + Path("in.wav") + " " +
                  Path("out.wav")),
              0);
    std::vector<int16_t> out = DataAsShorts(ReadBytes(Path("out.wav")));
    // 0.2 s of tail at 48 kHz is 9600 frames after the 4800 of input, in two channels.
    ASSERT_EQ(out.size(), 2u * (4800 + 9600));
    EXPECT_EQ(out[0], 0);
    // 0.05 s is 2400 frames. The click returns there at full size, and each later pass is scaled
    // by the feedback: 10000, 5000, 2500. The last two land at frames 4800 and 7200, after the
    // input has ended, so they come from the tail.
    EXPECT_EQ(out[2 * 2400], 10000);
    EXPECT_EQ(out[2 * 4800], 5000);
    EXPECT_EQ(out[2 * 7200], 2500);
    EXPECT_EQ(out[2 * 2400 + 1], 10000);
}

TEST_F(Render, StereoInputFeedsBothChannelsOnlyWhenAsked) {
    std::string data;
    for (int n = 0; n < 100; ++n) {
        PutLE(data, static_cast<uint16_t>(1000), 2);
        PutLE(data, static_cast<uint16_t>(static_cast<int16_t>(-3000)), 2);
    }
    WriteBytes(Path("in.wav"), WavImage(1, 2, 48000, 16, data));
    ASSERT_EQ(Run("--mixer 1,0.5,1,0.5 " + Path("in.wav") + " " + Path("mono.wav")), 0);
    ASSERT_EQ(Run("--mixer 1,0.5,1,0.5 --stereo-in " + Path("in.wav") + " " + Path("stereo.wav")), 0);
    std::vector<int16_t> mono = DataAsShorts(ReadBytes(Path("mono.wav")));
    std::vector<int16_t> stereo = DataAsShorts(ReadBytes(Path("stereo.wav")));
    ASSERT_EQ(mono.size(), 200u);
    // Index 1 is the right output: it carries the left input, 1000, by default and the right
    // input, -3000, with --stereo-in.
    EXPECT_EQ(mono[1], 1000);
    EXPECT_EQ(stereo[1], -3000);
}

TEST_F(Render, LevelsReportOneLinePerTenthOfASecond) {
    // A constant signal gives each tenth the same level: 20 * log10(16000 / 32768) is -6.2 dB, and
    // half the signal is -12.2. The negative samples show that their size counts, not their sign.
    std::vector<int16_t> in(48000, -16000);
    WriteBytes(Path("in.wav"), WavImage(1, 1, 48000, 16, Mono16(in)));
    std::string out;
    ASSERT_EQ(Run("--report levels " + Path("in.wav") + " " + Path("out.wav"), &out), 0);
    int lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_EQ(lines, 10);
    // -16000 in, halved by the output mixer, as vexaphon-live shows them.
    EXPECT_EQ(out.substr(0, out.find('\n')), "   0.100 s  in     -6.2     -6.2  out    -12.2    -12.2 dBFS");
}

// One refused command: args uses bare file names that the test turns into full paths, and message
// is a fragment that stderr must contain.
struct BadCase {
    const char* name;
    std::string args;
    int status;
    const char* message;
};

TEST_F(Render, BadArgumentsAndInputsFailWithOneClearLineAndNoOutput) {
    WriteBytes(Path("ok.wav"), WavImage(1, 1, 48000, 16, Mono16(std::vector<int16_t>(100, 1))));
    WriteBytes(Path("empty.wav"), "");
    WriteBytes(Path("text.wav"), "this is not a sound file at all, just words");
    std::string truncated = WavImage(1, 1, 48000, 16, Mono16(std::vector<int16_t>(1000, 1)));
    // The header still announces 2000 bytes of samples, but about half of them are gone.
    WriteBytes(Path("short.wav"), truncated.substr(0, truncated.size() / 2));
    const std::vector<BadCase> cases = {
        {"block too small", "--block 24 ok.wav out.wav", 2, "--block"},
        {"block too large", "--block 2001 ok.wav out.wav", 2, "--block"},
        {"panel out of range", "--set 22:1 ok.wav out.wav", 2, "--set"},
        {"garbage value", "--set 3:0.5,abc ok.wav out.wav", 2, "--set"},
        {"mixer needs four", "--mixer 1,2,3 ok.wav out.wav", 2, "--mixer"},
        {"unknown format", "--format s12 ok.wav out.wav", 2, "--format"},
        {"unknown option", "--loud ok.wav out.wav", 2, "--loud"},
        {"one file only", "ok.wav", 2, "INPUT"},
        {"missing input", "nothere.wav out.wav", 2, "nothere.wav"},
        {"empty input", "empty.wav out.wav", 2, "empty.wav"},
        {"not a wave file", "text.wav out.wav", 2, "text.wav"},
        {"data runs past the end", "short.wav out.wav", 2, "short.wav"},
        {"output folder missing", "ok.wav no/such/dir/out.wav", 1, "out.wav"},
    };
    for (const BadCase& c : cases) {
        std::filesystem::remove(Path("out.wav"));
        std::string args = c.args;
        for (const char* f : {"ok.wav", "empty.wav", "text.wav", "short.wav", "nothere.wav", "out.wav"}) {
            size_t at = args.find(f);
            // A name is completed only at the start or after a blank, so no/such/dir/out.wav stays
            // a path into a missing folder. Replacing zero characters inserts the folder.
            if (at != std::string::npos && (at == 0 || args[at - 1] == ' ')) args.replace(at, 0, m_Dir + "/");
        }
        std::string err;
        EXPECT_EQ(Run(args, nullptr, &err), c.status) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.wav"))) << c.name;
        // A failed run must not leave a partial file under a .part- name either.
        for (const auto& entry : std::filesystem::directory_iterator(m_Dir))
            EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << c.name;
    }
}

TEST_F(Render, HelpDocumentsEveryOption) {
    std::string out;
    ASSERT_EQ(Run("--help", &out), 0);
    for (const char* option : {"--block", "--set", "--mixer", "--tail", "--stereo-in", "--format", "--log",
                               "--report", "--help", "--out-dir", "--jobs"})
        EXPECT_NE(out.find(option), std::string::npos) << option;
}

TEST_F(Render, LogGoesOnlyWhereAsked) {
    WriteBytes(Path("in.wav"), WavImage(1, 1, 48000, 16, Mono16(std::vector<int16_t>(100, 1))));
    // Started inside the folder, so that a log written to the current directory by default would
    // show up there.
    ASSERT_EQ(RunCommand("cd " + m_Dir + " && " + kRenderer + " in.wav out.wav"), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("Logfile.txt")));
    ASSERT_EQ(Run("--log " + Path("render.log") + " " + Path("in.wav") + " " + Path("out.wav")), 0);
    std::string log = ReadBytes(Path("render.log"));
    EXPECT_NE(log.find("InitDSP()"), std::string::npos) << log;

    // A log that cannot be written is said, and nothing is rendered.
    std::string err;
    // /dev/full can be opened but fails each write with ENOSPC, so the fault shows only on
    // writing.
    EXPECT_EQ(Run("--log /dev/full " + Path("in.wav") + " " + Path("full.wav"), nullptr, &err), 1);
    EXPECT_NE(err.find("/dev/full: the log cannot be written: No space left on device"), std::string::npos)
        << err;
    EXPECT_FALSE(std::filesystem::exists(Path("full.wav")));
}

std::vector<int16_t> SineSamples(double freq, int rate, double seconds, double amplitude) {
    // The count is cut to a whole number: 48000 * 3.0 gives 144000. The amplitude must stay within
    // 32767 to fit the cast.
    std::vector<int16_t> v(static_cast<size_t>(rate * seconds));
    for (size_t n = 0; n < v.size(); ++n)
        v[n] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * 3.14159265358979 * freq * n / rate)));
    return v;
}

TEST_F(Render, TunerReportsTheNoteAndTheAdvice) {
    struct Case {
        double freq;
        const char* expect;
    };
    // String 1 of tuning 5 ("Std E") is the A string at 110 Hz.
    const Case kCases[] = {{110.0, "in tune"}, {110.5, "tune down"}, {15.0, "no note"}, {2500.0, "no note"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.freq);
        WriteBytes(Path("in.wav"), WavImage(1, 1, 48000, 16, Mono16(SineSamples(c.freq, 48000, 3.0, 12000))));
        std::string out;
        ASSERT_EQ(
            Run("--set 19: --tuning 5 --string 1 --report tuner " + Path("in.wav") + " " + Path("out.wav"),
                &out),
            0);
        // The last line shows the settled reading.
        std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
        EXPECT_NE(last.find(c.expect), std::string::npos) << last;
        // The target pitch is printed whatever was played, even when no note is found. 110.5 Hz is
        // about 8 cents above it, hence the advice to tune down.
        EXPECT_NE(last.find("110.00 Hz"), std::string::npos) << last;
        if (c.freq == 110.0) {
            EXPECT_NE(last.find("tuner: A "), std::string::npos) << last;
        }
    }
}

TEST_F(Render, AnalyserReportsTheLoudestBand) {
    WriteBytes(Path("in.wav"), WavImage(1, 1, 48000, 16, Mono16(SineSamples(440.0, 48000, 1.0, 12000))));
    std::string out;
    ASSERT_EQ(Run("--report analyser --block 480 " + Path("in.wav") + " " + Path("out.wav"), &out), 0);
    // The search starts before the final newline, so it finds the end of the line before. With
    // just one line, npos + 1 is 0 and the whole text is taken.
    std::string last = out.substr(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_NE(last.find("band 33"), std::string::npos) << last;
    EXPECT_NE(last.find("440.0 Hz"), std::string::npos) << last;
    EXPECT_GT(std::count(out.begin(), out.end(), '\n'), 10);
}

TEST_F(Render, EveryPanelCanBeSwitchedOn) {
    WriteBytes(Path("in.wav"), WavImage(1, 1, 44100, 16, Mono16(SineSamples(196.0, 44100, 0.5, 8000))));
    // Nothing after the colon switches the panel on without giving it values. The exit status is
    // the one thing checked.
    for (int p = 0; p < 22; ++p) {
        SCOPED_TRACE(p);
        std::string err;
        EXPECT_EQ(
            Run("--set " + std::to_string(p) + ": " + Path("in.wav") + " " + Path("out.wav"), nullptr, &err),
            0)
            << err;
    }
}

TEST_F(Render, EveryLfoWaveformIsThereForTheEffectsThatReadIt) {
    // A render builds only the LFO tables its effects read: two readers at different waveforms, and
    // the synth through all eight, must each find theirs.
    WriteBytes(Path("in.wav"), WavImage(1, 1, 44100, 16, Mono16(SineSamples(196.0, 44100, 0.5, 8000))));
    for (int w = 1; w <= 8; ++w) {
        SCOPED_TRACE(w);
        std::string err;
        // The Tremelo waveform runs against the synth's: 5, 4, 3, 2, then 1 for w from 5 to 8. It
        // stays within 1 to 5 and equals the synth's only at w = 3.
        const std::string sets = "--set Synth:0.5," + std::to_string(w) + ",1,0,0 --set Tremelo:5,1," +
                                 std::to_string(6 - std::min(w, 5)) + " ";
        EXPECT_EQ(Run(sets + Path("in.wav") + " " + Path("out.wav"), nullptr, &err), 0) << err;
    }
}

TEST_F(Render, ADeviceAsOutputIsWrittenInPlace) {
    WriteBytes(Path("in.wav"), WavImage(1, 1, 48000, 16, Mono16(std::vector<int16_t>(4800, 5))));
    std::string out;
    ASSERT_EQ(Run("--report levels " + Path("in.wav") + " /dev/null", &out), 0);
    // A renderer that wrote a temporary file and renamed it over the output could turn /dev/null
    // into a regular file.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_FALSE(out.empty());
}
}  // namespace
