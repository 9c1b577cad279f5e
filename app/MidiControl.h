#pragma once
// What MIDI messages do to the running chain. The audio thread hands every message of a block to
// Handle before the block is processed:
//   - Bank Select MSB and LSB (controllers 0 and 32) choose the bank of the channel; a program change
//     n then applies preset (bank * 128 + n) of the list, as a click in the preset list does.
//   - A mapped controller (MidiMap.txt) turns its knob, with the recomputation and snaps of a turned
//     knob, switches its panel's Power, sets a mixer knob, or asks for a transport button.
//   - Everything else (notes, clock, system messages) is ignored.
// Handle allocates, locks, logs and waits on nothing. What does not fit there is left for Service,
// which the user-interface thread calls: the recorder's transport (a new recording clears the
// recorder's ten minutes of memory) and the log line of a program change beyond the list.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "app/MidiMap.h"

class CPresetList;

class CMidiControl {
public:
    CMidiControl();

    // Both are set before the audio starts (or while it is stopped).
    void SetPresetList(CPresetList* pList) { m_pList = pList; }
    void SetMap(const MidiMap& map);
    void ClearMap();

    // One MIDI message, on the audio thread.
    void Handle(const uint8_t* data, size_t size);
    // On the user-interface thread, a few times a second.
    void Service();

    // Figures for the status line and the tests.
    long ProgramChanges() const { return m_lPrograms.load(std::memory_order_relaxed); }
    long Controllers() const { return m_lControllers.load(std::memory_order_relaxed); }
    long Ignored() const { return m_lIgnored.load(std::memory_order_relaxed); }
    int LastPreset() const { return m_iLastPreset.load(std::memory_order_relaxed); }
    void ResetCounts();

private:
    static constexpr int kMaxMappings = 16 * 126;
    void ProgramChange(int channel, int program);
    void Controller(int channel, int cc, int value);

    CPresetList* m_pList = nullptr;
    MidiMapping m_Mapping[kMaxMappings];
    int m_iNumMappings = 0;
    int16_t m_iMapped[16][128];  // index into m_Mapping, or -1
    uint8_t m_uLast[kMaxMappings] = {};
    uint8_t m_uBankMsb[16] = {}, m_uBankLsb[16] = {};

    std::atomic<int> m_iTransport{0};        // a MidiTarget's transport request, 0 when none
    std::atomic<int> m_iRefusedProgram{-1};  // the last program change beyond the list
    bool m_bRefusalLogged = false;           // the user-interface thread's
    std::atomic<long> m_lPrograms{0}, m_lControllers{0}, m_lIgnored{0};
    std::atomic<int> m_iLastPreset{-1};
};

extern CMidiControl g_MidiControl;

// The JACK or ALSA driver's way in: the events of a block, in order, before it is processed.
void HandleMidiMessage(const uint8_t* data, size_t size);
