#pragma once
// MidiMap.txt: which MIDI controller moves what. One mapping a line; '#' starts a comment (a line
// of its own, or after a mapping), blank lines are ignored:
//   CHANNEL CC knob PANEL KNOB      a panel's knob, scaled over the knob's range (KNOB counts from 1)
//   CHANNEL CC power PANEL          a panel's Power switch: on at 64 and above
//   CHANNEL CC mixer N              mixer knob N: 1 Vol In, 2 Bal In, 3 Vol Out, 4 Bal Out
//   CHANNEL CC record|play|stop     the recorder's transport, when the controller rises past 63
// CHANNEL is 1 to 16, or "any"; CC is 0 to 127 except 0 and 32 (bank select). PANEL is 0 to 21, as
// --set numbers the panels. A bad line is refused with its reason and the others are kept. A UTF-8
// byte-order mark at the start is skipped.

#include <cstddef>
#include <string>
#include <vector>

constexpr const char* kMidiMapFileName = "MidiMap.txt";
constexpr int kMidiAnyChannel = -1;

enum class MidiTarget { kKnob, kPower, kMixer, kRecord, kPlay, kStop };

struct MidiMapping {
    int channel = kMidiAnyChannel;  // 0..15, or kMidiAnyChannel
    int cc = 0;
    MidiTarget target = MidiTarget::kKnob;
    int panel = 0;  // kKnob and kPower
    int index = 0;  // kKnob: knob slot from 0; kMixer: 0..3
    int line = 0;   // where it was read
};

struct MidiMap {
    std::vector<MidiMapping> mappings;
    std::vector<std::string> refusals;  // "line N: why", one per refused line
};

// Reads the text of a MidiMap.txt. A mapping whose channel and controller an earlier line already
// maps (an "any" line overlaps every channel) is refused.
MidiMap ParseMidiMap(const char* pData, size_t size);
// Reads the file; a missing file gives an empty map, an unreadable one a refusal.
MidiMap ReadMidiMap(const std::string& path);
// One mapping as a line of the file.
std::string FormatMidiMapping(const MidiMapping& m);

// Whether two mappings move the same thing (their controllers aside).
bool SameMidiTarget(const MidiMapping& a, const MidiMapping& b);
// The text of a MidiMap.txt with the lines that map `target` taken out and, with `pAdd`, the lines
// whose controller pAdd takes too, and pAdd's line appended. Comments, blank lines, refused lines
// and the other mappings stay as they were.
std::string EditMidiMapText(const std::string& text, const MidiMapping& target, const MidiMapping* pAdd);
// Far above any map kept by hand; a larger file is read as no map, and learning never rewrites it.
constexpr size_t kMidiMapMaxBytes = 4 * 1024 * 1024;
enum class MidiMapText { kRead, kUnreadable, kTooLarge };
// The file's whole text ("" for a missing file), or why it cannot be read or is too large (the text
// is then "").
MidiMapText ReadMidiMapText(const std::string& path, std::string* pText, std::string* pWhy);
