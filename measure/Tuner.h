#pragma once
// Tuner: the lowest loud analyser band tunes a cascade of band-pass filters around the note, and the
// period between falling zero crossings of the filtered signal, averaged over 20 periods, is the pitch.
//
// The audio thread owns the detector and publishes what the display shows once per block; the
// user-interface thread owns the tuning and string choice; the frame thread and the live report
// read both through Reading() and TuningName(), all relaxed atomics (README "How it runs").

#include "dsp/DspContext.h"
#include "dsp/Param.h"
#include "dsp/SampleBuffer.h"
#include "dsp/SharedValue.h"
#include "effects/BpFilter.h"
#include "surface/Button.h"

class CAnalyser;

// Control groups of the tuner's buttons, shared with the control handling and the renderer.
constexpr int kTunerStringGroup = 11;
constexpr int kTunerSetGroup = 21;

// Which of the three indications is lit.
enum ETunerLight { kTunerNoNote = 0, kTunerTuneUp, kTunerInTune, kTunerTuneDown };

// What the tuner's display shows, as data.
struct STunerReading {
    const char* szNote;  // note name of the shown frequency, "" when no note is present
    float fShown;        // Hz, 0 when no note is present
    float fReference;    // Hz, the selected string
    int iLight;          // ETunerLight
    int iBar;            // deviation bar in pixels from x 320: positive to the right (sharp)
};

// The zero-crossing pitch detector.
class CTuner {
public:
    float m_fFreq = 0;           // Hz, last accepted measurement
    float m_fAvgFreq = 0;        // Hz, mean of the last group of 20; 0 means no note
    double m_dLastCrossing = 0;  // running frame position of the last falling crossing
    int m_iCount = 0;            // measurements in the current group
    float m_fHistory[20] = {};
    int m_bHaveCrossing = 0;
    long long m_llFrames = 0;  // frames examined so far: the clock the crossings are measured on
    CSampleBuffer m_fOutput;   // allocated with the detector, not read

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    // Measures the falling zero crossings of channel 0 of the block.
    void Process(const CSampleBuffer* pBuffer, int index);
    // The detector missed a block: the next crossing starts a new interval.
    void Interrupt() { m_bHaveCrossing = 0; }
    // Writes the start-up measurement log once it is complete; user-interface thread only.
    void FlushDiagnostics();

private:
    void Accept(float f);

    float m_fLogTable[200] = {};  // the first 200 accepted measurements of the run
    // 201 once the table is complete and the 201st arrived: stored with release, so the reader
    // that sees 201 sees the whole table.
    CSharedValue<int> m_iLogCount = 0;
    int m_bLogWritten = 0;
};

// The tuner stage of the chain, a tap.
class CTuner2 {
public:
    CTuner2();

    float m_fTuningFreq = 82.41f;  // Hz, the reference: the selected string
    float m_fDetected = 0;         // Hz, the frequency shown
    int m_iNumFilters = 4;
    CSharedValue<int> m_iTuning = 5;  // 0..5, "Std E"
    CSharedValue<int> m_iString = 0;  // 0..5, lowest string first
    float m_fCentre = 65.41f;         // Hz, centre given to the filters
    float m_fStringFreq[6][6] = {};
    char m_szString[6][6][5] = {};
    CTuner m_Detector;
    BpFilter m_Filter[4];
    CSampleBuffer m_fOutput;  // the filtered signal in channel 0
    CButton m_StringButton[6];
    CButton m_SetButton[2];  // "-" and "+"

    // The tuner draws its own display in place of knobs and presets leave it alone; "Note" drives
    // nothing.
    // clang-format off
    static constexpr ParamDef<CTuner2> kParams[] = {
        {"TuningFreq", kKindHz,   0, 1000, 82.41f, Member<&CTuner2::m_fTuningFreq>, kUseDisplay},
        {"Freq",       kKindHz,   0, 1000, 0.0f,   Member<&CTuner2::m_fDetected>, kUseDisplay},
        {"Note",       kKindNote, 0, 12,   0.0f,   nullptr, kUseDisplay},
    };
    // clang-format on

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    // The tap: pitch of the block from the analyser's shown peaks and centre frequencies.
    CSampleBuffer* Process(CSampleBuffer* pIn, int index, const CAnalyser* pAnalyser);

    // Places the eight buttons on the panel whose top-left corner is (panelX, panelY).
    void CreateButtons(int panelX, int panelY);
    // Hit-tests the string and set buttons; a release over the button pressed before runs its action.
    // Returns 1 with the group and index of the button that took the message.
    int CheckButtons(int x, int y, int message, int* pGroup, int* pIndex);
    void SelectString(int k);   // release on string button k
    void StepTuning(int step);  // release on "-" (-1) or "+" (+1)
    void PowerOff();            // the tuner's power switch went off: no note shown

    STunerReading Reading() const;
    // The tuning name, the deviation bar, the indications and the note, frequency and reference.
    void Draw(bool bFrameUpdate);
    static const char* LightText(int light);  // "tune up", "in tune", "tune down"; "" for none
    static const char* TuningName(int tuning);
    const char* TuningName() const { return TuningName(m_iTuning); }

private:
    // What Reading() shows, published by the thread that owns each value.
    CSharedValue<float> m_fShownAvg = 0.0f;        // the detector's mean, from the audio thread
    CSharedValue<float> m_fShownFreq = 0.0f;       // m_fDetected, from the audio thread
    CSharedValue<float> m_fShownReference = 0.0f;  // m_fTuningFreq, from the user-interface thread

    void PublishReading();
    void SetReference(float hz);
    void FillTuningTable();
    void LabelButtons();
};
