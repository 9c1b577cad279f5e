/*
 * Reads, checks and edits the text that maps MIDI controllers to targets. ReadMidiMap loads the
 * file and ParseMidiMap goes through it line by line: a good line becomes a MidiMapping, a bad one
 * a refusal with its line number, and reading goes on. EditMidiMapText parses the same text to
 * learn which line numbers to drop, copies the other lines and appends one from FormatMidiMapping.
 * Both walks must therefore count lines alike. Channels and knobs count from 1 in the text and
 * from 0 in MidiMapping.
 */
#include "app/MidiMap.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "app/CommandLine.h"
#include "platform/Files.h"
#include "surface/PanelTable.h"

namespace {

constexpr size_t kMaxLineChars = 200;
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

size_t BomLength(const char* pData, size_t size) {
    return size >= 3 && std::memcmp(pData, kUtf8Bom, 3) == 0 ? 3 : 0;
}

std::string TooLarge() {
    return "the file is larger than " + std::to_string(kMidiMapMaxBytes / (1024 * 1024)) + " MB";
}

// A mapping for any channel meets those of every channel: "any 11" overlaps "2 11", while "1 11"
// and "2 11" do not overlap.
bool Overlaps(const MidiMapping& a, const MidiMapping& b) {
    return a.cc == b.cc &&
           (a.channel == kMidiAnyChannel || b.channel == kMidiAnyChannel || a.channel == b.channel);
}

bool ParseNumber(const std::string& word, int lo, int hi, const char* what, int* pValue, std::string* pWhy) {
    if (!ParseInt(word, pValue)) {
        *pWhy = std::string(what) + " \"" + word + "\" is not a number";
        return false;
    }
    if (*pValue < lo || *pValue > hi) {
        *pWhy = std::string(what) + " " + word + " is outside " + std::to_string(lo) + " to " +
                std::to_string(hi);
        return false;
    }
    return true;
}

// "1 11 knob 10 4" becomes channel 0, cc 11, panel 10 and index 3: channel and knob numbers go
// down by one, the panel number does not. On failure pMap may be partly filled.
bool ParseLine(const std::vector<std::string>& w, MidiMapping* pMap, std::string* pWhy) {
    if (w.size() < 3) {
        *pWhy = "expected CHANNEL CC TARGET, as in \"1 11 knob 10 4\"";
        return false;
    }
    MidiMapping& m = *pMap;
    if (w[0] == "any") {
        m.channel = kMidiAnyChannel;
    } else {
        if (!ParseNumber(w[0], 1, 16, "channel", &m.channel, pWhy)) return false;
        --m.channel;
    }
    if (!ParseNumber(w[1], 0, 127, "controller", &m.cc, pWhy)) return false;
    if (m.cc == 0 || m.cc == 32) {
        *pWhy = "controllers 0 and 32 select the bank of presets";
        return false;
    }
    const std::string& t = w[2];
    size_t expected = 3;
    if (t == "knob" || t == "power") {
        expected = t == "knob" ? 5 : 4;
        if (w.size() < expected) {
            *pWhy = t == "knob" ? "knob needs a panel and a knob number" : "power needs a panel";
            return false;
        }
        if (!ParseNumber(w[3], 0, kNumPanels - 1, "panel", &m.panel, pWhy)) return false;
        m.target = t == "knob" ? MidiTarget::kKnob : MidiTarget::kPower;
        if (m.target == MidiTarget::kKnob) {
            // Asked only once the panel number is known to be in range. A count of 0 needs its own
            // message, as "outside 1 to 0" would tell the user nothing.
            const int shown = PanelKnobCount(m.panel);
            if (shown == 0) {
                *pWhy = std::string("panel ") + w[3] + " \"" + PanelTitle(m.panel) + "\" has no knobs";
                return false;
            }
            if (!ParseNumber(w[4], 1, shown, "knob", &m.index, pWhy)) return false;
            --m.index;
        }
    } else if (t == "mixer") {
        expected = 4;
        if (w.size() < expected) {
            *pWhy = "mixer needs a knob number, 1 to 4";
            return false;
        }
        if (!ParseNumber(w[3], 1, 4, "mixer knob", &m.index, pWhy)) return false;
        --m.index;
        m.target = MidiTarget::kMixer;
    } else if (t == "record") {
        m.target = MidiTarget::kRecord;
    } else if (t == "play") {
        m.target = MidiTarget::kPlay;
    } else if (t == "stop") {
        m.target = MidiTarget::kStop;
    } else {
        *pWhy = "unknown target \"" + t + "\" (knob, power, mixer, record, play or stop)";
        return false;
    }
    // expected is the word count of the chosen target: "1 11 play 3" has four words against three
    // and is refused for the "3".
    if (w.size() > expected) {
        *pWhy = "unexpected \"" + w[expected] + "\" after the mapping";
        return false;
    }
    return true;
}

}  // namespace

