// A map replaced while the audio thread handles controllers (a control learnt one): every message
// meets one whole map, the old or the new, never one half written.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "SurfaceFixture.h"
#include "app/MidiControl.h"
#include "app/MidiMap.h"

namespace {

class MidiMapSwapTest : public SurfaceTest {};

TEST_F(MidiMapSwapTest, EachMessageMeetsOneWholeMap) {
    const std::string a = "1 11 mixer 1\n1 12 mixer 2\n", b = "1 11 mixer 3\n1 12 knob 3 3\n";
    const MidiMap mapA = ParseMidiMap(a.data(), a.size()), mapB = ParseMidiMap(b.data(), b.size());
    CMidiControl midi;
    midi.SetMap(mapA);
    CMixer& mixer = g_Dsp.m_Mixer;
    const float volIn = mixer.m_fVolIn, volOut = mixer.m_fVolOut;
    std::atomic<int> done{0};
    long handled = 0, torn = 0;
    // The "audio thread" alone writes the mixer; it counts messages that moved neither knob.
    std::thread audio([&] {
        const uint8_t cc[3] = {0xB0, 11, 127};
        while (!done.load()) {
            mixer.m_fVolIn = mixer.m_fVolOut = 0.0f;
            midi.Handle(cc, 3);
            const int moved = (mixer.m_fVolIn == 1.0f) + (mixer.m_fVolOut == 1.0f);
            torn += moved != 1;
            ++handled;
        }
    });
    for (int i = 0; i < 20000; ++i) midi.SetMap(i % 2 ? mapA : mapB);
    done.store(1);
    audio.join();
    EXPECT_GT(handled, 0);
    EXPECT_EQ(torn, 0) << "of " << handled;
    mixer.m_fVolIn = volIn;
    mixer.m_fVolOut = volOut;
}

}  // namespace
