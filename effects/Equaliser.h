#pragma once
// "Equaliser": a bank of band-pass sections, one array per channel, whose outputs are weighted by
// per-band gains and summed. The tone controls and the multi-band effects are built on it too.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"
#include "effects/BpFilter.h"

class CEqualiser {
public:
    int m_iNumBands = 9;                         // bands in use; Init sizes the arrays by it
    int m_iNumChannels = 2;                      // 1 or 2 input channels filtered
    BpFilter* m_pBands[2] = {nullptr, nullptr};  // one array of bands per channel
    int m_iFilterType = 4;                       // BpFilter recipe of every band
    float m_fBaseFreq = 80.0f;                   // Hz, centre of band 0
    float m_fOctaveStep = 1.0f;                  // octaves between band centres
    float m_fBandwidth = 1.0f;                   // octaves
    float m_fInitGainDb = 0.01f;                 // dB given to every band by Init
    float* m_pfGainDb = nullptr;                 // dB per band; the panel's knobs point into it
    float* m_pfGain = nullptr;                   // linear gain per band
    int m_iAllocBands = 0;                       // bands held by each array since Init
    CSampleBuffer m_fOutput;

    // Band I's gain of the arrays Init made (null before), so a row finds the gains of the instance
    // that exists at the time.
    template <int I>
    static float* Gain(CEqualiser& e) {
        return e.m_pfGainDb && I < e.m_iAllocBands ? &e.m_pfGainDb[I] : nullptr;
    }
    // The "Equaliser" panel's gains; Init gives each m_fInitGainDb.
    // clang-format off
    static constexpr ParamDef<CEqualiser> kParams[] = {
        {"80Hz",   kKindDb, -12, 12, 0.01f, Gain<0>},
        {"160Hz",  kKindDb, -12, 12, 0.01f, Gain<1>},
        {"320Hz",  kKindDb, -12, 12, 0.01f, Gain<2>},
        {"640Hz",  kKindDb, -12, 12, 0.01f, Gain<3>},
        {"1 KHz",  kKindDb, -12, 12, 0.01f, Gain<4>},
        {"2 KHz",  kKindDb, -12, 12, 0.01f, Gain<5>},
        {"5 KHz",  kKindDb, -12, 12, 0.01f, Gain<6>},
        {"10 KHz", kKindDb, -12, 12, 0.01f, Gain<7>},
        {"20 KHz", kKindDb, -12, 12, 0.01f, Gain<8>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    // Re-centres every band in use and reapplies its gain from m_pfGainDb.
    void Recompute();
    // Sets band k's linear gain from dB; m_pfGainDb is left to the caller.
    void SetBandGain(int k, float fGainDb);
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
    // The bands' outputs alone (BandOutput), without the weighted sum.
    void Split(CSampleBuffer* pIn, int index);
    // Band k's output ring for channel ch (the context's ring length).
    const float* BandOutput(int ch, int k) const { return m_pBands[ch][k].m_Output.pfChannel[2]; }

private:
    void SetupBand(BpFilter& band, int k) const;
};
