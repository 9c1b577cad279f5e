/*
 * Runs the effect chain or a single stage of it on synthetic input, block by block, without an
 * audio device. The order is fixed: StartChain sets the block size and builds g_Dsp with
 * everything off, CBlockDriver::Start allocates a ring from those sizes, and settings are applied
 * last because StartChain would switch them off again. Each Step then copies a block from
 * CBenchSignal into one half of the ring and dispatches it by stage number. That number also
 * indexes the settings table, so the table's rows must stay in the order of the panel and stage
 * enumerations. g_Dsp, g_XEffects and the block globals are shared by the whole process, so one
 * run must end before another starts.
 */
#include "bench/BenchRig.h"

#include <strings.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "platform/Realtime.h"
#include "surface/PanelValues.h"
#include "surface/XEffects.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#endif

namespace {

// An audible setting of every panel, in preset order (seconds, fractions, dB): knobs near the middle
// of their ranges, feedback where there is some, thresholds the test signal crosses.
struct BenchSetting {
    // Looked up without regard to case by FindBenchStage; the row's position is the stage number.
    const char* name;
    // How many of the values are handed on; 0 for stages without knobs, such as Tuner.
    int count;
    float values[9];
};

// clang-format off
const BenchSetting kSettings[kNumBenchStages] = {
    {"Chorus",     5, {0.5f, 1.5f, 0.005f, 0.015f, 0.005f}},
    {"Flanger",    8, {0.5f, 0.5f, 0.003f, 0.003f, 0.4f, 0.001f, 1, 90}},
    {"Phaser",     6, {0.5f, 0.5f, 400, 2, 0.5f, 6}},
    {"Echo",       3, {0.5f, 0.25f, 0.5f}},
    {"MTEcho",     8, {0.5f, 1.0f, 0.5f, 5, 0.1f, 0.6f, 0.02f, 0.5f}},
    {"MBEcho",     4, {0.5f, 0.25f, 0, 24}},
    {"Reverb",     4, {0.5f, 0.015f, 0.55f, 0.5f}},
    {"Distortion", 6, {6, 15, 5, 3, 0, -3}},
    {"MBDist",     8, {0, 20, 8, 0, 0, 0, 0, 0.1f}},
    {"MBFuzz",     3, {6, 10, 8}},
    {"WahWah",     5, {5, 0.5f, 5000, 400, 2}},
    {"Vibrato",    3, {5, 0.005f, 1}},
    {"Tremelo",    3, {5, 0.5f, 1}},
    {"RingMod",    4, {0.5f, 200, 0.5f, 1}},
    {"NoiseGate",  3, {0.05f, 0.25f, 1000}},
    {"Equaliser",  9, {3, 2, 0, -2, 0, 2, 4, 0, -3}},
    {"Filters",    9, {2, 2000, 0.7f, 2, 200, 0.7f, 2, 800, 1}},
    {"Synth",      5, {0.5f, 2, 8, 0, 0}},
    {"Quad",       7, {0.5f, 0.5f, 0.5f, 0.003f, 0.003f, 0.3f, 0}},
    {"Tuner",      0, {}},
    {"PreEQ",      3, {3, 0, -3}},
    {"PostEQ",     3, {-3, 2, 3}},
    {"MixerIn",    0, {}},
    {"MeterIn",    0, {}},
    {"Copy",       0, {}},
    {"Analyser",   0, {}},
    {"MixerOut",   0, {}},
    {"Limiter",    0, {}},
    {"MeterOut",   0, {}},
};
// clang-format on

constexpr int kSignalFrames = 48000;

}  // namespace

// The whole chain is -1 and has no row in the table, so it is answered before the range check.
const char* BenchStageName(int stage) {
    if (stage == kBenchChain) return "Chain";
    if (stage < 0 || stage >= kNumBenchStages) return "";
    return kSettings[stage].name;
}

// A negative result is a valid answer (Chain); failure is kNumBenchStages, one past the last row.
int FindBenchStage(const char* name) {
    if (strcasecmp(name, "Chain") == 0) return kBenchChain;
    for (int s = 0; s < kNumBenchStages; ++s)
        if (strcasecmp(name, kSettings[s].name) == 0) return s;
    return kNumBenchStages;
}

// May be called again for another block size, since the old buffers are released before the new
// ones are built.
int StartChain(int block) {
    // Comes before InitDSP and CBlockDriver::Start, which work with the sizes set here.
    SetBlockGlobals(48000.0f, block);
    g_Dsp.Release();
    if (!g_Dsp.InitDSP()) return 0;
    g_XEffects.Init();
    for (CEffectPanel& p : g_XEffects.m_Panel) p.m_bPower = 0;
    for (int& on : g_Dsp.m_bPower) on = 0;
    return 1;
}

