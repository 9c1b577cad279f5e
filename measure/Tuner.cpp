#include "measure/Tuner.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "diag/Log.h"
#include "dsp/DspTables.h"
#include "measure/Analyser.h"

namespace {
struct STuning {
    const char* szName;
    const char* szString[6];  // lowest string first
    float fFreq[6];           // Hz
};

const STuning kTunings[6] = {
    {"B", {"B", "E", "A", "D", "F", "B"}, {61.74f, 82.41f, 110.0f, 146.84f, 174.62f, 246.96f}},
    {"C", {"C", "F", "B", "E", "G", "C"}, {65.41f, 87.31f, 123.48f, 164.82f, 196.0f, 261.64f}},
    {"Dropped C", {"C", "G", "C", "F", "A", "D"}, {65.41f, 98.0f, 130.82f, 174.62f, 220.0f, 293.68f}},
    {"D", {"D", "G", "C", "F", "A", "D"}, {73.42f, 98.0f, 130.82f, 174.62f, 220.0f, 293.68f}},
    {"Dropped D", {"D", "A", "D", "G", "B", "E"}, {73.42f, 110.0f, 146.84f, 196.0f, 246.96f, 329.64f}},
    {"Std E", {"E", "A", "D", "G", "B", "E"}, {82.41f, 110.0f, 146.84f, 196.0f, 246.96f, 329.64f}},
};

constexpr float kLoudBand = 1000.0f;  // shown peak that counts as a sounding note
constexpr float kLowestFreq = 20.0f;  // Hz, measurements outside 20..2000 are dropped
constexpr float kHighestFreq = 2000.0f;

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
}  // namespace

int CTuner::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    // The rings restart from silence: no interval may span the restart.
    m_bHaveCrossing = 0;
    return m_fOutput.Alloc("Tuner", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize);
}

void CTuner::Release() {
    m_fOutput.Free("Tuner", "m_fOutput");
}

void CTuner::Process(const CSampleBuffer* pBuffer, int index) {
    const float* x = pBuffer->pfChannel[0];
    const int len = m_pCtx->m_iBufMonoLen;
    const int end = index + m_pCtx->m_iBlockSize;
    for (int n = index; n < end; ++n) {
        const int p = n - 1 < 0 ? n - 1 + len : n - 1;
        if (!(x[p] >= 0.0f && x[n] < 0.0f)) continue;
        // The crossing between p and n, interpolated, on the running clock: intervals across the
        // ring's wrap and periods longer than the ring come out right.
        const double q = static_cast<double>(m_llFrames + (n - index) - 1) + x[p] / (x[p] - x[n]);
        if (m_bHaveCrossing) {
            const float f = static_cast<float>(m_pCtx->m_fSamplingFreq / (q - m_dLastCrossing));
            if (f > kLowestFreq && f < kHighestFreq) Accept(f);
        }
        m_bHaveCrossing = 1;
        m_dLastCrossing = q;
    }
    m_llFrames += m_pCtx->m_iBlockSize;
}

void CTuner::Accept(float f) {
    m_fFreq = f;
    // The first 200 measurements of the run go to the log once the 201st arrives.
    const int logged = m_iLogCount.load(std::memory_order_relaxed);
    if (logged < 200) {
        m_fLogTable[logged] = f;
        m_iLogCount.store(logged + 1, std::memory_order_relaxed);
    } else if (logged == 200) {
        m_iLogCount.store(201, std::memory_order_release);
    }
    // Every 20 periods the shown frequency becomes their plain mean.
    m_fHistory[m_iCount++] = f;
    if (m_iCount == 20) {
        float sum = 0.0f;
        for (float h : m_fHistory) sum += h;
        m_fAvgFreq = sum * 0.05f;
        m_iCount = 0;
    }
}

