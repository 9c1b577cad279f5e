#include "effects/Empty.h"

#include <cstring>

int CEmpty::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    return m_fOutput.Alloc("Empty", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize);
}

void CEmpty::Release() {
    m_fOutput.Free("Empty", "m_fOutput");
}

CSampleBuffer* CEmpty::Process(CSampleBuffer* pIn, int index) {
    // The block is copied as it is, so later stages never write into the mixer's buffer.
    const size_t bytes = sizeof(float) * static_cast<size_t>(m_pCtx->m_iBlockSize);
    for (int ch = 0; ch < 2; ++ch)
        std::memcpy(m_fOutput.pfChannel[ch] + index, pIn->pfChannel[ch] + index, bytes);
    return &m_fOutput;
}
