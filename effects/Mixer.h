#pragma once
// Input and output volume and balance: the first stage of every block, and again near the end.

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"

class CMixer {
public:
    float m_fVolIn = 1.0f;   // factor
    float m_fBalIn = 0.5f;   // 0 left only, 1 right only
    float m_fVolOut = 0.5f;  // factor
    float m_fBalOut = 0.5f;
    CSampleBuffer m_fOutput;

    // The mixer's four knobs.
    // clang-format off
    static constexpr ParamDef<CMixer> kParams[] = {
        {"Vol In",  kKindPlain, 0.01f, 1, 1.0f, Member<&CMixer::m_fVolIn>},
        {"Bal In",  kKindPlain, 0.01f, 1, 0.5f, Member<&CMixer::m_fBalIn>},
        {"Vol Out", kKindPlain, 0.01f, 1, 0.5f, Member<&CMixer::m_fVolOut>},
        {"Bal Out", kKindPlain, 0.01f, 1, 0.5f, Member<&CMixer::m_fBalOut>},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* ProcessIn(CSampleBuffer* pIn, int index);
    CSampleBuffer* ProcessOut(CSampleBuffer* pIn, int index);
};
