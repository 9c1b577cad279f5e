/*
 * Makes the random load for the storm and judges its outcome. MidiStorm's thread draws batches and
 * passes them to JackMidiSender::Send, whose wait for the cycle sets the pace, while
 * RandomSetCommand builds text for a second writer. ExpectNoRaceReports belongs after the program
 * under test has ended, when its logs are complete.
 */
#include "Storm.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/TsanReports.h"
#include "surface/PanelTable.h"

namespace {

constexpr int kFactoryPresets = 36;
// The same controllers as in kStormMidiMap below; a change to one list needs the other.
constexpr int kStormControllers[] = {7, 8, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 80};

}  // namespace

int StormSeconds() {
    const char* seconds = std::getenv("VX_STORM_SECONDS");
    // Unset, zero, negative or unreadable values all give 10.
    const int n = seconds ? std::atoi(seconds) : 0;
    return n > 0 ? n : 10;
}

const char kStormMidiMap[] =
    "any 7 mixer 3\n"
    "any 8 mixer 2\n"
    "any 11 knob 3 2\n"   // Echo: Delay
    "any 12 knob 10 4\n"  // Wah Wah: Low Freq
    "any 13 power 3\n"
    "any 14 knob 7 1\n"   // Distortion
    "any 15 knob 15 3\n"  // Equaliser: a band's gain
    "any 16 knob 8 2\n"   // MB Dist
    "any 17 knob 6 1\n"   // Reverb
    "any 18 power 10\n"
    "any 19 power 15\n"
    "any 20 power 8\n"
    "any 21 knob 2 1\n"  // Phaser
    "any 80 record\n";

// Call Stop before starting again: assigning over a running std::thread ends the process. The
// sender must outlive the thread.
void MidiStorm::Start(JackMidiSender* pSender, unsigned seed) {
    m_bStop = false;
    m_Thread = std::thread([this, pSender, seed] {
        std::mt19937 random(seed);
        while (!m_bStop) {
            std::vector<std::vector<uint8_t>> batch;
            // One batch in eight opens with a program change, so its controllers land on the new
            // preset within the same cycle.
            if (random() % 8 == 0)
                batch.push_back(ProgramChange(0, static_cast<int>(random() % kFactoryPresets)));
            for (int i = 0; i < 4; ++i) {
                const int cc = kStormControllers[random() % std::size(kStormControllers)];
                // The transport only now and then: each press starts or ends a take.
                if (cc == 80 && random() % 16 != 0) continue;
                batch.push_back(ControlChange(0, cc, static_cast<int>(random() % 128)));
            }
            if (pSender->Send(batch) >= 0) ++m_Batches;
        }
    });
}

void MidiStorm::Stop() {
    m_bStop = true;
    // May wait for a Send in progress; a second Stop finds nothing to join.
    if (m_Thread.joinable()) m_Thread.join();
}

std::string RandomSetCommand(std::mt19937& random) {
    const int panel = static_cast<int>(random() % kNumPanels);
    std::string command = "set " + std::to_string(panel) + ":";
    FieldRange range;
    // Ends after the panel's last field or, one time in eight, before any field, so commands
    // differ in length.
    for (int field = 0; PresetFieldRange(panel, field, &range) && random() % 8 != 0; ++field) {
        // Steps of a thousandth with both ends included: for a range of 0 to 10, a draw of 250
        // gives 2.5.
        const float v = range.min + (range.max - range.min) * static_cast<float>(random() % 1001) / 1000.0f;
        char value[32];
        std::snprintf(value, sizeof value, "%s%g", field ? "," : "", v);
        command += value;
    }
    return command;
}

void ExpectNoRaceReports(const std::string& logPath, const std::string& program) {
    const std::vector<TsanReport> reports = ParseTsanReports(ReadTsanLogs(logPath), VX_SOURCE_DIR);
    if (!BuiltWithTsan()) return;
    const std::string summary = SummariseTsanReports(reports);
    std::printf("%s: %zu reports of the thread sanitizer\n%s", program.c_str(), reports.size(),
                summary.c_str());
    EXPECT_TRUE(reports.empty()) << program << ": " << reports.size()
                                 << " reports of the thread sanitizer, by the functions of ours at each "
                                    "access (all of them in "
                                 << logPath << ".*):\n"
                                 << summary;
}
