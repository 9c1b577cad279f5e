// The cabinet in the renderer, against numpy and scipy as an independent reference: the output with a
// response is the output without it convolved with the response, frame for frame on both sides.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

const std::string kRendererFile = std::string(VX_BINARY_DIR) + "/vexaphon-render";
const std::string kRenderer = VX_PROGRAM_RUNNER + kRendererFile;
const std::string kPython = "/usr/bin/python3";  // Debian's, with numpy and scipy
const std::string kReference = kPython + " " + VX_SOURCE_DIR + "/tests/render/cabinet-reference.py";

class CabinetRender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kRendererFile))
            << "the renderer was not built: " << kRendererFile;
        ASSERT_EQ(RunCommand(kPython + " -c 'import numpy, scipy' 2>/dev/null"), 0)
            << "the reference needs numpy and scipy for " << kPython << " (python3-numpy python3-scipy)";
        m_Dir = MakeTempDir("cabinet-" + CurrentTestName());
    }
    std::string Path(const std::string& name) const { return m_Dir + "/" + name; }
    void Make(const std::string& args) const { ASSERT_EQ(RunCommand(kReference + " " + args), 0) << args; }
    int Render(const std::string& args, std::string* pErr = nullptr) const {
        const int rc =
            RunCommand(kRenderer + " " + args + " >/dev/null 2>" + Path("stderr.txt") + " </dev/null");
        if (pErr) *pErr = ReadBytes(Path("stderr.txt"));
        return rc;
    }
    // Per channel: the largest error relative to the reference's peak, and the RMS error to its RMS.
    std::vector<std::pair<double, double>> Compare(const std::string& dry, const std::string& wet,
                                                   const std::string& ir,
                                                   const std::string& rate = "") const {
        const std::string out = Path("compare.txt");
        EXPECT_EQ(RunCommand(kReference + " compare " + dry + " " + wet + " " + ir + " " + rate + " >" + out),
                  0);
        std::istringstream in(ReadBytes(out));
        std::vector<std::pair<double, double>> errors;
        for (double peak, rms; in >> peak >> rms;) errors.push_back({peak, rms});
        return errors;
    }
    std::string m_Dir;
};

struct ConvolutionCase {
    int block;
    const char* sets;  // the chain before the cabinet
};

TEST_F(CabinetRender, OutputIsTheChainsOutputConvolvedWithTheResponse) {
    // A stereo half-second response: left on the left, right on the right. With Distortion on, the
    // response shapes the distorted signal (turned down, so that the limiter after them stays out).
    // clang-format off
    const ConvolutionCase kCases[] = {
        {25, ""}, {64, ""}, {100, ""}, {1200, ""},
        {64, "--set Distortion:8 --mixer 1,0.5,0.1,0.5"}, {1200, "--set Distortion:8 --mixer 1,0.5,0.1,0.5"},
    };
    // clang-format on
    Make("signal " + Path("in.wav") + " 48000 1.5");
    Make("ir " + Path("ir.wav") + " 48000 24000 2 1");
    for (const ConvolutionCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << "block " << c.block << " " << c.sets);
        const std::string common = "--format f32 --block " + std::to_string(c.block) + " " + c.sets + " ";
        ASSERT_EQ(Render(common + Path("in.wav") + " " + Path("dry.wav")), 0);
        ASSERT_EQ(
            Render(common + "--cabinet " + Path("ir.wav") + " " + Path("in.wav") + " " + Path("wet.wav")), 0);
        const auto errors = Compare(Path("dry.wav"), Path("wet.wav"), Path("ir.wav"));
        ASSERT_EQ(errors.size(), 2u);
        for (const auto& e : errors) EXPECT_LT(e.first, 1e-4);
    }
}

