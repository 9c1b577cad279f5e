// vexaphon-live against a real JACK server: the echo heard live at block sizes equal to and
// different from JACK's period, the delay against JACK's own figures, xruns over a minute with every
// effect on, and the faults: no server, the server stopping, a signal during start-up, a second start.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "JackRig.h"
#include "LiveRig.h"
#include "platform/AsioJack.h"
#include "support/TestSupport.h"
#include "surface/PanelBindings.h"
#include "surface/PanelTable.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) lines.push_back(line);
    return lines;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class LiveTest : public LiveRigTest {
protected:
    void SetUp() override { SetUpRig("live-"); }

    void StartServer(int period) {
        std::string why;
        ASSERT_TRUE(m_Server.Start(m_Dir, 48000, period, &why))
            << "needs jackd with the dummy backend: " << why;
        ASSERT_TRUE(m_Probe.Open(75.0, &why)) << why;
    }
    // Starts the program and waits until it plays through the probe's ports.
    void StartLive(const std::vector<std::string>& args) {
        ASSERT_TRUE(m_Live.Start(m_Dir, args));
        ASSERT_TRUE(WaitForText(m_Dir + "/stderr.txt", "playing at", 10000))
            << m_Live.Stderr() << m_Live.Log();
        ASSERT_TRUE(m_Probe.WaitConnected("vxplay:out", "Vexaphon:in", 2000));
        ASSERT_TRUE(m_Probe.WaitConnected("Vexaphon:out_2", "vxrec:in_2", 2000));
    }
    // Starts the program, plays `signal` and waits until it and `tail` frames more are recorded. A
    // client the server does not wake in time misses a period, the probe's recorder included, so a
    // run with an xrun (the machine's load) is taken again with a fresh program, up to five times.
    void PlayCleanly(const std::vector<std::string>& args, const std::vector<float>& signal, int64_t tail) {
        long xruns = 0;
        int attempt = 0;
        for (; attempt < 5; ++attempt) {
            StartLive(args);
            const long xrunsBefore = m_Probe.Xruns();
            ASSERT_TRUE(m_Probe.Play(signal));
            ASSERT_TRUE(m_Probe.WaitPlayed(tail, 10000));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // late xrun notices
            xruns = m_Probe.Xruns() - xrunsBefore;
            if (xruns == 0) return;
            std::printf("the server had %ld xruns during run %d; again\n", xruns, attempt + 1);
            StopLive();
        }
        FAIL() << "the JACK server reported xruns in every one of " << attempt << " runs";
    }
    // Stops it as Ctrl-C does and checks the program's shutdown.
    void StopLive() {
        m_Live.Signal(SIGINT);
        EXPECT_EQ(m_Live.Wait(10000), 0) << m_Live.Stderr();
        const std::string log = m_Live.Log();
        EXPECT_NE(log.find("MsgProc() WM_CLOSE"), std::string::npos);
        EXPECT_NE(log.find("EXITING PROGRAM\nEnd of Marvolund Logfile\n\n"), std::string::npos);
    }
};

}  // namespace

