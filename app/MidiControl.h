#pragma once
// What MIDI messages do to the running chain. The audio thread hands every message of a block to
// Handle before the block is processed:
//   - Bank Select MSB and LSB (controllers 0 and 32) choose the bank of the channel; a program change
//     n then applies preset (bank * 128 + n) of the list, as a click in the preset list does.
//   - A mapped controller (MidiMap.txt) turns its knob, with the recomputation and snaps of a turned
//     knob, switches its panel's Power, sets a mixer knob, or asks for a transport button.
// Both post their changes to the chain (applied at the start of this block) and raise its dirty
// bits: the widgets follow when Service serves them (README "How it runs").
//   - Everything else (notes, clock, system messages) is ignored.
// Handle allocates, locks, logs and waits on nothing. What does not fit there is left for Service,
// which the user-interface thread calls: the recorder's transport (a new recording clears the
// recorder's ten minutes of memory), the log line of a program change beyond the list, and the
// controller a learning control waits for.
//
// The map can be replaced while the audio runs (a control learnt its controller): the new one is
// built in the table the audio thread is not reading and then published with one store.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/MidiMap.h"

class CPresetList;

class CMidiControl {
public:
    CMidiControl();

    // Set before the audio starts (or while it is stopped).
    void SetPresetList(CPresetList* pList) { m_pList = pList; }
    // On the user-interface thread, at any time; waits for the audio thread to leave the table it
    // replaces (one message's handling at most).
    void SetMap(const MidiMap& map);
    void ClearMap();

    // Learning: while armed, the first controller that arrives (bank select aside) is taken for the
    // learning control instead of acting, and TakeLearned reports it once, on the user-interface
    // thread. Arming forgets a controller reported before.
    void ArmLearning();
    void DisarmLearning();
    bool Learning() const { return m_bLearning.load(std::memory_order_relaxed) != 0; }
    bool TakeLearned(int* pChannel, int* pCc);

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
    struct Table {
        MidiMapping mapping[kMaxMappings];
        int numMappings = 0;
        int16_t mapped[16][128];  // index into mapping, or -1
        uint8_t last[kMaxMappings];
    };
    void ProgramChange(int channel, int program);
    void Controller(int channel, int cc, int value);
    void Act(Table& t, int channel, int cc, int value);
    static void Fill(Table& t, const MidiMap* pMap);

    CPresetList* m_pList = nullptr;
    Table m_Table[2];
    std::atomic<int> m_iActive{0};    // the table Handle reads
    std::atomic<int> m_iReading{-1};  // the table the audio thread is inside, -1 when none
    uint8_t m_uBankMsb[16] = {}, m_uBankLsb[16] = {};
    std::atomic<int> m_bLearning{0};
    std::atomic<int> m_iLearned{-1};  // channel * 128 + controller taken while learning, -1 when none

    std::atomic<int> m_iTransport{0};        // a MidiTarget's transport request, 0 when none
    std::atomic<int> m_iRefusedProgram{-1};  // the last program change beyond the list
    bool m_bRefusalLogged = false;           // the user-interface thread's
    std::atomic<long> m_lPrograms{0}, m_lControllers{0}, m_lIgnored{0};
    std::atomic<int> m_iLastPreset{-1};
};

extern CMidiControl g_MidiControl;

// The JACK or ALSA driver's way in: the events of a block, in order, before it is processed.
void HandleMidiMessage(const uint8_t* data, size_t size);

// The start-up both programs share. Before the audio starts: the drivers hand their MIDI to
// g_MidiControl; then the map is read from `path` (every refused line logged and told on `err`,
// prefixed with szProgram) and put in use with the preset list program changes choose from.
void ConnectMidiInput();
MidiMap SetUpMidiControl(CPresetList* pList, const std::string& path, const char* szProgram, FILE* err);
// Once the audio plays through ALSA: the sequencer's port. A machine without a sequencer plays on
// without MIDI: the log and the terminal say why. False then.
bool StartAlsaMidiInput(const char* szProgram, FILE* err);
// At shutdown: no more MIDI reaches the chain.
void StopMidiInput();
