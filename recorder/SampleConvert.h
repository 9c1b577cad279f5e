#pragma once
// One sample of a WAV file to and from the chain's 16-bit scale (full scale +-32768). Samples are
// little-endian; 8-bit samples are unsigned, the others signed, 32-bit ones integer or IEEE float.

#include "platform/WinTypes.h"

// The recorder's 16-bit value of a sample of 8, 16, 24 or 32 integer bits (0 for any other size):
// 8 bits (byte + 128) x 256 in 16 bits, 16 bits as is, 24 bits the upper two bytes, 32 bits the
// value / 65536 truncated toward zero.
short WavSampleTo16(const BYTE* p, int bits);

// The same scale as a float, keeping every bit a float can hold: 8 bits (byte - 128) x 256, 16 bits
// as is, 24 bits value / 256, 32-bit integers value / 65536, 32-bit floats x 32768. Other sizes, and
// floats that are not finite, give 0.
float WavSampleToFloat(const BYTE* p, int bits, bool isFloat);

// Writes v (16-bit scale) as one sample: 8, 16, 24 or 32-bit integers rounded to nearest and
// saturated, 32-bit floats v / 32768 unrounded. Other sizes write nothing.
void FloatToWavSample(float v, BYTE* p, int bits, bool isFloat);
