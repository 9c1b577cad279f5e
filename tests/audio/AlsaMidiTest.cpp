// The queue between the ALSA sequencer's thread and the audio thread: messages come out in order at
// the next block start, whole; what does not fit or is no short message is dropped and counted.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/AlsaMidi.h"

namespace {

std::vector<std::vector<uint8_t>> s_Got;

void Collect(const uint8_t* data, size_t size) {
    s_Got.emplace_back(data, data + size);
}

TEST(AlsaMidi, QueuedMessagesReachTheHandlerInOrder) {
    SetAlsaMidiHandler(Collect);
    DrainAlsaMidi();
    s_Got.clear();
    const uint8_t pc[2] = {0xC0, 5}, cc[3] = {0xB0, 11, 64}, sysex[4] = {0xF0, 1, 2, 0xF7};
    EXPECT_TRUE(QueueAlsaMidi(pc, 2));
    EXPECT_TRUE(QueueAlsaMidi(cc, 3));
    const long dropped = AlsaMidiDropped();
    EXPECT_FALSE(QueueAlsaMidi(sysex, 4));
    EXPECT_FALSE(QueueAlsaMidi(nullptr, 0));
    EXPECT_EQ(AlsaMidiDropped(), dropped + 2);
    DrainAlsaMidi();
    ASSERT_EQ(s_Got.size(), 2u);
    EXPECT_EQ(s_Got[0], (std::vector<uint8_t>{0xC0, 5}));
    EXPECT_EQ(s_Got[1], (std::vector<uint8_t>{0xB0, 11, 64}));
    DrainAlsaMidi();
    EXPECT_EQ(s_Got.size(), 2u);  // each message once

    // A full queue drops the newest; a producer and the audio thread side by side lose nothing else.
    s_Got.clear();
    int queued = 0;
    for (int i = 0; i < 5000; ++i) queued += QueueAlsaMidi(cc, 3) ? 1 : 0;
    EXPECT_EQ(queued, 4096);
    DrainAlsaMidi();
    EXPECT_EQ(s_Got.size(), 4096u);
    s_Got.clear();
    std::atomic<int> sent{0};
    std::thread producer([&] {
        for (int i = 0; i < 20000; ++i) {
            const uint8_t m[3] = {0xB0, static_cast<uint8_t>(i % 128), static_cast<uint8_t>((i / 128) % 128)};
            while (!QueueAlsaMidi(m, 3)) std::this_thread::yield();
            sent.fetch_add(1);
        }
    });
    while (sent.load() < 20000 || s_Got.size() < 20000u) DrainAlsaMidi();
    producer.join();
    ASSERT_EQ(s_Got.size(), 20000u);
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(s_Got[static_cast<size_t>(i)][1], i % 128);
    SetAlsaMidiHandler(nullptr);
}

}  // namespace
