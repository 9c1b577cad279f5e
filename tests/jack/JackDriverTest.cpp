// The "ASIO4ALL v2" driver over a real JACK server: what it reports, its ports and connections, the
// adapter between the host's buffer and JACK's period (delay and integrity, to the frame), and a
// server that goes away.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "JackRig.h"
#include "audio/AudioStartup.h"
#include "platform/Asio.h"
#include "platform/AsioJack.h"
#include "platform/Realtime.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// A host that hands its input straight back on both outputs.
struct EchoHost {
    ASIOBufferInfo infos[4];
    long block = 0;
    std::atomic<long> switches{0};
    std::atomic<long> resets{0};
    std::atomic<long> withoutFlushToZero{0};  // blocks the driver's thread ran with denormals kept
};
EchoHost s_Host;

void HostSwitch(long index, ASIOBool) {
    const int32_t* in = static_cast<const int32_t*>(s_Host.infos[0].buffers[index]);
    for (int c = 2; c < 4; ++c)
        std::memcpy(s_Host.infos[c].buffers[index], in, sizeof(int32_t) * s_Host.block);
    if (!FlushesDenormals()) s_Host.withoutFlushToZero.fetch_add(1);
    s_Host.switches.fetch_add(1);
}

ASIOTime* HostSwitchTimeInfo(ASIOTime*, long index, ASIOBool direct) {
    HostSwitch(index, direct);
    return nullptr;
}

long HostMessage(long selector, long value, void*, double*) {
    if (selector == kAsioSelectorSupported)
        return value == kAsioSupportsTimeInfo || value == kAsioResetRequest;
    if (selector == kAsioSupportsTimeInfo) return 1;
    if (selector == kAsioResetRequest) {
        s_Host.resets.fetch_add(1);
        return 1;
    }
    return 0;
}

void HostRateChanged(ASIOSampleRate) {}

ASIOCallbacks s_Callbacks = {HostSwitch, HostRateChanged, HostMessage, HostSwitchTimeInfo};

// 16-bit values, which pass the 32-bit integer buffers exactly.
std::vector<float> Noise(size_t frames, unsigned seed) {
    std::vector<float> v(frames);
    for (float& x : v) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<float>(static_cast<int>((seed >> 8) % 32768u) - 16384) / 32768.0f;
    }
    return v;
}

// A host's shutdown: stop, free the buffers, end the session.
void CallReleaseSequence() {
    ASIOStop();
    ASIODisposeBuffers();
    ASIOExit();
}

class JackDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = MakeTempDir(std::string("jack-") + info->name());
        RegistryInit();
    }
    void TearDown() override {
        m_Server.Resume();
        removeCurrentDriver();
        m_Probe.Close();
        m_Server.Stop();
    }

    // A server at rate and period, with the probe's clients on it and the driver told to use them.
    void StartServer(int rate, int period) {
        removeCurrentDriver();
        m_Probe.Close();
        std::string why;
        ASSERT_TRUE(m_Server.Start(m_Dir, rate, period, &why))
            << "needs jackd with the dummy backend: " << why;
        ASSERT_TRUE(m_Probe.Open(10.0, &why)) << why;
    }
    void ConnectToProbe() {
        const char* key = "Software\\ASIO\\ASIO4ALL v2";
        RegistrySetValue(HKEY_LOCAL_MACHINE, key, "JackInput", "vxplay:out");
        RegistrySetValue(HKEY_LOCAL_MACHINE, key, "JackOutput1", "vxrec:in_1");
        RegistrySetValue(HKEY_LOCAL_MACHINE, key, "JackOutput2", "vxrec:in_2");
    }
    // Loads, initialises and creates the host's buffers of `block` frames.
    void OpenDriver(long block) {
        ASSERT_TRUE(loadAsioDriver("ASIO4ALL v2"));
        ASIODriverInfo info{};
        ASSERT_EQ(ASIOInit(&info), ASE_OK) << info.errorMessage;
        for (int i = 0; i < 4; ++i) s_Host.infos[i] = ASIOBufferInfo{i < 2 ? ASIOTrue : ASIOFalse, i % 2, {}};
        s_Host.block = block;
        s_Host.switches = 0;
        s_Host.resets = 0;
        s_Host.withoutFlushToZero = 0;
        ASSERT_EQ(ASIOCreateBuffers(s_Host.infos, 4, block, &s_Callbacks), ASE_OK);
    }

    std::string m_Dir;
    JackServer m_Server;
    JackProbe m_Probe;
};

}  // namespace

