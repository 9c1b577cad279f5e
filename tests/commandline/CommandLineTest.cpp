// The command lines of the renderer and the live program: every spelling getopt_long allows reads
// the same, and a refusal names the first real problem in the user's own spelling.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Live.h"
#include "app/Renderer.h"
#include "support/TestSupport.h"

namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, EverySpellingOfAnOptionReadsTheSame) {
    // Each row spells one request: a block of 256, four jobs, the folder wet, two sets and two
    // inputs. The rows vary joined and separate values, short and long names, cut-off names such
    // as --bl and --out-d, options after a.wav, and a closing --. A cut-off name reads only while
    // it fits a single option: --pre in the refusal table fits three and is turned down.
    const Args renders[] = {
        {"--block", "256", "-j", "4", "--out-dir", "wet", "--set", "3:0.5", "--set", "Echo:0.6", "a.wav",
         "b.wav"},
        {"--block=256", "-j4", "--out-dir=wet", "--set=3:0.5", "--set=Echo:0.6", "a.wav", "b.wav"},
        {"a.wav", "--bl=256", "--set", "3:0.5", "--jobs=4", "b.wav", "--out-d", "wet", "--set", "echo:0.6"},
        {"--block", "256", "--jobs", "4", "--out-dir", "wet", "--set", "3:0.5", "--set", "Echo:0.6", "--",
         "a.wav", "b.wav"},
    };
    for (const Args& args : renders) {
        SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
        // Declared inside the loop, so a value read from one row cannot make a later row pass.
        RenderOptions o;
        std::string error;
        ASSERT_TRUE(ParseRenderArgs(args, &o, &error)) << error;
        EXPECT_EQ(o.block, 256);
        EXPECT_EQ(o.jobs, 4);
        EXPECT_EQ(o.outDir, "wet");
        EXPECT_EQ(o.inputs, (Args{"a.wav", "b.wav"}));
        // An ASSERT, because the next two lines index both entries and would read past the end of
        // a shorter vector.
        ASSERT_EQ(o.sets.size(), 2u) << "--set is repeatable";
        EXPECT_EQ(o.sets[0].values, std::vector<float>{0.5f});
        EXPECT_EQ(o.sets[1].values, std::vector<float>{0.6f});
    }

    // A value may start with a dash, and "-" names standard input and output.
    RenderOptions o;
    std::string error;
    // The two --report options add up: levels and tuner are both on afterwards, and the analyser
    // stays off.
    ASSERT_TRUE(ParseRenderArgs({"--set", "3:0,0.1,-0.5", "--report=levels", "--report", "tuner", "-", "-"},
                                &o, &error))
        << error;
    // The third number of "3:0,0.1,-0.5". at() throws on a short list, where plain indexing would
    // read past its end.
    EXPECT_EQ(o.sets.at(0).values.at(2), -0.5f);
    EXPECT_TRUE(o.reportLevels && o.reportTuner && !o.reportAnalyser);
    EXPECT_EQ(o.input, "-");
    EXPECT_EQ(o.output, "-");

    LiveOptions live;
    // --exit-on is a cut-off name that must reach exitOnServerLoss, and "My Cab.wav" is one
    // argument whose blank has to survive.
    ASSERT_TRUE(ParseLiveArgs(
        {"--rate=44100", "--block", "128", "--interface=alsa", "--report=tuner", "--capture-device",
         "hw:CARD=0", "--exit-on", "--cabinet", "My Cab.wav", "--cabinet-level=-3.5"},
        &live, &error))
        << error;
    EXPECT_EQ(live.rate, 44100);
    EXPECT_EQ(live.block, 128);
    EXPECT_EQ(live.audioInterface, LiveOptions::kAlsa);
    EXPECT_EQ(live.report, LiveOptions::kTuner);
    EXPECT_EQ(live.captureDevice, "hw:CARD=0");
    EXPECT_TRUE(live.exitOnServerLoss);
    EXPECT_EQ(live.cabinet, "My Cab.wav");
    EXPECT_EQ(live.cabinetLevel, -3.5f);
    // The flag tells that a level was given at all, which the number alone cannot show.
    EXPECT_TRUE(live.cabinetLevelSet);
}

TEST(CommandLine, ARefusalNamesTheOptionAsTheUserWroteIt) {
    // live picks the parser and error is the whole expected text. The option is named as typed, so
    // -j0 is reported as -j but --jobs=0 as --jobs, and --loud=3 loses its value. An empty value
    // is treated by option: --block= gets the range message with "" in it, while --cabinet= and
    // --preset-file= count as having no value.
    struct Case {
        bool live;
        Args args;
        const char* error;
    };
    // clang-format off
    const Case cases[] = {
        {false, {"--loud", "a", "b"},             "unknown option --loud"},
        {false, {"--loud=3", "a", "b"},           "unknown option --loud"},
        {false, {"-x", "a", "b"},                 "unknown option -x"},
        {false, {"--pre", "x", "a", "b"},         "ambiguous option --pre (--preset, --preset-file, --presets-dir)"},
        {false, {"a", "b", "--block"},            "--block needs a value"},
        {false, {"a", "b", "-j"},                 "-j needs a value"},
        {false, {"-j0", "--out-dir", "d", "a"},   "-j takes a number from 1 to 256, not \"0\""},
        {false, {"--jobs=0", "--out-dir=d", "a"}, "--jobs takes a number from 1 to 256, not \"0\""},
        {false, {"--block=", "a", "b"},           "--block takes a whole number from 25 to 2000, not \"\""},
        {false, {"--stereo-in=yes", "a", "b"},    "--stereo-in takes no value"},
        {false, {"--format=s12", "a", "b"},       "--format takes s8, s16, s24, s32 or f32, not \"s12\""},
        {false, {"--preset-file=", "a", "b"},     "--preset-file needs a value"},
        {false, {"--preset=3", "--preset-file=x.qpr", "a", "b"}, "--preset and --preset-file cannot be combined"},
        {true,  {"extra"},                        "unexpected argument \"extra\" (see --help)"},
        {true,  {"--", "--block"},                "unexpected argument \"--block\" (see --help)"},
        {true,  {"--rate=44.1"},                  "--rate takes a whole number of Hz from 12000 to 192000, not \"44.1\""},
        {true,  {"--interface=jack", "--playback-device=hw:0"},
         "--capture-device and --playback-device are ALSA devices; JACK connects its ports"},
        {true,  {"--preset-file", "x.qpr", "--preset=3"}, "--preset and --preset-file cannot be combined"},
        {true,  {"--cabinet-level=-61"},          "--cabinet-level takes dB from -60 to 30, not \"-61\""},
        {true,  {"--cabinet="},                   "--cabinet needs a value"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::string error;
        RenderOptions render;
        LiveOptions live;
        // Only the chosen parser runs, and it starts with an empty error, so the text compared
        // below comes from this call.
        EXPECT_FALSE(c.live ? ParseLiveArgs(c.args, &live, &error)
                            : ParseRenderArgs(c.args, &render, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommandLine, HelpSpeaksLinux) {
    // Comparing with an empty text instead of testing a bool makes a failure print what
    // WindowsWordIn returned.
    EXPECT_EQ(WindowsWordIn(RenderHelp()), "");
    EXPECT_EQ(WindowsWordIn(LiveUsage()), "");
}

}  // namespace
