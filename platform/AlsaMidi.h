#pragma once
// MIDI in when the audio goes straight through ALSA: an ALSA sequencer client "Vexaphon" with a
// writable port "midi_in", connected to every hardware MIDI port that can be read (or to the one
// the setting "AlsaMidiInput" under HKEY_LOCAL_MACHINE "Software\Vexaphon" names as CLIENT:PORT;
// "none" connects nothing). A thread of its own turns sequencer events into MIDI messages and
// queues them; the audio thread hands the queue to the handler at the start of every block.
// System exclusive messages and messages beyond 4096 waiting are dropped.

#include <cstddef>
#include <cstdint>
#include <string>

typedef void (*AlsaMidiHandler)(const uint8_t* data, size_t size);
void SetAlsaMidiHandler(AlsaMidiHandler handler);

// Opens the sequencer and starts the thread; false with the reason (no sequencer on this machine).
bool StartAlsaMidi(std::string* pWhy);
void StopAlsaMidi();

// Queues one message of up to three bytes; false when it is dropped. One producer thread at a time
// (the sequencer thread, or a test's).
bool QueueAlsaMidi(const uint8_t* data, size_t size);
// On the audio thread at the start of a block: every queued message, in order, to the handler. No
// allocation, lock or wait.
void DrainAlsaMidi();
// Messages dropped since the start.
long AlsaMidiDropped();
