/*
 * Formats one-line reports from the meters, tuner and analyser in the global g_Dsp, and applies
 * report options to the last two. Levels and tuner lines print on every call; the analyser line
 * waits for a change in a remembered display count. Start sets that count, so it comes before the
 * first Poll.
 */
#include "app/Reports.h"

#include <cmath>
#include <string>

#include "dsp/Dsp.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// A held peak of the meters (the most negative sample, full scale 32768) in dBFS; silence shows as
// -inf.
std::string Dbfs(float peak) {
    char text[16];
    const double magnitude = std::fabs(static_cast<double>(peak));
    // The negated test also catches NaN, and the text is eight wide to keep the columns aligned.
    if (!(magnitude > 0.0)) return "    -inf";
    // With the sign dropped, a peak of -16384 gives 20*log10(0.5), printed as -6.0.
    std::snprintf(text, sizeof text, "%8.1f", 20.0 * std::log10(magnitude / 32768.0));
    return text;
}

}  // namespace

void PrintLevelsLine(FILE* out, double seconds) {
    const CLevel& lv = g_Dsp.m_Level;
    std::fprintf(out, "%8.3f s  in %s %s  out %s %s dBFS\n", seconds,
                 Dbfs(lv.m_fPeakIn[0].load(kRelaxed)).c_str(), Dbfs(lv.m_fPeakIn[1].load(kRelaxed)).c_str(),
                 Dbfs(lv.m_fPeakOut[0].load(kRelaxed)).c_str(),
                 Dbfs(lv.m_fPeakOut[1].load(kRelaxed)).c_str());
}

void PrintTunerLine(FILE* out, double seconds) {
    const STunerReading r = g_Dsp.m_Tuner.Reading();
    if (r.iLight == kTunerNoNote || !r.szNote || !r.szNote[0]) {
        std::fprintf(out, "%8.3f s  tuner: no note  reference %.2f Hz\n", seconds,
                     static_cast<double>(r.fReference));
        return;
    }
    std::fprintf(out, "%8.3f s  tuner: %-2s %8.2f Hz  reference %.2f Hz  %s\n", seconds, r.szNote,
                 static_cast<double>(r.fShown), static_cast<double>(r.fReference),
                 CTuner2::LightText(r.iLight));
}

void CAnalyserReport::Start() {
    // Counts what is already displayed as seen, so Poll reports only later changes.
    m_dwShown = g_Dsp.m_Analyser.DisplayCount();
}

void CAnalyserReport::Poll(FILE* out, double seconds) {
    const CAnalyser& a = g_Dsp.m_Analyser;
    // Several changes between two calls give one line.
    if (a.DisplayCount() == m_dwShown) return;
    m_dwShown = a.DisplayCount();
    const int k = a.LoudestBand();
    if (k < 0) {
        std::fprintf(out, "%8.3f s  analyser: no signal\n", seconds);
        return;
    }
    std::fprintf(out, "%8.3f s  analyser: band %2d  %8.1f Hz  level %8.1f\n", seconds, k,
                 static_cast<double>(a.BandFreq(k)), static_cast<double>(a.DisplayPeak(k)));
}

void SetUpAnalyser(bool on, int mode, int startOctave) {
    CAnalyser& a = g_Dsp.m_Analyser;
    // False leaves the analyser as it is, not switched off.
    if (on) a.m_bOn = 1;
    if (mode >= 0) a.SetMode(mode);
    if (startOctave >= 0) a.SetStartOctave(startOctave);
}

void SetUpTuner(int tuning, int string) {
    CTuner2& t = g_Dsp.m_Tuner;
    // StepTuning takes a distance: from tuning 1 to 4 it gets 3.
    if (tuning >= 0) t.StepTuning(tuning - t.m_iTuning);
    if (string >= 0) t.SelectString(string);
}