void StopChain() {
    for (CEffectPanel& p : g_XEffects.m_Panel) p.m_bPower = 0;
    for (int& on : g_Dsp.m_bPower) on = 0;
    g_Dsp.Release();
}

// Numbers outside the panels, the chain's -1 and the fixed stages from 22 up, are ignored, so
// callers can pass any stage.
void ApplyBenchSetting(int panel) {
    if (panel < 0 || panel >= kNumPanels) return;
    ApplyPanelSetting(panel, kSettings[panel].values, kSettings[panel].count);
}

// Row 3, Echo, gives "3:0.5,0.25,0.5"; a panel without values gives just its number and the colon.
std::string BenchSettingText(int panel) {
    if (panel < 0 || panel >= kNumPanels) return "";
    std::string text = std::to_string(panel) + ":";
    char value[32];
    for (int i = 0; i < kSettings[panel].count; ++i) {
        std::snprintf(value, sizeof value, "%s%g", i ? "," : "", kSettings[panel].values[i]);
        text += value;
    }
    return text;
}

void ApplyAllBenchSettings() {
    for (int p = 0; p < kNumPanels; ++p) ApplyBenchSetting(p);
}

// The mode belongs to the calling thread, so call this on the thread that runs the blocks.
void SetFlushToZero(bool on) {
    if (on) {
        SetFlushDenormals();
        return;
    }
#if defined(__SSE__) || defined(__x86_64__)
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_OFF);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_OFF);
#endif
}

// Both buffers start as zeros, so silence needs no filling. The tone makes 220 whole cycles in the
// second and falls to about 5% of its peak, so its repeat starts at a zero crossing.
CBenchSignal::CBenchSignal(EKind kind) : m_Kind(kind), m_Data(kSignalFrames), m_Zero(kSignalFrames) {
    if (kind != kSilence) {
        for (int n = 0; n < kSignalFrames; ++n)
            m_Data[n] = 12000.0f * std::exp(-3.0f * n / 48000.0f) *
                        std::sin(2.0f * 3.14159265f * 220.0f * n / 48000.0f);
    }
}

// Blocks are never split across the end: with 512 frames, 93 blocks fit, and the last 384 frames
// are skipped before the position returns to 0.
const float* CBenchSignal::Next(int frames) {
    if (m_Kind == kSilence || frames > kSignalFrames) return m_Zero.data();
    if (m_Pos + frames > m_Data.size()) {
        // The pluck repeats; the note is not struck again.
        m_Pos = 0;
        // The change of kind is permanent, so a further note needs a new object.
        if (m_Kind == kNote) m_Kind = kSilence;
        if (m_Kind == kSilence) return m_Zero.data();
    }
    const float* p = m_Data.data() + m_Pos;
    m_Pos += frames;
    return p;
}

// The ring's length comes from the globals that StartChain sets, hence the order of the two calls.
int CBlockDriver::Start() {
    m_iIndex = 0;
    m_pIn = &m_Ring;
    return m_Ring.Alloc("Bench", "Input", g_iBufMonoLen, g_iBlockSize);
}

void CBlockDriver::Stop() {
    m_Ring.Free("Bench", "Input");
    m_pIn = nullptr;
}

