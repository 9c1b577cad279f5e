// The kernel-streaming layer and its audio thread on the scripted backend: enumeration, pins and
// ranges, the rate negotiation, the packet ring, the commands and the end.

#include <chrono>
#include <thread>

#include "AudioFixture.h"
#include "DirectKS2/CaptureThread.h"
#include "DirectKS2/audfilter.h"
#include "DirectKS2/audpin.h"
#include "DirectKS2/enum.h"
#include "audio/AudioStartup.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"

namespace {

// The result carried by the latest CM_EXIT_THREAD. Zero means that none has come yet, which
// StartThread relies on while it waits.
LPARAM s_lastExit = 0;
int s_iExits = 0;

// Records the exit message and ends it here, so the application's own handling, with its restart
// and quit, stays out of these tests.
LRESULT KsWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == CM_EXIT_THREAD) {
        s_lastExit = lParam;
        ++s_iExits;
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

// Handles what is waiting and returns. It also lets a streaming thread go on that is blocked
// sending to this thread's window.
void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// A frame is two 16-bit samples, 4 bytes, so a rate of 48000 gives 192000 bytes a second.
WAVEFORMATEX Stereo16(uint32_t rate) {
    return {WAVE_FORMAT_PCM, 2, rate, 4 * rate, 4, 16, 18};
}

// Adds a window to the fixture, because the streaming code reports its end to g_hWnd.
class KsTest : public AudioTest {
protected:
    void SetUp() override {
        // The base set-up has to come first: it clears g_hWnd and creates the events that
        // StartThread hands to the thread.
        AudioTest::SetUp();
        s_lastExit = 0;
        s_iExits = 0;
        m_hWnd = CreateMessageWindow("Vexaphon", KsWindowProc, nullptr);
        g_hWnd = m_hWnd;
        InitSampleRateTables();
        g_Dsp.m_Mixer.m_fVolOut = 1.0f;
    }
    void TearDown() override {
        // The thread must end while the window still exists to take its exit message. The base
        // class then finds no thread left and has nothing to wait for.
        EXPECT_TRUE(EndKsThread());
        Pump();
        g_hWnd = nullptr;
        DestroyWindow(m_hWnd);
        AudioTest::TearDown();
    }
    // Starts the thread and waits for its set-up; its state then.
    int StartThread() {
        g_hCaptureThread = CreateCaptureThread(g_hAudioEvent);
        // Messages are pumped while waiting, since a thread that sends to the window during its
        // set-up would otherwise block.
        for (int i = 0; i < 500 && g_iKsThreadState.load() == 0; ++i) {
            Pump();
            Sleep(5);
        }
        Pump();
        // A thread that failed posts its exit after it says so: that message is waited for too.
        for (int i = 0; i < 400 && g_iKsThreadState.load() < 0 && s_lastExit == 0; ++i) {
            Sleep(5);
            Pump();
        }
        // 1 means that the set-up succeeded and -1 that it failed; 2 is seen after an orderly end.
        return g_iKsThreadState.load();
    }
    void AddDevices(int n) {
        // Replaces the whole list, so changes that a previous case made to its devices are gone.
        m_Ks.devices.clear();
        for (int i = 0; i < n; ++i)
            m_Ks.devices.push_back(CKsScript::Duplex("hw:" + std::to_string(i), "Card " + std::to_string(i)));
    }
    HWND m_hWnd = nullptr;
};

}  // namespace

TEST_F(KsTest, EnumerationSkipsRemovedAliasesAndNamesTenDevices) {
    AddDevices(12);
    m_Ks.devices[1].iface.categories[1].second = SPINT_ACTIVE | SPINT_REMOVED;  // capture alias removed
    m_Ks.devices[2].iface.categories.pop_back();                                // no render alias
    ASSERT_EQ(EnumKsDevices(), 1);
    // Twelve cards less the one without the alias leave eleven in each direction, and the count of
    // names stops at ten.
    EXPECT_EQ(g_iNumCaptureDevices, 10);
    EXPECT_EQ(g_iNumRenderDevices, 10);
    EXPECT_STREQ(g_szCaptureDevices[0], "Card 0");
    EXPECT_STREQ(g_szCaptureDevices[1], "Card 2");
    EXPECT_STREQ(g_szRenderDevices[2], "Card 3");
    EXPECT_EQ(Logged("eAudCap DeviceName =  Card 0"), 1);
    EXPECT_EQ(Logged("eAudCap DeviceName =  Card 11"), 0);
    // The eleventh capture device is listed for the thread, though not by name.
    EXPECT_EQ(FindKsDevice(1, "hw:11"), 10);
    // The first argument picks the direction, 1 for capture and 0 for render. Each card is missing
    // only from the direction whose alias it lost, so the capture list runs Card 0, Card 2, Card 3
    // and so on, with Card 11 at index 10.
    EXPECT_EQ(FindKsDevice(1, "hw:1"), -1);
    EXPECT_EQ(FindKsDevice(0, "hw:2"), -1);
}

