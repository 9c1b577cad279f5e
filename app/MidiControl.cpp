/*
 * Turns raw MIDI messages into chain changes without holding up the audio thread. Handle sorts a
 * message, and ProgramChange or Act posts the resulting ChainChange to g_Dsp. Work that does not
 * belong there is left in atomics (m_iLearned, m_iTransport, m_iRefusedProgram), which the
 * user-interface thread empties in Service and TakeLearned. The mappings live in two tables:
 * SetMap fills the spare one and swaps m_iActive, while m_iReading tells it which table the audio
 * thread is inside.
 */
#include "app/MidiControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "platform/AlsaMidi.h"
#include "platform/AsioJack.h"
#include "presets/PresetList.h"
#include "surface/PanelTable.h"
#include "surface/PanelValues.h"
#include "surface/Redraw.h"
#include "surface/XEffects.h"

CMidiControl g_MidiControl;

void HandleMidiMessage(const uint8_t* data, size_t size) {
    g_MidiControl.Handle(data, size);
}

void ConnectMidiInput() {
    SetJackMidiHandler(HandleMidiMessage);
    SetAlsaMidiHandler(HandleMidiMessage);
}

MidiMap SetUpMidiControl(CPresetList* pList, const std::string& path, const char* szProgram, FILE* err) {
    g_MidiControl.SetPresetList(pList);
    g_MidiControl.ResetCounts();
    const MidiMap map = ReadMidiMap(path);
    for (const std::string& refusal : map.refusals) {
        g_Log.Print("ReadMidiMap() refused", refusal.c_str());
        std::fprintf(err, "%s: %s: %s\n", szProgram, path.c_str(), refusal.c_str());
    }
    g_MidiControl.SetMap(map);
    char line[64];
    std::snprintf(line, sizeof line, "%d MIDI mappings", static_cast<int>(map.mappings.size()));
    g_Log.Print("ReadMidiMap() ", line);
    return map;
}

bool StartAlsaMidiInput(const char* szProgram, FILE* err) {
    std::string why;
    if (StartAlsaMidi(&why)) {
        g_Log.Print("MIDI from the ALSA sequencer port Vexaphon:midi_in");
        return true;
    }
    g_Log.Print("No MIDI input:", why.c_str());
    std::fprintf(err, "%s: no MIDI input: %s; the sound plays on without it\n", szProgram, why.c_str());
    std::fflush(err);
    return false;
}

void StopMidiInput() {
    StopAlsaMidi();
    SetJackMidiHandler(nullptr);
    SetAlsaMidiHandler(nullptr);
}

// The mapped arrays have no initial values of their own, so both tables are filled here; without
// that, Act would index mapping with whatever the memory held.
CMidiControl::CMidiControl() {
    Fill(m_Table[0], nullptr);
    Fill(m_Table[1], nullptr);
}

// A null map gives an empty table. A mapping for any channel writes its index into all 16 rows, so
// Act needs one lookup and no search. The last values start at 0, so after a new map a
// controller's first value of 64 or more counts as a press.
void CMidiControl::Fill(Table& t, const MidiMap* pMap) {
    t.numMappings = 0;
    for (auto& row : t.mapped) std::fill(std::begin(row), std::end(row), static_cast<int16_t>(-1));
    if (!pMap) return;
    for (const MidiMapping& m : pMap->mappings) {
        if (t.numMappings >= kMaxMappings) break;
        const int index = t.numMappings++;
        t.mapping[index] = m;
        t.last[index] = 0;
        for (int ch = 0; ch < 16; ++ch)
            if (m.channel == kMidiAnyChannel || m.channel == ch)
                t.mapped[ch][m.cc] = static_cast<int16_t>(index);
    }
}

void CMidiControl::SetMap(const MidiMap& map) {
    // Table 0 in use gives 1, and the other way round. This relies on a single thread calling
    // SetMap, since two would pick the same spare table.
    const int next = 1 - m_iActive.load();
    // The audio thread may still be inside the table published before the current one.
    while (m_iReading.load() == next) std::this_thread::yield();
    Fill(m_Table[next], &map);
    // Exchanges, not plain stores: each side's write must be seen before its next read of the other's
    // flag, and a read-modify-write orders them on every processor and emulator.
    m_iActive.exchange(next);
}

void CMidiControl::ClearMap() {
    SetMap(MidiMap{});
}