// An impulse through "Echo" at a quarter second, 0.7 dry and 0.4 feedback: the dry share at the
// program's delay, then echoes of 1, 0.4 and 0.16 every 12000 frames, on both outputs.
TEST_F(LiveTest, EchoAtBlockSizesEqualToAndDifferentFromThePeriod) {
    StartServer(256);
    for (int block : {256, 100, 1200}) {
        SCOPED_TRACE("block " + std::to_string(block));
        std::vector<float> signal(48000, 0.0f);
        signal[1000] = 0.25f;  // 8192 on the chain's scale
        PlayCleanly({"--block", std::to_string(block), "--set", "3:0.7,0.25,0.4", "--mixer", "1,0.5,1,0.5"},
                    signal, 4096);
        ASSERT_FALSE(HasFatalFailure());
        const long expectDelay = JackAdapterLatency(block, m_Probe.Period());
        const int64_t at = m_Probe.StartFrame() + 1000;

        long delay = -1;
        for (long d = 0; d < 4096 && delay < 0; ++d)
            if (std::fabs(m_Probe.Recorded(0, at + d)) > 0.01f) delay = d;
        EXPECT_EQ(delay, expectDelay);
        const long reported = static_cast<long>(m_Probe.Latency("Vexaphon:out_1", JackCaptureLatency).max) -
                              static_cast<long>(m_Probe.Latency("Vexaphon:in", JackCaptureLatency).max);
        EXPECT_EQ(reported, expectDelay);
        const jack_latency_range_t own = m_Probe.Latency("system:capture_1", JackCaptureLatency);
        const jack_latency_range_t ownOut = m_Probe.Latency("system:playback_1", JackPlaybackLatency);
        std::printf(
            "block %4d at period %d: measured %ld frames through Vexaphon, JACK reports %ld; "
            "JACK's own capture %u + playback %u frames\n",
            block, m_Probe.Period(), delay, reported, own.max, ownOut.max);
        RecordProperty("delay_block_" + std::to_string(block), static_cast<int>(delay));

        // The taps, truncated to whole 16-bit steps on the way out.
        struct Tap {
            long frame;
            float gain;
        };
        for (const Tap& t : {Tap{0, 0.7f}, Tap{12000, 1.0f}, Tap{24000, 0.4f}, Tap{36000, 0.16f}}) {
            for (int ch = 0; ch < 2; ++ch) {
                const float got = m_Probe.Recorded(ch, at + expectDelay + t.frame) * 32768.0f;
                EXPECT_NEAR(got, 8192.0f * t.gain, 1.01f) << "tap at " << t.frame << ", channel " << ch;
            }
        }
        // Silence between the taps.
        float between = 0.0f;
        for (long f = 1; f < 12000; ++f)
            between = std::max(between, std::fabs(m_Probe.Recorded(0, at + expectDelay + f)));
        EXPECT_EQ(between, 0.0f);
        StopLive();
    }
}

