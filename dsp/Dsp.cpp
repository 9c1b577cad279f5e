#include "dsp/Dsp.h"

#include <cstdio>

#include "diag/Log.h"
#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "platform/Realtime.h"

CDsp g_Dsp;

namespace {

// The recorder's Load and Save park the level meters and the analyser of this chain.
struct ParkedMeters {
    ParkedMeters() {
        g_pParkedLevel = &g_Dsp.m_Level;
        g_pParkedAnalyser = &g_Dsp.m_Analyser;
    }
} s_ParkedMeters;

}  // namespace

int CDsp::InitDSP(unsigned uLfoTables) {
    g_Log.Print("InitDSP()");
    if (!BuildLfoTables(uLfoTables)) return 0;
    char line[1024];
    std::snprintf(line, sizeof line,
                  "g_iBufWordLen = %d , g_iBufMonoLen = %d , LfoBufLen = %d , g_iBlockSize = %d",
                  g_iBufWordLen, g_iBufMonoLen, g_iLfoBufLen, g_iBlockSize);
    g_Log.Print(line);
    if (!BuildNoteTable()) return 0;

    if (!m_Chorus.Init()) return 0;
    if (!m_Flanger.Init()) return 0;
    if (!m_Phaser.Init()) return 0;
    if (!m_Delay.Init()) return 0;
    if (!m_Delay2.Init()) return 0;
    if (!m_MbEcho.Init()) return 0;
    if (!m_MbDist.Init()) return 0;
    if (!m_MbFuzz.Init()) return 0;
    if (!m_Reverb.Init()) return 0;
    if (!m_Distortion.Init()) return 0;
    if (!m_WahWah.Init()) return 0;
    if (!m_Vibrato.Init()) return 0;
    if (!m_Tremelo.Init()) return 0;
    if (!m_RingMod.Init()) return 0;
    if (!m_NoiseGate.Init()) return 0;
    if (!m_Equaliser.Init()) return 0;
    if (!m_GtrSynth.Init()) return 0;
    if (!m_Filters.Init()) return 0;
    if (!m_Tuner.Init()) return 0;
    if (!m_Quad.Init()) return 0;
    if (!m_PreEq.Init()) return 0;
    if (!m_PostEq.Init()) return 0;
    if (!m_Cabinet.Init()) return 0;
    if (!m_Level.Init()) return 0;
    if (!m_Mixer.Init()) return 0;
    if (!m_Limiter.Init()) return 0;
    if (!m_Recorder.Init()) return 0;
    if (!m_Empty.Init()) return 0;
    if (!m_Analyser.Init()) return 0;

    m_bInitialised = 1;
    return 1;
}

void CDsp::Release() {
    g_Log.Print("CDsp::Release()");
    m_bInitialised = 0;
    FreeLfoTables();
    FreeNoteTable();
    m_Chorus.Release();
    m_Flanger.Release();
    m_Phaser.Release();
    m_Delay.Release();
    m_Delay2.Release();
    m_MbEcho.Release();
    m_MbDist.Release();
    m_MbFuzz.Release();
    m_Reverb.Release();
    m_Distortion.Release();
    m_WahWah.Release();
    m_Vibrato.Release();
    m_Tremelo.Release();
    m_RingMod.Release();
    m_NoiseGate.Release();
    m_Equaliser.Release();
    m_GtrSynth.Release();
    m_Filters.Release();
    m_Tuner.Release();
    m_Quad.Release();
    m_PreEq.Release();
    m_PostEq.Release();
    m_Cabinet.Release();
    m_Level.Release();
    m_Mixer.Release();
    m_Limiter.Release();
    m_Recorder.Release();
    m_Empty.Release();
    m_Analyser.Release();
}

const int* g_pEffectSwitch[kNumEffects] = {};

unsigned CDsp::LfoTablesInUse() const {
    auto on = [](int k) { return g_pEffectSwitch[k] && *g_pEffectSwitch[k] != 0; };
    const struct {
        int panel;
        float waveform;
    } kReaders[] = {{kChorus, m_Chorus.m_fWaveform},   {kFlanger, m_Flanger.m_fWaveform},
                    {kSynth, m_GtrSynth.m_fWaveform},  {kTremelo, m_Tremelo.m_fWaveform},
                    {kVibrato, m_Vibrato.m_fWaveform}, {kRingMod, m_RingMod.m_fWaveform}};
    unsigned tables = 0;
    for (const auto& r : kReaders)
        if (on(r.panel)) tables |= 1u << LfoTableIndex(r.waveform);
    // The quad chorus runs four chorus voices.
    if (on(kQuad))
        for (const CChorus& voice : m_Quad.m_Voice) tables |= 1u << LfoTableIndex(voice.m_fWaveform);
    return tables;
}

