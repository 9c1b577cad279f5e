// Fuzzes the MidiMap.txt reader: every input is read without a crash; each mapping it keeps is
// within the limits, no two overlap, each written back reads as itself, and no line is both kept
// and refused.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/MidiMap.h"
#include "surface/PanelTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MidiMap map = ParseMidiMap(reinterpret_cast<const char*>(data), size);
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    if (map.mappings.size() + map.refusals.size() > lines) std::abort();
    for (size_t i = 0; i < map.mappings.size(); ++i) {
        const MidiMapping& m = map.mappings[i];
        if (m.channel < kMidiAnyChannel || m.channel > 15) std::abort();
        if (m.cc < 1 || m.cc > 127 || m.cc == 32) std::abort();
        if (m.target == MidiTarget::kKnob || m.target == MidiTarget::kPower) {
            if (m.panel < 0 || m.panel >= kNumPanels) std::abort();
        }
        if (m.target == MidiTarget::kKnob && (m.index < 0 || m.index >= PanelKnobCount(m.panel)))
            std::abort();
        if (m.target == MidiTarget::kMixer && (m.index < 0 || m.index > 3)) std::abort();
        for (size_t j = 0; j < i; ++j) {
            const MidiMapping& e = map.mappings[j];
            const bool sameChannel =
                e.channel == kMidiAnyChannel || m.channel == kMidiAnyChannel || e.channel == m.channel;
            if (e.cc == m.cc && sameChannel) std::abort();
            if (e.line >= m.line) std::abort();
        }
        const std::string line = FormatMidiMapping(m);
        const MidiMap again = ParseMidiMap(line.data(), line.size());
        if (again.mappings.size() != 1 || !again.refusals.empty() ||
            FormatMidiMapping(again.mappings[0]) != line)
            std::abort();
    }
    return 0;
}
