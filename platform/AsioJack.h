#pragma once
// "ASIO4ALL v2" on this platform: a universal ASIO driver over JACK (any JACK server, PipeWire's
// included). It is a JACK client with one capture port "in" and two playback ports "out_1" and
// "out_2", connected on ASIOCreateBuffers to the system's first capture port and first two playback
// ports. It hands the host 32-bit integer buffers of the host's size and adapts them to JACK's
// period inside JACK's process cycle, with the least delay that allows (see JackAdapterLatency).
// It runs at the server's sampling frequency and takes no other.
//
// Settings, values under HKEY_LOCAL_MACHINE "Software\ASIO\ASIO4ALL v2" (the registry override file
// can set them): "JackClientName" (default "Vexaphon"), "JackInput", "JackOutput1" and "JackOutput2"
// (full port names to connect to; "none" leaves a port unconnected), "JackMidiInput" (the port to
// connect to the MIDI input "midi_in"; by default every physical MIDI capture port).
//
// MIDI arriving at "midi_in" is read in the process cycle and handed, event by event and in order,
// to the handler set with SetJackMidiHandler just before the host buffer the event falls in is
// processed. System exclusive messages and events beyond 4096 a cycle are dropped.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Asio.h"

constexpr const char* kJackAsioDriverName = "ASIO4ALL v2";
constexpr const char* kJackAsioClsid = "{7D1F3A52-9B44-4E0C-A8D5-3C61F0B2E947}";

// ASIOInit's error message when no JACK server runs.
constexpr const char* kJackNoServerMessage = "No JACK server is running";
// ... and when the server did not answer in time.
constexpr const char* kJackNoAnswerMessage = "The JACK server does not answer";

// The calls that wait for the server (opening, activating and connecting, deactivating and closing a
// client) run on a thread of their own; the caller waits for one at most this long. A call given up
// on keeps the client and closes it when it returns: the driver never uses it again, counts its
// device as lost, and ASIOInit fails with kJackNoAnswerMessage.
constexpr int kJackAnswerMs = 5000;
// Told on the thread that gave up, with the call's name ("jack_client_open"); after the log line.
typedef void (*JackNoAnswerHandler)(const char* szCall);
void SetJackNoAnswerHandler(JackNoAnswerHandler handler);
// Calls given up on that have not returned yet.
int JackCallsLate();

// The frames of delay the adapter adds for a host buffer of hostFrames and a JACK period of
// jackFrames: hostFrames - gcd(hostFrames, jackFrames), so 0 when they are equal or the host buffer
// divides the period.
long JackAdapterLatency(long hostFrames, long jackFrames);

IAsioDriver* CreateJackAsioDriver(void* pContext);

// Called on JACK's process thread: it must not allocate, lock, log or wait. Set it before the
// driver's buffers are created; nullptr drops MIDI.
typedef void (*JackMidiHandler)(const uint8_t* data, size_t size);
void SetJackMidiHandler(JackMidiHandler handler);

// Driver statistics of the current run, for the log and the tests: xruns the server reported and
// frames of output the host had not produced in time (0 when the adapter's delay is right).
struct JackAsioStats {
    long xruns;
    long missingFrames;
    long period;               // JACK's period in frames, 0 before the first cycle
    long addedLatency;         // frames the adapter adds now
    long long longestCycleNs;  // the longest process cycle since the start, in nanoseconds
    long midiEvents;           // MIDI events handed to the handler
    long midiDropped;          // MIDI events dropped (system exclusive, too many in one cycle)
    int serverRealtime;        // the server runs its clients with real-time scheduling
    int realtime;              // the process thread has real-time scheduling (-1 before the first cycle)
};
// True when a JACK server answers now (a client is opened and closed at once, waited for as the
// driver's calls are); false at once while a call given up on has not returned.
bool JackServerAvailable();

// The statistics of the current driver when it is the JACK driver; 0 otherwise.
int GetJackAsioStats(JackAsioStats* pStats);

// The JACK server the current driver is a client of ("default" unless JACK_DEFAULT_SERVER names
// another) and the port connected to its input ("" for none); 0 when the current driver is not the
// JACK driver.
int GetJackAsioSource(std::string* pServer, std::string* pPort);
