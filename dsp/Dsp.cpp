/*
 * Runs the effect chain block by block and lets other threads change its settings meanwhile.
 * Writers put changes into a ring with Post; Process applies them at the start of a block, or the
 * posting thread does so at once when it can get the claim. The claim is free, held by one writer
 * or held by streaming, and it decides who may touch the stages and read the ring. Applied
 * settings are copied to atomics, from which the Shown methods answer without touching a running
 * chain. Until InitDSP has succeeded, Process applies changes but returns its input unprocessed.
 */
#include "dsp/Dsp.h"

#include <cmath>
#include <cstdio>
#include <thread>

#include "diag/Log.h"
#include "dsp/DspGlobals.h"
#include "dsp/DspTables.h"
#include "dsp/Panels.h"
#include "platform/Realtime.h"

CDsp g_Dsp;

namespace {

// The recorder's Load and Save park the level meters and the analyser of this chain.
struct ParkedMeters {
    // Only addresses are stored. The object is defined after g_Dsp in the same file, so it is
    // constructed after the chain.
    ParkedMeters() {
        g_pParkedLevel = &g_Dsp.m_Level;
        g_pParkedAnalyser = &g_Dsp.m_Analyser;
    }
} s_ParkedMeters;

}  // namespace

// Gives the shown mixer copies the mixer's own starting values before any InitDSP.
CDsp::CDsp() {
    PublishMixer();
}

// Translates a preset field number into a row of the panel's parameter table, and null means the
// panel has no such field. The panel number itself is not checked here, so callers pass one within
// 0 to kNumEffects - 1.
float* CDsp::PresetFieldOf(int panel, int field) {
    const int row = PresetRow(panel, field);
    return row < 0 ? nullptr : g_PanelParams[panel].field(*this, row);
}

int CDsp::InitDSP() {
    return InitDSP(g_fSamplingFreq, g_iBlockSize);
}

int CDsp::InitDSP(float fSamplingFreq, int iBlockSize, unsigned uLfoTables) {
    g_Log.Print("InitDSP()");
    // The stages are rebuilt: no writer may apply meanwhile (the streaming thread already holds them).
    const bool claimed = ClaimUnlessStreaming();
    // The copies are published while the claim is still held, so no writer can change the stages
    // between the rebuild and the publishing. After a failure they keep their former values.
    const int ok = InitStages(fSamplingFreq, iBlockSize, uLfoTables);
    if (ok) PublishAll();
    if (claimed) ReleaseClaim();
    return ok;
}

int CDsp::InitStages(float fSamplingFreq, int iBlockSize, unsigned uLfoTables) {
    // The tables are shared with the chains at this rate and built here, off the audio thread.
    const CDspContext& ctx = m_Context;
    // Comes before the stages because each one's Init reads the context; ctx is a reference and so
    // sees the new values.
    if (!m_Context.Init(fSamplingFreq, iBlockSize, uLfoTables)) return 0;
    char line[1024];
    std::snprintf(line, sizeof line,
                  "g_iBufWordLen = %d , g_iBufMonoLen = %d , LfoBufLen = %d , g_iBlockSize = %d",
                  g_iBufWordLen, ctx.m_iBufMonoLen, ctx.m_iLfoBufLen, ctx.m_iBlockSize);
    g_Log.Print(line);

    if (!m_Chorus.Init(ctx)) return 0;
    if (!m_Flanger.Init(ctx)) return 0;
    if (!m_Phaser.Init(ctx)) return 0;
    if (!m_Delay.Init(ctx)) return 0;
    if (!m_Delay2.Init(ctx)) return 0;
    if (!m_MbEcho.Init(ctx)) return 0;
    if (!m_MbDist.Init(ctx)) return 0;
    if (!m_MbFuzz.Init(ctx)) return 0;
    if (!m_Reverb.Init(ctx)) return 0;
    if (!m_Distortion.Init(ctx)) return 0;
    if (!m_WahWah.Init(ctx)) return 0;
    if (!m_Vibrato.Init(ctx)) return 0;
    if (!m_Tremelo.Init(ctx)) return 0;
    if (!m_RingMod.Init(ctx)) return 0;
    if (!m_NoiseGate.Init(ctx)) return 0;
    if (!m_Equaliser.Init(ctx)) return 0;
    if (!m_GtrSynth.Init(ctx)) return 0;
    if (!m_Filters.Init(ctx)) return 0;
    if (!m_Tuner.Init(ctx)) return 0;
    if (!m_Quad.Init(ctx)) return 0;
    if (!m_PreEq.Init(ctx)) return 0;
    if (!m_PostEq.Init(ctx)) return 0;
    if (!m_Cabinet.Init(ctx)) return 0;
    if (!m_Level.Init(ctx)) return 0;
    if (!m_Mixer.Init(ctx)) return 0;
    if (!m_Limiter.Init(ctx)) return 0;
    if (!m_Recorder.Init(ctx)) return 0;
    if (!m_Empty.Init(ctx)) return 0;
    if (!m_Analyser.Init(ctx)) return 0;

    // Set only after every stage has succeeded, since Process takes it as leave to run them all.
    m_bInitialised = 1;
    return 1;
}

