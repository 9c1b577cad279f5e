#pragma once
// The storm: writers that change everything a player can change, as fast as they can, while the
// program plays, so that the thread sanitizer sees every hand-over between threads. Its length is
// VX_STORM_SECONDS (10 unless set; CI runs a minute).

#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "MidiSender.h"

int StormSeconds();

// MidiMap.txt for the storm's controllers: knobs of several panels, Power switches, the mixer and the
// recorder's transport.
extern const char kStormMidiMap[];

// A writer on its own thread: program changes over the factory presets and every mapped controller,
// one batch per JACK cycle, until Stop.
class MidiStorm {
public:
    ~MidiStorm() { Stop(); }
    void Start(JackMidiSender* pSender, unsigned seed);
    void Stop();
    long Batches() const { return m_Batches.load(); }

private:
    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<long> m_Batches{0};
};

// A valid "set P:V,..." command: a random panel and values within its fields' ranges.
std::string RandomSetCommand(std::mt19937& random);

// The sanitizer's reports that `program` wrote to logPath.*, each pair once with its count, as a
// failure of the running test; none in a build without the sanitizer.
void ExpectNoRaceReports(const std::string& logPath, const std::string& program);
