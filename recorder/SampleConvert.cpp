/*
 * Turns single WAV samples into values on the 16-bit scale and back. The decoders put a sample
 * together from its bytes by shifting, so the result does not depend on the machine's byte order,
 * and the encoder takes it apart the same way through PutLe. Nothing is kept between calls, and
 * the caller must supply bits / 8 accessible bytes at p, as no length is checked.
 */
#include "recorder/SampleConvert.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

int32_t GetLe24(const BYTE* p) {
    uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16);
    // Bit 23 is moved up to bit 31 and the signed shift back copies it down: bytes 00 00 80 give
    // 0x800000, then -8388608.
    return static_cast<int32_t>(u << 8) >> 8;  // sign-extend
}

int32_t GetLe32(const BYTE* p) {
    uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(u);
}

float GetFloat(const BYTE* p) {
    uint32_t u = static_cast<uint32_t>(GetLe32(p));
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

void PutLe(BYTE* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Nearest integer, halves away from zero, held to [lo, hi]; NaN gives 0.
int64_t RoundSaturate(double v, int64_t lo, int64_t hi) {
    // NaN fails both comparisons below and would reach the integer conversion, which is undefined
    // for it.
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(lo)) return lo;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<int64_t>(std::round(v));
}

}  // namespace

short WavSampleTo16(const BYTE* p, int bits) {
    switch (bits) {
        case 8:
            // The product wraps in 16 bits: byte 0 gives 32768, stored as -32768, byte 128 gives
            // 65536, stored as 0, and 255 gives 32512.
            return static_cast<short>(static_cast<uint16_t>((p[0] + 128) * 256));
        case 16:
            return static_cast<short>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        case 24:
            return static_cast<short>(static_cast<uint16_t>(p[1] | (p[2] << 8)));
        case 32:
            // Division drops the fraction toward zero, so -1 becomes 0 where a right shift would
            // give -1.
            return static_cast<short>(GetLe32(p) / 65536);
        default:
            return 0;
    }
}

float WavSampleToFloat(const BYTE* p, int bits, bool isFloat) {
    if (isFloat) {
        if (bits != 32) return 0.0f;
        float f = GetFloat(p);
        return std::isfinite(f) ? f * 32768.0f : 0.0f;
    }
    switch (bits) {
        case 8:
            return static_cast<float>((p[0] - 128) * 256);
        case 16:
            return static_cast<float>(static_cast<int16_t>(p[0] | (p[1] << 8)));
        case 24:
            return static_cast<float>(GetLe24(p)) / 256.0f;
        // 32 integer bits do not fit a float's 24: the nearest float of the exact quotient.
        case 32:
            return static_cast<float>(static_cast<double>(GetLe32(p)) / 65536.0);
        default:
            return 0.0f;
    }
}

void FloatToWavSample(float v, BYTE* p, int bits, bool isFloat) {
    if (isFloat) {
        if (bits != 32) return;
        float f = v / 32768.0f;
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        PutLe(p, u, 4);
        return;
    }
    switch (bits) {
        case 8:
            // 32767 maps to just under 256, so the upper limit has to hold it at 255.
            p[0] = static_cast<BYTE>(RoundSaturate(v / 256.0 + 128.0, 0, 255));
            break;
        case 16:
            PutLe(p, static_cast<uint32_t>(RoundSaturate(v, -32768, 32767)), 2);
            break;
        case 24:
            PutLe(p, static_cast<uint32_t>(RoundSaturate(v * 256.0, -8388608, 8388607)), 3);
            break;
        case 32:
            PutLe(p, static_cast<uint32_t>(RoundSaturate(v * 65536.0, INT32_MIN, INT32_MAX)), 4);
            break;
        default:
            break;
    }
}
