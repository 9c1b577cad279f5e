// The ASIO host on the scripted driver: rate negotiation, the failure paths of Init, the sample
// conversions, the block ring and the callbacks.

#include <cmath>
#include <limits>

#include "AudioFixture.h"
#include "audio/Asio.h"
#include "audio/AudioStartup.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "dsp/Memory.h"
#include "platform/Registry.h"
#include "surface/XEffects.h"

namespace {

// One row of RateNegotiation: the driver's state before the call, then what InitAsioStaticData
// must return, leave in g_fSamplingFreq, ask of the driver and log. In these rows the default of
// 48000 is tried when the request is refused and the driver reports 0 or more than 192000.
struct RateCase {
    const char* what;
    float requested;
    // An empty list makes the driver refuse the default as well as the request.
    std::vector<double> accepted;  // rates the driver takes
    double driverRate;             // the rate it runs at before
    int result;                    // InitAsioStaticData's
    float fs;                      // g_fSamplingFreq afterwards
    // Two entries mean that the default was tried after the request, even where both are 48000.
    std::vector<double> asked;     // rates the host asked for, in order
    std::vector<std::string> lines;
};

// The upper limit is tested from both sides: a driver found at 192000 is kept, while one at 192001
// is moved to the default. If it refuses that too, the result is -5.
const RateCase kRateCases[] = {
    {"requested rate taken",
     96000,
     {96000},
     48000,
     0,
     96000,
     {96000},
     {"CAsio::InitAsioStaticData() using sampleRate =  96000.000000"}},
    {"refused, driver at 0: the default is set and read back",
     44100,
     {48000},
     0,
     0,
     48000,
     {44100, 48000},
     {"CAsio::InitAsioStaticData() Setting default sample rate =  48000",
      "CAsio::InitAsioStaticData() using sampleRate =  48000"}},
    // The chain follows the rate the driver really runs at, not the one it refused.
    {"refused, driver at 96000",
     48000,
     {},
     96000,
     0,
     96000,
     {48000},
     {"CAsio::InitAsioStaticData() using sampleRate =  96000.000000"}},
    {"refused, driver at 192000 is valid",
     48000,
     {},
     192000,
     0,
     192000,
     {48000},
     {"CAsio::InitAsioStaticData() using sampleRate =  192000.000000"}},
    {"refused, driver above 192000: the default",
     48000,
     {},
     192001,
     -5,
     48000,
     {48000, 48000},
     {"CAsio::InitAsioStaticData() Setting default sample rate =  48000",
      "CAsio::InitAsioStaticData() ASIOSetSampleRate() 2 FAILED  48000"}},
    {"refused, driver above 192000, default taken",
     96000,
     {48000},
     250000,
     0,
     48000,
     {96000, 48000},
     {"CAsio::InitAsioStaticData() Setting default sample rate =  48000",
      "CAsio::InitAsioStaticData() using sampleRate =  48000"}},
};

}  // namespace

// The rows share the fixture's script, so the rates are set again before each load. In the second
// row the driver refuses 44100 and reports 0, so the host asks for 48000, reads it back and
// succeeds; setRates then holds both requests in that order.
TEST_F(AudioTest, RateNegotiation) {
    for (const RateCase& c : kRateCases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        m_Script.acceptedRates = c.accepted;
        m_Script.dRate = c.driverRate;
        // Without this, a row would also see the requests made by the rows before it.
        m_Script.setRates.clear();
        // Both globals start at the requested rate, so a different g_fSamplingFreq afterwards
        // comes from the negotiation itself.
        g_fSamplingFreq = g_fRequestedSamplingFreq = c.requested;
        ASSERT_TRUE(loadAsioDriver("ASIO4ALL v2"));
        ASSERT_EQ(ASIOInit(&g_AsioInfo.driverInfo), ASE_OK);
        EXPECT_EQ(Asio.InitAsioStaticData(&g_AsioInfo), c.result);
        EXPECT_EQ(g_fSamplingFreq, c.fs);
        EXPECT_EQ(m_Script.setRates, c.asked);
        EXPECT_TRUE(LoggedInOrder(c.lines));
        removeCurrentDriver();
    }
}

