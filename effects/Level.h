#pragma once
// Input and output level meters: the held peak of the negative half-wave over the last blocks.
//
// The audio thread writes the four readings once per block; the frame thread and the live
// program's report read them: each is a relaxed atomic (README "How it runs").

#include "dsp/DspContext.h"
#include "dsp/PolledFlag.h"
#include "dsp/SampleBuffer.h"
#include "dsp/SharedValue.h"

class CLevel {
public:
    int m_bShow = 1;               // the meter display is drawn
    int m_bShowSaved = 1;          // where long file operations park m_bShow
    CPolledFlag m_bSuspended = 0;  // non-zero: the chain skips both meter stages (set by the main thread)
    int m_iHeight = 110;           // bar height in pixels
    int m_iHistory = 3;            // blocks a peak is held
    using Reading = CSharedValue<float>;
    Reading m_fBlockPeakIn[2] = {0.0f, 0.0f};
    Reading m_fPeakIn[2] = {0.0f, 0.0f};
    float* m_fHistoryIn[2] = {nullptr, nullptr};
    Reading m_fBlockPeakOut[2] = {0.0f, 0.0f};
    Reading m_fPeakOut[2] = {0.0f, 0.0f};
    float* m_fHistoryOut[2] = {nullptr, nullptr};
    CSampleBuffer m_fOutput;

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    CSampleBuffer* MeterIn(CSampleBuffer* pIn, int index);
    CSampleBuffer* MeterOut(CSampleBuffer* pIn, int index);

private:
    CSampleBuffer* Meter(CSampleBuffer* pIn, int index, Reading* blockPeak, Reading* peak, float** history);
    int m_iHistoryLen = 0;  // entries allocated per history at Init
};
