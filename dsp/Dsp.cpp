#include "dsp/Dsp.h"

#include <cstdio>

#include "diag/Log.h"
#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "surface/XEffects.h"

CDsp g_Dsp;

int CDsp::InitDSP() {
    g_Log.Print("InitDSP()");
    if (!BuildLfoTables()) return 0;
    char line[1024];
    std::snprintf(line, sizeof line, "g_iBufWordLen = %d , g_iBufMonoLen = %d , LfoBufLen = %d , g_iBlockSize = %d",
                  g_iBufWordLen, g_iBufMonoLen, g_iLfoBufLen, g_iBlockSize);
    g_Log.Print(line);
    if (!BuildNoteTable()) return 0;

    if (!m_Delay.Init()) return 0;
    if (!m_Delay2.Init()) return 0;
    if (!m_NoiseGate.Init()) return 0;
    if (!m_Filters.Init()) return 0;
    if (!m_Level.Init()) return 0;
    if (!m_Mixer.Init()) return 0;
    if (!m_Limiter.Init()) return 0;
    if (!m_Empty.Init()) return 0;

    m_bInitialised = 1;
    return 1;
}

void CDsp::Release() {
    g_Log.Print("CDsp::Release()");
    m_bInitialised = 0;
    FreeLfoTables();
    FreeNoteTable();
    m_Delay.Release();
    m_Delay2.Release();
    m_NoiseGate.Release();
    m_Filters.Release();
    m_Level.Release();
    m_Mixer.Release();
    m_Limiter.Release();
    m_Empty.Release();
}

CSampleBuffer* CDsp::Process(CSampleBuffer* pIn, int index) {
    if (!m_bInitialised) return pIn;
    const CEffectPanel* panel = g_XEffects.m_Panel;
    auto on = [panel](int k) { return panel[k].m_bPower != 0; };

    CSampleBuffer* x = m_Mixer.ProcessIn(pIn, index);
    if (!m_Level.m_bSuspended) m_Level.MeterIn(x, index);
    x = m_Empty.Process(x, index);
    if (on(kNoiseGate)) x = m_NoiseGate.Process(x, index);
    if (on(kFilters)) x = m_Filters.Process(x, index);
    if (on(kMTEcho)) x = m_Delay.Process(x, index);
    if (on(kEcho)) x = m_Delay2.Process(x, index);
    x = m_Mixer.ProcessOut(x, index);
    x = m_Limiter.Process(x, index);
    if (!m_Level.m_bSuspended) x = m_Level.MeterOut(x, index);
    return x;
}