void CMidiControl::ArmLearning() {
    // The slot is emptied before the flag goes up; the other way round, a controller arriving
    // between the two stores would be wiped.
    m_iLearned.store(-1);
    m_bLearning.store(1);
}

void CMidiControl::DisarmLearning() {
    m_bLearning.store(0);
    m_iLearned.store(-1);
}

bool CMidiControl::TakeLearned(int* pChannel, int* pCc) {
    if (m_iLearned.load() < 0) return false;
    // Learning ends before the slot is emptied, otherwise the next message of the same knob
    // movement could fill it again. The number then unpacks into channel and controller: 263 gives
    // 263 / 128 = 2 and 263 % 128 = 7.
    m_bLearning.store(0);
    const int learned = m_iLearned.exchange(-1);
    if (learned < 0) return false;
    *pChannel = learned / 128;
    *pCc = learned % 128;
    return true;
}

void CMidiControl::ResetCounts() {
    m_lPrograms.store(0);
    m_lControllers.store(0);
    m_lIgnored.store(0);
    m_iLastPreset.store(-1);
}

void CMidiControl::Handle(const uint8_t* data, size_t size) {
    if (!data || size < 2) {
        m_lIgnored.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The high half of the status byte is the kind, the low half the channel from 0: 0xB2 is a
    // controller message on channel 2. Data bytes must be below 0x80, which keeps the table
    // indexes within 0 to 127.
    const int status = data[0] & 0xF0;
    const int channel = data[0] & 0x0F;
    if (status == 0xC0 && (data[1] & 0x80) == 0) {
        ProgramChange(channel, data[1]);
    } else if (status == 0xB0 && size >= 3 && ((data[1] | data[2]) & 0x80) == 0) {
        Controller(channel, data[1], data[2]);
    } else {
        m_lIgnored.fetch_add(1, std::memory_order_relaxed);
    }
}

void CMidiControl::ProgramChange(int channel, int program) {
    // MSB 0, LSB 1 and program 5 give (0 * 128 + 1) * 128 + 5 = 133. The bank stays chosen for the
    // channel until its next bank select.
    const int position = (m_uBankMsb[channel] * 128 + m_uBankLsb[channel]) * 128 + program;
    m_lPrograms.fetch_add(1, std::memory_order_relaxed);
    const CPreset* preset = m_pList ? m_pList->PublishedPreset(position) : nullptr;
    if (!preset) {
        m_iRefusedProgram.store(position, std::memory_order_relaxed);
        return;
    }
    // As a click in the list, in one step; the surface follows when the user-interface thread serves it.
    ChainChange changes[kMaxPresetChanges];
    const int n = PresetChanges(*preset, changes);
    // The last change carries the dirty bits: one for each panel plus kDirtyPreset, which makes
    // Service update the selection, the cabinet and the whole surface.
    changes[n - 1].raise = ((1u << kNumPanels) - 1) | kDirtyPreset;
    m_iLastPreset.store(position, std::memory_order_relaxed);
    g_Dsp.Post(changes, n);
}

void CMidiControl::Controller(int channel, int cc, int value) {
    m_lControllers.fetch_add(1, std::memory_order_relaxed);
    // Bank select is handled ahead of learning, so these two controllers never reach the learning
    // slot or the map.
    if (cc == 0) {
        m_uBankMsb[channel] = static_cast<uint8_t>(value);
        return;
    }
    if (cc == 32) {
        m_uBankLsb[channel] = static_cast<uint8_t>(value);
        return;
    }
    if (m_bLearning.load(std::memory_order_relaxed)) {
        // The exchange succeeds only while the slot holds -1, so the first controller wins and
        // later ones are dropped without acting until learning ends.
        int none = -1;
        m_iLearned.compare_exchange_strong(none, channel * 128 + cc);
        return;
    }
    // The table published last; a new one published meanwhile is taken up before reading.
    int active = m_iActive.load();
    for (;;) {
        // The table is announced first and m_iActive read again after. If the two differ, a
        // further SetMap may already be refilling the announced table, so the loop moves on to the
        // newer one.
        m_iReading.exchange(active);
        const int now = m_iActive.load();
        if (now == active) break;
        active = now;
    }
    Table& t = m_Table[active];
    Act(t, channel, cc, value);
    m_iReading.store(-1);
}

void CMidiControl::Act(Table& t, int channel, int cc, int value) {
    const int index = t.mapped[channel][cc];
    if (index < 0) return;
    const MidiMapping& m = t.mapping[index];
    const bool high = value >= 64;
    // A press is the step from below 64 to 64 or more: 0 then 127 triggers once, and a following
    // 100 does not.
    const bool rose = high && t.last[index] < 64;
    t.last[index] = static_cast<uint8_t>(value);
    const float fraction = static_cast<float>(value) / 127.0f;
    switch (m.target) {
        case MidiTarget::kKnob: {
            FieldRange range;
            if (m.index >= PanelSlotCount(m.panel) || !PresetField(m.panel, m.index) ||
                !PresetFieldRange(m.panel, m.index, &range))
                return;
            const ParamRow* k = PanelRow(m.panel, SlotRow(m.panel, m.index));
            if (!k) return;
            // With a range of 0 to 10, value 64 gives 64 / 127 * 10 = 5.04; a stepped knob with
            // step 1 then takes 5.
            float v = range.min + fraction * (range.max - range.min);
            // Stepped knobs show whole steps, as when turned by hand; band counts snap.
            const bool stepped = k->kind == kKindWaveform || k->kind == kKindNote || k->kind == kKindWhole;
            if (stepped && k->step > 0)
                v = static_cast<float>(k->step) * std::trunc(v / static_cast<float>(k->step));
            if (k->kind == kKindBands) v = SnapBandCount(v);
            ChainChange c;
            c.kind = ChainChange::kField;
            c.panel = m.panel;
            c.index = m.index;
            c.value = ClampToFieldRange(m.panel, m.index, v);
            c.raise = 1u << m.panel;
            g_Dsp.Post(c);
            break;
        }
        case MidiTarget::kPower: {
            const int on = high ? 1 : 0;
            // Power follows the level, not the press, so values 64 to 127 all mean on; nothing is
            // posted while the shown state already matches.
            if (g_Dsp.ShownPower(m.panel) == on) return;
            ChainChange c;
            c.kind = ChainChange::kPower;
            c.panel = m.panel;
            c.index = on;
            c.raise = 1u << m.panel;
            g_Dsp.Post(c);
            break;
        }
        case MidiTarget::kMixer: {
            ChainChange c;
            c.kind = ChainChange::kMixer;
            c.index = m.index;
            c.value = fraction;
            c.raise = kDirtyMixer;
            g_Dsp.Post(c);
            break;
        }
        case MidiTarget::kRecord:
        case MidiTarget::kPlay:
        case MidiTarget::kStop:
            if (rose) m_iTransport.store(static_cast<int>(m.target), std::memory_order_relaxed);
            break;
    }
}

void CMidiControl::Service() {
    // What the controllers and program changes did reaches the surface.
    const uint32_t dirty = g_Dsp.TakeDirty();
    ServeChainChanges(dirty);
    // The cabinet response the audio thread let go of is freed here, never on the audio thread.
    g_Dsp.m_Cabinet.Collect();
    if ((dirty & kDirtyPreset) && m_pList) {
        const int selected = m_iLastPreset.load(std::memory_order_relaxed);
        m_pList->m_iSelected = selected;
        // The preset's cabinet line reads a file: the audio thread left it to this thread.
        if (selected >= 0 && selected < m_pList->m_iCount && m_pList->m_pPreset[selected])
            m_pList->ApplyCabinet(*m_pList->m_pPreset[selected]);
        RequestFullRedraw();
    }
    // As a click on the recorder's button: the buttons light as they would.
    const int transport = m_iTransport.exchange(0);
    if (transport == static_cast<int>(MidiTarget::kRecord)) {
        g_Log.Print("MIDI: record");
        g_XEffects.RecorderTransport(kRecorderRecord);
    } else if (transport == static_cast<int>(MidiTarget::kPlay)) {
        g_Log.Print("MIDI: play");
        g_XEffects.RecorderTransport(kRecorderPlay);
    } else if (transport == static_cast<int>(MidiTarget::kStop)) {
        g_Log.Print("MIDI: stop");
        g_XEffects.RecorderTransport(kRecorderStop);
    }
    const int refused = m_iRefusedProgram.exchange(-1);
    // Just the first refusal is logged, as the flag is not lowered again here; the slot is emptied
    // all the same.
    if (refused >= 0 && !m_bRefusalLogged) {
        m_bRefusalLogged = true;
        const std::string line = "MIDI: program change to preset " + std::to_string(refused) +
                                 " ignored, the list holds " +
                                 std::to_string(m_pList ? m_pList->m_iCount : 0);
        g_Log.Print(line.c_str());
    }
}
