// The desktop for real: an X server of the test's own (Xvfb), the zenity chooser and the dialog window,
// driven by xdotool with real input events as a user would.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/Dialogs.h"
#include "audio/AudioStartup.h"
#include "dsp/DspGlobals.h"
#include "platform/DialogWindow.h"
#include "platform/FileChooser.h"
#include "platform/Shell.h"
#include "support/TestSupport.h"

extern char** environ;

// Under the leak checker: SDL's X11 start-up connects to D-Bus, whose library keeps one buffer for
// the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

// An Xvfb on a free display; DISPLAY points at it while it runs.
class XServer {
public:
    bool Start(std::string* pWhy) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return Fail(pWhy, "no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Xvfb writes its display number on descriptor 3.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        if (fds[1] != 3) posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {
            const_cast<char*>("Xvfb"),      const_cast<char*>("-displayfd"), const_cast<char*>("3"),
            const_cast<char*>("-screen"),   const_cast<char*>("0"),          const_cast<char*>("1024x768x24"),
            const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),        nullptr};
        const int rc = posix_spawnp(&m_Pid, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            m_Pid = -1;
            return Fail(pWhy, "Xvfb could not be started (install the xvfb package)");
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return Fail(pWhy, "Xvfb did not say which display it took");
        m_Display = ":" + number;
        setenv("DISPLAY", m_Display.c_str(), 1);
        return true;
    }
    ~XServer() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGTERM);
            waitpid(m_Pid, nullptr, 0);
        }
        unsetenv("DISPLAY");
    }

private:
    static bool Fail(std::string* pWhy, const char* why) {
        *pWhy = why;
        return false;
    }
    pid_t m_Pid = -1;
    std::string m_Display;
};

TEST(FileChooserXvfb, ZenityReturnsTheFilePickedByXdotool) {
    ASSERT_TRUE(HaveProgram("zenity")) << "zenity is not installed (tools/install-deps.sh installs it)";
    ASSERT_TRUE(HaveProgram("xdotool")) << "xdotool is not installed (tools/install-deps.sh installs it)";
    XServer x;
    std::string why;
    ASSERT_TRUE(x.Start(&why)) << why;

    const std::string dir = MakeTempDir("zenity-chooser");
    for (const char* name : {"a.wav", "b.wav", "notes.txt"}) WriteBytes(dir + "/" + name, "x");
    unsetenv("VEXAPHON_FILE_CHOOSER");
    ASSERT_STREQ(DesktopFileChooserProgram(), "zenity");

    SetFileChooserBackend(DesktopFileChooser);
    std::string chosen;
    std::thread chooser([&] { chosen = OpenFileChooser(nullptr, "wav", dir.c_str()); });
    // The user: waits for the chooser, types a name of the folder and presses Return.
    std::string window;
    const int found = RunProgramForOutput(
        {"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Open$"}, &window);
    if (found == 0) {
        window = window.substr(0, window.find('\n'));
        RunProgramForOutput({"xdotool", "windowfocus", "--sync", window}, nullptr);
        RunProgramForOutput({"xdotool", "type", "--delay", "40", "b.wav"}, nullptr);
        usleep(300000);
        RunProgramForOutput({"xdotool", "key", "Return"}, nullptr);
    }
    chooser.join();
    SetFileChooserBackend(nullptr);
    ASSERT_EQ(found, 0) << "the zenity window did not appear";
    EXPECT_EQ(chosen, dir + "/b.wav");
    EXPECT_STREQ(LastChooserTitle(), "Vexaphon - b.wav");
}

#if VX_GUI
// The user's side of the dialog tests: xdotool with real input events, as SDL sees a user's.
std::string FindWindow(const char* szTitle) {
    std::string window;
    if (RunProgramForOutput(
            {"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name", szTitle}, &window) !=
        0)
        return "";
    return window.substr(0, window.find('\n'));
}

void Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunProgramForOutput(argv, nullptr);
}

TEST(DialogWindowXvfb, OptionsAnswersMouseAndKeysOfARealServer) {
    ASSERT_TRUE(HaveProgram("xdotool")) << "xdotool is not installed (tools/install-deps.sh installs it)";
    XServer x;
    std::string why;
    ASSERT_TRUE(x.Start(&why)) << why;
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_EQ(InstallDialogWindow(), 1) << "SDL could not open the X server";

    InitSampleRateTables();
    g_iNumAudioInterfaces = 1;
    g_AudioInterfaces[0] = {0, "Direct KS"};
    g_iAudioInterface = g_iLastAudioInterface = 0;
    g_iRequestedBlockSize = g_iBlockSizeSetting = 1200;
    CreateAudioEvents();
    static std::vector<std::string> s_labels;
    s_labels.clear();
    SetDialogWindowFrameHook([](DialogState* d, int) {
        const std::string& text = d->Find(IDC_BUFFERSIZE)->text;
        if (s_labels.empty() || s_labels.back() != text) s_labels.push_back(text);
    });
    // The track bar ends at x 334 and is 24 pixels high from y 205; OK is centred at (112, 466).
    std::thread user([] {
        const std::string w = FindWindow("^Options$");
        if (w.empty()) return;
        Xdotool({"mousemove", "--window", w, "330", "217", "click", "1"});
        usleep(200000);
        Xdotool({"windowfocus", "--sync", w});
        Xdotool({"key", "Left"});
        usleep(200000);
        Xdotool({"mousemove", "--window", w, "112", "466", "click", "1"});
        usleep(1000000);
        Xdotool({"key", "Escape"});  // in case the click did not land: the test ends either way
    });
    const INT_PTR result = OpenOptionsDialog(nullptr);
    user.join();
    SetDialogWindowFrameHook(nullptr);
    SetDialogRunner(nullptr);
    CloseAudioEvents();
    EXPECT_EQ(result, 1) << "OK did not close the dialog";
    EXPECT_EQ(s_labels, (std::vector<std::string>{"1200", "2000", "1800"}));
    EXPECT_EQ(g_iRequestedBlockSize, 1800);
}
#endif

}  // namespace
