/*
 * Runs three cascades side by side on the left input, one per filter kind, and writes their sum to
 * both output channels. The stage counts set how many sections of each kind are chained, and a
 * count of 0 or a design that cannot run drops that kind. The dry input is added whenever a kind
 * is missing, so with all counts at 0 the left input passes unchanged.
 */
#pragma once
// The "Filters" effect: low-pass, high-pass and band-pass sections on the left input, summed to mono.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"
#include "effects/BpFilter.h"
#include "effects/LpHpFilter.h"

class CFilters {
public:
    float m_fLpStages = 0;      // 0..4 sections
    float m_fLpFreq = 130.82f;  // Hz
    float m_fLpQ = 0.7f;
    float m_fHpStages = 0;
    float m_fHpFreq = 130.82f;  // Hz
    float m_fHpQ = 0.7f;
    float m_fBpStages = 0;
    float m_fBpFreq = 130.82f;  // Hz
    float m_fBpBW = 1.0f;       // octaves
    // Copied into the band-pass sections in use on each block, like the knob values, so a change
    // takes effect without another Init.
    float m_fBpQ = 5.0f;        // no knob
    int m_iBpType = 4;          // no knob
    LpFilter m_Lp[4];
    HpFilter m_Hp[4];
    BpFilter m_Bp[4];
    CSampleBuffer m_fOutput;

    // clang-format off
    static constexpr ParamDef<CFilters> kParams[] = {
        {"LpStages", kKindWhole, 0,        4,     0.0f,    Member<&CFilters::m_fLpStages>},
        {"LP Freq",  kKindHz,    20,       10000, 130.82f, Member<&CFilters::m_fLpFreq>},
        {"LP Q",     kKindPlain, 0.1f,     1,     0.7f,    Member<&CFilters::m_fLpQ>},
        {"HpStages", kKindWhole, 0,        4,     0.0f,    Member<&CFilters::m_fHpStages>},
        {"HP Freq",  kKindHz,    20,       10000, 130.82f, Member<&CFilters::m_fHpFreq>},
        {"HP Q",     kKindPlain, 0.1f,     1,     0.7f,    Member<&CFilters::m_fHpQ>},
        {"BpStages", kKindWhole, 0,        4,     0.0f,    Member<&CFilters::m_fBpStages>},
        {"BP Freq",  kKindHz,    20,       10000, 130.82f, Member<&CFilters::m_fBpFreq>},
        {"BP BW",    kKindPlain, 0.08333f, 10,    1.0f,    Member<&CFilters::m_fBpBW>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    // Returns 0 at the first failure and leaves what was already allocated for Release.
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
};