// The About box's sound device: the capture device the audio thread takes (the last one for an index
// beyond the list), and the enumeration's first device when no audio runs or JACK's driver is not
// the one loaded.
TEST_F(KsTest, SoundDeviceInUseIsTheCaptureDeviceTaken) {
    AddDevices(3);
    ASSERT_EQ(EnumKsDevices(), 1);
    std::snprintf(g_szSoundDevice, sizeof g_szSoundDevice, "%s", "First capture device");
    struct Case {
        int iface, capture;
        const char* device;
    };
    // clang-format off
    const Case kCases[] = {
        {0,  0, "hw:0 (ALSA), Card 0"},
        {0,  2, "hw:2 (ALSA), Card 2"},
        {0,  7, "hw:2 (ALSA), Card 2"},
        {0, -1, "hw:0 (ALSA), Card 0"},
        {1,  0, "First capture device"},  // the scripted driver is no JACK client
        {2,  0, "First capture device"},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.device);
        g_iAudioInterface = c.iface;
        g_iCaptureDevice = c.capture;
        EXPECT_EQ(SoundDeviceInUse(), c.device);
    }
    g_iCaptureDevice = 0;
}

TEST_F(KsTest, EnumerationFailsWithoutUsablePins) {
    struct Case {
        const char* what;
        KSPIN_COMMUNICATION communication;
        bool standardInterface;
        int result;
    };
    const Case cases[] = {
        {"sink pins", KSPIN_COMMUNICATION_SINK, true, 1},
        {"communication none", KSPIN_COMMUNICATION_NONE, true, 0},
        {"bridge", KSPIN_COMMUNICATION_BRIDGE, true, 0},
        {"no standard interface", KSPIN_COMMUNICATION_SINK, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AddDevices(1);
        // Both pins of the card are changed, so that neither direction has a usable one left.
        for (KsPinInfo& p : m_Ks.devices[0].filter.pins) {
            p.communication = c.communication;
            if (!c.standardInterface) p.interfaces[0].Set = GUID_NULL;
        }
        s_iBoxes = 0;
        EXPECT_EQ(EnumKsDevices(), c.result);
        // The result is 1 or 0, so this expects no box on success and exactly one on failure.
        EXPECT_EQ(s_iBoxes, 1 - c.result);
        if (!c.result) {
            EXPECT_EQ(s_lastExit, E_FAIL);
            EXPECT_EQ(s_LastBoxCaption, "Audio sampling failed");
        }
    }
}

TEST_F(KsTest, AudioRangesFromTheFirstOfTheWaveFamilyOn) {
    AddDevices(1);
    KsPinInfo& pin = m_Ks.devices[0].filter.pins[1];
    pin.dataRanges.clear();
    // The count is kept beside the range data, so both are cleared before ranges are added.
    pin.dataRangeCount = 0;
    const GUID other = KSDATAFORMAT_TYPE_AUDIO;  // not of the wave family
    pin.AddRange(CKsScript::Range(other, 8000, 11025));
    pin.AddRange(CKsScript::Range(KSDATAFORMAT_SUBTYPE_PCM, 8000, 48000));
    pin.AddRange(CKsScript::Range(other, 96000, 96000));
    HRESULT hr = S_OK;
    CKsAudFilter filter("hw:0", eAudCap, &hr);
    ASSERT_EQ(filter.Instantiate(), S_OK);
    ASSERT_EQ(filter.EnumeratePins(), S_OK);
    ASSERT_EQ(filter.m_CapturePins.Count(), 1);
    auto* p = static_cast<CKsAudPin*>(filter.m_CapturePins.First());
    // The first range is dropped because no wave-family range has come yet. From the PCM range on
    // everything is kept, even the third range, whose type is again a different one: three ranges
    // become two.
    ASSERT_EQ(p->m_AudioRanges.Count(), 2);
    EXPECT_EQ(p->m_AudioRanges.First()->MaximumSampleFrequency, 48000u);

    WAVEFORMATEX w = Stereo16(48000);
    EXPECT_EQ(p->IsFormatSupported(&w), 1);
    // The check has a side effect: it leaves the highest rate of the pin's range in this global.
    EXPECT_EQ(g_iKsMaxSampleFrequency, 48000);
    EXPECT_EQ(Logged("CKsAudPin::IsFormatSupported() MaximumSampleFrequency 48000"), 1);
    w = Stereo16(96000);  // only the third range spans it, and its subtype is not PCM
    EXPECT_EQ(p->IsFormatSupported(&w), 0);
}

TEST_F(KsTest, RenderPinThatRefusesItsFormatFallsBackToAnother) {
    AddDevices(1);
    m_Ks.devices[0].filter.pins.push_back(CKsScript::AudioPin(KSPIN_DATAFLOW_IN, 8000, 8000));  // pin 2
    m_Ks.devices[0].refusingPins = {0};
    HRESULT hr = S_OK;
    CKsAudFilter filter("hw:0", eAudRen, &hr);
    ASSERT_EQ(filter.Instantiate(), S_OK);
    ASSERT_EQ(filter.EnumeratePins(), S_OK);
    ASSERT_EQ(filter.m_RenderPins.Count(), 2);
    // Pin 2's range does not claim 48000, but it connects; pin 0 claims it and refuses.
    m_Ks.devices[0].refusingPins = {0};
    WAVEFORMATEX w = Stereo16(48000);
    // What a pin claims does not settle the choice. Pin 0 claims the rate and refuses the
    // connection, so the other pin is tried although its range stops at 8000.
    CKsAudPin* pin = filter.CreateRenderPin(&w, 0);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->m_nId, 2u);
    EXPECT_EQ(Logged("CreateRenderPin() FAILED to instantiate render pin"), 1);
    EXPECT_EQ(filter.m_RenderPins.Count(), 1);  // the caller owns it now
    EXPECT_EQ(pin->m_cbPinCreateSize, 146u);
    delete pin;
}