// This path reads the rate twice, once after 44100 is refused and again after the default is set.
// The second reading fails here and has its own result, -6, apart from the -3 that
// StaticDataStepFailures expects for the first.
TEST_F(AudioTest, RateReadBackFailureAfterTheDefault) {
    m_Script.acceptedRates = {48000};
    m_Script.dRate = 0;
    g_fRequestedSamplingFreq = 44100;
    m_Script.failWith[kCallGetSampleRate] = ASE_Failed;
    // Lets one reading through, which reports 0 and so leads to the default, before the failure
    // sets in.
    m_Script.failAfter[kCallGetSampleRate] = 1;
    ASSERT_TRUE(loadAsioDriver("ASIO4ALL v2"));
    ASSERT_EQ(ASIOInit(&g_AsioInfo.driverInfo), ASE_OK);
    EXPECT_EQ(Asio.InitAsioStaticData(&g_AsioInfo), -6);
    EXPECT_EQ(Logged("CAsio::InitAsioStaticData() ASIOGetSampleRate() FAILED  48000"), 1);
}

// Fails one driver call at a time; the negative result tells the caller which step stopped.
TEST_F(AudioTest, StaticDataStepFailures) {
    struct Case {
        EAsioCall call;
        int result;
        const char* line;
    };
    const Case cases[] = {
        {kCallGetChannels, -1, "CAsio::InitAsioStaticData() ASIOGetChannels() FAILED"},
        {kCallGetBufferSize, -2, "CAsio::InitAsioStaticData() ASIOGetBufferSize() FAILED"},
        {kCallGetSampleRate, -3, "CAsio::InitAsioStaticData() ASIOGetSampleRate() FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ClearLog();
        // A fresh script for each case keeps one case's failure out of the next.
        CAsioScript script;
        script.failWith[c.call] = ASE_Failed;
        InstallScriptedAsio(&script);
        ASSERT_TRUE(loadAsioDriver("ASIO4ALL v2"));
        ASSERT_EQ(ASIOInit(&g_AsioInfo.driverInfo), ASE_OK);
        EXPECT_EQ(Asio.InitAsioStaticData(&g_AsioInfo), c.result);
        EXPECT_EQ(Logged(c.line), 1);
        // The script is local to this pass of the loop, so the driver has to go before the pass
        // ends.
        removeCurrentDriver();
    }
}

// Runs the same start with ASIOOutputReady working and then failing. A driver without it is still
// accepted: the result stays 0, the log says "Not supported" and postOutput ends up false, which
// keeps the host from making the call after each block.
TEST_F(AudioTest, StaticDataLogsTheDriverAndOutputReady) {
    ASSERT_TRUE(loadAsioDriver("ASIO4ALL v2"));
    ASSERT_EQ(ASIOInit(&g_AsioInfo.driverInfo), ASE_OK);
    // The driver's lines go to the log only, never to the terminal.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Asio.InitAsioStaticData(&g_AsioInfo), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(LoggedInOrder({"max inputChannels  =  2", "max outputChannels =  2", "minSize =  16",
                               "maxSize =  4096", "preferredSize =  256", "granularity   =  1",
                               "Asio version   =  0", "Driver version =  2", "Driver name    =  ASIO4ALL v2",
                               "ASIOOutputReady(); - Supported"}));
    removeCurrentDriver();

    m_Script.failWith[kCallOutputReady] = ASE_Failed;
    ASSERT_TRUE(loadAsioDriver("ASIO4ALL v2"));
    ASSERT_EQ(ASIOInit(&g_AsioInfo.driverInfo), ASE_OK);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Asio.InitAsioStaticData(&g_AsioInfo), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Logged("ASIOOutputReady(); - Not supported"), 1);
    EXPECT_FALSE(g_AsioInfo.postOutput);
}

