/*
 * Takes command lines from an input stream and a local Unix socket, runs them on the window's
 * thread and sends one answer line back for each. Loop, on the channel's own thread, polls the
 * descriptors, cuts the bytes into lines and passes each to Execute, which stores it under
 * m_Mutex, posts a message and blocks. RunPending, on the window's thread, takes the line, runs it
 * through RunControlCommand and wakes Execute with the answer. Because Loop blocks meanwhile, one
 * line and one answer slot serve all the clients. Start must set up the descriptors before the
 * thread runs, and Stop must join it before closing them.
 */
#include "app/ControlChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "app/CabinetOptions.h"
#include "app/CommandLine.h"
#include "app/MidiControl.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "platform/Messages.h"
#include "presets/PresetList.h"
#include "surface/PanelBindings.h"
#include "surface/PanelValues.h"
#include "surface/Redraw.h"
#include "surface/XEffects.h"

namespace {

// Dropping '\r' as well lets a client end its lines with CR LF: "status\r" becomes "status". A
// line of blanks alone gives "".
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return s.substr(a, b - a);
}

// Splits at runs of whitespace, so no word is ever empty, and a blank text gives no words.
std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    return w;
}

// The text with its control bytes written as \xNN, so that no answer moves a terminal's cursor.
std::string Escaped(const std::string& s) {
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable; an escape byte becomes
    // the four characters \x1b. The unsigned cast matters: a negative char would fail the range
    // test and print as more than two digits.
    std::string out;
    for (char c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out += c;
            continue;
        }
        char text[8];
        std::snprintf(text, sizeof text, "\\x%02x", u);
        out += text;
    }
    return out;
}

std::string Quoted(const char* s) {
    return std::string("\"") + s + "\"";
}

std::string Fixed(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    return text;
}

// Gives the position and the quoted name, such as 4 "Lead". A position outside the list or an
// empty slot gives "none", so the caller may pass a selection that names no preset.
std::string PresetText(const CPresetList& list, int position) {
    if (position < 0 || position >= list.m_iCount || !list.m_pPreset[position]) return "none";
    return std::to_string(position) + " " + Quoted(list.m_pPreset[position]->m_szName);
}

// The range test comes before PanelExists and PanelTitle, so these get only numbers below
// kNumPanels. On failure *pWhy holds the reason without the "error: " prefix, which the caller
// adds.
bool ParsePanel(const std::string& word, int* pPanel, std::string* pWhy) {
    if (!ParseInt(word, pPanel) || *pPanel < 0 || *pPanel >= kNumPanels) {
        *pWhy = "the panel is a number from 0 to 21, not \"" + word + "\"";
        return false;
    }
    if (!PanelExists(*pPanel)) {
        *pWhy = "panel " + word + " " + Quoted(PanelTitle(*pPanel)) + " is not available in this build";
        return false;
    }
    return true;
}

// The power state lives in the panel, but it is also shown by the panel's tab button and, for the
// panel in view, by its Power button. All of them are set here together, so that the surface and
// the sound agree.
void SetPower(int panel, int on) {
    CEffectPanel& p = g_XEffects.m_Panel[panel];
    p.m_bPower = on;
    g_XEffects.m_TabButton[panel].SetLit(on);
    if (g_XEffects.m_iCurrentPanel == panel) p.m_PowerButton.SetLit(on);
    PanelPowerChanged(panel, on);
    RequestFullRedraw();
}

// Builds one line of the form: ok preset 4 "Lead" panels 0,3 mixer 0.50,0.50,1.00,1.00 recorder
// stopped, followed by the audio's part when the context supplies one. It reads the surface and
// the chain directly, so it belongs on the window's thread.
std::string Status(const ControlContext& c) {
    std::string s =
        "ok preset " + (c.pList ? PresetText(*c.pList, c.pList->m_iSelected) : std::string("none"));
    std::string on;
    for (int k = 0; k < kNumPanels; ++k)
        if (g_XEffects.m_Panel[k].m_bPower) on += (on.empty() ? "" : ",") + std::to_string(k);
    s += " panels " + (on.empty() ? std::string("none") : on);
    s += " mixer " + Fixed(g_Dsp.ShownMixer(0)) + "," + Fixed(g_Dsp.ShownMixer(1)) + "," +
         Fixed(g_Dsp.ShownMixer(2)) + "," + Fixed(g_Dsp.ShownMixer(3));
    const CRecorder& r = g_Dsp.m_Recorder;
    s += " recorder ";
    s += r.m_bRecording ? "recording" : r.m_bPlaying ? "playing" : "stopped";
    if (c.audioStatus) s += " " + c.audioStatus();
    return s;
}

}  // namespace

