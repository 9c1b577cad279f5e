/*
 * Checks the conversions between the little-endian bytes of one WAV sample and a 16-bit integer or
 * a float in 16-bit units, where full scale is 32768. Fixed tables pin exact results for reading
 * and for writing, with unsupported sizes, NaN and values past full scale among them. A sweep then
 * ties the two directions together by reading samples and writing them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "recorder/SampleConvert.h"

namespace {

// Both results are in 16-bit units: the 24-bit 0x123456 is 1193046 / 256 = 4660.3359375 as a
// float. The short loses its fraction by size: -1/256 from 24 bits gives -1, while -1/65536 from
// 32 bits gives 0.
struct Case {
    int bits;
    BYTE bytes[4];
    short to16;
    float toFloat;
};

// The recorder's 16-bit table and the renderer's lossless values side by side.
const Case kCases[] = {
    {8, {128}, 0, 0.0f},
    {8, {255}, 32512, 32512.0f},
    {8, {0}, -32768, -32768.0f},
    {8, {129}, 256, 256.0f},
    {16, {0x34, 0x12}, 0x1234, 4660.0f},
    {16, {0x00, 0x80}, -32768, -32768.0f},
    {16, {0xFF, 0xFF}, -1, -1.0f},
    {24, {0x56, 0x34, 0x12}, 0x1234, 4660.3359375f},
    {24, {0xFF, 0xFF, 0xFF}, -1, -1.0f / 256.0f},
    {24, {0x00, 0x00, 0x80}, -32768, -32768.0f},
    {32, {0x00, 0x80, 0xFE, 0xFF}, -1, -1.5f},  // -98304
    {32, {0x00, 0x80, 0x01, 0x00}, 1, 1.5f},    // 98304
    {32, {0xFF, 0xFF, 0xFF, 0xFF}, 0, -1.0f / 65536.0f},
    {32, {0x00, 0x00, 0x00, 0x80}, -32768, -32768.0f},
    {12, {0x12, 0x34}, 0, 0.0f},  // a size the recorder does not convert
};

}  // namespace

TEST(SampleConvert, IntegerSamplesByTheTable) {
    for (const Case& c : kCases) {
        // The cast prints a number; a BYTE would reach the stream as a character.
        SCOPED_TRACE(testing::Message() << c.bits << " bits, first byte " << int(c.bytes[0]));
        EXPECT_EQ(WavSampleTo16(c.bytes, c.bits), c.to16);
        EXPECT_EQ(WavSampleToFloat(c.bytes, c.bits, false), c.toFloat);
    }
}

TEST(SampleConvert, FloatSamples) {
    auto floatBytes = [](float f, BYTE* p) { std::memcpy(p, &f, 4); };  // the host is little-endian
    BYTE p[4];
    floatBytes(-1.0f, p);
    EXPECT_EQ(WavSampleToFloat(p, 32, true), -32768.0f);
    floatBytes(0.25f, p);
    EXPECT_EQ(WavSampleToFloat(p, 32, true), 8192.0f);
    floatBytes(1.5f, p);  // float files may go past full scale; the value is kept
    EXPECT_EQ(WavSampleToFloat(p, 32, true), 49152.0f);
    floatBytes(std::numeric_limits<float>::quiet_NaN(), p);
    EXPECT_EQ(WavSampleToFloat(p, 32, true), 0.0f);
    floatBytes(std::numeric_limits<float>::infinity(), p);
    EXPECT_EQ(WavSampleToFloat(p, 32, true), 0.0f);
    EXPECT_EQ(WavSampleToFloat(p, 64, true), 0.0f);
}

// Every 8-, 16- and 24-bit value survives the trip to float and back exactly; so does a float.
TEST(SampleConvert, RoundTripsAreLossless) {
    BYTE in[4] = {}, out[4] = {};
    for (int bits : {8, 16, 24}) {
        SCOPED_TRACE(bits);
        int bytes = bits / 8;
        // Mismatches are counted, not asserted one by one, as 24 bits mean 16777216 values. 32-bit
        // integers are left out because a float has only 24 significant bits.
        int mismatches = 0;
        for (uint32_t v = 0; v < (1u << bits); v++) {
            for (int i = 0; i < bytes; i++) in[i] = static_cast<BYTE>(v >> (8 * i));
            FloatToWavSample(WavSampleToFloat(in, bits, false), out, bits, false);
            if (std::memcmp(in, out, static_cast<size_t>(bytes)) != 0) mismatches++;
        }
        EXPECT_EQ(mismatches, 0);
    }
    for (float v : {-32768.0f, -1.0f, 4660.3359375f, 1e-3f, 32767.0f, 40000.0f}) {
        FloatToWavSample(v, out, 32, true);
        EXPECT_EQ(WavSampleToFloat(out, 32, true), v);
    }
}

TEST(SampleConvert, WritingRoundsAndSaturates) {
    struct WriteCase {
        int bits;
        float v;
        int64_t expect;  // the integer written
    };
    // Halves round away from zero: 0.5f / 256 is half a 24-bit step and becomes 1. At 8 bits 32767
    // / 256 + 128 is about 255.996, which is held at 255.
    const WriteCase cases[] = {
        {16, 1.5f, 2},         {16, -1.5f, -2},         {16, 0.49f, 0},
        {16, 40000.0f, 32767}, {16, -40000.0f, -32768}, {24, 4660.3359375f, 0x123456},
        {24, 0.5f / 256, 1},   {24, 1e9f, 8388607},     {24, -1e9f, -8388608},
        {32, -1.5f, -98304},   {32, 1e9f, 2147483647},  {8, 0.0f, 128},
        {8, 32767.0f, 255},    {8, -40000.0f, 0},       {16, std::nanf(""), 0},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.v);
        BYTE p[4] = {};
        FloatToWavSample(c.v, p, c.bits, false);
        int64_t got = 0;
        for (int i = c.bits / 8 - 1; i >= 0; i--) got = (got << 8) | p[i];
        // For -1.5f at 16 bits the bytes make 65534, and 65534 - 65536 = -2.
        if (c.bits > 8 && (got >> (c.bits - 1)) & 1) got -= int64_t(1) << c.bits;  // sign of a signed size
        EXPECT_EQ(got, c.expect);
    }
}