// The cases fail Init at one step after another, and the lines must come in order from the failing
// step out to Init's own message. A failure of the latency call shows no line of its own here; it
// is told by the buffer counts followed by the general failure.
TEST_F(AudioTest, InitFailuresAreLoggedAndReturnZero) {
    struct Case {
        const char* what;
        EAsioCall call;  // kNumAsioCalls: no driver listed
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"no driver", kNumAsioCalls, {"CAsio::Init()", "CAsio::Init() loadAsioDriver() FAILED"}},
        {"init", kCallInit, {"CAsio::Init()", "CAsio::Init() ASIOInit() FAILED"}},
        {"channels", kCallGetChannels, {"CAsio::Init() InitAsioStaticData() FAILED"}},
        {"create",
         kCallCreateBuffers,
         {"create_asio_buffers()", "create_asio_buffers() ASIOCreateBuffers() FAILED",
          "CAsio::Init() create_asio_buffers() FAILED"}},
        {"channel info",
         kCallGetChannelInfo,
         {"create_asio_buffers() ASIOGetChannelInfo() FAILED", "Num input buffers =  2",
          "Num ouput buffers =  2", "CAsio::Init() create_asio_buffers() FAILED"}},
        {"latencies",
         kCallGetLatencies,
         {"Num input buffers =  2", "Num ouput buffers =  2", "CAsio::Init() create_asio_buffers() FAILED"}},
    };
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        CAsioScript script;
        InstallScriptedAsio(&script);
        if (c.call == kNumAsioCalls)
            RemoveDriver();
        else
            script.failWith[c.call] = ASE_Failed;
        EXPECT_EQ(Asio.Init(), 0);
        EXPECT_TRUE(LoggedInOrder(c.lines));
        // Releases what the failed Init may have left behind while the case's script still exists.
        Asio.Release();
    }
    testing::internal::GetCapturedStdout();
}

// A failed allocation inside InitDSP has to reach the caller just as a driver failure does: Init
// returns 0 and logs the step.
TEST_F(AudioTest, InitDspFailureFailsInit) {
    testing::internal::CaptureStdout();
    SetAllocFailAfter(3);
    EXPECT_EQ(InitHost(256), 0);
    // Ends the forced failure at once, so that later allocations work normally.
    SetAllocFailAfter(-1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Logged("CAsio::Init() InitDSP() FAILED"), 1);
}

// Checks the sizes Init derives from the block size and the rate. A block of 100 frames gives a
// mono buffer of 200, room for two blocks, which the ring test below depends on.
TEST_F(AudioTest, InitSetsTheBlockGlobalsAndLogsTheBuffers) {
    m_Script.lType = 5;  // not a sample type: logged as -1
    // The driver already runs at the requested rate and accepts it, so no fall-back to 48000
    // disturbs the expected values.
    m_Script.dRate = 96000;
    m_Script.acceptedRates = {96000};
    g_fRequestedSamplingFreq = 96000;
    testing::internal::CaptureStdout();
    ASSERT_EQ(InitHost(100), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_iAsioBlockSize, 100);
    EXPECT_EQ(g_iBlockSize, 100);
    EXPECT_EQ(g_iBufMonoLen, 200);
    EXPECT_EQ(cbPartialBuffer, 100);
    EXPECT_EQ(g_iLfoBufLen, 192000);
    EXPECT_EQ(g_fLastSamplingFreq, 96000.0f);
    EXPECT_EQ(g_iMaxSamplingFreq, 192000);
    EXPECT_EQ(m_Script.bufferSize, 100);  // the user's size, not the driver's preferred 256
    // Init prepares the buffers but leaves the driver stopped; the tests that need sound call
    // ASIOStart themselves.
    EXPECT_EQ(m_Script.running, 0);
    EXPECT_TRUE(LoggedInOrder({"create_asio_buffers()", "inputLatency 256 outputLatency = 512",
                               "Num input buffers =  2", "Num ouput buffers =  2",
                               "i = 0  channel = 0  format = -1  isInput = 1  name = In 1",
                               "i = 1  channel = 1  format = -1  isInput = 1  name = In 2",
                               "i = 2  channel = 0  format = -1  isInput = 0  name = Out 1",
                               "i = 3  channel = 1  format = -1  isInput = 0  name = Out 2",
                               "CAsio::Init() g_fSamplingFreq =  96000.000000"}));
}