void CTuner::FlushDiagnostics() {
    if (m_iLogCount.load(std::memory_order_acquire) != 201 || m_bLogWritten) return;
    m_bLogWritten = 1;
    char line[64];
    float sum = 0.0f;
    for (int j = 0; j < 200; ++j) {
        std::snprintf(line, sizeof line, "j = %d, Freq = %4.2f", j, m_fLogTable[j]);
        g_Log.Print(line);
        sum += m_fLogTable[j];
    }
    g_Log.Print("fAvgFreq = ", sum * 0.005f);
}

CTuner2::CTuner2() {
    m_fOutput.Clear();
    FillTuningTable();
    SetReference(m_fTuningFreq);
}

void CTuner2::FillTuningTable() {
    for (int t = 0; t < 6; ++t)
        for (int s = 0; s < 6; ++s) {
            m_fStringFreq[t][s] = kTunings[t].fFreq[s];
            std::snprintf(m_szString[t][s], sizeof m_szString[t][s], "%s", kTunings[t].szString[s]);
        }
}

int CTuner2::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    if (!m_fOutput.Alloc("Tuner2", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;
    for (BpFilter& f : m_Filter) {
        if (!f.Init(ctx)) return 0;
        f.m_fFreq = 65.41f;
        f.m_fBandwidth = 1.0f;
        f.m_iType = 4;
        f.ComputeCoefficients();
    }
    m_fCentre = 65.41f;
    if (!m_Detector.Init(ctx)) return 0;
    FillTuningTable();
    m_iTuning = Clamp(m_iTuning, 0, 5);
    m_iString = Clamp(m_iString, 0, 5);
    m_fDetected = 0.0f;
    // The reference follows the selected string, which survives the restart with its lit button.
    SetReference(m_fStringFreq[m_iTuning][m_iString]);
    m_Detector.m_fAvgFreq = 0.0f;
    PublishReading();
    return 1;
}

void CTuner2::Release() {
    m_fOutput.Free("Tuner2", "m_fOutput");
    for (BpFilter& f : m_Filter) f.Release();
    m_Detector.Release();
}

CSampleBuffer* CTuner2::Process(CSampleBuffer* pIn, int index, const CAnalyser* pAnalyser) {
    // The lowest loud band is taken as the note being played.
    const int band = pAnalyser ? pAnalyser->LowestBandAbove(kLoudBand) : -1;
    // Without one the filters stay where they were: there is no band past the last to tune to.
    if (band >= 0) m_fCentre = pAnalyser->BandFreq(band);

    // Four band-pass sections in series isolate the note from its harmonics.
    const float* x = pIn->pfChannel[0];
    const int filters = Clamp(m_iNumFilters, 0, 4);
    for (int i = 0; i < filters; ++i) {
        m_Filter[i].m_fFreq = m_fCentre;
        m_Filter[i].ComputeCoefficients();
        x = m_Filter[i].Process(x, index);
    }
    std::memcpy(m_fOutput.pfChannel[0] + index, x + index,
                sizeof(float) * static_cast<size_t>(m_pCtx->m_iBlockSize));

    // Measure the filtered note; with no note playing nothing is shown and the crossing chain breaks,
    // so no interval spans the block the detector did not see.
    if (band >= 0) {
        m_Detector.Process(&m_fOutput, index);
        m_fDetected = m_Detector.m_fAvgFreq;
    } else {
        m_Detector.m_fAvgFreq = 0.0f;
        m_Detector.Interrupt();
    }
    // Without a note the shown frequency goes back to 0.
    if (static_cast<int>(m_Detector.m_fAvgFreq) == 0) m_fDetected = 0.0f;
    PublishReading();
    return &m_fOutput;
}

void CTuner2::PublishReading() {
    m_fShownAvg.store(m_Detector.m_fAvgFreq, std::memory_order_relaxed);
    m_fShownFreq.store(m_fDetected, std::memory_order_relaxed);
}

void CTuner2::SetReference(float hz) {
    m_fTuningFreq = hz;
    m_fShownReference.store(hz, std::memory_order_relaxed);
}

void CTuner2::CreateButtons(int panelX, int panelY) {
    m_iTuning = Clamp(m_iTuning, 0, 5);
    m_iString = Clamp(m_iString, 0, 5);
    for (int k = 0; k < 6; ++k)
        m_StringButton[k].Create(panelX + 222 + 33 * k, panelY + 123, 30, 20, m_szString[m_iTuning][k], 1);
    m_SetButton[0].Create(panelX + 142, panelY + 123, 30, 20, "-", 1);
    m_SetButton[1].Create(panelX + 175, panelY + 123, 30, 20, "+", 1);
    for (int k = 0; k < 6; ++k) m_StringButton[k].SetLit(k == m_iString);
}

int CTuner2::CheckButtons(int x, int y, int message, int* pGroup, int* pIndex) {
    for (int k = 0; k < 6; ++k) {
        if (!m_StringButton[k].HitTest(x, y, message)) continue;
        if (message == WM_LBUTTONUP) SelectString(k);
        *pGroup = kTunerStringGroup;
        *pIndex = k;
        return 1;
    }
    for (int k = 0; k < 2; ++k) {
        if (!m_SetButton[k].HitTest(x, y, message)) continue;
        if (message == WM_LBUTTONUP) StepTuning(k == 0 ? -1 : 1);
        *pGroup = kTunerSetGroup;
        *pIndex = k;
        return 1;
    }
    return 0;
}

void CTuner2::SelectString(int k) {
    if (k < 0 || k > 5) return;
    m_iTuning = Clamp(m_iTuning, 0, 5);
    m_iString = k;
    SetReference(m_fStringFreq[m_iTuning][k]);
    for (int i = 0; i < 6; ++i) m_StringButton[i].SetLit(i == k);
}

void CTuner2::StepTuning(int step) {
    const int tuning = m_iTuning + step;
    if (tuning < 0 || tuning > 5) return;
    m_iTuning = tuning;
    m_iString = Clamp(m_iString, 0, 5);
    LabelButtons();
    SetReference(m_fStringFreq[m_iTuning][m_iString]);
}

void CTuner2::LabelButtons() {
    for (int k = 0; k < 6; ++k)
        std::snprintf(m_StringButton[k].m_szLabel, sizeof m_StringButton[k].m_szLabel, "%s",
                      m_szString[m_iTuning][k]);
}

void CTuner2::PowerOff() {
    m_Detector.m_fAvgFreq = 0.0f;
    m_fDetected = 0.0f;
    m_Detector.Interrupt();
    PublishReading();
}

STunerReading CTuner2::Reading() const {
    const float avg = m_fShownAvg.load(std::memory_order_relaxed);
    const float shown = m_fShownFreq.load(std::memory_order_relaxed);
    const float reference = m_fShownReference.load(std::memory_order_relaxed);
    const bool present = static_cast<int>(avg) > 0;
    // One pixel per 0.1 Hz of deviation; below the reference (flat) is positive.
    float d = (reference - avg) * 10.0f;
    if (d < -99.0f) d = -99.0f;
    if (d > 99.0f) d = 99.0f;
    STunerReading r;
    if (d < -3.0f)
        r.iLight = present ? kTunerTuneDown : kTunerNoNote;
    else if (d > 3.0f)
        r.iLight = present ? kTunerTuneUp : kTunerNoNote;
    else
        r.iLight = avg != 0.0f ? kTunerInTune : kTunerNoNote;
    r.iBar = present ? -static_cast<int>(d) : 0;
    r.fShown = present ? shown : 0.0f;
    r.szNote = present ? m_pCtx->NoteName(shown) : "";
    r.fReference = reference;
    return r;
}

const char* CTuner2::LightText(int light) {
    switch (light) {
        case kTunerTuneUp:
            return "tune up";
        case kTunerInTune:
            return "in tune";
        case kTunerTuneDown:
            return "tune down";
        default:
            return "";
    }
}

const char* CTuner2::TuningName(int tuning) {
    return kTunings[Clamp(tuning, 0, 5)].szName;
}