// A minute of a guitar-like signal with every effect of this build switched on: the xruns the server
// reports, and whose they were. On a shared machine the server also has xruns in which a client was
// never woken in time ("Triggered"); the ones that count against Vexaphon are the cycles it was still
// processing when the period ended ("Running").
TEST_F(LiveTest, AMinuteWithAllEffectsOn) {
    for (int block : {256, 1200}) {
        SCOPED_TRACE("block " + std::to_string(block));
        StartServer(256);
        std::vector<std::string> args = {"--block", std::to_string(block)};
        int on = 0;
        for (int p = 0; p < kNumPanels; ++p) {
            if (!PanelExists(p)) continue;
            args.push_back("--set");
            args.push_back(std::to_string(p) + ":");
            ++on;
        }
        StartLive(args);
        const long xrunsBefore = m_Probe.Xruns();
        const int overrunsBefore =
            Count(m_Server.Messages(), "client = Vexaphon was not finished, state = Running");
        // Plucked notes: decaying harmonics, a new note every half second.
        std::vector<float> signal(60 * 48000);
        for (size_t i = 0; i < signal.size(); ++i) {
            const double t = static_cast<double>(i % 24000) / 48000.0;
            const double f = 110.0 * std::pow(2.0, static_cast<double>((i / 24000) % 12) / 12.0);
            signal[i] = static_cast<float>(0.3 * std::exp(-4.0 * t) *
                                           (std::sin(2 * M_PI * f * t) + 0.5 * std::sin(4 * M_PI * f * t)));
        }
        ASSERT_TRUE(m_Probe.Play(signal));
        ASSERT_TRUE(m_Probe.WaitPlayed(4096, 70000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long xruns = m_Probe.Xruns() - xrunsBefore;
        const std::string messages = m_Server.Messages();
        const int overruns =
            Count(messages, "client = Vexaphon was not finished, state = Running") - overrunsBefore;
        const int notWoken = Count(messages, "was not finished, state = Triggered");
        // The sound still comes out at the end of the minute.
        const int64_t end = m_Probe.StartFrame() + static_cast<int64_t>(signal.size()) - 24000;
        float loudest = 0.0f;
        for (float x : m_Probe.Take(0, end, 12000)) loudest = std::max(loudest, std::fabs(x));
        StopLive();
        const std::string log = m_Live.Log();
        const size_t stats = log.find("ASIO4ALL v2 (JACK): ", log.find("CAsio::Release()"));
        ASSERT_NE(stats, std::string::npos) << log;
        std::printf(
            "block %4d at period 256, %d effects on, 60 s: %ld xruns; Vexaphon still running at %d of them, "
            "a client not yet woken at %d; driver: %s\n",
            block, on, xruns, overruns, notWoken, Lines(log.substr(stats)).front().c_str());
        RecordProperty("xruns_block_" + std::to_string(block), static_cast<int>(xruns));
        RecordProperty("overruns_block_" + std::to_string(block), overruns);
        EXPECT_LE(overruns, 5) << "Vexaphon overran its period";
        EXPECT_NE(log.find(" 0 frames of output missing"), std::string::npos);
        EXPECT_GT(loudest, 0.01f);
        m_Probe.Close();
        m_Server.Stop();
    }
}

TEST_F(LiveTest, WithoutAServerItSaysSoAndExits3) {
    setenv("JACK_DEFAULT_SERVER", UniqueServerName().c_str(), 1);
    ASSERT_TRUE(m_Live.Start(m_Dir, {"--block", "128"}));
    EXPECT_EQ(m_Live.Wait(10000), 3);
    const std::vector<std::string> err = Lines(m_Live.Stderr());
    ASSERT_EQ(err.size(), 1u) << m_Live.Stderr();
    EXPECT_NE(err[0].find("no JACK server is running"), std::string::npos);
    EXPECT_NE(err[0].find("jackd"), std::string::npos);
    EXPECT_EQ(m_Live.Stdout(), "");
    EXPECT_NE(m_Live.Log().find("CAsio::Init() ASIOInit() FAILED"), std::string::npos);
    EXPECT_NE(m_Live.Log().find("End of Marvolund Logfile"), std::string::npos);
    EXPECT_FALSE(std::ifstream(m_Dir + "/Settings.dat").good());  // nothing that ran to remember
}

// The server stops under the running program: it logs it, says so, keeps running silent, and still
// shuts down in order.
TEST_F(LiveTest, ServerStoppingWhileRunning) {
    StartServer(256);
    StartLive({"--block", "256"});
    m_Probe.Close();
    m_Server.Stop();
    EXPECT_TRUE(WaitForText(m_Dir + "/stderr.txt", "the JACK server has stopped", 5000)) << m_Live.Stderr();
    EXPECT_TRUE(WaitForText(m_Dir + "/Logfile.txt",
                            "MsgProc() WM_TIMER the JACK server has stopped, the audio is off", 1000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(m_Live.Alive());
    m_Live.Signal(SIGTERM);
    EXPECT_EQ(m_Live.Wait(10000), 0) << m_Live.Stderr();
    // The block size of the command line was for that run only.
    EXPECT_EQ(ReadFile(m_Dir + "/Settings.dat"), "48000\n0\n1\n32\n0\n0\n");
    EXPECT_NE(m_Live.Log().find("EXITING PROGRAM\nEnd of Marvolund Logfile"), std::string::npos);
}

// A server that stops answering (SIGSTOP, as a wedged one does), before the start and while playing:
// the program waits for it at most 5 s, says so, and ends instead of hanging (at the start, with JACK
// asked for, as when the audio does not start, status 4; stopped, in order, status 0).
TEST_F(LiveTest, AServerThatDoesNotAnswer) {
    struct Case {
        bool bWhilePlaying;
        int status;
    };
    for (const Case& c : {Case{false, 4}, Case{true, 0}}) {
        SCOPED_TRACE(c.bWhilePlaying ? "while playing" : "at the start");
        StartServer(256);
        if (c.bWhilePlaying) {
            StartLive({"--block", "256"});
            m_Server.Pause();
            m_Live.Signal(SIGTERM);
        } else {
            m_Server.Pause();
            ASSERT_TRUE(m_Live.Start(m_Dir, {"--block", "256", "--interface", "jack"}));
        }
        EXPECT_EQ(m_Live.Wait(12000), c.status) << m_Live.Stderr();
        EXPECT_NE(m_Live.Stderr().find("the JACK server does not answer"), std::string::npos)
            << m_Live.Stderr();
        EXPECT_NE(m_Live.Log().find("MsgProc() the JACK server does not answer"), std::string::npos);
        EXPECT_NE(m_Live.Log().find("EXITING PROGRAM"), std::string::npos);
        m_Live.Kill();
        m_Server.Resume();
        m_Probe.Close();
        m_Server.Stop();
    }
}

// SIGINT while the program is still starting: it finishes the start-up steps it is in, then shuts
// down as after a normal run.
TEST_F(LiveTest, SigintDuringStartUp) {
    StartServer(256);
    for (const char* when : {"Program version", "CAsio::Init()"}) {
        SCOPED_TRACE(when);
        unlink((m_Dir + "/Logfile.txt").c_str());
        unlink((m_Dir + "/Settings.dat").c_str());
        ASSERT_TRUE(m_Live.Start(m_Dir, {"--block", "512"}));
        ASSERT_TRUE(WaitForText(m_Dir + "/Logfile.txt", when, 10000));
        m_Live.Signal(SIGINT);
        EXPECT_EQ(m_Live.Wait(10000), 0) << m_Live.Stderr();
        const std::string log = m_Live.Log();
        EXPECT_NE(log.find("MsgProc() WM_CLOSE"), std::string::npos) << log;
        EXPECT_NE(log.find("EXITING PROGRAM\nEnd of Marvolund Logfile"), std::string::npos);
        EXPECT_EQ(ReadFile(m_Dir + "/Settings.dat"), "48000\n0\n1\n32\n0\n0\n");
        // Its client has left the server.
        EXPECT_EQ(jack_port_by_name(m_Probe.Client(), "Vexaphon:in"), nullptr);
    }
}

// A second start in the same folder is refused before it touches the first one's files; the first
// plays on.
TEST_F(LiveTest, SecondStartInTheSameFolder) {
    StartServer(256);
    StartLive({"--block", "256", "--mixer", "1,0.5,1,0.5"});
    const std::string logBefore = m_Live.Log();
    LiveProcess second;
    ASSERT_TRUE(second.Start(m_Dir, {"--block", "128"}, false, "second-"));
    EXPECT_EQ(second.Wait(5000), 5);
    const std::vector<std::string> err = Lines(second.Stderr());
    ASSERT_EQ(err.size(), 1u) << second.Stderr();
    EXPECT_NE(
        err[0].find("Vexaphon is already running in this folder (process " + std::to_string(m_Live.Pid())),
        std::string::npos)
        << err[0];
    EXPECT_EQ(m_Live.Log(), logBefore);
    EXPECT_TRUE(m_Live.Alive());

    std::vector<float> signal(4800, 0.125f);
    ASSERT_TRUE(m_Probe.Play(signal));
    ASSERT_TRUE(m_Probe.WaitPlayed(1024, 5000));
    EXPECT_NEAR(m_Probe.Recorded(0, m_Probe.StartFrame() + 100) * 32768.0f, 4096.0f, 1.01f);
    StopLive();
}

// --report levels prints the held peaks in dBFS, one line for every 100 ms of audio, as it plays.
TEST_F(LiveTest, ReportLevels) {
    StartServer(256);
    StartLive({"--block", "480", "--report", "levels", "--mixer", "1,0.5,1,0.5"});
    std::vector<float> signal(48000, 0.0f);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 441.0 * i / 48000.0));
    ASSERT_TRUE(m_Probe.Play(signal));
    ASSERT_TRUE(m_Probe.WaitPlayed(4800, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    StopLive();
    // Standard output carries the report and nothing else: the driver's lines are in the log.
    const std::vector<std::string> reports = Lines(m_Live.Stdout());
    ASSERT_GE(reports.size(), 10u) << m_Live.Stdout();
    EXPECT_EQ(m_Live.Stdout().find("ASIOOutputReady"), std::string::npos) << m_Live.Stdout();
    EXPECT_NE(m_Live.Log().find("ASIOOutputReady(); - Supported\n"), std::string::npos) << m_Live.Log();
    double last = 0.0;
    bool loud = false;
    for (const std::string& l : reports) {
        double t = 0, inL = 0, inR = 0, outL = 0, outR = 0;
        ASSERT_EQ(std::sscanf(l.c_str(), "%lf s  in %lf %lf  out %lf %lf", &t, &inL, &inR, &outL, &outR), 5)
            << l;
        EXPECT_NEAR(t - last, 0.1, 1e-9) << l;
        last = t;
        EXPECT_EQ(l.substr(l.size() - 5), " dBFS") << l;
        EXPECT_LE(inL, 0.0) << l;
        if (inL > -20.0 && outL > -20.0) {
            loud = true;
            EXPECT_NEAR(inL, -12.0, 0.3) << l;  // 0.25 of full scale
        }
    }
    EXPECT_TRUE(loud);  // the sine reaches both meters
}

// A script reads an answer for each command from standard output and nothing else there: the
// program's own messages go to standard error, a line with a NUL is one refused answer, and control
// bytes come back escaped.
TEST_F(LiveTest, StandardOutputCarriesOneAnswerForEachCommand) {
    StartServer(256);
    const std::string commands = m_Dir + "/commands.txt";
    WriteBytes(
        commands,
        std::string("status\npower 3\0 on\npower 3 on\nmixer -0,0.5,0.5,0.5\n\x1b[1mstop\nquit\n", 65));
    m_Live.SetInput(commands);
    ASSERT_TRUE(m_Live.Start(m_Dir, {}));
    ASSERT_EQ(m_Live.Wait(15000), 0) << m_Live.Stderr();
    const char* const kAnswers[] = {
        "ok preset 0 \"Clean\" panels none mixer 1.00,0.50,0.50,0.50 recorder stopped rate 48000 block 256",
        "error: a command cannot hold a NUL byte",
        "ok power 3 on",
        "ok mixer 0.00,0.50,0.50,0.50",
        "error: unknown command \"\\x1b[1mstop\"",
        "ok quitting",
    };
    std::vector<std::string> lines;
    // Another developer moves the driver's line to the log; until then it is the one other line.
    for (const std::string& l : Lines(m_Live.Stdout()))
        if (l != "ASIOOutputReady(); - Supported") lines.push_back(l);
    ASSERT_EQ(lines.size(), std::size(kAnswers)) << m_Live.Stdout();
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, std::strlen(kAnswers[i])), kAnswers[i]) << m_Live.Stdout();
    EXPECT_NE(m_Live.Stderr().find("vexaphon-live: playing at 48000 Hz"), std::string::npos)
        << m_Live.Stderr();
}

// A preset file saved by the renderer plays its echo live; a preset that is not in the list stops the
// start-up with one line and exit status 2; --report tuner prints the tuner's lines as it listens.
TEST_F(LiveTest, PresetsAndTheTunerReport) {
    ASSERT_TRUE(m_Live.Start(m_Dir, {"--preset", "No such sound"}, false));
    EXPECT_EQ(m_Live.Wait(10000), 2);
    EXPECT_EQ(Lines(m_Live.Stderr()),
              std::vector<std::string>{"vexaphon-live: no preset \"No such sound\" (see --list-presets)"});
    EXPECT_FALSE(std::ifstream(m_Dir + "/Settings.dat").good());

    const std::string preset = m_Dir + "/Echo.qpr";
    ASSERT_EQ(RunCommand(std::string(VX_BINARY_DIR) + "/vexaphon-render --set 3:0.7,0.25,0.4 --save-preset " +
                         preset),
              0);
    StartServer(256);
    std::vector<float> impulse(24000, 0.0f);
    impulse[1000] = 0.25f;
    PlayCleanly({"--block", "256", "--preset-file", preset, "--mixer", "1,0.5,1,0.5"}, impulse, 16000);
    ASSERT_FALSE(HasFatalFailure());
    const int64_t at = m_Probe.StartFrame() + 1000;
    EXPECT_NEAR(m_Probe.Recorded(0, at) * 32768.0f, 8192.0f * 0.7f, 1.01f);
    EXPECT_NEAR(m_Probe.Recorded(0, at + 12000) * 32768.0f, 8192.0f, 1.01f);
    StopLive();

    StartLive({"--block", "480", "--set", "19:", "--report", "tuner"});
    std::vector<float> sine(96000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 110.0 * i / 48000.0));
    ASSERT_TRUE(m_Probe.Play(sine));
    ASSERT_TRUE(m_Probe.WaitPlayed(90000, 10000));
    StopLive();
    int heard = 0, lines = 0;
    for (const std::string& l : Lines(m_Live.Stdout())) {
        if (l.find(" s  tuner: ") == std::string::npos) continue;
        ++lines;
        double t = 0, f = 0;
        if (std::sscanf(l.c_str(), "%lf s  tuner: A %lf Hz", &t, &f) == 2 && std::fabs(f - 110.0) < 0.5)
            ++heard;
    }
    EXPECT_GE(lines, 15) << m_Live.Stdout();
    EXPECT_GE(heard, 5) << m_Live.Stdout();
}

// A shared preset whose rates and taps are far beyond the knobs plays, clamped, and stops cleanly.
TEST_F(LiveTest, APresetFileBeyondTheKnobsPlays) {
    const std::string preset = m_Dir + "/ChorusFast.qpr";
    std::ofstream(preset) << "1\n3\nChorusFast\n2\n0\n5\n0.5\n100000\n0.01\n0.015\n0\n"
                             "4\n8\n0.5\n0.3\n0.4\n1e9\n0.1\n0.5\n0.5\n0.5\n";
    StartServer(256);
    std::vector<float> sine(24000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 220.0 * i / 48000.0));
    StartLive({"--block", "256", "--preset-file", preset});
    ASSERT_TRUE(m_Probe.Play(sine));
    ASSERT_TRUE(m_Probe.WaitPlayed(20000, 10000));
    for (int64_t f = m_Probe.StartFrame(); f < m_Probe.StartFrame() + 20000; ++f)
        ASSERT_TRUE(std::isfinite(m_Probe.Recorded(0, f)) && std::isfinite(m_Probe.Recorded(1, f))) << f;
    StopLive();
    EXPECT_NE(m_Live.Log().find("values outside their knob ranges are clamped"), std::string::npos);
}

TEST_F(LiveTest, WhatThisBuildCannotDoIsRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"--preset", "3", "--preset-file", "My.qpr"}, "--preset and --preset-file cannot be combined"},
        {{"--block", "20"}, "--block takes a whole number from 25 to 2000"},
        {{"--rate", "44.1"}, "--rate takes a whole number of Hz"},
        {{"--bogus"}, "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ASSERT_TRUE(m_Live.Start(m_Dir, c.args, false));
        EXPECT_EQ(m_Live.Wait(5000), 2);
        const std::vector<std::string> err = Lines(m_Live.Stderr());
        ASSERT_EQ(err.size(), 1u);
        EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
        EXPECT_FALSE(std::ifstream(m_Dir + "/Logfile.txt").good());
    }
}
