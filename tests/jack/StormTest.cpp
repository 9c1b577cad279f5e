// vexaphon-live through a storm over a real JACK server: two writers at once (the control socket with
// presets, set, power, mixer and the transport; MIDI program changes and mapped controllers) while it
// plays, and afterwards no report of the thread sanitizer in a build that has it. How the reports are
// read and counted is tested on a fixture first.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "JackRig.h"
#include "LiveRig.h"
#include "MidiSender.h"
#include "Storm.h"
#include "app/MidiMap.h"
#include "support/TestSupport.h"
#include "support/TsanReports.h"

namespace {

using Clock = std::chrono::steady_clock;

// Two races on one field seen from either side, one inside a library only, and a report that names
// no access (a signal-unsafe call).
const char kReports[] = R"(==================
WARNING: ThreadSanitizer: data race (pid=20631)
  Write of size 4 at 0x561b783ef124 by main thread:
    #0 CPresetList::Apply() /src/presets/PresetList.cpp:148 (vexaphon-live+0x599cc)
    #1 RunCommand /src/app/ControlChannel.cpp:132 (vexaphon-live+0x477ec)

  Previous read of size 4 at 0x561b783ef124 by thread T12:
    #0 memcpy ../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:827 (libtsan.so.2+0x6243d)
    #1 operator() /src/dsp/Dsp.cpp:126 (vexaphon-live+0x6cf23)
    #2 CDsp::Process(CSampleBuffer*, int) /src/dsp/Dsp.cpp:164 (vexaphon-live+0x6cf23)
    #3 <null> <null> (libjack.so.0+0x2f2b1)

  Location is global 'g_Dsp' of size 4096 at 0x561b783ef000 (vexaphon-live+0x1c0124)

  Thread T12 (tid=20660, running) created by thread T9 at:
    #0 pthread_create ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:1001 (libtsan.so.2+0x5e686)
    #1 CPresetList::Apply() /src/presets/PresetList.cpp:1 (vexaphon-live+0x1)

SUMMARY: ThreadSanitizer: data race /src/presets/PresetList.cpp:148 in CPresetList::Apply()
==================
==================
WARNING: ThreadSanitizer: data race (pid=20631)
  Read of size 4 at 0x561b783ef124 by thread T12:
    #0 operator() /src/dsp/Dsp.cpp:127 (vexaphon-live+0x6cf23)

  Previous write of size 4 at 0x561b783ef124 by main thread (mutexes: write M1):
    [failed to restore the stack]

SUMMARY: ThreadSanitizer: data race /src/dsp/Dsp.cpp:127 in operator()
==================
==================
WARNING: ThreadSanitizer: data race (pid=20631)
  Atomic read of size 1 at 0x7b0c000009c0 by thread T6:
    #0 pthread_mutex_lock ../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:4324 (libtsan.so.2+0x558e1)
    #1 pa_mutex_lock <null> (libpulsecommon-16.1.so+0x5a14d)

  Previous write of size 8 at 0x7b0c000009c0 by main thread:
    #0 malloc ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:647 (libtsan.so.2+0x3ebb8)
    #1 pa_xmalloc <null> (libpulse.so.0+0x3a956)
    #2 OpenFilter /src/platform/KsAlsa.cpp:521 (vexaphon-live+0xc76f4)

SUMMARY: ThreadSanitizer: data race (libpulsecommon-16.1.so+0x5a14d) in pa_mutex_lock
==================
==================
WARNING: ThreadSanitizer: signal-unsafe call inside of a signal (pid=20631)
    #0 malloc ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:647 (libtsan.so.2+0x3ebb8)
    #1 OnSignal(int) /src/app/Live.cpp:40 (vexaphon-live+0x1)

SUMMARY: ThreadSanitizer: signal-unsafe call inside of a signal /src/app/Live.cpp:40 in OnSignal(int)
==================
)";

}  // namespace

