#pragma once
// "Pre EQ" and "Post EQ": three two-octave bands (bass, mid, treble) weighted by their knob gains and
// summed. The distortion of panel 7 runs the same tone stage after its clipper.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"
#include "effects/Equaliser.h"

class CDistortion {
public:
    float m_fVolumeDb = 0.0f;  // dB; the tone stage alone applies no volume
    float m_fVolume = 1.0f;
    float m_fGainDb = 0.0f;  // dB; the tone stage alone applies no gain
    float m_fGain = 1.0f;
    float m_fBassDb = 0.0f;    // dB
    float m_fMidDb = 0.0f;     // dB
    float m_fTrebleDb = 0.0f;  // dB
    float m_fBass = 1.0f;      // linear band gains
    float m_fMid = 1.0f;
    float m_fTreble = 1.0f;
    CEqualiser m_ToneBank;
    CSampleBuffer m_fOutput;   // the result
    CSampleBuffer m_fOutput2;  // held but unused

    // The tone controls of "Pre EQ" and "Post EQ".
    // clang-format off
    static constexpr ParamDef<CDistortion> kParams[] = {
        {"Bass",   kKindDb, -12, 12, 0.0f, Member<&CDistortion::m_fBassDb>},
        {"Mid",    kKindDb, -12, 12, 0.0f, Member<&CDistortion::m_fMidDb>},
        {"Treble", kKindDb, -12, 12, 0.0f, Member<&CDistortion::m_fTrebleDb>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    void Recompute();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};

// The three-band bank of both distortion classes: 130.82, 1046.56 and 8372.48 Hz, two octaves wide.
int InitToneBank(CEqualiser& bank, const CDspContext& ctx);
// Filters both channels of pIn and writes bass, mid and treble, each times its gain, summed into out.
void ProcessTone(CEqualiser& bank, CSampleBuffer* pIn, int index, float fBass, float fMid, float fTreble,
                 CSampleBuffer& out);