namespace {
// Calls the stage directly, bypassing the chain's own sequence; an unknown number returns the
// input buffer untouched.
CSampleBuffer* ProcessStage(int stage, CSampleBuffer* x, int index) {
    CDsp& d = g_Dsp;
    switch (stage) {
        case kBenchChain:
            return d.Process(x, index);
        case kChorus:
            return d.m_Chorus.Process(x, index);
        case kFlanger:
            return d.m_Flanger.Process(x, index);
        case kPhaser:
            return d.m_Phaser.Process(x, index);
        case kEcho:
            return d.m_Delay2.Process(x, index);
        case kMTEcho:
            return d.m_Delay.Process(x, index);
        case kMBEcho:
            return d.m_MbEcho.Process(x, index);
        case kReverb:
            return d.m_Reverb.Process(x, index);
        case kDistortion:
            return d.m_Distortion.Process(x, index);
        case kMBDist:
            return d.m_MbDist.Process(x, index);
        case kMBFuzz:
            return d.m_MbFuzz.Process(x, index);
        case kWahWah:
            return d.m_WahWah.Process(x, index);
        case kVibrato:
            return d.m_Vibrato.Process(x, index);
        case kTremelo:
            return d.m_Tremelo.Process(x, index);
        case kRingMod:
            return d.m_RingMod.Process(x, index);
        case kNoiseGate:
            return d.m_NoiseGate.Process(x, index);
        case kEqualiser:
            return d.m_Equaliser.Process(x, index);
        case kFilters:
            return d.m_Filters.Process(x, index);
        case kSynth:
            // The synthesiser plays what the analyser measures, so the chain runs both for it.
            d.m_Analyser.Process(x, index);
            return d.m_GtrSynth.Process(x, index, d.m_Analyser.m_iBands, d.m_Analyser.m_pfDisplayPeak);
        case kQuad:
            return d.m_Quad.Process(x, index);
        case kTuner:
            // The tuner takes the analyser as an argument, so the analyser processes the same
            // block first.
            d.m_Analyser.Process(x, index);
            return d.m_Tuner.Process(x, index, &d.m_Analyser);
        case kPreEQ:
            return d.m_PreEq.Process(x, index);
        case kPostEQ:
            return d.m_PostEq.Process(x, index);
        case kBenchMixerIn:
            return d.m_Mixer.ProcessIn(x, index);
        case kBenchMeterIn:
            return d.m_Level.MeterIn(x, index);
        case kBenchCopy:
            return d.m_Empty.Process(x, index);
        case kBenchAnalyser:
            return d.m_Analyser.Process(x, index);
        case kBenchMixerOut:
            return d.m_Mixer.ProcessOut(x, index);
        case kBenchLimiter:
            return d.m_Limiter.Process(x, index);
        case kBenchMeterOut:
            return d.m_Level.MeterOut(x, index);
        default:
            return x;
    }
}
}  // namespace

// The input must hold at least g_iBlockSize frames, whatever length the caller had in mind.
CSampleBuffer* CBlockDriver::Step(int stage, const float* input) {
    const size_t bytes = sizeof(float) * static_cast<size_t>(g_iBlockSize);
    std::memcpy(m_pIn->pfChannel[0] + m_iIndex, input, bytes);
    std::memcpy(m_pIn->pfChannel[1] + m_iIndex, input, bytes);
    CSampleBuffer* pOut = ProcessStage(stage, m_pIn, m_iIndex);
    // Only the chain's output becomes the next input buffer; for a single stage m_pIn stays on the
    // ring.
    if (stage == kBenchChain) m_pIn = pOut;
    // Saved before the flip, so that LastIndex() names the half this call wrote. At 1200 frames
    // the index runs 0, 1200, 0, and so on.
    m_iLastIndex = m_iIndex;
    m_iIndex = m_iIndex == 0 ? g_iBlockSize : 0;
    return pOut;
}

// Zeros don't count as subnormal. With 1200 frames, 24 subnormal samples over both channels give
// 24 / 2400 = 0.01; a missing buffer or channel gives 0.
double SubnormalShare(const CSampleBuffer* p, int index) {
    if (!p || !p->pfChannel[0] || !p->pfChannel[1]) return 0.0;
    long count = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = index; i < index + g_iBlockSize; ++i)
            if (std::fpclassify(p->pfChannel[ch][i]) == FP_SUBNORMAL) ++count;
    return static_cast<double>(count) / (2.0 * g_iBlockSize);
}

// A failed start returns the same empty span as a clean run. The teardown runs either way, and
// flush-to-zero is left on whatever it was before.
SubnormalSpan ProbeSubnormals(int stage, int block, int seconds, bool firstOnly) {
    SubnormalSpan span;
    CBlockDriver driver;
    SetFlushToZero(false);
    if (StartChain(block) && driver.Start()) {
        if (stage == kBenchChain)
            ApplyAllBenchSettings();
        else
            ApplyBenchSetting(stage);
        CBenchSignal signal(CBenchSignal::kNote);
        // Whole blocks only: 10 seconds at 1200 frames are 400 blocks.
        const long blocks = static_cast<long>(seconds) * 48000 / block;
        for (long n = 0; n < blocks; ++n) {
            const double share = SubnormalShare(driver.Step(stage, signal.Next(block)), driver.LastIndex());
            if (share > 0.0) {
                // The time at which the block begins, counted from the start of the note: block 50
                // of 1200 frames is at 1.25 s.
                const double t = static_cast<double>(n) * block / 48000.0;
                if (span.first < 0) span.first = t;
                span.last = t;
                if (share > span.peak) span.peak = share;
                // Leaves first and last equal, and peak as the share of that one block.
                if (firstOnly) break;
            }
        }
    }
    driver.Stop();
    StopChain();
    SetFlushToZero(true);
    return span;
}
