/*
 * Plays MIDI messages into a JACK graph and talks in lines over a Unix socket. Send hands a batch
 * to Process, which runs on JACK's own thread: m_bArmed is the hand-over, set once the batch and
 * offset are in place and cleared once they are written. Open must come before Connect and Send.
 * On the socket side, bytes gather in m_Buffer until ReadLine can cut a whole line from them.
 */
#include "MidiSender.h"

#include <jack/midiport.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

bool JackMidiSender::Open(std::string* pWhy) {
    Close();
    jack_status_t st{};
    // The exact name matters because Connect spells out "vxmidi:out"; a client renamed by JACK
    // would not be found.
    const jack_options_t options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName);
    for (int attempt = 0; attempt < 10 && !m_pClient; ++attempt) {
        m_pClient = jack_client_open("vxmidi", options, &st);
        if (!m_pClient) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!m_pClient) {
        *pWhy = "cannot open the JACK client vxmidi";
        return false;
    }
    m_pOut = jack_port_register(m_pClient, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(m_pClient, Process, this);
    // The port is tested first, so the callback never starts with a null m_pOut.
    if (!m_pOut || jack_activate(m_pClient) != 0) {
        *pWhy = "cannot register or activate vxmidi:out";
        return false;
    }
    return true;
}

void JackMidiSender::Close() {
    // Closing the client ends the callbacks, so it comes before m_pOut is cleared.
    if (m_pClient) jack_client_close(m_pClient);
    m_pClient = nullptr;
    m_pOut = nullptr;
}

bool JackMidiSender::Connect(const char* to) {
    return m_pClient && jack_connect(m_pClient, "vxmidi:out", to) == 0;
}

int64_t JackMidiSender::Send(const std::vector<std::vector<uint8_t>>& messages, uint32_t offset) {
    // While a batch is armed the callback may be reading m_Batch, so it must not be replaced.
    if (m_bArmed.load()) return -1;
    m_Batch = messages;
    m_uOffset = offset;
    m_SentAt.store(-1);
    // Armed last: Process reads the batch and offset only after it sees this.
    m_bArmed.store(1);
    for (int i = 0; i < 5000 && m_bArmed.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_bArmed.load() ? -1 : m_SentAt.load();
}

int JackMidiSender::Process(jack_nframes_t n, void* arg) {
    JackMidiSender* self = static_cast<JackMidiSender*>(arg);
    void* buffer = jack_port_get_buffer(self->m_pOut, n);
    jack_midi_clear_buffer(buffer);
    if (!self->m_bArmed.load()) return 0;
    // An offset past the cycle falls on its last frame: 300 in a cycle of 256 becomes 255.
    const jack_nframes_t at = self->m_uOffset < n ? self->m_uOffset : n - 1;
    for (const std::vector<uint8_t>& m : self->m_Batch) jack_midi_event_write(buffer, at, m.data(), m.size());
    // The time is stored before disarming, since Send reads it as soon as m_bArmed is 0.
    self->m_SentAt.store(static_cast<int64_t>(jack_last_frame_time(self->m_pClient)));
    self->m_bArmed.store(0);
    return 0;
}

// The status byte carries the channel in its low four bits, so channels run from 0 to 15 and data
// bytes from 0 to 127: ControlChange(0, 7, 127) gives B0 07 7F.
std::vector<uint8_t> ProgramChange(int channel, int program) {
    return {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program)};
}
std::vector<uint8_t> ControlChange(int channel, int cc, int value) {
    return {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(cc), static_cast<uint8_t>(value)};
}
std::vector<uint8_t> NoteOn(int channel, int note, int velocity) {
    return {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)};
}

bool ControlClient::Connect(const std::string& path, int timeoutMs) {
    Close();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A socket's address holds 107 characters: a deeper folder (a checkout far down) is reached through
    // a short link to it.
    std::string reach = path;
    std::string link;
    if (reach.size() >= sizeof address.sun_path) {
        const size_t slash = path.rfind('/');
        link = "/tmp/vx-sock-" + std::to_string(getpid()) + "-" + std::to_string(m_iLinks++);
        // A link left under the same name would make symlink fail.
        unlink(link.c_str());
        if (slash == std::string::npos || symlink(path.substr(0, slash).c_str(), link.c_str()) != 0)
            return false;
        reach = link + path.substr(slash);
    }
    std::memcpy(address.sun_path, reach.c_str(), reach.size() + 1);
    // Removes the link on every later return; an open connection no longer needs the path.
    struct LinkGone {
        const std::string& link;
        ~LinkGone() {
            if (!link.empty()) unlink(link.c_str());
        }
    } gone{link};
    // Each try takes a fresh socket, and a timeout of 0 still gives one try.
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        m_iFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_iFd >= 0 && connect(m_iFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return true;
        Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void ControlClient::Close() {
    if (m_iFd >= 0) close(m_iFd);
    m_iFd = -1;
    m_Buffer.clear();
}

bool ControlClient::SendRaw(const std::string& bytes) {
    // A partial send counts as failure, and a closed peer gives an error instead of SIGPIPE.
    return m_iFd >= 0 &&
           send(m_iFd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string ControlClient::ReadLine(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked for before the clock and the socket, so a line already received is returned even
        // with no time left. What follows the newline stays for the next call.
        const size_t end = m_Buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_Buffer.substr(0, end);
            m_Buffer.erase(0, end + 1);
            return line;
        }
        // Worked out anew each round, so data that trickles in cannot stretch the total wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (m_iFd < 0 || left.count() <= 0) return "";
        pollfd p{m_iFd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
        char buffer[512];
        const ssize_t n = recv(m_iFd, buffer, sizeof buffer, 0);
        if (n <= 0) return "";
        m_Buffer.append(buffer, static_cast<size_t>(n));
    }
}

std::string ControlClient::Ask(const std::string& line, int timeoutMs) {
    if (!SendRaw(line + "\n")) return "";
    return ReadLine(timeoutMs);
}
