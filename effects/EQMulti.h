#pragma once
// "MB Dist" and "MB Fuzz": the left channel split into bands over five octaves from 65.41 Hz, each band
// clipped (or squared into three levels) on its own, spread out in time band by band, and summed.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"
#include "effects/Equaliser.h"

class CEQMulti {
public:
    float m_fVolumeDb = 0.0f;               // dB, output volume
    float m_fGainDb = 20.0f;                // dB, input gain before clipping
    float m_fNumBands = 4.0f;               // band count as set by the knob
    float m_fBandDistDb[4] = {0, 0, 0, 0};  // dB against a clip level of 1000, per quarter of the bands
    float m_fDelay = 0.0f;                  // seconds between neighbouring bands
    float m_fWetDry = 0.0f;                 // dry share of the output; no knob
    float m_fMode = 1.0f;                   // whole part 1: clip; anything else: three-level fuzz
    float m_fGain = 10.0f;
    float m_fVolume = 1.0f;
    float* m_pfLimit = nullptr;  // clip level of each band, m_iMaxBands entries
    int m_iNumBands = 4;         // band count in use
    int m_iMaxBands = 12;        // bands allocated
    int m_iWritePos = 0;
    int m_iDelayLen = 0;           // frames, a whole number of blocks
    CEqualiser m_Bank;             // one channel, 0 dB peak bands
    CSampleBuffer m_fDelayBuffer;  // channel 0 is the ring; channel 1 is only kept clear
    CSampleBuffer m_fOutput;

    // One stage, two panels: "MB Dist" and "MB Fuzz" (whose "Fuzz" is the input gain).
    // clang-format off
    static constexpr ParamDef<CEQMulti> kDistParams[] = {
        {"Volume",      kKindDb,    -12, 12,  0.0f,  Member<&CEQMulti::m_fVolumeDb>},
        {"Gain",        kKindDb,    0,   40,  20.0f, Member<&CEQMulti::m_fGainDb>},
        {"Num Bands",   kKindBands, 4,   12,  4.0f,  Member<&CEQMulti::m_fNumBands>},
        {"Bass Dist",   kKindDb,    -12, 12,  0.0f,  Element<&CEQMulti::m_fBandDistDb, 0>},
        {"Mid 1 Dist",  kKindDb,    -12, 12,  0.0f,  Element<&CEQMulti::m_fBandDistDb, 1>},
        {"Mid 2 Dist",  kKindDb,    -12, 12,  0.0f,  Element<&CEQMulti::m_fBandDistDb, 2>},
        {"Treble Dist", kKindDb,    -12, 12,  0.0f,  Element<&CEQMulti::m_fBandDistDb, 3>},
        {"Delay",       kKindMs,    0,   250, 0.0f,  Member<&CEQMulti::m_fDelay>},
    };
    static constexpr ParamDef<CEQMulti> kFuzzParams[] = {
        {"Volume",    kKindDb,    0, 12, 0.0f,  Member<&CEQMulti::m_fVolumeDb>},
        {"Fuzz",      kKindDb,    0, 20, 20.0f, Member<&CEQMulti::m_fGainDb>},
        {"Num Bands", kKindBands, 4, 12, 4.0f,  Member<&CEQMulti::m_fNumBands>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    void Recompute();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};

// Shared by both multi-band effects.
namespace multiband {
// Allocates the 10-second ring and the output, and sets up and initialises a one-channel bank.
int Init(CEqualiser& bank, int maxBands, CSampleBuffer& delayBuffer, int& delayLen, CSampleBuffer& output,
         const CDspContext& ctx);
// A band count from the knob or a preset file, kept within 1 .. the bands allocated.
float ClampBandCount(float fNumBands, int maxBands);
// Spreads the bank's n bands evenly over five octaves from 65.41 Hz, each as wide as the spacing.
void SpreadBands(CEqualiser& bank, float fBands);
// Frames between neighbouring bands for a spacing in seconds at the rate fs; n bands of it always fit
// in the ring.
int BandSpacing(float fDelay, int n, int delayLen, float fs);
// Writes the ring's current block of `frames`, mixed with the dry left channel, to both outputs and
// clears it.
void ReadOut(CSampleBuffer& delayBuffer, int writePos, const float* x, int index, int frames, float fWetDry,
             float fVolume, CSampleBuffer& output);
}  // namespace multiband