namespace {

// Each branch checks its whole input before it changes anything, and answers with "ok ..." or
// "error: ...". The answer may still hold raw control bytes from a name or from the command;
// RunControlCommand escapes them.
std::string RunCommand(const std::string& text, const ControlContext& c) {
    const std::string line = Trim(text);
    const std::vector<std::string> w = Words(line);
    if (w.empty()) return "error: empty command";
    const std::string& command = w[0];
    std::string why;
    if (command == "preset") {
        if (!c.pList) return "error: there is no preset list";
        // The name is the rest of the line, not w[1], so blanks inside it survive: "preset Big
        // Lead" looks for "Big Lead".
        const std::string name = Trim(line.substr(command.size()));
        if (name.empty()) return "error: preset needs a name or a number";
        const int position = c.pList->Find(name.c_str());
        if (position < 0 || !c.pList->m_pPreset[position])
            return "error: no preset " + Quoted(name.c_str()) + " (the list holds " +
                   std::to_string(c.pList->m_iCount) + ")";
        // Apply takes no position, so the selection has to be stored first.
        c.pList->m_iSelected = position;
        c.pList->Apply();
        return "ok preset " + PresetText(*c.pList, position);
    }
    if (command == "set") {
        if (w.size() < 2) return "error: set needs P:V1,V2,...";
        // All the settings are parsed and checked before the first is applied. In "set 3:0.5 99:1"
        // the second fails, and panel 3 stays as it was.
        std::vector<PanelSetting> sets;
        for (size_t i = 1; i < w.size(); ++i) {
            PanelSetting s;
            if (!ParsePanelSetting(w[i], &s, &why)) return "error: " + why;
            sets.push_back(s);
        }
        if (!PanelsAvailable(sets, &why)) return "error: " + why;
        for (const PanelSetting& s : sets)
            ApplyPanelSetting(s.panel, s.values.data(), static_cast<int>(s.values.size()));
        RequestFullRedraw();
        std::string panels;
        for (const PanelSetting& s : sets) panels += (panels.empty() ? "" : ",") + std::to_string(s.panel);
        return "ok set " + panels;
    }
    if (command == "power") {
        int panel = 0;
        if (w.size() != 3 || (w[2] != "on" && w[2] != "off")) return "error: power takes P on|off";
        if (!ParsePanel(w[1], &panel, &why)) return "error: " + why;
        SetPower(panel, w[2] == "on" ? 1 : 0);
        return "ok power " + w[1] + " " + w[2];
    }
    if (command == "mixer") {
        std::vector<float> v;
        // The values must form a single word: "mixer 0.5, 0.5,1,1" has a blank after a comma,
        // makes three words and is refused. SetMixer gets a bare pointer, so the count of four has
        // to be settled here.
        if (w.size() != 2 || !ParseFloatList(w[1], &v) || v.size() != 4)
            return "error: mixer takes four numbers VI,BI,VO,BO from 0 to 1";
        for (float x : v)
            if (x < 0.0f || x > 1.0f) return "error: mixer values go from 0 to 1, not " + Fixed(x);
        SetMixer(v.data());
        RequestFullRedraw();
        return "ok mixer " + Fixed(v[0]) + "," + Fixed(v[1]) + "," + Fixed(v[2]) + "," + Fixed(v[3]);
    }
    if (command == "cabinet") {
        // The response is read here on the main thread and handed over; a name may hold blanks.
        const std::string file = Trim(line.substr(command.size()));
        if (file.empty()) return "error: cabinet takes FILE|off";
        if (!SetCabinet(file, &why)) return "error: " + why;
        return "ok cabinet " + file;
    }
    if (command == "record" || command == "play" || command == "stop") {
        if (w.size() != 1) return "error: " + command + " takes nothing after it";
        // Record and Play can refuse, and their refusal becomes the error answer. Stop gives no
        // result, so "stop" is answered with ok even when nothing was running.
        CRecorder& r = g_Dsp.m_Recorder;
        if (command == "record" && !r.Record()) return "error: the recorder is busy (stop it first)";
        if (command == "play" && !r.Play())
            return "error: the recorder is recording or loading (stop it first)";
        if (command == "stop") r.Stop();
        return "ok " + command;
    }
    if (command == "status") {
        if (w.size() != 1) return "error: status takes nothing after it";
        // What MIDI did reaches the surface first, so that the line says it.
        g_MidiControl.Service();
        return Status(c);
    }
    if (command == "quit") {
        if (w.size() != 1) return "error: quit takes nothing after it";
        // Calling an empty std::function throws, hence the test; without a callback the command is
        // still answered with ok.
        if (c.quit) c.quit();
        return "ok quitting";
    }
    // Only the first 40 characters of the unknown word are echoed, which keeps the answer short
    // when the line is near its limit.
    return "error: unknown command " + Quoted(command.substr(0, 40).c_str()) +
           " (preset, set, power, mixer, cabinet, record, play, stop, status or quit)";
}

}  // namespace