CSampleBuffer* CDsp::Process(CSampleBuffer* pIn, int index) {
    if (!m_bInitialised) return pIn;
    // Decaying tails turn into denormal numbers, which cost many times a normal one: the chain runs
    // with them flushed whichever thread calls it.
    const CDenormalsFlushed flushed;
    auto on = [](int k) { return g_pEffectSwitch[k] && *g_pEffectSwitch[k] != 0; };
    // The recorder's playing flag decides where the analyser measures.
    CRecorder& rec = m_Recorder;
    const int recorderPlaying = rec.m_bPlaying;

    CSampleBuffer* x = m_Mixer.ProcessIn(pIn, index);
    if (!m_Level.m_bSuspended) m_Level.MeterIn(x, index);
    x = m_Empty.Process(x, index);
    // The recorder before the effects: with "Fx" its playback feeds them, without it it records here.
    if (rec.m_bFx) {
        if (rec.m_bPlaying && !rec.m_bRecording) x = rec.PlayBlock(x, index);
    } else if (rec.m_bRecording && !rec.m_bPlaying) {
        rec.RecordBlock(x, index);
    }
    if (on(kNoiseGate)) x = m_NoiseGate.Process(x, index);

    // The analyser measures the gated signal, or the recorder's playback while it plays.
    bool deferAnalysis = false;
    if (!m_Analyser.m_bSuspended && (m_Analyser.m_bOn || on(kSynth) || on(kTuner))) {
        if (!recorderPlaying)
            m_Analyser.Process(x, index);
        else
            deferAnalysis = true;
    }

    if (on(kPreEQ)) x = m_PreEq.Process(x, index);
    if (on(kSynth)) x = m_GtrSynth.Process(x, index, m_Analyser.m_iBands, m_Analyser.m_pfDisplayPeak);
    if (on(kMBDist)) x = m_MbDist.Process(x, index);
    if (on(kMBEcho)) x = m_MbEcho.Process(x, index);
    if (on(kMBFuzz)) x = m_MbFuzz.Process(x, index);
    if (on(kTremelo)) x = m_Tremelo.Process(x, index);
    if (on(kDistortion)) x = m_Distortion.Process(x, index);
    if (on(kWahWah)) x = m_WahWah.Process(x, index);
    if (on(kEqualiser)) x = m_Equaliser.Process(x, index);
    if (on(kFilters)) x = m_Filters.Process(x, index);
    if (on(kPostEQ)) x = m_PostEq.Process(x, index);
    if (m_Cabinet.InUse()) x = m_Cabinet.Process(x, index);
    if (on(kFlanger)) x = m_Flanger.Process(x, index);
    if (on(kPhaser)) x = m_Phaser.Process(x, index);
    if (on(kChorus)) x = m_Chorus.Process(x, index);
    if (on(kQuad)) x = m_Quad.Process(x, index);
    if (on(kVibrato)) x = m_Vibrato.Process(x, index);
    if (on(kRingMod)) x = m_RingMod.Process(x, index);
    if (on(kReverb)) x = m_Reverb.Process(x, index);
    if (on(kMTEcho)) x = m_Delay.Process(x, index);
    if (on(kEcho)) x = m_Delay2.Process(x, index);

    // Without "Fx" the playback takes the place of the effects' output.
    if (!rec.m_bFx && rec.m_bPlaying && !rec.m_bRecording) x = rec.PlayBlock(x, index);
    if (deferAnalysis) m_Analyser.Process(x, index);
    if (on(kTuner)) m_Tuner.Process(x, index, &m_Analyser);

    x = m_Mixer.ProcessOut(x, index);
    x = m_Limiter.Process(x, index);
    if (!m_Level.m_bSuspended) x = m_Level.MeterOut(x, index);
    // With "Fx" the recorder takes the finished output.
    if (rec.m_bFx && rec.m_bRecording && !rec.m_bPlaying) rec.RecordBlock(x, index);
    return x;
}