// The chain works in 16-bit units, so a driver sample is divided by 65536 on the way in and
// multiplied by it on the way out, with fractions dropped towards zero in both directions.
TEST_F(AudioTest, SampleConversions) {
    struct In {
        int32_t sample;
        float chain;
    };
    // The negative rows tell a division from a shift: -1 must give 0, where an arithmetic shift
    // would give -1, and -0x0001FFFF, almost -2 units, must give -1.
    const In ins[] = {{0x7FFFFFFF, 32767.0f},
                      {std::numeric_limits<int32_t>::min(), -32768.0f},
                      {-1, 0.0f},
                      {0x00010000, 1.0f},
                      {-0x00010000, -1.0f},
                      {0x0001FFFF, 1.0f},
                      {-0x0001FFFF, -1.0f}};
    for (const In& c : ins) EXPECT_EQ(AsioSampleToChain(c.sample), c.chain) << c.sample;

    struct Out {
        float chain;
        uint32_t sample;
    };
    // The float is cut to a whole number first and its low 16 bits then become the high half of
    // the sample. So 32767.9 gives 0x7FFF0000, and 65537, which is 0x10001, keeps just the 1 and
    // gives 0x00010000. NaN has to come out as silence.
    const Out outs[] = {{1.0f, 0x00010000u},
                        {-0.7f, 0u},
                        {0.99f, 0u},
                        {32768.0f, 0x80000000u},  // wraps: no clipping
                        {32767.9f, 0x7FFF0000u},
                        {-32768.0f, 0x80000000u},
                        {-1.0f, 0xFFFF0000u},
                        {65537.0f, 0x00010000u},
                        {std::nanf(""), 0u}};
    // Compared as unsigned words, so that the expected values can be written as bit patterns.
    for (const Out& c : outs)
        EXPECT_EQ(static_cast<uint32_t>(ChainToAsioSample(c.chain)), c.sample) << c.chain;
}

// Both channels come from input channel 0, truncated on the way in and out; the second input is
// never read.
TEST_F(AudioTest, BufferSwitchConvertsThroughTheChain) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(InitHost(4), 1);
    testing::internal::GetCapturedStdout();
    g_Dsp.m_Mixer.m_fVolOut = 0.5f;  // halves, so the way out truncates fractions
    ASSERT_EQ(ASIOStart(), ASE_OK);
    // Full scale on the second input would show in the output at once if the chain read that
    // channel.
    for (int k = 0; k < 4; ++k) m_Script.Buffer(1, 0)[k] = 0x7FFFFFFF;
    std::vector<int32_t> left, right;
    // In chain units the inputs are 3, -3, 0 and 20000, the fraction 65535/65536 being lost on the
    // way in. Halved they are 1.5, -1.5, 0 and 10000, and the way out cuts them to 1, -1, 0 and
    // 10000.
    Switch(0, {3 * 65536, -3 * 65536, -1, 20000 * 65536 + 65535}, &left, &right);
    const std::vector<int32_t> expect = {0x00010000, static_cast<int32_t>(0xFFFF0000u), 0, 10000 * 65536};
    EXPECT_EQ(left, expect);
    EXPECT_EQ(right, expect);
}

