// The renderer's preset options: the list, a preset by name or position, a preset file, and saving
// the switched-on effects, on real files with the real program.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

// Starts the renderer as a separate program and compares the files it writes byte for byte: a
// preset is right when it sounds exactly like its values given with --set. The fixture prepares a
// folder with a registry file, a Presets folder and in.wav; the tests add preset files, call Run
// or Render, and judge the status, the text or the bytes. Runs in one test share stdout.txt and
// stderr.txt, so their text must be fetched before the next run.
const std::string kRendererFile = std::string(VX_BINARY_DIR) + "/vexaphon-render";
const std::string kRenderer = VX_PROGRAM_RUNNER + kRendererFile;  // the command that starts it

// A mono 16-bit file at 48 kHz: a few clicks and a tone, so echoes and reverbs have work to do.
std::string TestWav() {
    // 0.2 s of sound: clicks at samples 0, 2400, 4800 and 7200 over a 96-sample ramp from -1900 to
    // 1900, which is 500 Hz. A click falls on the start of a ramp, so the peak is 20000 - 1900 =
    // 18100 and fits 16 bits.
    std::vector<int16_t> samples(9600);
    for (int n = 0; n < 9600; ++n)
        samples[static_cast<size_t>(n)] =
            static_cast<int16_t>((n % 2400 == 0 ? 20000 : 0) + (n % 96) * 40 - 1900);
    return WavImage(1, 1, 48000, 16, Mono16(samples));
}

// Gives an empty string for a file that cannot be opened, so a missing output looks like an empty
// one. Binary mode keeps the CR LF line ends that the preset tests compare.
std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the text is written out before the
// renderer starts.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class PresetRender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kRendererFile))
            << "the renderer was not built: " << kRendererFile;
        m_Dir = MakeTempDir(std::string("preset-render-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_Dir + "/Presets");
        // The installation folder, as the registry layer's override file sets it.
        WriteText(
            m_Dir + "/registry.txt",
            "[HKEY_LOCAL_MACHINE\\Software\\Marvolund Multimedia Studios]\nInstall Path=" + m_Dir + "\n");
        WriteText(Path("in.wav"), TestWav());
    }

    // The shell splits args, so a value with a blank needs its own quotes. The VEXAPHON_REGISTRY
    // assignment holds for this one command.
    int Run(const std::string& args, std::string* pStdout = nullptr, std::string* pStderr = nullptr) {
        std::string out = m_Dir + "/stdout.txt", err = m_Dir + "/stderr.txt";
        int rc = RunCommand("VEXAPHON_REGISTRY=" + m_Dir + "/registry.txt " + kRenderer + " " + args + " >" +
                            out + " 2>" + err + " </dev/null");
        if (pStdout) *pStdout = ReadText(out);
        if (pStderr) *pStderr = ReadText(err);
        return rc;
    }

    // Renders in.wav with the options and returns the output file's bytes.
    std::string Render(const std::string& options, const std::string& name) {
        std::string err;
        // ASSERT macros need a void function, so a failed run is recorded here and the caller goes
        // on with whatever bytes exist.
        EXPECT_EQ(Run(options + " --block 256 " + Path("in.wav") + " " + Path(name), nullptr, &err), 0)
            << err;
        return ReadText(Path(name));
    }

    std::string Path(const std::string& name) { return m_Dir + "/" + name; }
    std::string m_Dir;
};

TEST_F(PresetRender, ListShowsTheFactoryPresetsThenTheUserPresets) {
    // b is written before a, so the expected order is not that of creation. broken.qpr adds no
    // line and leaves the status at 0.
    WriteText(m_Dir + "/Presets/b.qpr", "1\r\n3\r\nMy Blues\r\n0\r\n");
    WriteText(m_Dir + "/Presets/a.qpr", "1\r\n3\r\nMy Ambient\r\n1\r\n6\r\n3\r\n0.5\r\n0.01\r\n0.3\r\n");
    WriteText(m_Dir + "/Presets/broken.qpr", "garbage");
    std::string out;
    ASSERT_EQ(Run("--list-presets", &out), 0);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 38u) << out;
    EXPECT_EQ(lines[0], "  0  Clean");
    EXPECT_EQ(lines[21], " 21  Synth acoustic intr");
    EXPECT_EQ(lines[35], " 35  Dist + Arena");
    EXPECT_EQ(lines[36], " 36  My Ambient");
    EXPECT_EQ(lines[37], " 37  My Blues");
}

TEST_F(PresetRender, APresetByNameOrPositionSoundsLikeItsValuesSetByHand) {
    std::string byName = Render("--preset \"Machine gun echo\"", "name.wav");
    std::string byNumber = Render("--preset 19", "number.wav");
    std::string byHand = Render("--set 4:0.5,0.5,0.45,4,0.05,0.7,0.025,0.5", "hand.wav");
    std::string dry = Render("", "dry.wav");
    // A plain PCM WAV header is 44 bytes, so this rules out empty results, which would compare
    // equal.
    ASSERT_GT(byName.size(), 44u);
    EXPECT_EQ(byName, byNumber);
    EXPECT_EQ(byName, byHand);
    EXPECT_NE(byName, dry);
    // The preset comes first; --set then adds to it or changes it.
    EXPECT_EQ(Render("--preset 19 --set 3:0.5,0.1,0.2", "both.wav"),
              Render("--set 4:0.5,0.5,0.45,4,0.05,0.7,0.025,0.5 --set 3:0.5,0.1,0.2", "both-hand.wav"));
    EXPECT_EQ(Render("--preset Clean --set 3:0.5,0.1,0.2", "clean.wav"),
              Render("--set 3:0.5,0.1,0.2", "echo.wav"));
}

