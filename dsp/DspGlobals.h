#pragma once
// Block-size globals, set by the audio start-up before InitDSP for the drivers and the log lines;
// g_Dsp takes its stream from them, and the stages read their chain's (dsp/DspContext.h).

extern float g_fSamplingFreq;     // Hz; 48000 before the first start
extern int g_iBlockSize;          // frames per block
extern int g_iBufMonoLen;         // frames per channel of every ring: 2 x block
extern int g_iLfoBufLen;          // entries of each LFO table: 2 x (int)fs
extern int g_iBufWordLen;         // 16-bit words of the direct-streaming ring
extern int g_iRequestedBlockSize;  // the buffer-size setting; 1200 before settings are read

// Sets fs, the block size and the two lengths derived from them.
void SetBlockGlobals(float fSamplingFreq, int iBlockSize);
