/*
 * Carries MIDI from the ALSA sequencer to the audio thread through a ring with one producer and
 * one consumer. StartAlsaMidi opens the client, makes its port, subscribes it to the sources and
 * then starts a thread that decodes events to raw bytes for QueueAlsaMidi; DrainAlsaMidi empties
 * the ring into the handler. The two sides meet in the ring and its counters, so neither needs a
 * lock. The sequencer handle is set up before the thread starts and closed after it is joined.
 */
#include "platform/AlsaMidi.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/DriverLog.h"
#include "platform/Registry.h"

namespace {

// The counters run on past the ring's end and wrap at 2^32; slot numbers stay consecutive across
// that wrap because 4096 divides it.
constexpr unsigned kQueueSize = 4096;  // a power of two
constexpr const char* kSettingsKey = "Software\\Vexaphon";

struct Message {
    uint8_t size;
    uint8_t data[3];
};

Message s_Queue[kQueueSize];
// Both count messages, not slots, and their difference is the number waiting: write 4100 and read
// 4 mean 4096 waiting, a full ring, though both point at slot 4.
std::atomic<unsigned> s_uWrite{0}, s_uRead{0};
std::atomic<long> s_lDropped{0};
std::atomic<AlsaMidiHandler> s_Handler{nullptr};

snd_seq_t* s_pSeq = nullptr;
std::thread s_Thread;
std::atomic<int> s_bStop{0};

std::string Setting(const char* name) {
    char data[256];
    unsigned size = sizeof data;
    if (RegQueryString(HKEY_LOCAL_MACHINE, kSettingsKey, name, data, &size) != ERROR_SUCCESS) return "";
    return data;
}

// The hardware ports a controller plays into, other clients' only.
void ConnectControllers(int port) {
    const int self = snd_seq_client_id(s_pSeq);
    const std::string named = Setting("AlsaMidiInput");
    if (named == "none") return;
    if (!named.empty()) {
        // A named source that fails is logged and nothing else is tried: the scan below does not
        // run, and StartAlsaMidi still succeeds.
        snd_seq_addr_t address{};
        if (snd_seq_parse_address(s_pSeq, &address, named.c_str()) < 0 ||
            snd_seq_connect_from(s_pSeq, port, address.client, address.port) < 0)
            DriverLog(("ALSA MIDI: cannot connect from  " + named).c_str());
        return;
    }
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* info;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&info);
    // The query returns the next client above the given number, so -1 begins with the first; the
    // port scan does the same.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(s_pSeq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == self || id == SND_SEQ_CLIENT_SYSTEM) continue;
        snd_seq_port_info_set_client(info, id);
        snd_seq_port_info_set_port(info, -1);
        while (snd_seq_query_next_port(s_pSeq, info) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(info);
            const unsigned type = snd_seq_port_info_get_type(info);
            const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
            // Both capability bits must be present, since a port that can be read but not
            // subscribed to would refuse the connection.
            if ((caps & wanted) != wanted || !(type & SND_SEQ_PORT_TYPE_HARDWARE)) continue;
            if (snd_seq_connect_from(s_pSeq, port, id, snd_seq_port_info_get_port(info)) == 0)
                DriverLog(
                    (std::string("ALSA MIDI: connected from  ") + snd_seq_port_info_get_name(info)).c_str());
        }
    }
}

