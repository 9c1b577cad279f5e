// The control channel's input stream (standard input in the live program): commands answered one
// line each on the answer stream, in order, a line split across writes run once it is whole, and
// the end of the input leaves the socket in place until the channel stops.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/ControlChannel.h"
#include "platform/Messages.h"
#include "support/TestSupport.h"

namespace {

CControlChannel* s_pChannel = nullptr;

LRESULT Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == CM_CONTROL_COMMAND) {
        s_pChannel->RunPending();
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

// Handles the window's messages until `answers` holds `lines` lines (at most 5 s).
std::string Pump(FILE* answers, int lines) {
    std::string text;
    for (int i = 0; i < 500; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        std::fflush(answers);
        std::rewind(answers);
        text.clear();
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, answers)) text += buffer;
        int n = 0;
        for (char c : text) n += c == '\n';
        if (n >= lines) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
}

TEST(ControlChannel, CommandsOnTheInputStream) {
    CControlChannel channel;
    s_pChannel = &channel;
    HWND hWnd = CreateMessageWindow("control-test", Proc, nullptr);
    ASSERT_NE(hWnd, nullptr);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    FILE* answers = std::tmpfile();
    ASSERT_NE(answers, nullptr);
    bool quitAsked = false;
    ControlContext context;
    context.quit = [&] { quitAsked = true; };
    context.audioStatus = [] { return std::string("rate 48000 block 256"); };
    const std::string socket = MakeTempDir("control-channel") + "/" + kControlSocketName;
    std::string why;
    ASSERT_TRUE(channel.Start(hWnd, socket, input[0], answers, context, &why)) << why;

    const std::string commands = "status\n\n   \npower 3 sideways\nsta";
    ASSERT_EQ(write(input[1], commands.data(), commands.size()), static_cast<ssize_t>(commands.size()));
    EXPECT_EQ(Pump(answers, 2),
              "ok preset none panels none mixer 1.00,0.50,0.50,0.50 recorder stopped rate 48000 block 256\n"
              "error: power takes P on|off\n");
    ASSERT_EQ(write(input[1], "tus\nquit\n", 9), 9);
    const std::string text = Pump(answers, 4);
    EXPECT_NE(text.find("block 256\nok quitting\n"), std::string::npos) << text;
    EXPECT_TRUE(quitAsked);
    // The end of the input ends only the reading of it.
    close(input[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(access(socket.c_str(), F_OK), 0);
    channel.Stop();
    EXPECT_NE(access(socket.c_str(), F_OK), 0) << "the socket was left behind";
    close(input[0]);
    std::fclose(answers);
    DestroyWindow(hWnd);
    s_pChannel = nullptr;
}

}  // namespace
