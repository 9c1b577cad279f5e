// The cabinet stage: a change of response, or of its switch, during play fades without a click, and
// the new response is then heard in full.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "effects/Cabinet.h"
#include "support/ChainHelpers.h"

namespace {

// A random decaying response of unit energy per channel.
std::shared_ptr<const CImpulseResponse> RandomResponse(int frames, int channels, uint32_t seed) {
    auto ir = std::make_shared<CImpulseResponse>();
    for (int ch = 0; ch < channels; ++ch) {
        std::vector<float>& h = ir->channel[ch];
        double energy = 0;
        for (int n = 0; n < frames; ++n) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            h.push_back(noise * std::exp(-6.0f * static_cast<float>(n) / static_cast<float>(frames)));
            energy += static_cast<double>(h.back()) * h.back();
        }
        for (float& v : h) v = static_cast<float>(v / std::sqrt(energy));
    }
    return ir;
}

float LargestStep(const std::vector<float>& x, size_t from, size_t to) {
    float step = 0;
    for (size_t n = std::max<size_t>(from, 1); n < to; ++n) step = std::max(step, std::fabs(x[n] - x[n - 1]));
    return step;
}

Stereo Part(const Stereo& x, size_t from, size_t to) {
    Stereo part(to - from);
    for (int ch = 0; ch < 2; ++ch)
        std::copy(x.ch[ch].begin() + from, x.ch[ch].begin() + to, part.ch[ch].begin());
    return part;
}

TEST(CabinetTest, ChangesDuringPlayFadeWithoutAClick) {
    const int kBlocks[] = {64, 1200};
    const auto a = RandomResponse(6000, 2, 1), b = RandomResponse(9000, 1, 2);
    for (int block : kBlocks) {
        SCOPED_TRACE(testing::Message() << "block " << block);
        CTablesScope tables(48000.0f, block);
        // Each quarter of the input: A, then B handed over, then off, then on again.
        const size_t quarter = static_cast<size_t>(block) * (24000 / block);
        const Stereo in = Sine(4 * quarter, 220.0f, 8000.0f);
        auto play = [&](std::shared_ptr<const CImpulseResponse> ir, bool switched) {
            CCabinet cabinet;
            cabinet.m_pSource = ir;
            cabinet.m_bOn = 1;
            EXPECT_EQ(cabinet.Init(TestStream()), 1);
            CBlockDriver driver;
            auto process = [&](CSampleBuffer* p, int index) { return cabinet.Process(p, index); };
            Stereo out(4 * quarter);
            for (size_t q = 0; q < 4; ++q) {
                if (switched && q == 1) {
                    EXPECT_TRUE(cabinet.Load(b));
                }
                if (switched && q >= 2) cabinet.m_bOn = q == 3 ? 1 : 0;
                const Stereo part = driver.Run(process, Part(in, q * quarter, (q + 1) * quarter));
                for (int ch = 0; ch < 2; ++ch)
                    std::copy(part.ch[ch].begin(), part.ch[ch].end(), out.ch[ch].begin() + q * quarter);
                cabinet.Collect();
            }
            cabinet.Release();
            return out;
        };
        const Stereo onlyA = play(a, false), onlyB = play(b, false), switched = play(a, true);
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch ? "right" : "left");
            // The signal's own steps, its start through each response included.
            const float own =
                std::max({LargestStep(onlyA.ch[ch], 0, 4 * quarter),
                          LargestStep(onlyB.ch[ch], 0, 4 * quarter), LargestStep(in.ch[ch], 0, 4 * quarter)});
            EXPECT_LE(LargestStep(switched.ch[ch], 0, 4 * quarter), own);
            // B is heard in full once its length has passed since the hand-over; off is the dry signal.
            for (size_t n = quarter + 9000; n < 2 * quarter; ++n)
                ASSERT_NEAR(switched.ch[ch][n], onlyB.ch[ch][n], 2e-3f * 8000.0f) << n;
            for (size_t n = 2 * quarter + 2400; n < 3 * quarter; ++n)
                ASSERT_EQ(switched.ch[ch][n], in.ch[ch][n]) << n;
        }
    }
}

}  // namespace
