#pragma once
// The real window under Xvfb: an X server of the test's own, the vexaphon program run in the test's
// folder over the JACK rig, and a user played by xdotool. Pictures come from ImageMagick's import.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../jack/JackRig.h"
#include "../jack/LiveRig.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "support/TestSupport.h"
#include "surface/XEffects.h"

using Clock = std::chrono::steady_clock;

// Output of a shell command line; every argument given here is the test's own and plain.
inline std::string Output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
    bool Red(int x, int y) const {
        const unsigned char* p = At(x, y);
        return p[0] > 200 && p[1] < 80 && p[2] < 80;
    }
    // Red pixels of a box, as lit labels are drawn.
    int RedIn(int x1, int y1, int x2, int y2) const {
        int n = 0;
        for (int y = y1; y < y2 && y < height; ++y)
            for (int x = x1; x < x2 && x < width; ++x) n += Red(x, y);
        return n;
    }
    // Pixels of a box whose colour passes `test`.
    template <typename Test>
    int CountIn(int x1, int y1, int x2, int y2, Test test) const {
        int n = 0;
        for (int y = y1; y < y2 && y < height; ++y)
            for (int x = x1; x < x2 && x < width; ++x) n += test(At(x, y)) ? 1 : 0;
        return n;
    }
    bool SameBox(const Picture& o, int x1, int y1, int x2, int y2) const {
        if (o.width != width || o.height != height || x2 > width || y2 > height) return false;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                for (int c = 0; c < 3; ++c)
                    if (rgb[3 * (y * width + x) + c] != o.rgb[3 * (y * width + x) + c]) return false;
        return true;
    }
};

inline bool ReadPpm(const std::string& path, Picture* pic) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> pic->width >> pic->height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || pic->width <= 0 || pic->height <= 0) return false;
    pic->rgb.resize(static_cast<size_t>(pic->width) * pic->height * 3);
    in.read(reinterpret_cast<char*>(pic->rgb.data()), static_cast<std::streamsize>(pic->rgb.size()));
    return static_cast<bool>(in);
}

