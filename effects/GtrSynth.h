#pragma once
// "Synth": an additive synthesiser played by the spectrum analyser. Every band that stands out is a
// note; each sounds an oscillator at the note's pitch with the band's level, plus the partials of the
// chosen timbre, mixed with the dry left channel.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"

constexpr int kSynthBands = 100;   // phase slots; the analyser supplies 60
constexpr int kSynthPartials = 5;  // partial 0 is the fundamental
constexpr int kTimbreRows = 18;

class CGtrSynth {
public:
    float m_fWetDry = 0.5f;       // dry share of the output
    float m_fWaveform = 2.0f;     // LFO table 1..8, "Circle"
    float m_fTimbre = 1.0f;       // timbre row 1..18; the knob reaches 15
    float m_fVibRate = 0.0f;      // vibrato phase step per oscillator update, table entries; presets only
    float m_fVibDepth = 0.0f;     // vibrato depth; presets only
    float m_fNyquist = 24000.0f;  // Hz, from Init
    float m_fPhase[kSynthPartials][kSynthBands] = {};  // table entries, 0 <= phase < fs
    float m_fVibPhase = 0.0f;                          // table entries
    CSampleBuffer m_fDelayBuffer;                      // allocated with the stage, not read
    CSampleBuffer m_fOutput;

    // The vibrato has no knob; presets set it (1 and 1).
    // clang-format off
    static constexpr ParamDef<CGtrSynth> kParams[] = {
        {"Wet/Dry",       kKindPercent,  0, 1,   0.5f, Member<&CGtrSynth::m_fWetDry>},
        {"Waveform",      kKindWaveform, 1, 8,   2.0f, Member<&CGtrSynth::m_fWaveform>},
        {"Timbre",        kKindWhole,    1, 15,  1.0f, Member<&CGtrSynth::m_fTimbre>},
        {"Vibrato Rate",  kKindPlain,    0, 100, 0.0f, Member<&CGtrSynth::m_fVibRate>, kUsePresetOnly},
        {"Vibrato Depth", kKindPlain,    0, 100, 0.0f, Member<&CGtrSynth::m_fVibDepth>, kUsePresetOnly},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    // numBands and levels are the analyser's band count and shown peaks (band j is note 24 + j).
    CSampleBuffer* Process(CSampleBuffer* pIn, int index, int numBands, const float* levels);
};
