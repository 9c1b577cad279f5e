#pragma once
// The tests' MIDI foot controller: a JACK client "vxmidi" with a MIDI output "out" that sends a
// batch of messages in one process cycle, and a client of the live program's control socket.

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class JackMidiSender {
public:
    JackMidiSender() = default;
    ~JackMidiSender() { Close(); }
    JackMidiSender(const JackMidiSender&) = delete;
    JackMidiSender& operator=(const JackMidiSender&) = delete;

    bool Open(std::string* pWhy);
    void Close();
    bool Connect(const char* to);
    // Sends the messages in the next cycle, all at frame offset `offset`, and waits until they are
    // out; the frame time of that cycle's first frame, or -1 on a time-out.
    int64_t Send(const std::vector<std::vector<uint8_t>>& messages, uint32_t offset = 0);

private:
    static int Process(jack_nframes_t n, void* arg);

    jack_client_t* m_pClient = nullptr;
    jack_port_t* m_pOut = nullptr;
    std::vector<std::vector<uint8_t>> m_Batch;
    uint32_t m_uOffset = 0;
    std::atomic<int> m_bArmed{0};
    std::atomic<int64_t> m_SentAt{-1};
};

// Program change, controller and note messages.
std::vector<uint8_t> ProgramChange(int channel, int program);
std::vector<uint8_t> ControlChange(int channel, int cc, int value);
std::vector<uint8_t> NoteOn(int channel, int note, int velocity);

// A client of a Unix socket that speaks one line at a time.
class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient() { Close(); }
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool Connect(const std::string& path, int timeoutMs = 5000);
    void Close();
    bool SendRaw(const std::string& bytes);
    // Sends the line and returns the answer without its newline ("" on a time-out).
    std::string Ask(const std::string& line, int timeoutMs = 5000);
    // The next line received.
    std::string ReadLine(int timeoutMs = 5000);

private:
    int m_iFd = -1;
    int m_iLinks = 0;  // short links made to reach a socket deep down
    std::string m_Buffer;
};
