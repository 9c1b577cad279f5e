// The window program's command line and its help.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Vexaphon.h"
#include "support/TestSupport.h"

namespace {

// The last two spellings pin rules of the parser: a shortened name is accepted (--sc for --scale),
// and a repeated option takes its last value, so 3 followed by 2 gives 2.
TEST(VexaphonArgs, ScaleReadsInEverySpellingAndRefusesOthers) {
    // The first list spells out its type because the loop deduces the element type from it; the
    // bare braces after it cannot supply one.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--scale", "2"},
                                                 {"--scale=2"},
                                                 {"--sc=2"},
                                                 {"--scale=3", "--scale", "2"}}) {
        VexaphonOptions o;
        std::string error;
        ASSERT_TRUE(ParseVexaphonArgs(args, &o, &error)) << args[0] << ": " << error;
        EXPECT_EQ(o.scale, 2) << args[0];
    }
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Messages are compared whole, so rewording one in the parser breaks its row here.
    const Case cases[] = {
        {{"--scale=4"}, "--scale takes 1, 2 or 3, not \"4\""},
        {{"--scale"}, "--scale needs a value"},
        {{"--help=1"}, "--help takes no value"},
        {{"Settings.dat"}, "unexpected argument \"Settings.dat\" (see --help)"},
    };
    for (const Case& c : cases) {
        VexaphonOptions o;
        std::string error;
        EXPECT_FALSE(ParseVexaphonArgs(c.args, &o, &error)) << c.args[0];
        EXPECT_EQ(error, c.error);
    }
}

// The helper returns the offending word, so a failure prints which one slipped into the help.
TEST(VexaphonArgs, HelpSpeaksLinux) {
    EXPECT_EQ(WindowsWordIn(VexaphonUsage()), "");
}

}  // namespace
