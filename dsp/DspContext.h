#pragma once
// What a chain's stages read of the stream they run in: its rate, its block and ring lengths, and the
// LFO and note tables for its rate. Each chain owns one and hands it to its stages at Init; a stage
// keeps the pointer and reads it once per block. Chains at one rate share one set of tables, counted,
// built when the first of them starts and freed when the last one releases, never while a block runs.

#include "dsp/DspTables.h"

struct CSharedTables;

// Copied only while released (a chain put back to its defaults): a copy holding tables would give
// them back twice.
class CDspContext {
public:
    float m_fSamplingFreq = 48000.0f;    // Hz
    int m_iBlockSize = 1200;             // frames per block
    int m_iBufMonoLen = 2400;            // frames per channel of every ring: 2 x block
    int m_iLfoBufLen = 96000;            // entries of each LFO table: 2 x (int)fs
    const float* m_pLfoTable[8] = {};    // the tables taken, null for the others
    const float* m_pNoteFreq = nullptr;  // 100 note frequencies in Hz; null before Init

    // Takes the rate and block and the tables of the set (the note table always); 0 when an
    // allocation fails, with what was taken kept for Release. A context taken again first releases.
    int Init(float fSamplingFreq, int iBlockSize, unsigned uLfoTables = kAllLfoTables);
    // Takes more of its rate's LFO tables (a render learns only before its first block which ones
    // its effects read); 0 when an allocation fails.
    int AddLfoTables(unsigned uLfoTables);
    // Gives the tables back; safe to repeat.
    void Release();

    const float* LfoTableFor(float waveform) const { return m_pLfoTable[LfoTableIndex(waveform)]; }
    // The next multiple of the block strictly above trunc(x); 0 for 0.
    int RoundUpToBlocks(float x) const;
    // LFO phases survive a restart: this folds them into one cycle of this rate, so that a phase
    // from a higher rate cannot lie beyond the new tables.
    void FoldLfoPhases(float* pPos, int count) const;
    // The index of the nearest entry of the note table (ties to the lower), 0 without one.
    int NearestNote(float f) const;
    const char* NoteName(float f) const;

private:
    CSharedTables* m_pShared = nullptr;  // the set of this rate, while taken
};

// What a stage reads before it joins a chain: 48000 Hz and 1200 frames, as the block globals start,
// and no tables.
extern constinit const CDspContext g_NoDspContext;

// Chains that hold the tables of the rate, for tests: 0 when none does.
int SharedTableUsers(float fSamplingFreq);