// Sends a single impulse through eight blocks and looks for its echo at the exact frame, which
// checks that consecutive blocks join without a gap or an overlap.
TEST_F(AudioTest, BlockRingAlternatesAndTheEchoLandsInPlace) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(InitHost(100), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_iBufMonoLen, 200);
    // An echo 480 frames late at unit gain over half the dry signal.
    g_Dsp.m_Delay2.m_fWetDry = 0.5f;
    // At 48000 Hz 0.01 s is 480 frames, longer than four blocks, so the echo has to survive
    // several turns of the ring.
    g_Dsp.m_Delay2.m_fDelay = 0.01f;
    g_Dsp.m_Delay2.m_fFeedback = 0.0f;
    g_Dsp.m_bPower[kEcho] = 1;
    ASSERT_EQ(ASIOStart(), ASE_OK);

    std::vector<int32_t> out;
    std::vector<int> positions;
    for (int b = 0; b < 8; ++b) {
        std::vector<int32_t> in(100, 0);
        if (b == 0) in[30] = 8000 * 65536;
        std::vector<int32_t> left, right;
        // The driver's two buffer halves take turns, as they do in a running double-buffered
        // stream.
        Switch(b % 2, in, &left, &right);
        out.insert(out.end(), left.begin(), left.end());
        positions.push_back(g_iAsioPos);
    }
    // The ring holds two blocks, so the position stands at 100 after the first and wraps from 200
    // to 0 after the second.
    EXPECT_EQ(positions, (std::vector<int>{100, 0, 100, 0, 100, 0, 100, 0}));
    // The dry impulse stays at frame 30 with half its level, 4000, and the echo comes at 30 + 480
    // = 510 with the full 8000, which is frame 10 of the sixth block. The remaining frames must be
    // exactly zero, so a block written to the wrong place shows as a stray sample.
    for (size_t f = 0; f < out.size(); ++f) {
        const int32_t want = f == 30 ? 4000 * 65536 : f == 510 ? 8000 * 65536 : 0;
        EXPECT_EQ(out[f], want) << "frame " << f;
    }
}

// The host learns at start whether the driver supports ASIOOutputReady and must then call it once
// after each block, or not at all.
TEST_F(AudioTest, OutputReadyFollowsEveryBlockWhenSupported) {
    for (bool supported : {true, false}) {
        SCOPED_TRACE(supported);
        CAsioScript script;
        if (!supported) script.failWith[kCallOutputReady] = ASE_Failed;
        InstallScriptedAsio(&script);
        testing::internal::CaptureStdout();
        ASSERT_EQ(InitHost(64), 1);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ASIOStart(), ASE_OK);
        // Init has already tried the call once to find out about the support, so the blocks are
        // counted from here.
        const int before = script.calls[kCallOutputReady];
        for (int b = 0; b < 3; ++b) ASSERT_TRUE(script.Switch(b % 2));
        EXPECT_EQ(script.calls[kCallOutputReady] - before, supported ? 3 : 0);
        // The classic switch reaches the same block code.
        ASSERT_TRUE(script.Switch(1, true));
        // This is the fourth block of 64 frames; four blocks go round the two-block ring twice and
        // end at 0.
        EXPECT_EQ(g_iAsioPos, 0);
        Asio.Release();
    }
}

// The second Release still logs its line but must not stop the driver, dispose of the buffers or
// unload anything again, since the first call has given all of that up.
TEST_F(AudioTest, ReleaseTwiceDoesNothingTheSecondTime) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(InitHost(128), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ASIOStart(), ASE_OK);
    // Drops the lines from the start, so that the final comparison can demand exactly the two from
    // Release.
    ClearLog();
    Asio.Release();
    const int calls[] = {m_Script.calls[kCallStop], m_Script.calls[kCallDisposeBuffers]};
    EXPECT_EQ(calls[0], 1);
    EXPECT_EQ(calls[1], 1);
    EXPECT_EQ(m_Script.releases, 1);
    Asio.Release();
    EXPECT_EQ(m_Script.calls[kCallStop], calls[0]);
    EXPECT_EQ(m_Script.calls[kCallDisposeBuffers], calls[1]);
    EXPECT_EQ(m_Script.releases, 1);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"CAsio::Release()", "CAsio::Release()"}));
}