class XWindowTest : public LiveRigTest {
protected:
    // The folder, the textures, the X server and this process's surface model (the widgets'
    // positions). Without bFirstStart the first-start marker is made, so no first-run screens come.
    void SetUpWindow(const std::string& prefix, bool bFirstStart = false) {
        SetUpRig(prefix);
        ASSERT_EQ(access((std::string(VX_BINARY_DIR) + "/vexaphon").c_str(), X_OK), 0)
            << "vexaphon is not built: build the whole tree first";
        for (const char* folder : {"Textures", "help"})
            ASSERT_EQ(
                symlink((std::string(VX_BINARY_DIR) + "/" + folder).c_str(), (m_Dir + "/" + folder).c_str()),
                0);
        if (!bFirstStart) WriteBytes(m_Dir + "/FirstStart.dat", "1.36\n");
        // ALSA devices of the test's own: the start looks for direct-streaming devices even when JACK
        // plays, and without one it says so in a box that waits for the user.
        WriteBytes(m_Dir + "/null-devices.conf",
                   "pcm.!default { type asym capture.pcm \"null\" playback.pcm \"null\"\n"
                   "  hint { show on description \"Vexaphon test device\" } }\n");
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + m_Dir + "/null-devices.conf").c_str(), 1);
        StartXvfb();
        SetBlockGlobals(48000.0f, 256);
        ASSERT_EQ(g_Dsp.InitDSP(), 1);
        g_XEffects.Init();
    }
    void TearDown() override {
        LiveRigTest::TearDown();
        if (m_XvfbPid > 0) {
            kill(m_XvfbPid, SIGTERM);
            waitpid(m_XvfbPid, nullptr, 0);
        }
        unsetenv("DISPLAY");
        unsetenv("ALSA_CONFIG_PATH");
        g_Dsp.Release();
    }

    void StartXvfb() {
        for (int attempt = 0; attempt < 20 && m_XvfbPid < 0; ++attempt) {
            const int display = 200 + (getpid() * 7 + attempt * 13) % 700;
            m_Display = ":" + std::to_string(display);
            const pid_t pid = fork();
            if (pid == 0) {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                setpgid(0, 0);
                execlp("Xvfb", "Xvfb", m_Display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                       static_cast<char*>(nullptr));
                _exit(127);
            }
            for (int i = 0; i < 100; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) break;  // the display was taken
                if (Output("xdpyinfo -display " + m_Display + " >/dev/null 2>&1 && echo up") == "up") {
                    m_XvfbPid = pid;
                    break;
                }
            }
        }
        ASSERT_GT(m_XvfbPid, 0) << "needs Xvfb and xdpyinfo (packages xvfb, x11-utils)";
        setenv("DISPLAY", m_Display.c_str(), 1);
    }

    std::string X(const std::string& args) {
        return Output("DISPLAY=" + m_Display + " " + args + " 2>/dev/null");
    }
    // The visible window of that exact title ("" when none shows within `seconds`). Asked again and
    // again: a search gives up on the X error of a window that goes away meanwhile.
    std::string FindWindow(const std::string& title, int seconds = 15) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        do {
            const std::string w = X("xdotool search --onlyvisible --name '^" + title + "$' | head -1");
            if (!w.empty()) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (Clock::now() < end);
        return "";
    }
    bool WindowShown(const std::string& title) { return !FindWindow(title, 1).empty(); }
    // A window of that exact title in the server's tree, mapped or not.
    bool WindowListed(const std::string& title) {
        return X("xwininfo -root -tree | grep -cF '\"" + title + "\": ('") != "0";
    }
    // Waits (at most 5 s) until no window has that title.
    bool WaitWindowGone(const std::string& title) {
        for (int i = 0; i < 50; ++i) {
            if (!WindowListed(title)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void ClickIn(const std::string& window, int x, int y, int button = 1) {
        const std::string b = std::to_string(button);
        X("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
          " mousedown " + b + " mouseup " + b);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));  // two frames
    }
    void Click(int x, int y) { ClickIn(m_Window, x, y); }
    void RightClick(int x, int y) { ClickIn(m_Window, x, y, 3); }
    void ClickButton(const CButton& b) { Click((b.m_iX1 + b.m_iX2) / 2, (b.m_iY1 + b.m_iY2) / 2); }
    void KeyIn(const std::string& window, const std::string& keys) {
        X("xdotool windowfocus --sync " + window + " key --delay 60 " + keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    void Key(const std::string& key) { KeyIn(m_Window, key); }
    // A picture of a window; with `png` a PNG of it is kept in the test's folder as well.
    Picture ShotOf(const std::string& window, const std::string& name, bool png = false) {
        Picture p;
        // Without a window, import waits for a click that chooses one: for ever.
        if (window.empty()) {
            ADD_FAILURE() << "no window to take a picture of";
            return p;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const std::string path = m_Dir + "/" + name + ".ppm";
        // A window that went away (the program ended) would leave import waiting too: it is given 20 s.
        X("timeout 20 import -window " + window + " -depth 8 " + path);
        if (png) X("convert " + path + " " + m_Dir + "/" + name + ".png");
        EXPECT_TRUE(ReadPpm(path, &p)) << "import wrote no picture of the window " << window;
        return p;
    }
    Picture Shot(const std::string& name) { return ShotOf(m_Window, name); }

    // The server, the probe and the window, playing through the probe's ports.
    void StartWindow() {
        std::string why;
        ASSERT_TRUE(m_Server.Start(m_Dir, 48000, 256, &why)) << "needs jackd with the dummy backend: " << why;
        ASSERT_TRUE(m_Probe.Open(40.0, &why)) << why;
        m_Live.SetProgram("vexaphon");
        ASSERT_TRUE(m_Live.Start(m_Dir, {}));
        ASSERT_TRUE(WaitForText(m_Dir + "/stderr.txt", "the window is up", 15000))
            << m_Live.Stderr() << m_Live.Log();
        m_Window = FindWindow("Vexaphon");
        ASSERT_FALSE(m_Window.empty()) << "xdotool found no window named Vexaphon";
        ASSERT_TRUE(m_Probe.WaitConnected("Vexaphon:out_1", "vxrec:in_1", 5000));
    }

    pid_t m_XvfbPid = -1;
    std::string m_Display, m_Window;
};
