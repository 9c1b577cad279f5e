#pragma once
// The renderer's sample conversions between the chain's scale (16-bit full scale, 32768) and a sound
// file's interleaved samples. Each rounds exactly as the WAV writer does (halves away from zero,
// saturated, NaN as 0) but in plain float loops the compiler turns into vector code.

#include "platform/SoundFile.h"

// Integer samples, left-justified in 32 bits, into left and right. A mono file fills both, and so does
// a stereo file's left channel with leftFeedsBoth (its right one is not read).
void IntsToChain(const int* pIn, int channels, int frames, float* pLeft, float* pRight,
                 bool leftFeedsBoth = false);
// 16-bit samples (8-bit ones widened), the chain's own scale.
void ShortsToChain(const short* pIn, int channels, int frames, float* pLeft, float* pRight,
                   bool leftFeedsBoth = false);
// Float samples of full scale 1.0; a value that is no finite number becomes silence.
void FloatsToChain(const float* pIn, int channels, int frames, float* pLeft, float* pRight,
                   bool leftFeedsBoth = false);
// Left and right into interleaved stereo integers of that resolution, left-justified in 32 bits.
void ChainToInts(const float* pLeft, const float* pRight, int frames, SoundSamples samples, int* pOut);
// The same at 16 bits as 16-bit values: what ChainToInts gives for kS16, shifted down.
void ChainToShorts(const float* pLeft, const float* pRight, int frames, short* pOut);
// Left and right into interleaved stereo floats of full scale 1.0, unrounded.
void ChainToFloats(const float* pLeft, const float* pRight, int frames, float* pOut);