// Every start rebuilds the input ring; the one before is freed, not lost.
TEST_F(AudioTest, RestartDoesNotLeakTheInputRing) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(InitHost(300), 1);
    // Taken after the first start, so the count includes what a running host normally holds; three
    // restarts must come back to the same figure.
    const DWORD held = g_dwMemCount;
    for (int i = 0; i < 3; ++i) {
        Asio.Release();
        ASSERT_EQ(InitHost(300), 1);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_dwMemCount, held);
    // One load for the first start and one for each of the three restarts.
    EXPECT_EQ(m_Script.loads, 4);
}

// For kAsioSelectorSupported the value names the selector being asked about, and the answer is 1
// or 0. The other selectors are requests or questions of their own: the engine version is answered
// with 2, a buffer size change is refused with 0, and unknown selectors such as 99 also get 0.
TEST_F(AudioTest, AsioMessageAnswers) {
    struct Case {
        long selector, value, answer;
    };
    const Case cases[] = {{kAsioSelectorSupported, 4, 0},
                          {kAsioSelectorSupported, 7, 1},
                          {kAsioSelectorSupported, 2, 1},
                          {kAsioSelectorSupported, 3, 1},
                          {kAsioSelectorSupported, 5, 1},
                          {kAsioSelectorSupported, 6, 1},
                          {kAsioSelectorSupported, 8, 1},
                          {kAsioSelectorSupported, 10, 1},
                          {kAsioSelectorSupported, 1, 0},
                          {kAsioSelectorSupported, 9, 0},
                          {kAsioEngineVersion, 0, 2},
                          {kAsioResetRequest, 0, 1},
                          {kAsioBufferSizeChange, 512, 0},
                          {kAsioResyncRequest, 0, 1},
                          {kAsioLatenciesChanged, 0, 1},
                          {kAsioSupportsTimeInfo, 0, 1},
                          {kAsioSupportsTimeCode, 0, 0},
                          {99, 0, 0},
                          {0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(asioMessage(c.selector, c.value, nullptr, nullptr), c.answer)
            << c.selector << "/" << c.value;
}

// The check has to load the driver to know that it is there, and must release it in the same call:
// one load is matched by one release.
TEST_F(AudioTest, DriverPresenceLoadsAndUnloadsAtOnce) {
    EXPECT_EQ(Asio.bIsAsioDriverPresent(), 1);
    EXPECT_EQ(m_Script.loads, 1);
    EXPECT_EQ(m_Script.releases, 1);
    // With the driver gone from the list, the same question must answer 0 and log the failed load.
    RemoveDriver();
    EXPECT_EQ(Asio.bIsAsioDriverPresent(), 0);
    EXPECT_EQ(Logged("CAsio::bIsAsioDriverPresent() loadAsioDriver() FAILED"), 1);
}

// The driver list: a name must match exactly, and the class's file must exist.
TEST_F(AudioTest, DriverListInTheRegistry) {
    // This load proves that the driver is listed, so the two failures below come from the
    // spelling: a shortened name and one in lower case.
    EXPECT_TRUE(loadAsioDriver("ASIO4ALL v2"));
    EXPECT_FALSE(loadAsioDriver("ASIO4ALL"));
    EXPECT_FALSE(loadAsioDriver("asio4all v2"));
    EXPECT_EQ(ASIOStart(), ASE_NotPresent);  // the failed load left no driver
    // The name matches again but now leads to a file that does not exist, so this load fails for
    // the file alone.
    RegistryAddAsioDriver("ASIO4ALL v2", "{3C9B6E10-52A7-4F8D-9E21-B07D4C5A1F38}", "/nonexistent/driver.so");
    EXPECT_FALSE(loadAsioDriver("ASIO4ALL v2"));
}