// The fixture's own frames are those whose path starts with the given root, "/src", which is cut
// from the expected names. The sanitizer's "../../../../src/" paths do not start there, so memcpy
// in the first report is passed over for the operator() below it. The stack of the thread's
// creation adds no third place.
TEST(TsanReports, EachAccessIsNamedByOurNearestFrame) {
    const std::vector<TsanReport> reports = ParseTsanReports(kReports, "/src");
    // Fatal, because the loop below indexes the four cases by report.
    ASSERT_EQ(reports.size(), 4u);
    struct Case {
        const char* kind;
        std::vector<std::string> where;
    };
    const Case kCases[] = {
        {"data race", {"CPresetList::Apply  presets/PresetList.cpp:148", "operator()  dsp/Dsp.cpp:126"}},
        {"data race", {"operator()  dsp/Dsp.cpp:127", "(no frame)"}},
        // Nothing of ours in one stack: the library's frame below the sanitizer's interceptor.
        {"data race",
         {"pa_mutex_lock  libpulsecommon-16.1.so+0x5a14d", "OpenFilter  platform/KsAlsa.cpp:521"}},
        {"signal-unsafe call inside of a signal", {"OnSignal  app/Live.cpp:40"}},
    };
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reports[i].kind, kCases[i].kind);
        EXPECT_EQ(reports[i].where, kCases[i].where);
    }
    // The pair is the same from either side; the summary counts it once with its places.
    EXPECT_EQ(reports[0].Pair(), "data race: CPresetList::Apply <-> operator()");
    // The names stand in text order, not in order of access: "(" sorts before "o", though
    // operator() is the first access in this report.
    EXPECT_EQ(reports[1].Pair(), "data race: (no frame) <-> operator()");
    // The first report goes in twice and must come out as one entry with the count 2, at the very
    // start of the text.
    const std::string summary = SummariseTsanReports({reports[0], reports[2], reports[0]});
    EXPECT_EQ(summary.find("  2 x data race: CPresetList::Apply <-> operator()\n"
                           "      at CPresetList::Apply  presets/PresetList.cpp:148\n"),
              0u)
        << summary;
    // Sorted here too: the report has pa_mutex_lock first, but "O" comes before "p".
    EXPECT_NE(summary.find("  1 x data race: OpenFilter <-> pa_mutex_lock\n"), std::string::npos) << summary;
}

// The storm's thread uses m_Midi through a plain pointer. Members are destroyed in reverse order,
// m_Midi before m_Storm, so the destructors alone would close the sender under a running thread;
// the Stop in TearDown prevents that, also after a failed ASSERT.
class StormTest : public LiveRigTest {
protected:
    void SetUp() override { SetUpRig("storm-"); }
    void TearDown() override {
        m_Storm.Stop();
        m_Midi.Close();
        LiveRigTest::TearDown();
    }

    MidiStorm m_Storm;
    JackMidiSender m_Midi;
};

