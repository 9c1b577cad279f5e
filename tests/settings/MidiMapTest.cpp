// MidiMap.txt: good lines of every kind, and the refusal of each bad line with its reason while the
// good lines around it are kept.

#include <gtest/gtest.h>

#include <string>

#include "app/MidiMap.h"

namespace {

// The text goes in with its explicit length, so the string's size and not a terminator sets where
// the map ends, and no file is needed on disk.
MidiMap Parse(const std::string& text) {
    return ParseMidiMap(text.data(), text.size());
}

TEST(MidiMap, GoodLinesOfEveryKind) {
    // The sample mixes CRLF and LF endings, tabs, leading and trailing blanks, several mappings in
    // one literal, a comment after a mapping and a last line with no newline.
    const MidiMap map = Parse(
        "# my board\r\n"
        "\n"
        "1 11 knob 10 4\r\n"
        "  16\t127   power 21  \n"
        "any 7 mixer 3\n"
        "2 80 record\n2 81 play\n2 82 stop\n"
        "1 12 knob 3 3   # the Echo's Feedback, as the README shows");
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(map.refusals.empty()) << map.refusals.front();
    ASSERT_EQ(map.mappings.size(), 7u);
    const MidiMapping& knob = map.mappings[0];
    // Channels and knobs are written from 1 but kept from 0: "1 11 knob 10 4" gives channel 0 and
    // index 3, while controller 11 and panel 10 stay as written.
    EXPECT_EQ(knob.channel, 0);
    EXPECT_EQ(knob.cc, 11);
    EXPECT_EQ(knob.target, MidiTarget::kKnob);
    EXPECT_EQ(knob.panel, 10);
    EXPECT_EQ(knob.index, 3);
    EXPECT_EQ(knob.line, 3);
    EXPECT_EQ(map.mappings[1].channel, 15);
    EXPECT_EQ(map.mappings[1].target, MidiTarget::kPower);
    EXPECT_EQ(map.mappings[2].channel, kMidiAnyChannel);
    EXPECT_EQ(map.mappings[2].index, 2);
    EXPECT_EQ(map.mappings[5].target, MidiTarget::kStop);
    EXPECT_EQ(map.mappings[6].index, 2);
    // Written back, each line reads as itself.
    for (const MidiMapping& m : map.mappings) {
        const MidiMap again = Parse(FormatMidiMapping(m));
        ASSERT_EQ(again.mappings.size(), 1u) << FormatMidiMapping(m);
        EXPECT_EQ(FormatMidiMapping(again.mappings[0]), FormatMidiMapping(m));
    }
}

TEST(MidiMap, EachBadLineIsRefusedWithItsReason) {
    struct Case {
        const char* line;
        // Only the start of the refusal has to match, so a message may go on after this text.
        const char* reason;
    };
    const Case kCases[] = {
        {"0 11 knob 3 1", "line 2: channel 0 is outside 1 to 16"},
        {"17 11 knob 3 1", "line 2: channel 17 is outside 1 to 16"},
        {"1 128 knob 3 1", "line 2: controller 128 is outside 0 to 127"},
        {"1 -1 power 3", "line 2: controller -1 is outside 0 to 127"},
        {"1 0 power 3", "line 2: controllers 0 and 32 select the bank of presets"},
        {"1 32 power 3", "line 2: controllers 0 and 32 select the bank of presets"},
        {"1 12 knob 22 1", "line 2: panel 22 is outside 0 to 21"},
        {"1 12 knob 3 4", "line 2: knob 4 is outside 1 to 3"},
        {"1 12 knob 3 0", "line 2: knob 0 is outside 1 to 3"},
        {"1 12 knob 3", "line 2: knob needs a panel and a knob number"},
        {"1 12 power", "line 2: power needs a panel"},
        {"1 12 mixer 5", "line 2: mixer knob 5 is outside 1 to 4"},
        {"1 12 mixer 1.5", "line 2: mixer knob \"1.5\" is not a number"},
        {"x 12 record", "line 2: channel \"x\" is not a number"},
        {"1 12 record now", "line 2: unexpected \"now\" after the mapping"},
        {"1 12 knob 3 1 2", "line 2: unexpected \"2\" after the mapping"},
        {"1 12 wah", "line 2: unknown target \"wah\""},
        {"1 12", "line 2: expected CHANNEL CC TARGET"},
        {"1 12 play\x01", "line 2: holds control characters"},
        {"1 11 play", "line 2: controller 11 is already mapped on line 1"},
        {"any 11 play", "line 2: controller 11 is already mapped on line 1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.line);
        const MidiMap map = Parse(std::string("1 11 knob 3 1\n") + c.line + "\n1 13 stop\n");
        ASSERT_EQ(map.refusals.size(), 1u);
        EXPECT_EQ(map.refusals[0].substr(0, std::string(c.reason).size()), c.reason) << map.refusals[0];
        EXPECT_EQ(map.mappings.size(), 2u);  // the good lines around it stay
    }
    // A panel without knobs, an "any" line after a channel's, an overlong line and an oversized file.
    EXPECT_EQ(Parse("1 12 knob 19 1").refusals.size(), 0u);  // the tuner shows three knobs
    // "any" takes in channel 3, so controller 12 collides although the channels are written
    // differently.
    EXPECT_EQ(Parse("3 12 play\nany 12 stop").refusals.at(0),
              "line 2: controller 12 is already mapped on line 1");
    EXPECT_EQ(Parse("1 2 play\n2 2 stop").refusals.size(), 0u);  // other channels are other controllers
    // The length limit holds for comment lines as well.
    EXPECT_EQ(Parse("# " + std::string(300, 'x')).refusals.at(0), "line 1: longer than 200 characters");
    // Each line is 64 bytes (2 + 61 + the newline), so the text can land exactly on
    // kMidiMapMaxBytes, a size that is still accepted.
    std::string comments;
    while (comments.size() < kMidiMapMaxBytes) comments += "# " + std::string(61, '-') + "\n";
    EXPECT_EQ(Parse(comments).refusals.size(), 0u);
    // One byte more refuses the whole file, with a single message that names no line.
    const MidiMap huge = Parse(comments + "\n");
    ASSERT_EQ(huge.refusals.size(), 1u);
    EXPECT_EQ(huge.refusals[0], "the file is larger than 4 MB");
    EXPECT_TRUE(huge.mappings.empty());
}

// What editors and scripts write: a byte-order mark before the first line, and -0 for 0.
TEST(MidiMap, AByteOrderMarkAndMinusZero) {
    // The literal is split after the mark because a hex escape takes every hex digit that follows:
    // joined, \xBF and the 1 would read as \xBF1.
    const MidiMap map = Parse(
        "\xEF\xBB\xBF"
        "1 11 power -0\n1 12 knob -0 1\n");
    EXPECT_TRUE(map.refusals.empty()) << map.refusals.front();
    ASSERT_EQ(map.mappings.size(), 2u);
    EXPECT_EQ(map.mappings[0].panel, 0);
    // The sign is gone when the mapping is written back.
    EXPECT_EQ(FormatMidiMapping(map.mappings[1]), "1 12 knob 0 1");
    // Only at the start: elsewhere the bytes are no mapping.
    EXPECT_EQ(Parse("1 11 power 3\n\xEF\xBB\xBF"
                    "1 12 power 4\n")
                  .refusals.size(),
              1u);
}

TEST(MidiMap, AMissingFileIsAnEmptyMap) {
    const MidiMap map = ReadMidiMap("/nonexistent/MidiMap.txt");
    EXPECT_TRUE(map.mappings.empty());
    EXPECT_TRUE(map.refusals.empty());
    const MidiMap folder = ReadMidiMap("/tmp");
    EXPECT_EQ(folder.refusals.size(), 1u);  // a folder is no map: said so
}

}  // namespace