TEST_F(KsTest, SizeQueriesSucceedWithTheSizeNeeded) {
    // A driver may answer a size query with success or with an insufficient-buffer error, and may
    // finish at once or later. All four combinations must look the same to the caller.
    for (bool insufficient : {false, true}) {
        for (bool pending : {false, true}) {
            SCOPED_TRACE(insufficient * 2 + pending);
            AddDevices(1);
            m_Ks.devices[0].filter.insufficientBufferQueries = insufficient;
            m_Ks.devices[0].filter.pendingProperties = pending;
            HRESULT hr = S_OK;
            CKsFilter filter("hw:0", &hr);
            ASSERT_EQ(filter.Instantiate(), S_OK);
            KSP_PIN req = {{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, 1, 0};
            DWORD size = 0;
            // No buffer and a length of 0 ask only for the size, so this succeeds in every
            // combination.
            EXPECT_EQ(CKsIrpTarget::SyncIoctl(filter.m_handle, IOCTL_KS_PROPERTY, &req, sizeof req, nullptr,
                                              0, &size),
                      S_OK);
            // The reply is one header followed by the pin's single audio range.
            EXPECT_EQ(size, sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO));
            // A real buffer that is too small is not a size query, so the call has to fail.
            uint8_t small[4];
            EXPECT_EQ(CKsIrpTarget::SyncIoctl(filter.m_handle, IOCTL_KS_PROPERTY, &req, sizeof req, small, 4,
                                              &size),
                      E_FAIL);
            EXPECT_EQ(filter.GetTopology(), S_OK);
            EXPECT_EQ(filter.m_Nodes.Count(), 2);
        }
    }
}

