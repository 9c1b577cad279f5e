// The live program on ALSA devices of a private configuration: file devices (unpaced) for what comes
// out, and a device over the ALSA JACK plugin on a dummy server of the test's own for real-time
// pacing, latency and a device that goes away.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "LiveRig.h"
#include "support/TestSupport.h"

namespace {

class KsAlsaTest : public LiveRigTest {
protected:
    void SetUp() override { SetUpRig("ksalsa-"); }
    void TearDown() override {
        LiveRigTest::TearDown();
        unsetenv("ALSA_CONFIG_PATH");
    }
    void WriteConfig(const std::string& text) {
        std::ofstream(m_Dir + "/asound.conf") << text;
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + m_Dir + "/asound.conf").c_str(), 1);
    }
};

}  // namespace

// A sine on the left of a file device, silence... on the right, comes out on both sides at the output
// volume the mixer sets; the command-line devices are not written to Settings.dat.
TEST_F(KsAlsaTest, FileDevicesCarryTheProcessedSignal) {
    {
        std::ofstream in(m_Dir + "/in.raw", std::ios::binary);
        for (int i = 0; i < 48000 * 4; ++i) {
            const int16_t frame[2] = {
                static_cast<int16_t>(8000.0 * std::sin(2 * M_PI * 1000.0 * i / 48000.0)), 3000};
            in.write(reinterpret_cast<const char*>(frame), sizeof frame);
        }
    }
    WriteConfig("pcm.vxin { type file slave.pcm \"null\" file \"/dev/null\" infile \"" + m_Dir +
                "/in.raw\" format \"raw\" }\npcm.vxout { type file slave.pcm \"null\" file \"" + m_Dir +
                "/out.raw\" format \"raw\" }\n");
    ASSERT_TRUE(m_Live.Start(m_Dir,
                             {"--capture-device", "vxin", "--playback-device", "vxout", "--mixer",
                              "1,0.5,0.25,0.5", "--report", "levels"},
                             false));
    ASSERT_TRUE(WaitForText(m_Dir + "/stderr.txt", "through ALSA (vxin to vxout)", 10000)) << m_Live.Stderr();
    // MIDI comes through the ALSA sequencer; a machine without one plays on and says why.
    if (access("/dev/snd/seq", F_OK) != 0) {
        EXPECT_NE(m_Live.Stderr().find("vexaphon-live: no MIDI input: the ALSA sequencer cannot be opened ("),
                  std::string::npos)
            << m_Live.Stderr();
        EXPECT_NE(m_Live.Stderr().find("\"sudo modprobe snd-seq\" loads it); the sound plays on without it"),
                  std::string::npos);
        EXPECT_NE(m_Live.Log().find("No MIDI input: the ALSA sequencer cannot be opened"), std::string::npos);
    } else {
        EXPECT_NE(m_Live.Log().find("MIDI from the ALSA sequencer port Vexaphon:midi_in"), std::string::npos);
    }
    // The devices are not paced: stop once two seconds have come out, before the file grows large.
    struct stat st = {};
    for (int i = 0; i < 2000 && (stat((m_Dir + "/out.raw").c_str(), &st) != 0 || st.st_size < 4 * 48000 * 2);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The levels report follows the frames the thread has streamed.
    EXPECT_TRUE(WaitForText(m_Dir + "/stdout.txt", "   0.100 s  in ", 3000)) << m_Live.Stdout();
    m_Live.Signal(SIGINT);
    EXPECT_EQ(m_Live.Wait(10000), 0) << m_Live.Stderr();
    const std::string log = m_Live.Log();
    EXPECT_NE(log.find("CaptureThreadProc() eAbort\nCaptureThreadProc() exiting thread"), std::string::npos);
    // The thread's end reaches the window, or, when releasing the unpaced devices takes longer than the
    // window waits (a loaded machine), the window's five-second timer ends the program as designed.
    EXPECT_TRUE(log.find("MsgProc() CM_EXIT_THREAD E_ABORT Quitting Application") != std::string::npos ||
                log.find("MsgProc() WM_TIMER forcing quit") != std::string::npos)
        << log;
    // No block size was chosen: Settings.dat keeps none.
    EXPECT_EQ(ReadFile(m_Dir + "/Settings.dat"), "48000\n0\n1\n32\n0\n0\n");

    std::ifstream out(m_Dir + "/out.raw", std::ios::binary);
    std::vector<int16_t> s(2 * 48000 * 2);
    out.read(reinterpret_cast<char*>(s.data()), static_cast<std::streamsize>(s.size() * 2));
    ASSERT_EQ(out.gcount(), static_cast<std::streamsize>(s.size() * 2)) << "less than two seconds came out";
    int peak = 0;
    for (size_t i = 2 * 48000; i < s.size(); i += 2) {  // the second second, past the ring's delay
        EXPECT_EQ(s[i], s[i + 1]);
        peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    }
    EXPECT_NEAR(peak, 2000, 60);
}

TEST_F(KsAlsaTest, AnUnknownDeviceIsNamedAndNothingRuns) {
    WriteConfig("");
    ASSERT_TRUE(m_Live.Start(m_Dir, {"--capture-device", "vxnothere"}, false));
    EXPECT_EQ(m_Live.Wait(10000), 3);
    EXPECT_NE(m_Live.Stderr().find("\"vxnothere\""), std::string::npos) << m_Live.Stderr();
    EXPECT_FALSE(std::ifstream(m_Dir + "/Settings.dat").good());
}

// Paced by a dummy JACK server through the ALSA JACK plugin: an impulse comes out after a delay
// measured to the frame; then the server goes away under the running program, which says so, keeps
// running and still stops cleanly.
TEST_F(KsAlsaTest, PacedDeviceLatencyAndLoss) {
    std::string why;
    ASSERT_TRUE(m_Server.Start(m_Dir, 48000, 256, &why)) << "needs jackd with the dummy backend: " << why;
    ASSERT_TRUE(m_Probe.Open(10.0, &why)) << why;
    WriteConfig(
        "pcm.vxjack { type plug slave { pcm { type jack playback_ports { 0 vxrec:in_1 1 vxrec:in_2 } "
        "capture_ports { 0 vxplay:out 1 vxplay:out } } } }\n");
    for (int block : {256, 1200}) {
        SCOPED_TRACE(block);
        ASSERT_TRUE(m_Live.Start(m_Dir,
                                 {"--interface", "alsa", "--capture-device", "vxjack", "--playback-device",
                                  "vxjack", "--block", std::to_string(block), "--mixer", "1,0.5,1,0.5"},
                                 false, std::to_string(block)));
        ASSERT_TRUE(WaitForText(m_Dir + "/" + std::to_string(block) + "stderr.txt", "through ALSA", 15000))
            << m_Live.Stderr() << m_Live.Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<float> impulse(1, 0.5f);
        ASSERT_TRUE(m_Probe.Play(impulse));
        ASSERT_TRUE(m_Probe.WaitPlayed(48000, 10000));
        const int64_t start = m_Probe.StartFrame();
        const std::vector<float> rec = m_Probe.Take(0, start, 48000);
        int64_t delay = -1;
        for (size_t i = 0; i < rec.size(); ++i)
            if (std::fabs(rec[i]) > 0.25f) {
                delay = static_cast<int64_t>(i);
                break;
            }
        std::printf(
            "Direct KS over the ALSA JACK plugin, JACK period 256, block %d: impulse out after %lld frames "
            "(%.2f blocks, %.1f ms)\n",
            block, static_cast<long long>(delay), static_cast<double>(delay) / block, delay / 48.0);
        RecordProperty("latency_frames_block_" + std::to_string(block), static_cast<int>(delay));
        EXPECT_GT(delay, 0) << "the impulse did not come out";
        if (block == 1200) break;
        m_Live.Signal(SIGINT);
        EXPECT_EQ(m_Live.Wait(10000), 0) << m_Live.Stderr();
    }
    // The device goes away mid-stream.
    m_Probe.Close();
    m_Server.Kill();
    EXPECT_TRUE(WaitForText(m_Dir + "/1200stderr.txt", "Vexaphon keeps running silent", 8000))
        << m_Live.Stderr();
    EXPECT_TRUE(m_Live.Alive());
    m_Live.Signal(SIGINT);
    const int status = m_Live.Wait(10000);
    EXPECT_EQ(status, 0) << m_Live.Stderr() << m_Live.Log();
}

// The devices of the user's configuration are listed by their ALSA names with their descriptions;
// "null" is left out.
TEST_F(KsAlsaTest, ListDevicesShowsTheConfigurationsPcms) {
    WriteConfig(
        "pcm.vxbox { type null hint { show on description \"Test box\" } }\n"
        "pcm.vxquiet { type null hint { show on description \"Quiet one\" } }\n");
    ASSERT_TRUE(m_Live.Start(m_Dir, {"--list-devices"}, false));
    EXPECT_EQ(m_Live.Wait(10000), 0);
    const std::string out = m_Live.Stdout();
    EXPECT_NE(out.find("vxbox\n    Test box (capture and playback)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("vxquiet\n    Quiet one (capture and playback)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("null\n"), std::string::npos) << out;
    EXPECT_FALSE(std::ifstream(m_Dir + "/Logfile.txt").good());  // listing starts nothing
}
