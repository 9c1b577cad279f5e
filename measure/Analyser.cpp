#include "measure/Analyser.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/DspTables.h"
#include "dsp/Memory.h"

namespace {
// C of octave 0 (entry 0 of the note table), also when the table is not built.
float LowestC(const CDspContext& ctx) {
    return ctx.m_pNoteFreq ? ctx.m_pNoteFreq[0] : 440.0f * std::pow(2.0f, -57.0f / 12.0f);
}

const char* const kNoteLabel[12] = {"C", "#", "D", "#", "E", "F", "#", "G", "#", "A", "#", "B"};
const char* const kRangeLabel[10] = {"20", "40", "80", "160", "320", "640", "1k", "2k", "5k", "10k"};
}  // namespace

CAnalyser::CAnalyser() {
    m_fOutput.Clear();
}

void CAnalyser::SetBand(int k, float freq, float bandwidth) {
    for (int s = 0; s < m_iSections; ++s) {
        BpFilter& f = m_Filter[s][k];
        f.m_fFreq = freq;
        f.m_fBandwidth = bandwidth;
        f.m_iType = 4;
        f.ComputeCoefficients();
    }
}

void CAnalyser::ClampCounts() {
    if (m_iBands < 1) m_iBands = 1;
    if (m_iBands > kAnalyserMaxBands) m_iBands = kAnalyserMaxBands;
    if (m_iSections < 1) m_iSections = 1;
    if (m_iSections > kAnalyserMaxSections) m_iSections = kAnalyserMaxSections;
}

