// Each effect alone in the chain, at its default knobs, pinned by a hash of the output samples at
// several block sizes: a change to how the stages learn their rate, block and tables must leave
// every one unchanged. A deliberate change of a stage's sound prints the new table with
// VX_PRINT_STAGE_HASHES=1 and says why in its commit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "support/ChainHelpers.h"
#include "surface/XEffects.h"

namespace {

// 44.1 kHz, not the 48 kHz a stage sees before it joins a chain, so that a stage reading the wrong
// rate shows.
constexpr float kFs = 44100.0f;
constexpr size_t kFrames = 22050;

constexpr int kBlocks[] = {37, 64, 256, 1200};
struct Case {
    int panel;
    uint64_t hash[4];  // at each of kBlocks
};
// clang-format off
const Case kCases[] = {
    {0, {0x610154fdbec2623c, 0x6f6757baa21b1fd0, 0x6f227c3c4a662903, 0x7529b3e381371331}},
    {1, {0x1655ab5501ab3ae6, 0x4511574812fe5d13, 0x497a3571f08e4ab5, 0x4a0d341ec143bf2e}},
    {2, {0x8f4b99c7ea468ef0, 0x2d4ca7ba85b27eb1, 0x3f7b83223c3bdd67, 0xaa351165f3820edb}},
    {3, {0x1b143d0a8c230728, 0xab9f20fe60bc6656, 0x2b1b20e61136b573, 0x685a30f71bd21e8d}},
    {4, {0x10cefb3721a80148, 0x940e08584be7cdc8, 0xc1e26a6ea716d5c8, 0x4e248c09e71d2bc8}},
    {5, {0xb9d529711bcf8671, 0x19143e2178344f41, 0xded84d823f82b399, 0xa0e769834179e4d1}},
    {6, {0x6b0168bee69f2463, 0xc3e6775d1e7ec074, 0x3dc0298765533b9d, 0x96b2809e963d8d8e}},
    {7, {0x50af5bac0c8fc876, 0xf7d847c9af308aad, 0x1c2c69ccfb116652, 0x6767de395ee8b8f5}},
    {8, {0x84563d29f8db27d9, 0x4d296ecc900601bd, 0x777f305b80f7aaa1, 0x0b74de58d933386d}},
    {9, {0x84563d29f8db27d9, 0x4d296ecc900601bd, 0x777f305b80f7aaa1, 0x0b74de58d933386d}},
    {10, {0x135619010f93a555, 0x498a2009a0bf3f8d, 0xd7aedf1295e23af9, 0x1c81be250004b0d1}},
    {11, {0xd2a0b1a40e4f2071, 0x6b07a77fdca24f3d, 0xacc4eb87528a0626, 0xc3d7dbfee4b1ffdc}},
    {12, {0x1fbfe3d4b0e13030, 0xfe193b504cd3f5f0, 0x3e2eab11e1d1d1f0, 0xc98642177be16ef0}},
    {13, {0x88c7894f7a4bc2d9, 0xb0141f26e7f02559, 0xdbdcdb204f296559, 0xe49b99f38549d559}},
    {14, {0xa261943ac697762f, 0xe7c2416114ce86af, 0x3afbb8b4ffbc4eaf, 0x665fabf0ea8c34af}},
    {15, {0x7e121a8c688218b4, 0x774f5e9d36728bc5, 0xafd441ef3b29eb62, 0x1920c26f8d1c84c7}},
    {16, {0xf24a010e91e11de5, 0x6327aec1ea5f66e5, 0xdf3a71e58fcffee5, 0x35a20ccf71dba0e5}},
    {17, {0x82ed37ac83932f15, 0x3452d4f1876e0d47, 0x81a50dabe75c9c9e, 0xee8c2c344d0fffda}},
    {18, {0x343a0aa5374cdea5, 0x0f490487b6e7ff55, 0xa1adac4963412af5, 0xc09b0cde2ba8b785}},
    {19, {0xb5f219fab714818d, 0x7adb294adb94a787, 0x28cffc0486ca581b, 0x18bd83363f1ad4d9}},
    {20, {0x77255314f029068a, 0x08a05dfbd8e90c36, 0x88ca09af29961f53, 0xcdf0bd2243a5e577}},
    {21, {0x77255314f029068a, 0x08a05dfbd8e90c36, 0x88ca09af29961f53, 0xcdf0bd2243a5e577}},
};
// clang-format on

uint64_t Fnv1a(const void* data, size_t bytes, uint64_t h) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Plucked notes with a little noise, loud enough for the drives and the gate to act.
Stereo Take() {
    Stereo s(kFrames);
    uint32_t noise = 12345;
    for (size_t n = 0; n < kFrames; ++n) {
        const double t = static_cast<double>(n) / kFs;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * 110.0 * h * t) * std::exp(-4.0 * t) / h;
        noise = noise * 1664525u + 1013904223u;
        v += (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.01;
        s.ch[0][n] = static_cast<float>(v * 12000.0);
        s.ch[1][n] = static_cast<float>(v * 9000.0);
    }
    return s;
}

// The output of one panel alone, with the taps' readings where the panel is a tap.
uint64_t RenderAlone(int panel, int block) {
    ResetChain();
    SetBlockGlobals(kFs, block);
    g_Dsp.m_bPower[panel] = 1;
    if (g_Dsp.InitDSP() != 1) return 0;
    CBlockDriver driver(true);
    const Stereo out =
        driver.Run([](CSampleBuffer* in, int index) { return g_Dsp.Process(in, index); }, Take());
    uint64_t h = 14695981039346656037ull;
    for (const auto& ch : out.ch) h = Fnv1a(ch.data(), ch.size() * sizeof(float), h);
    const float taps[] = {g_Dsp.m_Tuner.m_fDetected, g_Dsp.m_Analyser.DisplayPeak(3),
                          g_Dsp.m_Analyser.DisplayPeak(20), g_Dsp.m_Analyser.DisplayPeak(40)};
    h = Fnv1a(taps, sizeof taps, h);
    ResetChain();
    return h;
}

TEST(StageAlone, EveryEffectSoundsAsBeforeAtEveryBlockSize) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the hashes were recorded on x86-64";
#endif
    if (std::getenv("VX_PRINT_STAGE_HASHES")) {
        for (int panel = 0; panel < kNumEffects; ++panel) {
            std::printf("    {%d, {", panel);
            for (int b = 0; b < 4; ++b)
                std::printf("%s0x%016llx", b ? ", " : "",
                            static_cast<unsigned long long>(RenderAlone(panel, kBlocks[b])));
            std::printf("}},\n");
        }
        return;
    }
    ASSERT_EQ(std::size(kCases), static_cast<size_t>(kNumEffects));
    for (const Case& c : kCases)
        for (int b = 0; b < 4; ++b) {
            SCOPED_TRACE(testing::Message() << "panel " << c.panel << ", block " << kBlocks[b]);
            EXPECT_EQ(RenderAlone(c.panel, kBlocks[b]), c.hash[b]);
        }
}

}  // namespace
