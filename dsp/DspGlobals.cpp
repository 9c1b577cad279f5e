/*
 * Holds the shared rate and lengths; SetBlockGlobals derives two of them: 1200 frames give 2400,
 * 48000 Hz gives 96000.
 */
#include "dsp/DspGlobals.h"

float g_fSamplingFreq = 48000.0f;
int g_iBlockSize = 1200;
int g_iBufMonoLen = 2400;
int g_iLfoBufLen = 96000;
int g_iBufWordLen = 0;
int g_iRequestedBlockSize = 1200;

void SetBlockGlobals(float fSamplingFreq, int iBlockSize) {
    g_fSamplingFreq = fSamplingFreq;
    g_iBlockSize = iBlockSize;
    g_iBufMonoLen = 2 * iBlockSize;
    g_iLfoBufLen = 2 * static_cast<int>(fSamplingFreq);
}