void Loop() {
    snd_midi_event_t* parser = nullptr;
    if (snd_midi_event_new(16, &parser) < 0) return;
    snd_midi_event_no_status(parser, 1);  // every message whole, without running status
    std::vector<pollfd> fds(static_cast<size_t>(snd_seq_poll_descriptors_count(s_pSeq, POLLIN)));
    snd_seq_poll_descriptors(s_pSeq, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
    while (!s_bStop.load()) {
        // The timeout bounds the wait in StopAlsaMidi: with no events arriving, the stop flag is
        // still seen within about 100 ms.
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        snd_seq_event_t* ev = nullptr;
        // The handle is opened non-blocking, so an empty input gives an error that ends this loop.
        // A blocking read would hold the thread here, away from the stop flag.
        while (snd_seq_event_input(s_pSeq, &ev) >= 0 && ev) {
            unsigned char bytes[16];
            const long n = snd_midi_event_decode(parser, bytes, sizeof bytes, ev);
            // Decoded results of 4 to 16 bytes are refused by QueueAlsaMidi and counted as
            // dropped; events that do not decode are skipped uncounted.
            if (n > 0) QueueAlsaMidi(bytes, static_cast<size_t>(n));
            ev = nullptr;
        }
    }
    snd_midi_event_free(parser);
}

}  // namespace

void SetAlsaMidiHandler(AlsaMidiHandler handler) {
    s_Handler.store(handler);
}

bool QueueAlsaMidi(const uint8_t* data, size_t size) {
    const unsigned w = s_uWrite.load(std::memory_order_relaxed);
    // The acquire pairs with the release in DrainAlsaMidi, so a slot is reused only after its
    // handler call has returned. When the ring is full the new message is lost, not the oldest.
    if (!data || size == 0 || size > 3 || w - s_uRead.load(std::memory_order_acquire) >= kQueueSize) {
        s_lDropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    Message& m = s_Queue[w % kQueueSize];
    m.size = static_cast<uint8_t>(size);
    std::memcpy(m.data, data, size);
    // Publishes the slot; storing this before the copy would let the audio thread read a
    // half-written message.
    s_uWrite.store(w + 1, std::memory_order_release);
    return true;
}

void DrainAlsaMidi() {
    const AlsaMidiHandler handler = s_Handler.load(std::memory_order_relaxed);
    unsigned r = s_uRead.load(std::memory_order_relaxed);
    // The end is read once, so messages queued during the drain wait for the next call and the
    // loop stays bounded.
    const unsigned w = s_uWrite.load(std::memory_order_acquire);
    for (; r != w; ++r)
        if (handler) handler(s_Queue[r % kQueueSize].data, s_Queue[r % kQueueSize].size);
    // Slots are given back together after the last handler call, which keeps the data pointers
    // valid during each call. With no handler set, the messages are discarded here without
    // counting as dropped.
    s_uRead.store(r, std::memory_order_release);
}

long AlsaMidiDropped() {
    return s_lDropped.load();
}

bool StartAlsaMidi(std::string* pWhy) {
    // Assigning to a std::thread that is still joinable would end the program, so an earlier run
    // is stopped first.
    StopAlsaMidi();
    const int err = snd_seq_open(&s_pSeq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (err < 0) {
        s_pSeq = nullptr;
        *pWhy = std::string("the ALSA sequencer cannot be opened (") + snd_strerror(err) +
                "; is the snd-seq kernel module loaded? \"sudo modprobe snd-seq\" loads it)";
        return false;
    }
    snd_seq_set_client_name(s_pSeq, "Vexaphon");
    const int port =
        snd_seq_create_simple_port(s_pSeq, "midi_in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        *pWhy = "cannot make the sequencer port midi_in";
        snd_seq_close(s_pSeq);
        s_pSeq = nullptr;
        return false;
    }
    ConnectControllers(port);
    // StopAlsaMidi leaves the flag at 1; without this reset a restarted thread would leave its
    // loop at once.
    s_bStop.store(0);
    s_Thread = std::thread(Loop);
    return true;
}

// The join comes before the close because the thread polls and reads through the handle. Without a
// running thread or an open handle both steps are skipped, so repeated calls do nothing.
void StopAlsaMidi() {
    if (s_Thread.joinable()) {
        s_bStop.store(1);
        s_Thread.join();
    }
    if (s_pSeq) snd_seq_close(s_pSeq);
    s_pSeq = nullptr;
}