// Escaping the finished answer also covers names taken from the preset list. A newline in one
// becomes \x0a, so an answer always stays a single line, as clients that read line by line need.
std::string RunControlCommand(const std::string& text, const ControlContext& c) {
    // The number readers and the log would stop at a NUL and take the rest for a shorter command.
    if (text.find('\0') != std::string::npos) return "error: a command cannot hold a NUL byte";
    return Escaped(RunCommand(text, c));
}

// Stopping first makes a second Start a restart. Without the wake pipe or the answer writer
// nothing runs and the result is false; a socket failure also gives false, but the thread still
// starts and serves the input. The caller keeps ownership of inputFd, which is never closed here.
bool CControlChannel::Start(HWND hWnd, const std::string& socketPath, int inputFd, FILE* answers,
                            const ControlContext& context, std::string* pWhy) {
    Stop();
    m_hWnd = hWnd;
    m_Context = context;
    m_iInput = inputFd;
    m_bStopping = false;
    bool ok = true;
    if (!answers) answers = stdout;
    // What the stream holds already goes first; the writer writes its descriptor.
    std::fflush(answers);
    if (pipe2(m_iWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *pWhy = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    if (!m_Answers.Start(fileno(answers), pWhy)) {
        Stop();
        return false;
    }
    if (!socketPath.empty()) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        struct stat st {};
        // sun_path must also hold the ending NUL, so a path of exactly its size is already too
        // long. The memcpy below relies on this test when it copies size() + 1 bytes.
        if (socketPath.size() >= sizeof address.sun_path) {
            *pWhy = "the socket path " + socketPath + " is longer than " +
                    std::to_string(sizeof address.sun_path - 1) + " characters";
            ok = false;
        } else if (lstat(socketPath.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
            *pWhy = socketPath + " exists and is not a socket";
            ok = false;
        } else {
            // The single-instance lock is held, so a socket left here is a stale one of ours.
            unlink(socketPath.c_str());
            std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
            m_iListen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            // The mask makes bind create the socket with access for its owner only. It applies to
            // the whole process, so it is put back at once; umask cannot fail, and errno still
            // tells why the socket call, bind or listen failed.
            const mode_t mask = umask(0077);
            const bool bound = m_iListen >= 0 &&
                               bind(m_iListen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                               listen(m_iListen, kMaxControlClients) == 0;
            umask(mask);
            if (!bound) {
                *pWhy = "cannot listen on " + socketPath + ": " + std::strerror(errno);
                if (m_iListen >= 0) close(m_iListen);
                m_iListen = -1;
                ok = false;
            } else {
                // Recorded only after success, because Stop unlinks whatever path is stored here.
                m_SocketPath = socketPath;
            }
        }
    }
    // Started last: Loop reads the descriptors without a lock, so they must not change while it
    // runs.
    m_Thread = std::thread([this] { Loop(); });
    return ok;
}

// May be called repeatedly, or after a Start that failed halfway: each descriptor is closed only
// if open and then set to -1.
void CControlChannel::Stop() {
    if (m_Thread.joinable()) {
        {
            // The flag changes under the mutex so that Execute cannot test it, miss the
            // notification and then sleep on.
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_bStopping = true;
        }
        m_Done.notify_all();
        // Loop polls without a timeout, so it needs this byte to notice the stop when no client
        // sends anything. The notification above frees it from Execute instead; without that, a
        // Stop on the window's thread would wait in join for a thread that waits for the window.
        const char byte = 1;
        if (write(m_iWake[1], &byte, 1) < 0) {
        }
        m_Thread.join();
        // The writer stops after the join, since Loop posts answers to it until it ends.
        m_Answers.Stop();
        if (const long dropped = m_Answers.Dropped())
            g_Log.Print("Control channel: answers to standard input dropped, unread:",
                        static_cast<int>(dropped));
    }
    if (m_iListen >= 0) close(m_iListen);
    m_iListen = -1;
    if (!m_SocketPath.empty()) unlink(m_SocketPath.c_str());
    m_SocketPath.clear();
    for (int& fd : m_iWake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// Does nothing when no command waits, as when the message arrives after Execute has given up. The
// command runs without the mutex, so Stop can take the lock meanwhile.
void CControlChannel::RunPending() {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_bPending) return;
        line = m_Line;
        m_bPending = false;
    }
    const std::string answer = RunControlCommand(line, m_Context);
    g_Log.Print("Control channel: ", (Escaped(line) + " -> " + answer).c_str());
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Answer = answer;
        m_bAnswered = true;
    }
    m_Done.notify_all();
}

// Called on the channel's thread only; on the window's thread it would wait for itself.
std::string CControlChannel::Execute(const std::string& line) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_bStopping) return "error: the program is stopping";
    m_Line = line;
    m_bPending = true;
    m_bAnswered = false;
    // The mutex is still held here, so a RunPending that starts at once waits until m_Done.wait
    // releases it and then finds the line complete.
    PostMessageA(m_hWnd, CM_CONTROL_COMMAND, 0, 0);
    m_Done.wait(lock, [this] { return m_bAnswered || m_bStopping; });
    // Clearing the flag keeps a message handled later from running a command already answered with
    // an error. An answer that arrived before the stop is still returned.
    m_bPending = false;
    return m_bAnswered ? m_Answer : "error: the program is stopping";
}

