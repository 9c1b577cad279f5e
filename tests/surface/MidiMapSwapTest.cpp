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
    std::atomic<long> handled{0};
    long torn = 0;
    // The "audio thread" alone writes the mixer; it counts messages that moved neither knob.
    std::thread audio([&] {
        const uint8_t cc[3] = {0xB0, 11, 127};
        while (!done.load()) {
            mixer.m_fVolIn = mixer.m_fVolOut = 0.0f;
            midi.Handle(cc, 3);
            const int moved = (mixer.m_fVolIn == 1.0f) + (mixer.m_fVolOut == 1.0f);
            torn += moved != 1;
            handled.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // On a busy machine the handling thread may start late: the swaps go on until it has met many.
    for (long i = 0; i < 20000 || (handled.load(std::memory_order_relaxed) < 20000 && i < 20000000); ++i)
        midi.SetMap(i % 2 ? mapA : mapB);
    done.store(1);
    audio.join();
    EXPECT_GE(handled.load(), 20000);
    EXPECT_EQ(torn, 0) << "of " << handled.load();
    mixer.m_fVolIn = volIn;
    mixer.m_fVolOut = volOut;
}

}  // namespace