TEST_F(JackDriverTest, NoServerFailsInitCleanly) {
    setenv("JACK_DEFAULT_SERVER", UniqueServerName().c_str(), 1);
    ASSERT_TRUE(loadAsioDriver("ASIO4ALL v2"));  // the driver is there; its device is not
    ASIODriverInfo info{};
    testing::internal::CaptureStderr();
    const auto t0 = Clock::now();
    EXPECT_EQ(ASIOInit(&info), ASE_NotPresent);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // JACK's own complaints stay quiet
    EXPECT_STREQ(info.errorMessage, kJackNoServerMessage);
    long in = 0, out = 0;
    EXPECT_EQ(ASIOGetChannels(&in, &out), ASE_NotPresent);
    EXPECT_EQ(ASIOStart(), ASE_NotPresent);
}

TEST_F(JackDriverTest, ReportsTheServerAndConnectsToTheSystemPorts) {
    StartServer(44100, 128);
    OpenDriver(200);
    long in = 0, out = 0, mn = 0, mx = 0, pref = 0, gran = 0;
    EXPECT_EQ(ASIOGetChannels(&in, &out), ASE_OK);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(ASIOGetBufferSize(&mn, &mx, &pref, &gran), ASE_OK);
    EXPECT_EQ(pref, 128);  // JACK's period
    EXPECT_LE(mn, 25);
    EXPECT_GE(mx, 2000);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(ASIOGetSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(ASIOSetSampleRate(48000.0), ASE_Refused);  // only the server's rate
    EXPECT_EQ(ASIOSetSampleRate(44100.0), ASE_OK);
    ASIOChannelInfo ci{};
    ci.channel = 0;
    ci.isInput = ASIOTrue;
    EXPECT_EQ(ASIOGetChannelInfo(&ci), ASE_OK);
    EXPECT_EQ(ci.type, ASIOSTInt32LSB);
    EXPECT_STREQ(ci.name, "Vexaphon:in");

    // Without settings: the first capture port in, the first two playback ports out.
    EXPECT_TRUE(m_Probe.WaitConnected("system:capture_1", "Vexaphon:in", 2000));
    EXPECT_TRUE(m_Probe.WaitConnected("Vexaphon:out_1", "system:playback_1", 2000));
    EXPECT_TRUE(m_Probe.WaitConnected("Vexaphon:out_2", "system:playback_2", 2000));
    // The About box names the server and the port the guitar comes in from.
    std::string server, port;
    ASSERT_EQ(GetJackAsioSource(&server, &port), 1);
    EXPECT_EQ(server, m_Server.Name());
    EXPECT_EQ(port, "system:capture_1");
    g_iAudioInterface = 1;
    EXPECT_EQ(SoundDeviceInUse(), "system:capture_1 (JACK server " + m_Server.Name() + ")");
    long inLatency = -1, outLatency = -1;
    EXPECT_EQ(ASIOGetLatencies(&inLatency, &outLatency), ASE_OK);
    // JACK's own: the dummy backend's capture and playback latencies, plus the adapter's 72 frames.
    EXPECT_EQ(inLatency, static_cast<long>(m_Probe.Latency("system:capture_1", JackCaptureLatency).max));
    EXPECT_EQ(outLatency, static_cast<long>(m_Probe.Latency("system:playback_1", JackPlaybackLatency).max) +
                              JackAdapterLatency(200, 128));
    std::printf("JACK's own latency at 128 frames: capture %ld, playback %ld; the driver adds %ld\n",
                inLatency, outLatency - JackAdapterLatency(200, 128), JackAdapterLatency(200, 128));
}

// The host's buffer against JACK's period: the output is the input, whole, late by exactly the
// adapter's delay, and JACK's latency figures carry the same delay. A run during which the server
// itself reported an xrun (the machine's load, not the driver) is run again, up to five times. (The
// dummy backend itself has xruns at 64 frames on these machines, with no client but the probe.)
TEST_F(JackDriverTest, AdapterDelayAndIntegrity) {
    struct Case {
        int period;
        long block;
    };
    const Case cases[] = {{256, 256},  {256, 128},  {256, 64}, {256, 100}, {256, 300},   {256, 512},
                          {256, 1000}, {256, 2000}, {128, 25}, {128, 100}, {1024, 1200}, {1024, 1024}};
    ConnectToProbe();
    int period = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("period " + std::to_string(c.period) + ", block " + std::to_string(c.block));
        if (c.period != period) {
            StartServer(48000, c.period);
            period = c.period;
        }
        const long expect = JackAdapterLatency(c.block, c.period);
        const std::vector<float> signal = Noise(24000, static_cast<unsigned>(c.block));
        long found = -1, reported = -1, xruns = 0;
        size_t wrong = 0;
        JackAsioStats stats{};
        int attempt = 0;
        for (; attempt < 5; ++attempt) {
            removeCurrentDriver();
            OpenDriver(c.block);
            ASSERT_TRUE(m_Probe.WaitConnected("vxplay:out", "Vexaphon:in", 2000));
            ASSERT_TRUE(m_Probe.WaitConnected("Vexaphon:out_2", "vxrec:in_2", 2000));
            ASSERT_EQ(ASIOStart(), ASE_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the graph settles
            const long xrunsBefore = m_Probe.Xruns();
            ASSERT_TRUE(m_Probe.Play(signal));
            ASSERT_TRUE(m_Probe.WaitPlayed(expect + 4096, 10000));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // late xrun notices
            xruns = m_Probe.Xruns() - xrunsBefore;
            const int64_t start = m_Probe.StartFrame();

            // Where the signal comes out: the first offset at which its opening matches.
            found = -1;
            for (long d = 0; d <= 3 * (c.block + c.period) && found < 0; ++d) {
                bool match = true;
                for (size_t i = 0; i < 64 && match; ++i)
                    match = m_Probe.Recorded(0, start + d + static_cast<int64_t>(i)) == signal[i];
                if (match) found = d;
            }
            wrong = 0;
            for (int ch = 0; ch < 2 && found >= 0; ++ch)
                for (size_t i = 0; i < signal.size(); ++i)
                    wrong += m_Probe.Recorded(ch, start + found + static_cast<int64_t>(i)) != signal[i];
            reported = static_cast<long>(m_Probe.Latency("Vexaphon:out_1", JackCaptureLatency).max) -
                       static_cast<long>(m_Probe.Latency("Vexaphon:in", JackCaptureLatency).max);
            ASSERT_TRUE(GetJackAsioStats(&stats));
            EXPECT_EQ(ASIOStop(), ASE_OK);
            if (xruns == 0) break;
        }
        ASSERT_EQ(xruns, 0) << "the JACK server reported xruns in every one of " << attempt << " runs";
        EXPECT_EQ(found, expect);
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(reported, expect);
        EXPECT_EQ(stats.missingFrames, 0);
        EXPECT_EQ(stats.addedLatency, expect);
        EXPECT_EQ(stats.period, c.period);
        std::printf(
            "period %4d, block %4ld: measured %4ld frames, JACK reports %4ld, expected %4ld (run %d)\n",
            c.period, c.block, found, reported, expect, attempt + 1);
    }
}

// Stopped, the outputs are silent and nothing reaches the host; started again, the same buffers and
// connections carry on.
TEST_F(JackDriverTest, StopAndStartKeepTheConnections) {
    ConnectToProbe();
    StartServer(48000, 256);
    OpenDriver(256);
    ASSERT_TRUE(m_Probe.WaitConnected("Vexaphon:out_1", "vxrec:in_1", 2000));
    ASSERT_EQ(ASIOStart(), ASE_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(s_Host.switches.load(), 0);
    // Silence after a note leaves denormal numbers in the chain's filters, which cost many times a
    // normal number; JACK's thread must flush them.
    EXPECT_EQ(s_Host.withoutFlushToZero.load(), 0);
    ASSERT_EQ(ASIOStop(), ASE_OK);
    const long switches = s_Host.switches.load();
    std::vector<float> signal(4800, 0.25f);
    ASSERT_TRUE(m_Probe.Play(signal));
    ASSERT_TRUE(m_Probe.WaitPlayed(512, 5000));
    EXPECT_EQ(s_Host.switches.load(), switches);
    for (float x : m_Probe.Take(0, m_Probe.StartFrame(), signal.size())) ASSERT_EQ(x, 0.0f);

    ASSERT_EQ(ASIOStart(), ASE_OK);
    ASSERT_TRUE(m_Probe.Play(signal));
    ASSERT_TRUE(m_Probe.WaitPlayed(512, 5000));
    EXPECT_GT(s_Host.switches.load(), switches);
    EXPECT_EQ(m_Probe.Recorded(0, m_Probe.StartFrame() + 100), 0.25f);
    EXPECT_TRUE(m_Probe.WaitConnected("vxplay:out", "Vexaphon:in", 100));
}

// The server going away: the host is asked for a reset, the device counts as lost, and stopping and
// releasing the driver neither hang nor fail.
TEST_F(JackDriverTest, ServerGoneWhileRunning) {
    StartServer(48000, 256);
    m_Probe.Close();
    OpenDriver(256);
    ASSERT_EQ(ASIOStart(), ASE_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_Server.Kill();
    const auto t0 = Clock::now();
    long lost = 0;
    while (Clock::now() - t0 < std::chrono::seconds(5) && !lost) {
        ASIODeviceLost(&lost);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(s_Host.resets.load(), 1);
    EXPECT_NE(ASIOStart(), ASE_OK);
    const auto t1 = Clock::now();
    ASIOStop();
    ASIODisposeBuffers();
    EXPECT_EQ(ASIOExit(), ASE_OK);
    EXPECT_LT(Clock::now() - t1, std::chrono::seconds(3));
}

// A server that stops answering (SIGSTOP, as a wedged one does): each call that waits for it gives up
// after 5 s, opening and shutting down alike. The client left with the late call is closed when the
// call returns, so the next client gets the same name; meanwhile the server counts as away.
TEST_F(JackDriverTest, AServerThatDoesNotAnswer) {
    static std::atomic<int> s_iNoAnswers;
    s_iNoAnswers = 0;
    SetJackNoAnswerHandler([](const char*) { s_iNoAnswers.fetch_add(1); });
    StartServer(48000, 256);
    // Runs `call` on a thread of its own; false when it has not returned after 12 s (the server is
    // then let go on, so that it returns).
    auto within = [&](const std::function<void()>& call) {
        std::atomic<int> done{0};
        std::thread t([&] {
            call();
            done.store(1);
        });
        const auto end = Clock::now() + std::chrono::seconds(12);
        while (!done.load() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool inTime = done.load();
        if (!inTime) m_Server.Resume();
        t.join();
        return inTime;
    };
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "shutting down a running driver" : "opening");
        if (running) {
            removeCurrentDriver();
            OpenDriver(256);
            ASSERT_EQ(ASIOStart(), ASE_OK);
        } else {
            ASSERT_TRUE(loadAsioDriver("ASIO4ALL v2"));
        }
        m_Server.Pause();
        ASIODriverInfo info{};
        ASIOError init = ASE_OK;
        const auto t0 = Clock::now();
        ASSERT_TRUE(within([&] {
            if (running)
                CallReleaseSequence();
            else
                init = ASIOInit(&info);
        })) << "a call waited for the stopped server";
        const auto waited = Clock::now() - t0;
        EXPECT_GE(waited, std::chrono::milliseconds(kJackAnswerMs - 100));
        EXPECT_LT(waited, std::chrono::milliseconds(kJackAnswerMs + 2000));
        EXPECT_EQ(s_iNoAnswers.load(), running ? 2 : 1);
        if (!running) {
            EXPECT_EQ(init, ASE_NotPresent);
            EXPECT_STREQ(info.errorMessage, kJackNoAnswerMessage);
        }
        EXPECT_EQ(JackCallsLate(), 1);
        const auto t1 = Clock::now();
        EXPECT_FALSE(JackServerAvailable());
        EXPECT_LT(Clock::now() - t1, std::chrono::milliseconds(100)) << "the probe waited too";

        m_Server.Resume();
        for (int i = 0; i < 500 && JackCallsLate() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(JackCallsLate(), 0) << "the late call did not return";
        EXPECT_TRUE(JackServerAvailable());
        EXPECT_EQ(jack_port_by_name(m_Probe.Client(), "Vexaphon:in"), nullptr) << "the late client is left";
    }
    removeCurrentDriver();
    OpenDriver(256);
    ASIOChannelInfo ci{};
    ci.isInput = ASIOTrue;
    EXPECT_EQ(ASIOGetChannelInfo(&ci), ASE_OK);
    EXPECT_STREQ(ci.name, "Vexaphon:in");
    SetJackNoAnswerHandler(nullptr);
}
