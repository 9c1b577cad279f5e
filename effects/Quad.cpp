#include "effects/Quad.h"

CQuad::CQuad() {
    for (CChorus& voice : m_Voice) voice.m_fWetDry = 0.5f;
    Recompute();
}

int CQuad::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    if (!m_fOutput.Alloc("Quad", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    if (!m_fOutput2.Alloc("Quad", "m_fOutput2", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    // Takes effect at the next knob change, not now.
    m_fMode = 1.0f;
    for (CChorus& voice : m_Voice)
        if (!voice.Init(ctx)) return 0;
    return 1;
}

void CQuad::Release() {
    m_fOutput.Free("Quad", "m_fOutput");
    m_fOutput2.Free("Quad", "m_fOutput2");
    for (CChorus& voice : m_Voice) voice.Release();
}

void CQuad::Recompute(int /*iKnob*/) {
    // Feedback signs and invert pattern of the mode.
    const float f = m_fFeedback;
    const int mode = static_cast<int>(m_fMode);
    static const float kSign[3][4] = {{1, -1, -1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    static const int kInvert[3][4] = {{0, 1, 0, 1}, {0, 0, 0, 0}, {0, 1, 0, 1}};
    const int pattern = mode == 0 ? 0 : (mode == 1 || mode == 2) ? 1 : (mode == 3 || mode == 4) ? 2 : -1;
    if (pattern >= 0) {
        for (int v = 0; v < 4; ++v) {
            m_fVoiceFeedback[v] = kSign[pattern][v] * f;
            m_bVoiceInvert[v] = kInvert[pattern][v];
        }
    }
    // The "Invert" knob decides the invert flags of all four voices.
    const int invertAll = m_fInvert >= 1.0f || m_fInvert <= -1.0f ? 1 : 0;  // whole part nonzero
    for (int& flag : m_bVoiceInvert) flag = invertAll;
    // Stagger the voices: the first runs fastest and deepest with the shortest delay.
    for (int v = 0; v < 4; ++v) {
        const float k = static_cast<float>(4 - v);
        CChorus& voice = m_Voice[v];
        voice.m_fWetDry = 0.5f;
        voice.m_fRate = m_fRate + m_fRateSep * k;
        voice.m_fDepth = m_fDepth * k;
        voice.m_fDelay = m_fDelay * static_cast<float>(v + 1);
        voice.m_fFeedback = m_fVoiceFeedback[v];
        voice.m_bInvert = m_bVoiceInvert[v];
    }
}

CSampleBuffer* CQuad::Process(CSampleBuffer* pIn, int index) {
    // Run the four voices on the same block; only their left channels are heard.
    const float* voiceLeft[4];
    for (int v = 0; v < 4; ++v) voiceLeft[v] = m_Voice[v].ProcessLeft(pIn, index)->pfChannel[0];
    // Average their left channels into both outputs.
    const int end = index + m_pCtx->m_iBlockSize;
    for (int n = index; n < end; ++n) {
        const float s = 0.25f * (voiceLeft[0][n] + voiceLeft[1][n] + voiceLeft[2][n] + voiceLeft[3][n]);
        m_fOutput.pfChannel[0][n] = s;
        m_fOutput.pfChannel[1][n] = s;
    }
    return &m_fOutput;
}