TEST_F(CabinetRender, ADeltaLeavesTheSignalAsItIsAndTheLevelScalesIt) {
    Make("signal " + Path("in.wav") + " 48000 0.5");
    // One sample of 1.0 and then silence, as a float WAV of a single frame would not say enough.
    ASSERT_EQ(RunCommand(kPython +
                         " -c 'import numpy as n; from scipy.io import wavfile as w; d = n.zeros(4800, "
                         "n.float32); d[0] = 1; w.write(\"" +
                         Path("delta.wav") + "\", 48000, d)'"),
              0);
    ASSERT_EQ(Render("--format f32 --block 100 " + Path("in.wav") + " " + Path("dry.wav")), 0);
    ASSERT_EQ(Render("--format f32 --block 100 --cabinet " + Path("delta.wav") + " " + Path("in.wav") + " " +
                     Path("wet.wav")),
              0);
    for (const auto& e : Compare(Path("dry.wav"), Path("wet.wav"), Path("delta.wav")))
        EXPECT_LT(e.first, 1e-6);
    ASSERT_EQ(Render("--format f32 --block 100 --cabinet-level -6.0206 --mixer 1,0.5,1,0.5 --cabinet " +
                     Path("delta.wav") + " " + Path("in.wav") + " " + Path("half.wav")),
              0);
    ASSERT_EQ(
        Render("--format f32 --block 100 --mixer 1,0.5,0.5,0.5 " + Path("in.wav") + " " + Path("dry.wav")),
        0);
    for (const auto& e : Compare(Path("dry.wav"), Path("half.wav"), Path("delta.wav")))
        EXPECT_LT(e.first, 1e-5);
}

TEST_F(CabinetRender, AResponseAtAnotherRateIsResampledBandLimited) {
    Make("signal " + Path("in.wav") + " 48000 1");
    Make("ir " + Path("ir44.wav") + " 44100 8000 1 3");
    ASSERT_EQ(Render("--format f32 --block 64 " + Path("in.wav") + " " + Path("dry.wav")), 0);
    ASSERT_EQ(Render("--format f32 --block 64 --cabinet " + Path("ir44.wav") + " " + Path("in.wav") + " " +
                     Path("wet.wav")),
              0);
    const auto errors = Compare(Path("dry.wav"), Path("wet.wav"), Path("ir44.wav"), "48000");
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& e : errors) EXPECT_LT(e.second, 0.03);
}

struct BrokenCase {
    const char* name;
    const char* make;    // python writing the file at F (w is scipy's wavfile, n numpy)
    const char* reason;  // in the error line
};

TEST_F(CabinetRender, AFileThatIsNoImpulseResponseIsRefusedAndNothingIsWritten) {
    // clang-format off
    const BrokenCase kCases[] = {
        {"not sound", "open(F, 'w').write('not a sound file at all' * 40)", ""},
        {"empty", "w.write(F, 48000, n.zeros(0, n.float32))", "no samples"},
        {"too long", "w.write(F, 8000, n.zeros(80001, n.float32))", "10 s"},
        {"not finite", "d = n.zeros(100, n.float32); d[50] = n.nan; w.write(F, 48000, d)", "finite"},
        {"infinite", "d = n.zeros(100, n.float32); d[3] = n.inf; w.write(F, 48000, d)", "finite"},
        {"three channels", "w.write(F, 48000, n.zeros((100, 3), n.float32))", "mono or stereo"},
        {"folder", "import os; os.mkdir(F)", "directory"},
        {"fifo", "import os; os.mkfifo(F)", "regular"},
        {"missing", "pass", "No such file"},
    };
    // clang-format on
    Make("signal " + Path("in.wav") + " 48000 0.2");
    int n = 0;
    for (const BrokenCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string ir = Path("ir" + std::to_string(n++) + ".wav");
        ASSERT_EQ(RunCommand(kPython + " -c \"import numpy as n; from scipy.io import wavfile as w; F = '" +
                             ir + "'; " + c.make + "\""),
                  0);
        std::string err;
        EXPECT_EQ(Render("--cabinet " + ir + " " + Path("in.wav") + " " + Path("out.wav"), &err), 2);
        EXPECT_NE(err.find(ir), std::string::npos) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
        // A batch names it once and renders nothing.
        EXPECT_EQ(Render("--cabinet " + ir + " --out-dir " + Path("batch") + " " + Path("in.wav"), &err), 2);
        EXPECT_FALSE(std::filesystem::exists(Path("batch")));
    }
    // Nor does a level out of range start a render.
    EXPECT_EQ(Render("--cabinet-level 31 " + Path("in.wav") + " " + Path("out.wav")), 2);
    EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
}

}  // namespace