// Starts the server, probe and MIDI client before the program, then connects to its port and
// socket once it plays. The storm's thread and this one then write at the same time until the time
// is up, and the reports are read after a clean exit.
TEST_F(StormTest, LiveThroughPresetsKnobsPowerMixerAndMidiFromTwoWriters) {
    const int seconds = StormSeconds();
    // A refused line would leave its controller without effect and the storm weaker without a
    // sign.
    EXPECT_TRUE(ParseMidiMap(kStormMidiMap, std::strlen(kStormMidiMap)).refusals.empty());
    WriteBytes(m_Dir + "/MidiMap.txt", kStormMidiMap);
    std::string why;
    ASSERT_TRUE(m_Server.Start(m_Dir, 48000, 256, &why)) << "needs jackd with the dummy backend: " << why;
    ASSERT_TRUE(m_Probe.Open(seconds + 60.0, &why)) << why;
    ASSERT_TRUE(m_Midi.Open(&why)) << why;
    const std::string tsanLog = m_Dir + "/tsan";
    // The child inherits the environment, and the sanitizer reads its options at start-up, so they
    // are set before Start. The result is kept in a variable so that unsetenv runs before an
    // ASSERT can leave the test.
    setenv("TSAN_OPTIONS", TsanOptionsForChild(tsanLog).c_str(), 1);
    const bool started = m_Live.Start(m_Dir, {"--mixer", "1,0.5,0.8,0.5"});
    unsetenv("TSAN_OPTIONS");
    ASSERT_TRUE(started);
    // The port can be connected only once the program has registered it, hence the wait before
    // Connect.
    ASSERT_TRUE(WaitForText(m_Dir + "/stderr.txt", "playing at", 30000)) << m_Live.Stderr() << m_Live.Log();
    ASSERT_TRUE(m_Midi.Connect("Vexaphon:midi_in"));
    ControlClient control;
    ASSERT_TRUE(control.Connect(m_Dir + "/Vexaphon.sock")) << m_Live.Stderr();

    // A guitar's worth of sound all along: a decaying pluck every half second.
    std::vector<float> guitar(static_cast<size_t>(seconds + 5) * 48000);
    for (size_t i = 0; i < guitar.size(); ++i) {
        // Starts over every 24000 samples. By then the level has fallen to e^-3, about 0.015 from
        // 0.3, and 196 Hz has made 98 whole cycles, so the joins do not click.
        const double t = static_cast<double>(i % 24000) / 48000.0;
        guitar[i] = static_cast<float>(0.3 * std::exp(-6.0 * t) * std::sin(2 * M_PI * 196.0 * t));
    }
    ASSERT_TRUE(m_Probe.Play(guitar));

    // Fixed seeds repeat each writer's draws from run to run, but not how the two interleave. Each
    // thread has its own generator, as std::mt19937 must not be shared without a lock.
    m_Storm.Start(&m_Midi, 21);
    std::mt19937 random(4);
    int commands = 0, refused = 0;
    std::string firstRefusal;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // Stops early if the program dies; the Alive check after the loop then fails the test.
    while (Clock::now() < end && m_Live.Alive()) {
        std::string command;
        switch (random() % 6) {
            case 0:
                // The same 36 presets as kFactoryPresets in Storm.cpp, which is not visible here;
                // keep the two equal.
                command = "preset " + std::to_string(random() % 36);
                break;
            case 1:
            // Two cases of six, so a third of the commands are field changes.
            case 2:
                command = RandomSetCommand(random);
                break;
            case 3:
                command = "power " + std::to_string(random() % 22) + (random() % 2 ? " on" : " off");
                break;
            case 4: {
                char mixer[64];
                // Four levels from 0.00 to 1.00 in hundredths; the longest text, 25 characters,
                // fits the buffer easily.
                std::snprintf(mixer, sizeof mixer, "mixer %.2f,%.2f,%.2f,%.2f", (random() % 101) / 100.0,
                              (random() % 101) / 100.0, (random() % 101) / 100.0, (random() % 101) / 100.0);
                command = mixer;
                break;
            }
            default:
                // Mostly status: record and stop each come once in 48 commands on average, which
                // leaves takes time to run.
                command = random() % 4 ? "status" : (random() % 2 ? "record" : "stop");
                break;
        }
        const std::string answer = control.Ask(command, 30000);
        ++commands;
        // The transport may be busy; every other command here is valid.
        const bool transport = command == "record" || command == "stop";
        // An empty answer, as on a time-out, matches neither prefix, so it counts as refused even
        // for the transport.
        if (answer.compare(0, 3, "ok ") != 0 && !(transport && answer.compare(0, 7, "error: ") == 0)) {
            // Only the first refusal is kept for the message; the rest are just counted.
            if (refused++ == 0) firstRefusal = command + " -> " + answer;
        }
    }
    // Joins the writer first, so the count printed and tested below is final.
    m_Storm.Stop();
    std::printf("%d s: %d commands, %ld MIDI batches\n", seconds, commands, m_Storm.Batches());
    EXPECT_TRUE(m_Live.Alive()) << m_Live.Stderr();
    EXPECT_EQ(refused, 0) << firstRefusal;
    // At 48000 Hz and 256 frames there are 187.5 cycles a second. Ten batches a second is a low
    // floor that leaves room for a slow sanitizer build, yet shows that MIDI kept flowing.
    EXPECT_GT(m_Storm.Batches(), 10 * seconds);

    EXPECT_EQ(control.Ask("quit", 30000), "ok quitting");
    // The process must have ended before its logs are read, or late reports would be missed.
    EXPECT_EQ(m_Live.Wait(60000), 0) << m_Live.Stderr();
    ExpectNoRaceReports(tsanLog, "vexaphon-live");
}