int CAnalyser::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    // Bands beyond those started now take this rate too, should the count grow before the next start.
    for (auto& section : m_Filter)
        for (BpFilter& f : section) f.m_pCtx = &ctx;
    ClampCounts();
    if (!m_fOutput.Alloc("Analyser", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    for (int s = 0; s < m_iSections; ++s)
        for (int k = 0; k < m_iBands; ++k)
            if (!m_Filter[s][k].Init(ctx)) return 0;
    // Every start lays the bands out a semitone apart from C2, 1/12 octave wide.
    for (int k = 0; k < m_iBands; ++k) SetBand(k, 65.41f * std::pow(2.0f, k / 12.0f), 1.0f / 12.0f);
    m_iAllocBands = m_iBands;
    m_iAllocSections = m_iSections;
    m_pfPeak = AllocFloats(static_cast<size_t>(m_iAllocBands));
    if (!m_pfPeak) return 0;
    m_pfDisplayPeak = AllocFloats(static_cast<size_t>(m_iAllocBands));
    if (!m_pfDisplayPeak) return 0;
    std::memset(m_pfPeak, 0, sizeof(float) * static_cast<size_t>(m_iAllocBands));
    std::memset(m_pfDisplayPeak, 0, sizeof(float) * static_cast<size_t>(m_iAllocBands));
    m_iPeakCount = 0;
    ComputeBarGeometry();
    return 1;
}

void CAnalyser::Release() {
    for (auto& section : m_Filter)
        for (BpFilter& f : section) f.Release();
    m_pfPeak = FreeFloats(m_pfPeak, static_cast<size_t>(m_iAllocBands));
    m_pfDisplayPeak = FreeFloats(m_pfDisplayPeak, static_cast<size_t>(m_iAllocBands));
    m_fOutput.Free("Analyser", "m_fOutput");
}

void CAnalyser::Rebuild() {
    ClampCounts();
    const float c0 = LowestC(*m_pCtx);
    if (m_iMode == 1) {
        // Semitone bands from the C of the start octave, 1/24 octave wide.
        const float first = std::pow(2.0f, static_cast<float>(m_iStartOctave)) * c0;
        for (int k = 0; k < m_iBands; ++k) SetBand(k, first * std::pow(2.0f, k / 12.0f), 1.0f / 24.0f);
    } else {
        // Ten octaves shared out evenly; each band as wide as its step.
        const float step = 120.0f / static_cast<float>(m_iBands) / 12.0f;  // octaves
        for (int k = 0; k < m_iBands; ++k) SetBand(k, c0 * std::pow(2.0f, k * step), step);
    }
    if (m_pfPeak) std::memset(m_pfPeak, 0, sizeof(float) * static_cast<size_t>(m_iAllocBands));
    if (m_pfDisplayPeak) std::memset(m_pfDisplayPeak, 0, sizeof(float) * static_cast<size_t>(m_iAllocBands));
    ++m_dwDisplayCount;
}

namespace {
// Bands side by side in one register: the same operations in the same order as one band alone, so
// every lane's results are those of the band computed by itself, whatever the register's width.
typedef float V4 __attribute__((vector_size(16)));
// Two registers of bands run together: their recursions are independent, so the processor works on
// one while another waits for its last result.
constexpr int kGroups = 2;
#if defined(__x86_64__)
// Found once at start-up, so that the audio thread never waits on a first-use guard.
const bool kHasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();
#endif
}  // namespace

template <int S, typename V>
inline __attribute__((always_inline)) void CAnalyser::RunBands(const float* in, int first, int count,
                                                               int index, int end, int i1, int i2) {
    constexpr int kWidth = sizeof(V) / sizeof(float);
    constexpr int kLanes = kWidth * kGroups;
    int band[kLanes];
    for (int g = 0; g < kLanes; ++g) band[g] = first + (g < count ? g : count - 1);  // spare lanes repeat one
    // Section s + 1 reads what section s wrote, so a section's input history is the previous
    // section's output history, and the first section's is the input's, the same in every lane:
    // only the outputs' histories are kept per band, which leaves the registers for the recursion.
    float lane[5][kLanes];  // each band's coefficients b0, b1, b2, a1, a2
    V peak[kGroups] = {};
    V y1[kGroups][S] = {}, y2[kGroups][S] = {};
    for (int g = 0; g < kLanes; ++g) {
        const int q = g / kWidth, l = g % kWidth;
        const BpFilter& c = m_Filter[0][band[g]];
        lane[0][g] = c.m_fB0;
        lane[1][g] = c.m_fB1;
        lane[2][g] = c.m_fB2;
        lane[3][g] = c.m_fA1;
        lane[4][g] = c.m_fA2;
        peak[q][l] = m_pfPeak[band[g]];
        for (int s = 0; s < S; ++s) {
            const float* y = m_Filter[s][band[g]].m_Output.pfChannel[2];
            y1[q][s][l] = y[i1];
            y2[q][s][l] = y[i2];
        }
    }
    V b0[kGroups], b1[kGroups], b2[kGroups], a1[kGroups], a2[kGroups];
    for (int q = 0; q < kGroups; ++q) {
        std::memcpy(&b0[q], lane[0] + q * kWidth, sizeof(V));
        std::memcpy(&b1[q], lane[1] + q * kWidth, sizeof(V));
        std::memcpy(&b2[q], lane[2] + q * kWidth, sizeof(V));
        std::memcpy(&a1[q], lane[3] + q * kWidth, sizeof(V));
        std::memcpy(&a2[q], lane[4] + q * kWidth, sizeof(V));
    }
    V in1 = V{} + in[i1], in2 = V{} + in[i2];
    float offset = m_fOffset;
    for (int n = index; n < end; ++n) {
        const V off = V{} + offset;
        const V xn = V{} + in[n];
#pragma GCC unroll 4
        for (int q = 0; q < kGroups; ++q) {
            V v = xn, x1 = in1, x2 = in2;
#pragma GCC unroll 4
            for (int s = 0; s < S; ++s) {
                const V yn = b0[q] * v + b1[q] * x1 + b2[q] * x2 + off - a1[q] * y1[q][s] - a2[q] * y2[q][s];
                x1 = y1[q][s];
                x2 = y2[q][s];
                y2[q][s] = y1[q][s];
                y1[q][s] = yn;
                v = yn;
            }
            // Hold the largest output of the band's last section; only positive values count.
            peak[q] = v > peak[q] ? v : peak[q];
        }
        in2 = in1;
        in1 = xn;
        offset = -offset;
    }
    // Each section's ring keeps the block's last two outputs, the memory the next block starts from.
    for (int g = 0; g < count; ++g) {
        const int q = g / kWidth, l = g % kWidth;
        m_pfPeak[band[g]] = peak[q][l];
        for (int s = 0; s < S; ++s) {
            float* y = m_Filter[s][band[g]].m_Output.pfChannel[2];
            y[end - 1] = y1[q][s][l];
            if (end - 2 >= index) y[end - 2] = y2[q][s][l];
        }
    }
}

template <typename V>
inline __attribute__((always_inline)) void CAnalyser::RunAllBandsIn(const float* in, int bands, int sections,
                                                                    int index, int end, int i1, int i2) {
    constexpr int kLanes = sizeof(V) / sizeof(float) * kGroups;
    for (int k = 0; k < bands; k += kLanes) {
        const int count = bands - k < kLanes ? bands - k : kLanes;
        if (sections == 1)
            RunBands<1, V>(in, k, count, index, end, i1, i2);
        else
            RunBands<2, V>(in, k, count, index, end, i1, i2);
    }
}

void CAnalyser::RunAllBands(const float* in, int bands, int sections, int index, int end, int i1, int i2) {
    RunAllBandsIn<V4>(in, bands, sections, index, end, i1, i2);
}

#if defined(__x86_64__)
// Eight lanes a register where the processor has them: the same results, half the instructions.
__attribute__((target("avx"))) void CAnalyser::RunAllBandsAvx(const float* in, int bands, int sections,
                                                              int index, int end, int i1, int i2) {
    typedef float V8 __attribute__((vector_size(32)));
    RunAllBandsIn<V8>(in, bands, sections, index, end, i1, i2);
}
#endif

CSampleBuffer* CAnalyser::Process(CSampleBuffer* pIn, int index) {
    if (!m_pfPeak || !m_pfDisplayPeak) return &m_fOutput;
    const int bands = m_iBands < m_iAllocBands ? m_iBands : m_iAllocBands;
    const int sections = m_iSections < m_iAllocSections ? m_iSections : m_iAllocSections;
    const int len = m_pCtx->m_iBufMonoLen;
    const int end = index + m_pCtx->m_iBlockSize;
    const int i1 = index - 1 < 0 ? index - 1 + len : index - 1;
    const int i2 = index - 2 < 0 ? index - 2 + len : index - 2;

    // Show the peaks of the last three blocks and start collecting anew.
    if (m_iPeakCount >= 3) {
        std::memcpy(m_pfDisplayPeak, m_pfPeak, sizeof(float) * static_cast<size_t>(bands));
        std::memset(m_pfPeak, 0, sizeof(float) * static_cast<size_t>(bands));
        m_iPeakCount = 0;
        ++m_dwDisplayCount;
    }

    // Each band: its sections in series on the left channel, all with section 0's coefficients. The
    // small offset keeps the filter memories out of denormals in silence; its sign alternates so that
    // it adds no DC, which the narrow low bands would otherwise amplify into standing bars. A band's
    // recursion waits on its own last output at every frame, so several bands run at a time.
#if defined(__x86_64__)
    if (kHasAvx)
        RunAllBandsAvx(pIn->pfChannel[0], bands, sections, index, end, i1, i2);
    else
#endif
        RunAllBands(pIn->pfChannel[0], bands, sections, index, end, i1, i2);
    if (m_pCtx->m_iBlockSize & 1) m_fOffset = -m_fOffset;
    ++m_iPeakCount;
    return &m_fOutput;
}

void CAnalyser::ComputeBarGeometry() {
    const int bands = m_iBands > 0 ? m_iBands : 1;
    m_iBarSpacing = m_iWidth / bands + 1;
    if (m_iBarSpacing < 15) {
        m_iBarGap = 1;
    } else {
        m_iBarSpacing = 15;
        m_iBarGap = 2;
    }
    m_iBarWidth = m_iBarSpacing - m_iBarGap;
    m_fBarScale = static_cast<float>(m_iHeight + 1) * 0.00024414808f;
}

float CAnalyser::BandFreq(int k) const {
    if (k < 0 || k >= kAnalyserMaxBands) return 0.0f;
    const int last =
        m_iSections < 1 ? 0 : (m_iSections > kAnalyserMaxSections ? kAnalyserMaxSections : m_iSections) - 1;
    return m_Filter[last][k].m_fFreq;
}

int CAnalyser::OctaveDown() {
    if (m_iMode != 1 || m_iStartOctave < 1) return 0;
    --m_iStartOctave;
    Rebuild();
    return 1;
}

int CAnalyser::OctaveUp() {
    if (m_iMode != 1 || m_iStartOctave >= 10 - m_iBands / 12) return 0;
    ++m_iStartOctave;
    Rebuild();
    return 1;
}

void CAnalyser::SetMode(int mode) {
    m_iMode = mode ? 1 : 0;
    Rebuild();
}

void CAnalyser::SetStartOctave(int octave) {
    m_iStartOctave = octave;
    Rebuild();
}

int CAnalyser::LoudestBand() const {
    if (!m_pfDisplayPeak) return -1;
    int best = -1;
    float level = 0.0f;
    for (int k = 0; k < m_iBands && k < m_iAllocBands; ++k)
        if (m_pfDisplayPeak[k] > level) {
            level = m_pfDisplayPeak[k];
            best = k;
        }
    return best;
}

int CAnalyser::LowestBandAbove(float level) const {
    if (!m_pfDisplayPeak) return -1;
    for (int k = 0; k < m_iBands && k < m_iAllocBands; ++k)
        if (m_pfDisplayPeak[k] > level) return k;
    return -1;
}

int CAnalyser::BarHeight(int k) const {
    const float h = std::fabs(DisplayPeak(k)) * m_fBarScale;
    const float top = static_cast<float>(m_iHeight + 1);
    return static_cast<int>(h < top ? h : top);
}

void CAnalyser::Caption(char* sz, int size) const {
    if (m_iMode == 1)
        std::snprintf(sz, static_cast<size_t>(size), "Analyser - %d bands - Octave %d to %d", m_iBands,
                      m_iStartOctave, m_iStartOctave + m_iBands / 12 - 1);
    else
        std::snprintf(sz, static_cast<size_t>(size), "Analyser - %d bands - 20 Hz to 20KHz", m_iBands);
}

void CAnalyser::RateCaption(char* sz, int size) const {
    std::snprintf(sz, static_cast<size_t>(size), "%d KHz  16 bit  Stereo",
                  static_cast<int>(m_pCtx->m_fSamplingFreq) / 1000);
}

const char* CAnalyser::BandLabel(int k) const {
    if (m_iMode == 1) {
        // Too narrow for every name: one "C" per octave.
        if (m_iBarSpacing < 6) return k % 12 == 0 ? "C" : "";
        return kNoteLabel[k % 12];
    }
    const int every = m_iBands / 10;
    if (every < 1 || k % every != 0 || k / every >= 10) return "";
    return kRangeLabel[k / every];
}