// True means queued, not necessarily applied: when streaming or another writer holds the claim,
// the change stays in the ring until a later ApplyChanges. A batch the full ring refuses is
// counted and lost unless the caller posts it again.
bool CDsp::Post(const ChainChange* pChanges, int n, uint64_t* pPlace) {
    if (!m_Hand.changes.Post(pChanges, n, pPlace)) {
        m_Hand.refused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // Nobody streams: the writer applies, so that the change is there before any block.
    if (TryClaimForWriter()) {
        ApplyChanges();
        ReleaseClaim();
    }
    return true;
}

bool CDsp::PostCabinetPower(bool on) {
    ChainChange c;
    c.kind = ChainChange::kCabinetPower;
    c.index = on ? 1 : 0;
    return Post(c);
}

// A level that is not finite is still queued and returns true; ApplyOne drops it later.
bool CDsp::PostCabinetLevel(float db) {
    ChainChange c;
    c.kind = ChainChange::kCabinetLevel;
    c.value = db;
    return Post(c);
}

// Returns true when the caller now holds the claim and has to release it. False means the chain is
// streaming and nothing was taken, so InitDSP and Release then skip ReleaseClaim.
bool CDsp::ClaimUnlessStreaming() {
    if (Streaming()) return false;
    // A failed exchange writes the holder's value into `free`, so it is reset on each turn.
    // Otherwise the next try would compare with the holder's own value and take the claim away
    // from it.
    for (int free = kClaimFree;
         !m_Hand.claim.compare_exchange_weak(free, kClaimWriter, std::memory_order_acquire);
         free = kClaimFree)
        std::this_thread::yield();
    return true;
}

void CDsp::ReleaseClaim() {
    // The release store pairs with the acquire in the claiming exchanges: the next holder sees
    // everything this one wrote to the stages.
    m_Hand.claim.store(kClaimFree, std::memory_order_release);
}

bool CDsp::TryClaimForWriter() {
    int free = kClaimFree;
    // The strong form, because there is a single try: the weak one may fail without cause and
    // leave a change unapplied.
    return m_Hand.claim.compare_exchange_strong(free, kClaimWriter, std::memory_order_acquire);
}

// Waits for a writer to finish. Calling it again while already streaming returns at once, so it
// does not wait for itself.
void CDsp::BeginStreaming() {
    for (int free = kClaimFree;
         !m_Hand.claim.compare_exchange_weak(free, kClaimStreaming, std::memory_order_acquire);
         free = kClaimFree) {
        if (free == kClaimStreaming) return;
        std::this_thread::yield();
    }
}

void CDsp::EndStreaming() {
    int streaming = kClaimStreaming;
    // Without a stream to end, nothing happens, and a writer's claim is left alone.
    if (!m_Hand.claim.compare_exchange_strong(streaming, kClaimFree, std::memory_order_release)) return;
    // What arrived after the last block applies now, not at the next start.
    if (TryClaimForWriter()) {
        ApplyChanges();
        ReleaseClaim();
    }
}

// The ring allows one reader at a time, so this runs either under the claim or at the head of
// Process.
void CDsp::ApplyChanges() {
    m_Hand.changes.Take([this](const ChainChange& c) { Apply(c); });
}

void CDsp::Apply(const ChainChange& c) {
    ApplyOne(c);
    // Raised after the change has been applied and published, with release order: a thread that
    // reads the bits with acquire also finds the new values. The bits are raised even when
    // ApplyOne ignored the change.
    if (c.raise) m_Hand.dirty.fetch_or(c.raise, std::memory_order_release);
}

void CDsp::ApplyOne(const ChainChange& c) {
    // Kinds that name a panel return early when the number is out of range, before any array is
    // indexed. The mixer, limiter and cabinet kinds do not use it.
    const bool panel = c.panel >= 0 && c.panel < kNumEffects;
    switch (c.kind) {
        case ChainChange::kField:
            if (!panel) return;
            // The stored value comes first because Recompute reads it back from the panel's
            // fields. The panel's switch stays as it is.
            if (float* field = PresetFieldOf(c.panel, c.index)) *field = c.value;
            Recompute(c.panel, c.index);
            Publish(c.panel);
            break;
        case ChainChange::kPanel:
            if (!panel) return;
            // count is capped at the 12 values a change can carry, and numbers without a field in
            // this panel are skipped.
            for (int i = 0; i < c.count && i < kChangeValues; ++i)
                if (float* field = PresetFieldOf(c.panel, i)) *field = c.values[i];
            m_bPower[c.panel] = 1;
            // -1 stands for the whole panel, so all its fields must be in place before this call.
            Recompute(c.panel, -1);
            PowerChanged(c.panel, 1);
            Publish(c.panel);
            break;
        case ChainChange::kPower:
            if (!panel) return;
            m_bPower[c.panel] = c.index ? 1 : 0;
            PowerChanged(c.panel, m_bPower[c.panel]);
            Publish(c.panel);
            break;
        case ChainChange::kPowerSet:
            // A preset's switches: the others go off as they are, without their switch-off actions.
            for (int k = 0; k < kNumEffects; ++k) {
                // With mask 5 (binary 101), panels 0 and 2 go on and all the others off. Only the
                // switches are published, as no field has changed.
                m_bPower[k] = (c.mask >> k) & 1u;
                m_Hand.shownPower[k].store(m_bPower[k], std::memory_order_relaxed);
            }
            break;
        case ChainChange::kMixer: {
            // This order is the knob numbering, and PublishMixer must use the same one, or
            // ShownMixer would answer for another knob.
            float* const f[4] = {&m_Mixer.m_fVolIn, &m_Mixer.m_fBalIn, &m_Mixer.m_fVolOut,
                                 &m_Mixer.m_fBalOut};
            if (c.index < 0 || c.index >= 4) return;
            *f[c.index] = c.value;
            PublishMixer();
            break;
        }
        case ChainChange::kRecompute:
            if (!panel) return;
            Recompute(c.panel, c.index);
            Publish(c.panel);
            break;
        case ChainChange::kLimiterRelease:
            // A gain of 1 is no reduction.
            m_Limiter.m_fGain = 1.0f;
            break;
        case ChainChange::kCabinetPower:
            m_Cabinet.m_bOn = c.index ? 1 : 0;
            PublishCabinet();
            break;
        case ChainChange::kCabinetLevel:
            if (!std::isfinite(c.value)) return;
            m_Cabinet.m_fLevel = c.value;
            PublishCabinet();
            break;
    }
}

void CDsp::Recompute(int panel, int knob) {
    // The stages that derive coefficients from their panel's values; the others read their fields
    // while processing. knob < 0: a whole panel was set.
    const int k = knob < 0 ? 0 : knob;
    switch (panel) {
        case kPhaser:
            m_Phaser.Recompute(k);
            break;
        case kReverb:
            m_Reverb.Recompute(k);
            break;
        case kWahWah:
            m_WahWah.Recompute(k);
            break;
        case kQuad:
            m_Quad.Recompute(k);
            break;
        case kDistortion:
            m_Distortion.Recompute();
            break;
        case kPreEQ:
            m_PreEq.Recompute();
            break;
        case kPostEQ:
            m_PostEq.Recompute();
            break;
        case kMBDist:
            m_MbDist.Recompute();
            break;
        case kMBFuzz:
            m_MbFuzz.Recompute();
            break;
        case kMBEcho:
            // Only a new band count rebuilds the echo's bands.
            if (knob < 0 || knob == 3) m_MbEcho.Recompute();
            break;
        case kEqualiser:
            // A single knob resets only its own band: knob 4 passes the gain of field 4 to band 4.
            // A number without a field changes nothing.
            if (knob < 0) {
                m_Equaliser.Recompute();
            } else if (const float* gain = PresetFieldOf(kEqualiser, knob)) {
                m_Equaliser.SetBandGain(knob, *gain);
            }
            break;
        default:
            break;
    }
}

void CDsp::PowerChanged(int panel, int on) {
    if (panel == kTuner) {
        // The tuner reads the analyser's bands one octave lower than the display shows them.
        m_Analyser.SetStartOctave(on ? 1 : 2);
        if (!on) m_Tuner.PowerOff();
    } else if (panel == kSynth && on) {
        // Applies even while the tuner is on: of the two panels, the one switched last decides the
        // octave. Switching the synth off changes nothing here.
        m_Analyser.SetStartOctave(2);
    }
}

// Called by whoever may touch the chain. Each value is stored atomically but not the set as a
// whole, so a reader on another thread can meet old and new fields together. Numbers the panel
// does not use are shown as 0.
void CDsp::Publish(int panel) {
    for (int i = 0; i < kChangeValues; ++i) {
        const float* field = PresetFieldOf(panel, i);
        m_Hand.shown[panel][i].store(field ? *field : 0.0f, std::memory_order_relaxed);
    }
    m_Hand.shownPower[panel].store(m_bPower[panel], std::memory_order_relaxed);
}

void CDsp::PublishMixer() {
    const float v[4] = {m_Mixer.m_fVolIn, m_Mixer.m_fBalIn, m_Mixer.m_fVolOut, m_Mixer.m_fBalOut};
    for (int k = 0; k < 4; ++k) m_Hand.shownMixer[k].store(v[k], std::memory_order_relaxed);
}

void CDsp::PublishCabinet() {
    m_Hand.shownCabinetOn.store(m_Cabinet.m_bOn, std::memory_order_relaxed);
    m_Hand.shownCabinetLevel.store(m_Cabinet.m_fLevel, std::memory_order_relaxed);
}

void CDsp::PublishAll() {
    for (int k = 0; k < kNumEffects; ++k) Publish(k);
    PublishMixer();
    PublishCabinet();
}

// When the claim can be had, the copies are refreshed first, which also picks up fields written
// directly and not through Post. While the chain streams, the answer is the last published value,
// so the caller never reads a field the audio thread may be changing. Queued changes are not
// applied here.
float CDsp::ShownField(int panel, int field) {
    if (panel < 0 || panel >= kNumEffects || field < 0 || field >= kChangeValues) return 0.0f;
    if (TryClaimForWriter()) {
        Publish(panel);
        ReleaseClaim();
    }
    return m_Hand.shown[panel][field].load(std::memory_order_relaxed);
}

int CDsp::ShownPower(int panel) {
    if (panel < 0 || panel >= kNumEffects) return 0;
    if (TryClaimForWriter()) {
        // Refreshes just this switch, while ShownField republishes the whole panel.
        m_Hand.shownPower[panel].store(m_bPower[panel], std::memory_order_relaxed);
        ReleaseClaim();
    }
    return m_Hand.shownPower[panel].load(std::memory_order_relaxed);
}

float CDsp::ShownMixer(int knob) {
    if (knob < 0 || knob >= 4) return 0.0f;
    // Same pattern as ShownField: a try that never waits, then the published copy.
    if (TryClaimForWriter()) {
        PublishMixer();
        ReleaseClaim();
    }
    return m_Hand.shownMixer[knob].load(std::memory_order_relaxed);
}

int CDsp::ShownCabinetOn() {
    if (TryClaimForWriter()) {
        PublishCabinet();
        ReleaseClaim();
    }
    return m_Hand.shownCabinetOn.load(std::memory_order_relaxed);
}

float CDsp::ShownCabinetLevel() {
    if (TryClaimForWriter()) {
        PublishCabinet();
        ReleaseClaim();
    }
    return m_Hand.shownCabinetLevel.load(std::memory_order_relaxed);
}

void CDsp::Release() {
    g_Log.Print("CDsp::Release()");
    // As in InitDSP, a writer's claim is waited for, and a chain that is streaming is released
    // without taking one.
    const bool claimed = ClaimUnlessStreaming();
    ReleaseStages();
    if (claimed) ReleaseClaim();
}

void CDsp::ReleaseStages() {
    // Cleared first: from here on Process returns its input and runs no stage. The panels'
    // switches are not touched by this method.
    m_bInitialised = 0;
    m_Context.Release();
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

// Returns one bit per LFO table, counting only panels that are switched on. A panel whose waveform
// has index 2 adds 4, and two panels with the same waveform set the same bit.
unsigned CDsp::LfoTablesInUse() const {
    auto on = [this](int k) { return m_bPower[k] != 0; };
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

// Each stage returns the buffer the next one reads, so x may end up as another buffer than pIn and
// callers must use the returned pointer. The order of the calls is the order of the effects in the
// sound.
CSampleBuffer* CDsp::Process(CSampleBuffer* pIn, int index) {
    // Stands before the check below so that the ring is emptied even when the stages are not
    // initialised.
    ApplyChanges();
    if (!m_bInitialised) return pIn;
    // Decaying tails turn into denormal numbers, which cost many times a normal one: the chain runs
    // with them flushed whichever thread calls it.
    const CDenormalsFlushed flushed;
    auto on = [this](int k) { return m_bPower[k] != 0; };
    // The recorder's playing flag decides where the analyser measures.
    CRecorder& rec = m_Recorder;
    // Read before PlayBlock can run, so the choice of measuring point holds for this block even if
    // the flag changes during playback.
    const int recorderPlaying = rec.m_bPlaying;

    CSampleBuffer* x = m_Mixer.ProcessIn(pIn, index);
    if (!m_Level.m_bSuspended) m_Level.MeterIn(x, index);
    x = m_Empty.Process(x, index);
    // The recorder before the effects: with "Fx" its playback feeds them, without it it records here.
    if (rec.m_bFx) {
        // With both flags set the recorder neither plays nor records, here and at the other two
        // places below.
        if (rec.m_bPlaying && !rec.m_bRecording) x = rec.PlayBlock(x, index);
    } else if (rec.m_bRecording && !rec.m_bPlaying) {
        rec.RecordBlock(x, index);
    }
    if (on(kNoiseGate)) x = m_NoiseGate.Process(x, index);

    // The analyser measures the gated signal, or the recorder's playback while it plays.
    bool deferAnalysis = false;
    // The synth and the tuner need the bands too, so the analyser also runs when its display is
    // off.
    if (!m_Analyser.m_bSuspended && (m_Analyser.m_bOn || on(kSynth) || on(kTuner))) {
        if (!recorderPlaying)
            m_Analyser.Process(x, index);
        else
            deferAnalysis = true;
    }

    if (on(kPreEQ)) x = m_PreEq.Process(x, index);
    // Uses the bands just measured from this block. While the recorder plays, the analysis comes
    // later, so the synth works with those left by an earlier block.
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
    // The cabinet has no panel switch in m_bPower; it decides for itself through InUse.
    if (m_Cabinet.InUse()) x = m_Cabinet.Process(x, index);
    if (on(kFlanger)) x = m_Flanger.Process(x, index);
    if (on(kPhaser)) x = m_Phaser.Process(x, index);
    if (on(kChorus)) x = m_Chorus.Process(x, index);
    if (on(kQuad)) x = m_Quad.Process(x, index);
    if (on(kVibrato)) x = m_Vibrato.Process(x, index);
    if (on(kRingMod)) x = m_RingMod.Process(x, index);
    if (on(kReverb)) x = m_Reverb.Process(x, index);
    // Mind the names: m_Delay belongs to the MT echo panel and m_Delay2 to the echo panel.
    if (on(kMTEcho)) x = m_Delay.Process(x, index);
    if (on(kEcho)) x = m_Delay2.Process(x, index);

    // Without "Fx" the playback takes the place of the effects' output.
    if (!rec.m_bFx && rec.m_bPlaying && !rec.m_bRecording) x = rec.PlayBlock(x, index);
    // Without "Fx" this measures the playback itself; with it, the playback after the effects.
    if (deferAnalysis) m_Analyser.Process(x, index);
    // Has to follow the deferred analysis, as it reads the analyser. Its call leaves x pointing at
    // the same buffer.
    if (on(kTuner)) m_Tuner.Process(x, index, &m_Analyser);

    x = m_Mixer.ProcessOut(x, index);
    // After the output volume, so that a level raised there still passes the limiter; the output
    // meter then shows the limited signal.
    x = m_Limiter.Process(x, index);
    if (!m_Level.m_bSuspended) x = m_Level.MeterOut(x, index);
    // With "Fx" the recorder takes the finished output.
    if (rec.m_bFx && rec.m_bRecording && !rec.m_bPlaying) rec.RecordBlock(x, index);
    return x;
}
