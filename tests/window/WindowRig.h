/*
 * Drives a program's window through shell commands and judges it by its pixels and its recorded
 * sound. SetUp prepares the test's folder, the display and the surface model but starts no
 * program: a test does that and stores the window's id in m_Window before Click, Key or Shot,
 * which address that window. X() runs their commands on the private display, and Shot reads the
 * captured file back as a Picture to count red pixels or compare boxes. EchoGap works on the
 * probe's recording instead.
 */
#pragma once
// The window's fixture: an Xvfb display of the test's own with the JACK rig, xdotool to move and
// click, ImageMagick's import for pictures (PPM), and the surface model of this process for the
// widgets' positions and the knobs' values.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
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

// Output of a shell command line; every argument given here is the test's own and plain.
inline std::string Output(const std::string& command) {
    // The exit status is dropped, so a shell that cannot start looks like a command that printed
    // nothing. Trailing newlines are trimmed so that callers can compare the text directly, as
    // StartXvfb does with "up".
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
    bool Red(int x, int y) const {
        // Rows follow each other without padding, three bytes a pixel: at width 1024, pixel (5, 2)
        // starts at byte 3 * (2 * 1024 + 5) = 6159. The caller keeps x and y inside the picture.
        const unsigned char* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
        return p[0] > 200 && p[1] < 80 && p[2] < 80;
    }
    // Red pixels of a box, as lit labels are drawn.
    int RedIn(int x1, int y1, int x2, int y2) const {
        int n = 0;
        // The right and bottom edges are exclusive, so a box from (10, 10) to (12, 11) holds two
        // pixels.
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x) n += Red(x, y);
        return n;
    }
    bool SameBox(const Picture& o, int x1, int y1, int x2, int y2) const {
        // Offsets into both pictures use this one's width, so both must have the same size.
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
    // Exactly one whitespace byte separates the header from the pixels; skipping more could
    // swallow pixel bytes that look like spaces.
    in.get();
    // A file that did not open leaves magic empty and fails here too.
    if (magic != "P6" || maxval != 255 || pic->width <= 0 || pic->height <= 0) return false;
    pic->rgb.resize(static_cast<size_t>(pic->width) * pic->height * 3);
    in.read(reinterpret_cast<char*>(pic->rgb.data()), static_cast<std::streamsize>(pic->rgb.size()));
    return static_cast<bool>(in);
}

class WindowTest : public LiveRigTest {
protected:
    void SetUp() override {
        SetUpRig("window-");
        ASSERT_EQ(access((std::string(VX_BINARY_DIR) + "/vexaphon").c_str(), X_OK), 0)
            << "vexaphon is not built: build the whole tree first";
        ASSERT_EQ(symlink((std::string(VX_BINARY_DIR) + "/Textures").c_str(), (m_Dir + "/Textures").c_str()),
                  0);
        StartXvfb();
        // The surface model of this process gives the widgets' positions and the knobs' values.
        SetBlockGlobals(48000.0f, 256);
        ASSERT_EQ(g_Dsp.InitDSP(), 1);
        g_XEffects.Init();
    }
    void TearDown() override {
        LiveRigTest::TearDown();
        m_Second.Kill();
        // The pid stays -1 when no server came up, and kill(-1) would signal every process the
        // user may signal.
        if (m_XvfbPid > 0) {
            kill(m_XvfbPid, SIGTERM);
            waitpid(m_XvfbPid, nullptr, 0);
        }
        unsetenv("DISPLAY");
        g_Dsp.Release();
    }

    void StartXvfb() {
        for (int attempt = 0; attempt < 20 && m_XvfbPid < 0; ++attempt) {
            // Displays 200 to 899, spread by process id: pid 1234 tries :438 first, then :451.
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
                // Reached only when Xvfb could not be run; _exit keeps the child from running the
                // test process's exit handlers.
                _exit(127);
            }
            for (int i = 0; i < 100; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid) break;  // the display was taken
                if (Output("xdpyinfo -display " + m_Display + " >/dev/null 2>&1 && echo up") == "up") {
                    // Setting the pid also ends the outer loop.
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
    void Click(int x, int y) {
        X("xdotool mousemove --window " + m_Window + " " + std::to_string(x) + " " + std::to_string(y) +
          " mousedown 1 mouseup 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(250));  // two frames
    }
    void RightClick(int x, int y) {
        X("xdotool mousemove --window " + m_Window + " " + std::to_string(x) + " " + std::to_string(y) +
          " mousedown 3 mouseup 3");
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    void Key(const std::string& key) {
        // The key goes to whichever window has the focus, so --sync waits for the focus first.
        X("xdotool windowfocus --sync " + m_Window + " key " + key);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    Picture Shot(const std::string& name) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const std::string path = m_Dir + "/" + name + ".ppm";
        X("import -window " + m_Window + " -depth 8 " + path);
        Picture p;
        EXPECT_TRUE(ReadPpm(path, &p)) << "import wrote no picture of the window";
        return p;
    }

    // Plays an impulse and returns the frames from the dry sound to the echo (the second tap).
    long EchoGap() {
        std::vector<float> signal(48000 + 4000, 0.0f);
        signal[1000] = 0.25f;
        EXPECT_TRUE(m_Probe.Play(signal));
        EXPECT_TRUE(m_Probe.WaitPlayed(4096, 10000));
        const int64_t at = m_Probe.StartFrame() + 1000;
        long first = -1, second = -1;
        for (long d = 0; d < 48000 && second < 0; ++d) {
            // Samples under 0.01 count as silence, and the 10 frames after the first sound belong
            // to it. With sound at 600 to 605 and again at 24600, the gap is 24000 frames, half a
            // second at 48 kHz.
            if (std::fabs(m_Probe.Recorded(0, at + d)) < 0.01f) continue;
            if (first < 0)
                first = d;
            else if (d > first + 10)
                second = d;
        }
        return first < 0 || second < 0 ? -1 : second - first;
    }

    pid_t m_XvfbPid = -1;
    std::string m_Display, m_Window;
    LiveProcess m_Second;
};
