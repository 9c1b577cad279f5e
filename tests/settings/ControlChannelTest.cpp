// The control channel: commands on the input stream answered one line each, in order, a line split
// across writes run once it is whole, and the end of the input leaving the socket in place; a line
// with a NUL refused and control bytes escaped; a flood on the input with nobody reading its answers
// while the socket still answers; and idle socket clients that never lock a newcomer out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "app/ControlChannel.h"
#include "dsp/Dsp.h"
#include "platform/Messages.h"
#include "support/TestSupport.h"
#include "surface/XEffects.h"

namespace {

using Clock = std::chrono::steady_clock;

CControlChannel* s_pChannel = nullptr;
constexpr UINT kEndPump = WM_USER + 99;

LRESULT Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == CM_CONTROL_COMMAND) {
        s_pChannel->RunPending();
        return 0;
    }
    if (uMsg == kEndPump) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A socket client of the channel's, as socat would be.
class Client {
public:
    ~Client() { Close(); }
    bool Connect(const std::string& path) {
        m_iFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return m_iFd >= 0 && connect(m_iFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    void Close() {
        if (m_iFd >= 0) close(m_iFd);
        m_iFd = -1;
    }
    // The next line without its newline; "" on a time-out, "<closed>" when the channel closed it.
    std::string ReadLine(int timeoutMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t lf = m_Buffer.find('\n');
            if (lf != std::string::npos) {
                const std::string line = m_Buffer.substr(0, lf);
                m_Buffer.erase(0, lf + 1);
                return line;
            }
            pollfd p{m_iFd, POLLIN, 0};
            const long long left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return "";
            char buffer[512];
            const ssize_t n = recv(m_iFd, buffer, sizeof buffer, 0);
            if (n <= 0) return "<closed>";
            m_Buffer.append(buffer, static_cast<size_t>(n));
        }
    }
    bool Send(const std::string& text) {
        return send(m_iFd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    std::string Ask(const std::string& line, int timeoutMs = 5000) {
        if (!Send(line + "\n")) return "";
        return ReadLine(timeoutMs);
    }

private:
    int m_iFd = -1;
    std::string m_Buffer;
};

// A channel on a window of a thread of its own (the program's user-interface thread), its input a
// pipe the test writes and its answers a pipe the test reads, or leaves unread.
class ControlChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        s_pChannel = &m_Channel;
        m_Window = std::thread([this] {
            m_hWnd.store(CreateMessageWindow("control-test", Proc, nullptr));
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
            DestroyWindow(m_hWnd.load());
        });
        while (!m_hWnd.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(pipe2(m_iInput, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(m_iAnswers, O_CLOEXEC), 0);
        m_pAnswers = fdopen(m_iAnswers[1], "w");
        ASSERT_NE(m_pAnswers, nullptr);
        m_Context.quit = [this] { m_bQuitAsked.store(true); };
        m_Context.audioStatus = [] { return std::string("rate 48000 block 256"); };
        m_Socket = MakeTempDir("cc-" + CurrentTestName()) + "/" + kControlSocketName;
    }
    void TearDown() override {
        // The ends the test holds are closed first, so a channel stuck on them comes free.
        for (int* fd : {&m_iInput[1], &m_iAnswers[0]})
            if (*fd >= 0) close(*fd);
        m_Channel.Stop();
        if (m_iInput[0] >= 0) close(m_iInput[0]);
        if (m_pAnswers) std::fclose(m_pAnswers);
        PostMessageA(m_hWnd.load(), kEndPump, 0, 0);
        m_Window.join();
        s_pChannel = nullptr;
    }
    void Start() {
        std::string why;
        ASSERT_TRUE(m_Channel.Start(m_hWnd.load(), m_Socket, m_iInput[0], m_pAnswers, m_Context, &why))
            << why;
    }
    void Type(const std::string& text) {
        ASSERT_EQ(write(m_iInput[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Reads the answers until they hold `lines` lines (at most 5 s).
    std::string Answers(int lines) {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end) {
            int n = 0;
            for (char c : m_Read) n += c == '\n';
            if (n >= lines) break;
            pollfd p{m_iAnswers[0], POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char buffer[4096];
            const ssize_t got = read(m_iAnswers[0], buffer, sizeof buffer);
            if (got <= 0) break;
            m_Read.append(buffer, static_cast<size_t>(got));
        }
        return m_Read;
    }

    CControlChannel m_Channel;
    std::thread m_Window;
    std::atomic<HWND> m_hWnd{nullptr};
    std::atomic<bool> m_bQuitAsked{false};
    int m_iInput[2] = {-1, -1}, m_iAnswers[2] = {-1, -1};
    FILE* m_pAnswers = nullptr;
    ControlContext m_Context;
    std::string m_Socket, m_Read;
};

TEST_F(ControlChannelTest, CommandsOnTheInputStream) {
    Start();
    Type("status\n\n   \npower 3 sideways\nsta");
    EXPECT_EQ(Answers(2),
              "ok preset none panels none mixer 1.00,0.50,0.50,0.50 recorder stopped rate 48000 block 256\n"
              "error: power takes P on|off\n");
    Type("tus\nquit\n");
    const std::string text = Answers(4);
    EXPECT_NE(text.find("block 256\nok quitting\n"), std::string::npos) << text;
    EXPECT_TRUE(m_bQuitAsked.load());
    // The end of the input ends only the reading of it.
    close(m_iInput[1]);
    m_iInput[1] = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(access(m_Socket.c_str(), F_OK), 0);
    m_Channel.Stop();
    EXPECT_NE(access(m_Socket.c_str(), F_OK), 0) << "the socket was left behind";
}

// A NUL would end the text early for the number readers: the whole line is refused. Control bytes
// are echoed escaped, and -0 reads as 0.
TEST_F(ControlChannelTest, ANulRefusesTheLineAndControlBytesAreEscaped) {
    struct Case {
        std::string line, answer;
    };
    const Case kCases[] = {
        {std::string("power 3\0 on", 11), "error: a command cannot hold a NUL byte"},
        {std::string("mixer 1,0.5,0.5,0.5\0junk", 24), "error: a command cannot hold a NUL byte"},
        {"\x1b[2Jstatus",
         "error: unknown command \"\\x1b[2Jstatus\" (preset, set, power, mixer, cabinet, record, play, stop, "
         "status "
         "or "
         "quit)"},
        {"power \x7f on", "error: the panel is a number from 0 to 21, not \"\\x7f\""},
        {"mixer -0,0.5,-0,0.5", "ok mixer 0.00,0.50,0.00,0.50"},
    };
    const float volIn = g_Dsp.m_Mixer.m_fVolIn;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(RunControlCommand(c.line, m_Context), c.answer);
    }
    EXPECT_EQ(g_XEffects.m_Panel[3].m_bPower, 0);
    EXPECT_FALSE(std::signbit(g_Dsp.m_Mixer.m_fVolIn)) << "stored as 0, not -0";
    g_Dsp.m_Mixer.m_fVolIn = volIn;
    g_Dsp.m_Mixer.m_fVolOut = 0.5f;
    // Through the channel the answer stays one whole line.
    Start();
    Type(std::string("power 3\0 on\nstatus\n", 19));
    const std::string text = Answers(2);
    EXPECT_EQ(text.substr(0, text.find('\n')), "error: a command cannot hold a NUL byte") << text;
}

// --set and --mixer share the number reader with the control channel's set and mixer.
TEST(CommandLineNumbers, MinusZeroReadsAsZero) {
    PanelSetting setting;
    std::string why;
    ASSERT_TRUE(ParsePanelSetting("3:-0,0.25,-0.0", &setting, &why)) << why;
    float mixer[4] = {};
    ASSERT_TRUE(ParseMixer("-0,0.5,-0e3,0.5", mixer, &why)) << why;
    for (float v : {setting.values[0], setting.values[2], mixer[0], mixer[2]}) EXPECT_FALSE(std::signbit(v));
}

// Nobody reads the answers of 20,000 commands on the input: they are dropped and counted, and the
// socket answers on.
TEST_F(ControlChannelTest, AFloodNobodyReadsDoesNotHoldUpTheSocket) {
    constexpr int kCommands = 20000;
    Start();
    std::atomic<bool> stop{false};
    std::atomic<int> typed{0};
    std::thread typist([&] {
        const std::string command = "status\n";
        fcntl(m_iInput[1], F_SETFL, O_NONBLOCK);
        for (int i = 0; i < kCommands && !stop.load();) {
            if (write(m_iInput[1], command.data(), command.size()) == static_cast<ssize_t>(command.size())) {
                typed.store(++i);
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // More commands have run than the answer pipe takes answers (about 700): it is full.
    const auto start = Clock::now();
    for (int run = 0; run < 3000 && MsSince(start) < 3000;) {
        int unread = 0;
        ASSERT_EQ(ioctl(m_iInput[0], FIONREAD, &unread), 0);
        run = typed.load() - unread / 7;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Client client;
    ASSERT_TRUE(client.Connect(m_Socket));
    const auto asked = Clock::now();
    const std::string answer = client.Ask("power 3 off", 2000);
    const long long ms = MsSince(asked);
    std::printf("socket answer during the flood: %lld ms, %d commands typed\n", ms, typed.load());
    EXPECT_EQ(answer, "ok power 3 off");
    EXPECT_LT(ms, 2000);
    // The whole flood is read; what the pipe took is whole lines, the rest counted as dropped.
    const auto flood = Clock::now();
    while (typed.load() < kCommands && MsSince(flood) < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop.store(true);
    typist.join();
    ASSERT_EQ(typed.load(), kCommands);
    // Once the input is read, an answer on the socket comes after the last command has run.
    for (int unread = 1; unread > 0 && MsSince(flood) < 20000;) {
        ASSERT_EQ(ioctl(m_iInput[0], FIONREAD, &unread), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(client.Ask("status", 10000).substr(0, 3), "ok ") << "the socket still answers after the flood";
    std::printf("flood of %d commands read in %lld ms, %ld answers dropped\n", kCommands, MsSince(flood),
                m_Channel.DroppedAnswers());
    EXPECT_GT(m_Channel.DroppedAnswers(), 0);
    const std::string read = Answers(kCommands - static_cast<int>(m_Channel.DroppedAnswers()));
    int lines = 0;
    for (size_t at = 0; at < read.size(); ++lines) {
        const size_t lf = read.find('\n', at);
        ASSERT_NE(lf, std::string::npos) << "a cut line";
        ASSERT_EQ(read.compare(at, 9, "ok preset"), 0) << read.substr(at, lf - at);
        at = lf + 1;
    }
    EXPECT_EQ(lines + m_Channel.DroppedAnswers(), kCommands);
}

// Idle clients never lock a newcomer out: at the limit the one idle longest makes room.
// A client that sends many commands and reads its answers only later gets every one of them, and
// meanwhile another client is answered at once.
TEST_F(ControlChannelTest, ASlowReaderGetsEveryAnswerAndHoldsUpNobody) {
    Start();
    constexpr int kCommands = 20000;
    std::string many;
    for (int i = 0; i < kCommands; ++i) many += "power 3 off\n";
    Client slow, other;
    ASSERT_TRUE(slow.Connect(m_Socket));
    ASSERT_TRUE(other.Connect(m_Socket));
    std::thread writer([&] { EXPECT_TRUE(slow.Send(many)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto asked = Clock::now();
    EXPECT_EQ(other.Ask("power 3 on", 2000), "ok power 3 on");
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2));
    int answers = 0;
    for (std::string line;
         answers < kCommands && !(line = slow.ReadLine(5000)).empty() && line != "<closed>";)
        answers += line == "ok power 3 off";
    writer.join();
    EXPECT_EQ(answers, kCommands);
}

TEST_F(ControlChannelTest, IdleClientsMakeRoomForANewcomer) {
    Start();
    std::vector<std::unique_ptr<Client>> idle;
    auto connectIdle = [&](size_t n) {
        while (idle.size() < n) {
            idle.push_back(std::make_unique<Client>());
            ASSERT_TRUE(idle.back()->Connect(m_Socket));
        }
    };
    connectIdle(64);
    Client newcomer;
    ASSERT_TRUE(newcomer.Connect(m_Socket));
    EXPECT_EQ(newcomer.Ask("power 3 off"), "ok power 3 off");
    newcomer.Close();

    connectIdle(kMaxControlClients);
    // The first client speaks, so the second is the one idle longest.
    EXPECT_EQ(idle[0]->Ask("power 3 off"), "ok power 3 off");
    ASSERT_TRUE(newcomer.Connect(m_Socket));
    EXPECT_EQ(newcomer.Ask("power 3 off"), "ok power 3 off");
    EXPECT_EQ(idle[1]->ReadLine(2000), "error: closed to make room for a new client");
    EXPECT_EQ(idle[1]->ReadLine(2000), "<closed>");
    EXPECT_EQ(idle[0]->Ask("power 3 off"), "ok power 3 off");
    EXPECT_EQ(idle[2]->Ask("power 3 off"), "ok power 3 off");
}

}  // namespace
