// The chain's output for every factory preset at several block sizes and rates, pinned by a hash of
// the output samples. Speed work on any stage must leave these unchanged; a deliberate change of the
// sound regenerates the file with VX_WRITE_CHAIN_REFERENCE=1 and says why in its commit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

const std::string kRendererFile = std::string(VX_BINARY_DIR) + "/vexaphon-render";
const std::string kRenderer = VX_PROGRAM_RUNNER + kRendererFile;  // the command that starts it
const std::string kReference = std::string(VX_SOURCE_DIR) + "/tests/data/chain-reference.txt";
constexpr int kFactoryPresets = 36;

struct ChainSetup {
    int rate;
    int block;
};
const ChainSetup kSetups[] = {{48000, 64}, {48000, 256}, {48000, 1200}, {44100, 256}, {96000, 1200}};

// Plucked notes with a little noise: enough for the drives, filters, modulations and echoes to act.
std::string TakeWav(int rate) {
    const int frames = rate * 6 / 10;
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    uint32_t noise = 12345;
    for (int n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        const double t2 = t >= 0.3 ? t - 0.3 : 0.0;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * 110.0 * h * t) * std::exp(-6.0 * t) / h;
        if (t >= 0.3)
            for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * 164.8 * h * t2) * std::exp(-8.0 * t2) / h;
        noise = noise * 1664525u + 1013904223u;
        v += (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.01;
        samples[static_cast<size_t>(n)] = static_cast<int16_t>(std::lround(v * 12000.0));
    }
    return WavImage(1, 1, rate, 16, Mono16(samples));
}

// The bytes of a RIFF file's data chunk, found by walking its chunks.
std::string DataChunk(const std::string& file) {
    size_t at = 12;
    while (at + 8 <= file.size()) {
        uint32_t size = 0;
        std::memcpy(&size, file.data() + at + 4, 4);
        if (file.compare(at, 4, "data") == 0) return file.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

uint64_t Fnv1a(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string Key(const ChainSetup& s, int preset) {
    return std::to_string(s.rate) + " " + std::to_string(s.block) + " " + std::to_string(preset);
}

std::map<std::string, std::string> ReadReference() {
    std::map<std::string, std::string> ref;
    std::ifstream f(kReference);
    for (std::string line; std::getline(f, line);) {
        const size_t last = line.rfind(' ');
        if (!line.empty() && line[0] != '#' && last != std::string::npos)
            ref[line.substr(0, last)] = line.substr(last + 1);
    }
    return ref;
}

class ChainReference : public ::testing::TestWithParam<ChainSetup> {};

TEST_P(ChainReference, EveryFactoryPresetSoundsAsBefore) {
#if !defined(__x86_64__)
    // The hashes pin this build's own results, recorded on x86-64; another processor's maths library
    // and vector code round the last bits differently.
    GTEST_SKIP() << "the chain reference was recorded on x86-64";
#endif
    const ChainSetup s = GetParam();
    const std::string dir =
        MakeTempDir("chain-reference-" + std::to_string(s.rate) + "-" + std::to_string(s.block));
    const std::string input = dir + "/take.wav", output = dir + "/out.wav";
    WriteBytes(input, TakeWav(s.rate));
    const bool write = std::getenv("VX_WRITE_CHAIN_REFERENCE") != nullptr;
    const std::map<std::string, std::string> ref = ReadReference();
    std::string lines;
    for (int preset = 0; preset < kFactoryPresets; ++preset) {
        // One process per render, as a guitarist runs it: the chain keeps some state between runs.
        ASSERT_EQ(RunCommand(kRenderer + " --block " + std::to_string(s.block) + " --preset " +
                             std::to_string(preset) + " --tail 0.25 --format f32 " + input + " " + output +
                             " </dev/null >/dev/null"),
                  0)
            << "preset " << preset;
        const std::string data = DataChunk(ReadBytes(output));
        ASSERT_EQ(data.size(), (static_cast<size_t>(s.rate) * 6 / 10 + static_cast<size_t>(s.rate) / 4) * 8)
            << "preset " << preset;
        char hash[24];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(data)));
        lines += Key(s, preset) + " " + hash + "\n";
        if (!write) {
            auto it = ref.find(Key(s, preset));
            ASSERT_NE(it, ref.end()) << "no reference for " << Key(s, preset) << " in " << kReference;
            EXPECT_EQ(it->second, hash)
                << "rate " << s.rate << ", block " << s.block << ", preset " << preset;
        }
    }
    if (write) {
        // Each setup writes its own part; the parts are joined into the reference by hand.
        std::ofstream(kReference + "." + std::to_string(s.rate) + "-" + std::to_string(s.block)) << lines;
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, ChainReference, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<ChainSetup>& info) {
                             return std::to_string(info.param.rate) + "Hz_" +
                                    std::to_string(info.param.block) + "frames";
                         });

}  // namespace