TEST_F(KsTest, BlockSizesAndTheRing) {
    struct Case {
        int block;
        float rate;
        int packet, wordLen, lfoLen;
    };
    // A packet is the block times 4 bytes: 1200 frames give 4800. The ring length counts 16-bit
    // words, so 12000 words are five packets of 2400 words, and 4000 words are one packet of 8000
    // bytes. The LFO buffer is twice the rate, 96000 for 48000.
    const Case cases[] = {
        {1200, 48000.0f, 4800, 12000, 96000},  // five packets, not the ten a hertz a byte would give
        {2000, 12000.0f, 8000, 4000, 24000},   // one packet slot
        {2000, 6000.0f, 8000, 4000, 12000},    // below one packet: the ring still holds one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        ClearLog();
        // The range is widened down to 1000 so that the two low rates of the table are accepted.
        m_Ks.devices = {CKsScript::Duplex("hw:0", "Scripted Card", 1000, 192000)};
        g_iRequestedBlockSize = c.block;
        g_fRequestedSamplingFreq = c.rate;
        ASSERT_EQ(StartThread(), 1);
        EXPECT_EQ(cbPartialBuffer, c.packet);
        EXPECT_EQ(g_iBufWordLen, c.wordLen);
        EXPECT_EQ(g_iBufMonoLen, 2 * c.block);
        EXPECT_EQ(g_iLfoBufLen, c.lfoLen);
        EXPECT_EQ(Logged("cbPartialBuffer = " + std::to_string(c.packet) + " , cPackets = 8"), 1);
        SetEvent(g_hAudioEvent[eRun]);
        for (int t = 0; t < 6; ++t) ASSERT_TRUE(m_Ks.Tick());
        // Ending the thread also clears its handle, which the next case needs before it starts
        // another one.
        ASSERT_TRUE(EndKsThread());
        Pump();
    }
}

