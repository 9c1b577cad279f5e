#pragma once
// Spectrum analyser: a bank of narrow band-pass filters on the left channel whose peaks, held over
// three blocks, are shown as bars and read by the tuner and the guitar synthesiser as pitch data.

#include "dsp/DspContext.h"
#include "dsp/PolledFlag.h"
#include "dsp/SampleBuffer.h"
#include "effects/BpFilter.h"
#include "platform/WinTypes.h"

constexpr int kAnalyserMaxBands = 60;
constexpr int kAnalyserMaxSections = 2;  // Process runs one or two

class CAnalyser {
public:
    CAnalyser();

    CPolledFlag m_bOn = 0;         // the "on" button (set by the main thread, read by the chain)
    int m_bSavedOn = 0;            // m_bOn parked while the recorder loads or saves a file
    CPolledFlag m_bSuspended = 0;  // 1 while the main window lacks the focus (set by the main thread)
    int m_iX = 61;                 // left edge of the bars area, pixels
    int m_iWidth = 593;            // width of the bars area, set by the start-up code
    int m_iHeight = 110;           // height of the bars area
    int m_iCaptionY = 36;          // caption row
    int m_iBarSpacing = 0, m_iBarGap = 0, m_iBarWidth = 0;  // pixels, from ComputeBarGeometry
    float m_fBarScale = (110 + 1) * 0.00024414808f;         // pixels per sample unit: 4096 fills the area
    int m_iChannels = 1;                                    // left only
    int m_iBands = 60;
    int m_iSections = 2;     // sections in series per band
    int m_iStartOctave = 2;  // lowest octave shown in octave mode
    int m_iMode = 1;         // 1 octave mode (semitone bands), 0 full range
    BpFilter m_Filter[kAnalyserMaxSections][kAnalyserMaxBands];  // section s of band k
    float* m_pfPeak = nullptr;                                   // peaks being collected, one per band
    float* m_pfDisplayPeak = nullptr;                            // peaks shown, one per band
    int m_iPeakCount = 0;                                        // blocks since the last hand-over
    CSampleBuffer m_fOutput;                                     // not read by the chain

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    // Lays the bands out for m_iMode and m_iStartOctave and clears the peaks.
    void Rebuild();
    // The tap: measures the left channel of the block; the signal is not changed.
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);
    void ComputeBarGeometry();

    // The analyser buttons and the panel switches; each rebuilds when it changes the layout.
    int OctaveDown();        // "<": 1 when the start octave was lowered
    int OctaveUp();          // ">": 1 when it was raised
    void SetMode(int mode);  // "z-" is 0 (full range), "z+" is 1 (octave mode)
    void SetStartOctave(int octave);

    int Bands() const { return m_iBands; }
    float BandFreq(int k) const;  // Hz, centre of band k
    float DisplayPeak(int k) const {
        return m_pfDisplayPeak && k >= 0 && k < m_iAllocBands ? m_pfDisplayPeak[k] : 0.0f;
    }
    // Band with the largest shown peak, -1 before the first measurement.
    int LoudestBand() const;
    // Lowest band whose shown peak is above `level`, -1 when there is none.
    int LowestBandAbove(float level) const;
    // Counts every renewal of the shown peaks (hand-overs and rebuilds).
    DWORD DisplayCount() const { return m_dwDisplayCount; }

    int BarX(int k) const { return m_iX + 5 + k * m_iBarSpacing; }
    int BarHeight(int k) const;  // pixels above the bottom of the bars area
    void Caption(char* sz, int size) const;
    void RateCaption(char* sz, int size) const;
    const char* BandLabel(int k) const;  // "" for a band without a label

    // Draws the display: with bOnlyBars the bars alone (nothing while off), else the captions, the
    // band labels and the bars.
    void Draw(int bOnlyBars);
    void DrawCaption();
    void DrawBandLabels();

private:
    void ClampCounts();  // keeps the band and section counts inside the filter arrays
    void SetBand(int k, float freq, float bandwidth);
    // Runs `count` bands from `first` (at most two registers of V) through their S sections for one
    // block and holds their peaks.
    template <int S, typename V>
    void RunBands(const float* in, int first, int count, int index, int end, int i1, int i2);
    // Every band, in registers of four lanes, or of eight with AVX (x86-64 only).
    template <typename V>
    void RunAllBandsIn(const float* in, int bands, int sections, int index, int end, int i1, int i2);
    void RunAllBands(const float* in, int bands, int sections, int index, int end, int i1, int i2);
    void RunAllBandsAvx(const float* in, int bands, int sections, int index, int end, int i1, int i2);

    int m_iAllocBands = 0;     // length of the peak arrays
    int m_iAllocSections = 0;  // sections whose rings exist
    float m_fOffset = 0.001f;  // anti-denormal offset, its sign alternating frame by frame
    DWORD m_dwDisplayCount = 0;
};