TEST_F(PresetRender, APresetFileSoundsLikeItsValuesSetByHand) {
    // After the name come the effect count 1, panel 3, its value count 3 and the values, the same
    // as --set 3:0.3,0.08,0.4.
    WriteText(Path("echo.qpr"), "1\r\n3\r\nSlap\r\n1\r\n3\r\n3\r\n0.300000\r\n0.080000\r\n0.400000\r\n");
    EXPECT_EQ(Render("--preset-file " + Path("echo.qpr"), "file.wav"),
              Render("--set 3:0.3,0.08,0.4", "hand.wav"));
    // A user preset of the Presets folder is found by its name as well.
    std::filesystem::copy_file(Path("echo.qpr"), m_Dir + "/Presets/echo.qpr");
    // Slap is the name inside the file; the file itself is called echo.qpr.
    EXPECT_EQ(Render("--preset Slap", "user.wav"), Render("--set 3:0.3,0.08,0.4", "hand2.wav"));
}

TEST_F(PresetRender, SavePresetWritesTheSwitchedOnEffectsAsTheSaveButtonDoes) {
    // Two effects in panel order: panel 3 with its 3 values from --set, then panel 4 with 8 from
    // the preset, six decimals each. The name mine is the file name without its extension.
    const std::string expected =
        "1\r\n3\r\nmine\r\n2\r\n"
        "3\r\n3\r\n0.250000\r\n0.100000\r\n0.300000\r\n"
        "4\r\n8\r\n0.500000\r\n0.500000\r\n0.450000\r\n1.000000\r\n0.100000\r\n0.700000\r\n0.100000\r\n0."
        "500000\r\n";
    std::string err;
    // Saving needs no input or output file, and .qpr is added to a path that lacks it.
    ASSERT_EQ(
        Run("--preset \"Ping pong echos\" --set 3:0.25,0.1,0.3 --save-preset " + Path("mine"), nullptr, &err),
        0)
        << err;
    EXPECT_EQ(ReadText(Path("mine.qpr")), expected);

    // With a render too, and over an existing file.
    WriteText(Path("mine.qpr"), "old");
    Render("--preset 20 --set 3:0.25,0.1,0.3 --save-preset " + Path("mine.qpr"), "out.wav");
    EXPECT_EQ(ReadText(Path("mine.qpr")), expected);

    // What was saved plays back the same.
    EXPECT_EQ(Render("--preset-file " + Path("mine.qpr"), "again.wav"), ReadText(Path("out.wav")));
}

TEST_F(PresetRender, BadPresetOptionsStopWithAReason) {
    WriteText(Path("bad.qpr"), "1\n3\nBad\n1\n23\n0\n");
    struct Case {
        std::string args;
        int status;
        const char* message;
    };
    // Status 2 stands for a refused request, 1 for a save that could not be done. Position 36 is
    // refused because the Presets folder is empty in this test and the built-in list ends at 35.
    const Case cases[] = {
        {"--preset Nowhere --list-presets", 2, "no preset \"Nowhere\" (see --list-presets)"},
        // The preset is named before the files it would play.
        {"--preset Nowhere " + Path("none.wav") + " " + Path("o.wav"), 2, "no preset \"Nowhere\""},
        {"--preset-file " + Path("in.wav") + " " + Path("in.wav") + " " + Path("o.wav"), 2,
         "in.wav: not a preset file (it holds binary data)"},
        {"--preset 36 " + Path("in.wav") + " " + Path("o.wav"), 2, "no preset \"36\""},
        {"--preset-file " + Path("bad.qpr") + " " + Path("in.wav") + " " + Path("o.wav"), 2,
         "line 5: panel index 23 is outside 0 to 21"},
        {"--preset-file " + Path("none.qpr") + " --list-presets", 2, "cannot open the file"},
        {"--preset 3 --preset-file " + Path("bad.qpr") + " --list-presets", 2, "cannot be combined"},
        {"--preset Clean --save-preset " + Path("nothing"), 1, "no effects are switched on"},
        {"--set 3:0.5,0.1,0 --save-preset " + Path("no/such/dir/x"), 1, "cannot create the file"},
        {"--preset", 2, "--preset needs a value"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(Run(c.args, nullptr, &err), c.status) << c.args;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": " << err;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("o.wav"))) << "no output after a refused preset";
    // A batch names it once, before any file starts.
    std::string err;
    // Comparing the whole of stderr, not a part of it, proves that the message comes once and that
    // no line per file follows.
    EXPECT_EQ(Run("--preset Nowhere --out-dir " + Path("wet") + " " + Path("in.wav"), nullptr, &err), 2);
    EXPECT_EQ(err, "vexaphon-render: no preset \"Nowhere\" (see --list-presets)\n");
    EXPECT_FALSE(std::filesystem::exists(Path("nothing.qpr")));
}

}  // namespace