TEST_F(KsTest, RateNegotiationFallsBackFromTheSecondEntry) {
    struct Case {
        float requested;
        std::vector<uint32_t> accepted;
        float result;
        std::vector<std::string> tries;
    };
    // When the requested rate is refused, the fallback walks the rate table from its second entry:
    // 24000, 36000, then 48000 for the first case. The first entry, 12000, is passed over, which
    // the check for its log line confirms.
    const Case cases[] = {
        {44100.0f,
         {48000},
         48000.0f,
         {"Capture : trying this sampling Frequency =  24000",
          "Capture : trying this sampling Frequency =  36000",
          "Capture : trying this sampling Frequency =  48000", "Sampling Frequency =  48000"}},
        {12000.0f,
         {24000},
         24000.0f,
         {"Capture : trying this sampling Frequency =  24000", "Sampling Frequency =  24000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        ClearLog();
        AddDevices(1);
        m_Ks.devices[0].acceptedRates = c.accepted;
        g_fRequestedSamplingFreq = c.requested;
        ASSERT_EQ(StartThread(), 1);
        EXPECT_EQ(g_fSamplingFreq, c.result);
        // The rate that was agreed on also becomes the last rate, in place of the one requested.
        EXPECT_EQ(g_fLastSamplingFreq, c.result);
        EXPECT_TRUE(LoggedInOrder(c.tries));
        EXPECT_EQ(Logged("Capture : trying this sampling Frequency =  12000"), 0);
        ASSERT_TRUE(EndKsThread());
        Pump();
    }
}

TEST_F(KsTest, NoPinGivesThePinFailure) {
    static int s_iDialogs = 0;
    s_iDialogs = 0;
    g_AudioShellHooks.pfnAudioErrorDialog = [] { ++s_iDialogs; };
    struct Case {
        std::vector<uint32_t> refusing;
        int failure;
        const char* line;
    };
    // Pin 1 is the capture pin and pin 0 the render pin. Refusing them gives pin failures 1 and 2
    // respectively.
    const Case cases[] = {
        {{1}, 1, "CaptureThreadProc() FAILED No audio pins available for recording.  hr = 0x00000000"},
        {{0}, 2, "CaptureThreadProc() FAILED No audio pins available for rendering.  hr = 0x00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        AddDevices(1);
        m_Ks.devices[0].refusingPins = c.refusing;
        g_iPinFailure = 0;
        s_lastExit = 0;
        EXPECT_EQ(StartThread(), -1);
        EXPECT_EQ(g_iPinFailure, c.failure);
        EXPECT_EQ(Logged(c.line), 1);
        EXPECT_EQ(s_lastExit, E_FAIL);
        EXPECT_EQ(m_Ks.OpenStreams(), 0);  // released on the way out
        // The thread is already over, but its handle must still be closed and the abort event left
        // clear for the next case.
        ASSERT_TRUE(EndKsThread());
    }
    EXPECT_EQ(s_iDialogs, 2);
    // The error dialog hook is called for these failures, and no message box appears beside it.
    EXPECT_EQ(s_iBoxes, 0);
    g_AudioShellHooks.pfnAudioErrorDialog = nullptr;
}

TEST_F(KsTest, DeviceIndexStaysOnTheLastFilter) {
    AddDevices(3);
    g_iCaptureDevice = 5;
    g_iRenderDevice = 1;
    ASSERT_EQ(StartThread(), 1);
    ASSERT_EQ(m_Ks.pinsMade.size(), 2u);
    // Index 5 is beyond the three filters, so capture takes the last one, index 2. Render index 1
    // is valid and used as it is. The capture pin is made before the render pin.
    EXPECT_EQ(m_Ks.pinsMade[0].path, "hw:2");
    EXPECT_TRUE(m_Ks.pinsMade[0].capture);
    EXPECT_EQ(m_Ks.pinsMade[1].path, "hw:1");
}

TEST_F(KsTest, StreamsTheLeftChannelThroughTheChainAndFollowsTheCommands) {
    g_iRequestedBlockSize = 100;  // 400-byte packets, a ring of 5
    const int frames = 100 * 40;
    for (int i = 0; i < frames; ++i) {
        // The ramp runs from -5000 to 4900 and starts again with every packet. Its values are
        // multiples of 100, so 12345 can come only from the right channel.
        m_Ks.input.push_back(static_cast<int16_t>((i % 100) * 100 - 5000));  // left: a ramp
        m_Ks.input.push_back(12345);                                         // right: ignored
    }
    ASSERT_EQ(StartThread(), 1);
    SetEvent(g_hAudioEvent[eRun]);
    SetEvent(g_hAudioEvent[eRun]);  // the second is ignored
    // The render side reads the ring a whole revolution behind the capture side: 5 packets.
    for (int t = 0; t < 160; ++t) ASSERT_TRUE(m_Ks.Tick());
    EXPECT_EQ(Logged("CaptureThreadProc() eRun"), 1);

    // Each output frame holds a left input sample on both sides; the right input never shows.
    size_t first = 0;
    // The output is interleaved, so i counts samples and i / 2 frames. A first of 0 stands for
    // nothing found, which works because the ring delays the sound past frame 0.
    for (size_t i = 0; i + 1 < m_Ks.output.size(); i += 2) {
        EXPECT_EQ(m_Ks.output[i], m_Ks.output[i + 1]);
        EXPECT_NE(m_Ks.output[i], 12345);
        if (!first && m_Ks.output[i] != 0) first = i / 2;
    }
    // Input frame 0 (-5000) comes out one ring (5 packets of 100 frames) after the first packet.
    ASSERT_GT(first, 0u);
    EXPECT_EQ(first, 500u);
    EXPECT_EQ(m_Ks.output[2 * first], -5000);
    EXPECT_EQ(m_Ks.output[2 * first + 2], -4900);

    // Pause holds the packets; run continues without priming again.
    SetEvent(g_hAudioEvent[ePause]);
    // Each command adds one entry for capture and one for render, so there are four entries during
    // the pause. The loop therefore runs its full 200 x 5 ms, which gives the pause time to take
    // hold.
    for (int i = 0; i < 200 && m_Ks.states.size() < 6; ++i) Sleep(5);
    EXPECT_FALSE(m_Ks.Tick(4, 200));
    SetEvent(g_hAudioEvent[eRun]);
    for (int i = 0; i < 200 && m_Ks.states.size() < 6; ++i) Sleep(5);
    EXPECT_TRUE(m_Ks.Tick());
    EXPECT_EQ(m_Ks.pinsMade.size(), 2u);  // the same two pins throughout
    // State 3 is running and 2 is paused, with capture changing before render each time. Six
    // entries mean that the second run command at the start changed nothing.
    EXPECT_EQ(m_Ks.states, (std::vector<std::string>{"capture 3", "render 3", "capture 2", "render 2",
                                                     "capture 3", "render 3"}));

    ASSERT_TRUE(EndKsThread());  // eAbort, and the window takes CM_EXIT_THREAD
    EXPECT_TRUE(LoggedInOrder({"CaptureThreadProc() eAbort", "CaptureThreadProc() exiting thread"}));
    EXPECT_EQ(s_lastExit, E_ABORT);
    // State 2 marks the orderly end, and both streams have been closed by then.
    EXPECT_EQ(g_iKsThreadState.load(), 2);
    EXPECT_EQ(m_Ks.OpenStreams(), 0);
}