void CControlChannel::Loop() {
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd;
        // Bytes received but not yet run: complete lines waiting their turn, then perhaps the
        // start of another.
        std::string pending;
        // Set when the start of a line was thrown away for its length; the rest, up to the next
        // newline, then belongs to that line.
        bool overlong;
        Clock::time_point active;  // when it last sent something
        std::string out;           // the part of an answer its socket did not take yet
    };
    std::vector<Client> clients;
    int input = m_iInput;
    // Standard input uses the same record so that serve can handle it, but its out stays empty:
    // its answers go to m_Answers, and serve never pauses for them.
    Client in{input, "", false, Clock::now(), ""};
    bool dropping = false;
    char buffer[1024];

    // Hands a socket client what its socket takes of its answer; false when the socket is broken.
    auto flush = [](Client& c) {
        while (!c.out.empty()) {
            const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            // A full socket or an interrupted call is no failure: the rest stays in out, and the
            // poll for POLLOUT brings it back here.
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            c.out.erase(0, static_cast<size_t>(n));
        }
        return true;
    };

    // Runs the complete lines of a client's input; false when its answers cannot be written. A socket
    // client that reads its answers slowly is served at its own pace: while an answer waits for room
    // in its socket, its next commands wait in turn (the others are not held up).
    auto serve = [&](Client& c, bool isStdin) {
        size_t end;
        while (c.out.empty() && (end = c.pending.find('\n')) != std::string::npos) {
            std::string line = c.pending.substr(0, end);
            c.pending.erase(0, end + 1);
            std::string answer;
            // The flag is tested before the blank-line case, so an overlong line gets its one
            // error even if only blanks are left of it.
            if (c.overlong || line.size() > kMaxControlLine) {
                answer = "error: a command is at most " + std::to_string(kMaxControlLine) + " characters";
                c.overlong = false;
            } else if (Trim(line).empty()) {
                continue;
            } else {
                answer = Execute(line);
            }
            answer += "\n";
            if (isStdin) {
                // Nobody may read standard output: its answers never hold up the others.
                if (!m_Answers.Post(answer) && !dropping) {
                    dropping = true;
                    g_Log.Print("Control channel: standard output is not read; its answers are dropped");
                }
            } else {
                c.out = std::move(answer);
                if (!flush(c)) return false;
            }
        }
        // With out empty the loop above has used up every newline, so pending is one unfinished
        // line and can be dropped. Of a line of 6000 characters read in blocks of 1024, the first
        // 5120 go here; the last 880 end at the newline and give the single error. While an answer
        // waits, pending may hold complete commands and is kept.
        if (c.out.empty() && c.pending.size() > kMaxControlLine) {
            c.pending.clear();
            c.overlong = true;
        }
        return true;
    };

    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_bStopping) break;
        }
        std::vector<pollfd> fds;
        // The first three places are fixed and clients[i] is at fds[3 + i]. poll skips negative
        // descriptors and reports nothing for them, so an ended input or an absent socket keeps
        // its place as -1.
        fds.push_back({m_iWake[0], POLLIN, 0});
        fds.push_back({input, POLLIN, 0});
        fds.push_back({m_iListen, POLLIN, 0});
        // A client with an answer waiting is not read until its socket takes it.
        for (const Client& c : clients)
            fds.push_back({c.fd, static_cast<short>(c.out.empty() ? POLLIN : POLLOUT), 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        if (fds[1].revents) {
            const ssize_t n = read(input, buffer, sizeof buffer);
            if (n > 0) {
                in.pending.append(buffer, static_cast<size_t>(n));
                serve(in, true);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                input = -1;  // the end of the input, or none: the socket still works
            }
        }
        // A client that goes away takes what it had not finished with it.
        for (size_t i = 0; i < clients.size(); ++i) {
            if (!fds[3 + i].revents) continue;
            Client& c = clients[i];
            if (!c.out.empty()) {
                // Once the answer is out, serve must run here: commands already in pending raise
                // no new poll event. If part of the answer is still left, serve runs none of them.
                if (!flush(c) || (fds[3 + i].revents & (POLLERR | POLLHUP)) || !serve(c, false)) {
                    close(c.fd);
                    c.fd = -1;
                }
                continue;
            }
            const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
            bool keep = n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
            if (n > 0) {
                // Only received bytes count as activity, and this time decides who gives way when
                // the channel is full.
                c.active = Clock::now();
                c.pending.append(buffer, static_cast<size_t>(n));
                keep = serve(c, false);
            }
            if (!keep) {
                close(c.fd);
                c.fd = -1;
            }
        }
        // Closed clients are only marked with -1 in the loop above and removed here, because
        // erasing one earlier would shift the others away from their places in fds. New clients
        // join after this for the same reason.
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
        if (fds[2].revents & POLLIN) {
            const int fd = accept4(m_iListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // A failed accept costs nobody their place, as fd is tested first. The list holds
            // kMaxControlClients entries here, so min_element has one to return.
            if (fd >= 0 && static_cast<int>(clients.size()) >= kMaxControlClients) {
                // Idle connections must not lock everyone out: the one idle longest makes room.
                auto idlest =
                    std::min_element(clients.begin(), clients.end(),
                                     [](const Client& a, const Client& b) { return a.active < b.active; });
                static const char kClosed[] = "error: closed to make room for a new client\n";
                if (send(idlest->fd, kClosed, sizeof kClosed - 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
                }
                close(idlest->fd);
                clients.erase(idlest);
            }
            if (fd >= 0) clients.push_back({fd, "", false, Clock::now(), ""});
        }
    }
    // Reached after a stop or a failed poll; the listening socket and the pipe are left for Stop
    // to close.
    for (const Client& c : clients) close(c.fd);
}