MidiMap ParseMidiMap(const char* pData, size_t size) {
    MidiMap map;
    if (size > kMidiMapMaxBytes) {
        map.refusals.push_back(TooLarge());
        return map;
    }
    // The line of the latest mapping of each controller, by channel (16: any); 0 for none.
    int mappedOn[17][128] = {};
    // Holds the line that last mapped the controller on whichever channel, which is what a new
    // "any" mapping has to be checked against.
    int lastOnController[128] = {};
    int lineNumber = 0;
    size_t at = BomLength(pData, size);
    while (at < size) {
        size_t end = at;
        while (end < size && pData[end] != '\n') ++end;
        std::string line(pData + at, end - at);
        at = end + 1;
        // Blank, comment and refused lines count too, since EditMidiMapText finds the lines to
        // drop by this number.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (line.size() > kMaxLineChars) {
            map.refusals.push_back(where + "longer than " + std::to_string(kMaxLineChars) + " characters");
            continue;
        }
        bool control = false;
        // The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning negative where char is
        // signed and being taken for control characters.
        for (char c : line) control |= (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
        if (control) {
            map.refusals.push_back(where + "holds control characters");
            continue;
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        // A '#' starts a comment, on a line of its own or after a mapping.
        for (std::string word; words >> word && word[0] != '#';) w.push_back(word);
        if (w.empty()) continue;
        MidiMapping m;
        m.line = lineNumber;
        std::string why;
        if (!ParseLine(w, &m, &why)) {
            map.refusals.push_back(where + why);
            continue;
        }
        // Kept mappings never overlap, so at most one of a channel's and the "any" line is set.
        const int channel = m.channel == kMidiAnyChannel ? 16 : m.channel;
        const int earlier =
            channel == 16 ? lastOnController[m.cc] : std::max(mappedOn[channel][m.cc], mappedOn[16][m.cc]);
        if (earlier) {
            map.refusals.push_back(where + "controller " + std::to_string(m.cc) +
                                   " is already mapped on line " + std::to_string(earlier));
            continue;
        }
        mappedOn[channel][m.cc] = lastOnController[m.cc] = lineNumber;
        map.mappings.push_back(m);
    }
    return map;
}

MidiMapText ReadMidiMapText(const std::string& path, std::string* pText, std::string* pWhy) {
    pText->clear();
    FILE* f = OpenRegularFile(path.c_str(), pWhy);
    // A file that does not exist counts as read and empty, so having no map is not an error; one
    // that exists but cannot be opened is unreadable.
    if (!f) return access(path.c_str(), F_OK) != 0 ? MidiMapText::kRead : MidiMapText::kUnreadable;
    char buffer[4096];
    size_t n = 0;
    // The loop ends with the block that passes the limit, so a file that is too large is noticed
    // without being read whole.
    while (pText->size() <= kMidiMapMaxBytes && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        pText->append(buffer, n);
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        *pWhy = "cannot read the file";
        pText->clear();
        return MidiMapText::kUnreadable;
    }
    if (pText->size() > kMidiMapMaxBytes) {
        *pWhy = TooLarge();
        pText->clear();
        return MidiMapText::kTooLarge;
    }
    return MidiMapText::kRead;
}

MidiMap ReadMidiMap(const std::string& path) {
    std::string text, why;
    if (ReadMidiMapText(path, &text, &why) != MidiMapText::kRead) {
        MidiMap map;
        map.refusals.push_back(why);
        return map;
    }
    return ParseMidiMap(text.data(), text.size());
}

// Channel and controller are left out: the question is what is moved, not by what. The three
// transport targets have no further fields to compare.
bool SameMidiTarget(const MidiMapping& a, const MidiMapping& b) {
    if (a.target != b.target) return false;
    switch (a.target) {
        case MidiTarget::kKnob:
            return a.panel == b.panel && a.index == b.index;
        case MidiTarget::kPower:
            return a.panel == b.panel;
        case MidiTarget::kMixer:
            return a.index == b.index;
        default:
            return true;
    }
}

// Learning cc 11 on channel 1 for a knob drops the knob's earlier mappings and those of cc 11 on
// channel 1 or on any. A null pAdd only removes. Comments and refused lines stay, except a comment
// that shares a dropped line.
std::string EditMidiMapText(const std::string& text, const MidiMapping& target, const MidiMapping* pAdd) {
    const MidiMap map = ParseMidiMap(text.data(), text.size());
    std::vector<int> dropped;
    for (const MidiMapping& m : map.mappings)
        if (SameMidiTarget(m, target) || (pAdd && Overlaps(m, *pAdd))) dropped.push_back(m.line);
    // A byte-order mark stays at the head of the file even when its first line goes.
    const size_t bom = BomLength(text.data(), text.size());
    std::string out = text.substr(0, bom);
    int lineNumber = 0;
    for (size_t at = bom; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        ++lineNumber;
        if (std::find(dropped.begin(), dropped.end(), lineNumber) == dropped.end()) {
            out.append(text, at, end - at);
            // Added even when the last line had none, so that an appended mapping starts on a line
            // of its own.
            out += '\n';
        }
        at = end + 1;
    }
    if (pAdd) out += FormatMidiMapping(*pAdd) + "\n";
    return out;
}

// The reverse of ParseLine, adding back the 1 it took off: channel 0, cc 11, panel 10 and index 3
// give "1 11 knob 10 4".
std::string FormatMidiMapping(const MidiMapping& m) {
    std::string s = m.channel == kMidiAnyChannel ? "any" : std::to_string(m.channel + 1);
    s += " " + std::to_string(m.cc) + " ";
    switch (m.target) {
        case MidiTarget::kKnob:
            return s + "knob " + std::to_string(m.panel) + " " + std::to_string(m.index + 1);
        case MidiTarget::kPower:
            return s + "power " + std::to_string(m.panel);
        case MidiTarget::kMixer:
            return s + "mixer " + std::to_string(m.index + 1);
        case MidiTarget::kRecord:
            return s + "record";
        case MidiTarget::kPlay:
            return s + "play";
        case MidiTarget::kStop:
            return s + "stop";
    }
    return s;
}
