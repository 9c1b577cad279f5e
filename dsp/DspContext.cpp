/*
 * Shares LFO and note tables between chains through a linked list of counted sets, one per sample
 * rate, guarded by one mutex. Init finds or creates the set for its rate, counts itself in and has
 * the absent tables built; AddLfoTables can add more later. The context keeps its own table
 * pointers, so lookups read them without the lock. The last Release unlinks and frees the set.
 */
#include "dsp/DspContext.h"

#include <cmath>
#include <mutex>
#include <new>

#include "dsp/Memory.h"

constinit const CDspContext g_NoDspContext;

// The tables of one rate and the contexts that hold them. A table, once filled, is never written
// again while it is held, so chains read it on their audio threads without a lock.
struct CSharedTables {
    float fSamplingFreq = 0.0f;
    int iLfoBufLen = 0;
    int iUsers = 0;
    float* pLfoTable[8] = {};
    float* pNoteFreq = nullptr;
    CSharedTables* pNext = nullptr;
};

namespace {

// Taken only where chains start and stop, never while a block runs.
std::mutex s_Lock;
CSharedTables* s_pShared = nullptr;  // one entry per rate held

// The caller holds s_Lock. Rates match by exact float equality, so even slightly different rates
// get separate sets.
CSharedTables* FindShared(float fSamplingFreq) {
    for (CSharedTables* p = s_pShared; p; p = p->pNext)
        if (p->fSamplingFreq == fSamplingFreq) return p;
    return nullptr;
}

void FreeShared(CSharedTables* set) {
    for (CSharedTables** p = &s_pShared; *p; p = &(*p)->pNext)
        if (*p == set) {
            *p = set->pNext;
            break;
        }
    for (float*& table : set->pLfoTable) table = FreeFloats(table, static_cast<size_t>(set->iLfoBufLen));
    set->pNoteFreq = FreeFloats(set->pNoteFreq, 100);
    delete set;
}

}  // namespace

int CDspContext::Init(float fSamplingFreq, int iBlockSize, unsigned uLfoTables) {
    Release();
    m_fSamplingFreq = fSamplingFreq;
    m_iBlockSize = iBlockSize;
    m_iBufMonoLen = 2 * iBlockSize;
    m_iLfoBufLen = 2 * static_cast<int>(fSamplingFreq);
    {
        const std::lock_guard<std::mutex> lock(s_Lock);
        CSharedTables* set = FindShared(fSamplingFreq);
        if (!set) {
            set = new (std::nothrow) CSharedTables;
            if (!set) return 0;
            set->fSamplingFreq = fSamplingFreq;
            set->iLfoBufLen = m_iLfoBufLen;
            set->pNext = s_pShared;
            s_pShared = set;
        }
        // Counted before any table is built, so that after a failed allocation Release still finds
        // the set and gives it back.
        ++set->iUsers;
        m_pShared = set;
    }
    // The LFO tables first, then the note table, as the chain's start has always allocated them.
    if (!AddLfoTables(uLfoTables)) return 0;
    // Locked again only now: AddLfoTables takes the same non-recursive mutex, so holding it across
    // that call would deadlock.
    const std::lock_guard<std::mutex> lock(s_Lock);
    if (!m_pShared->pNoteFreq) m_pShared->pNoteFreq = BuildNoteTable();
    m_pNoteFreq = m_pShared->pNoteFreq;
    return m_pNoteFreq ? 1 : 0;
}

int CDspContext::AddLfoTables(unsigned uLfoTables) {
    if (!m_pShared) return 0;
    const std::lock_guard<std::mutex> lock(s_Lock);
    CSharedTables* set = m_pShared;
    const int ok = BuildLfoTables(set->pLfoTable, uLfoTables, set->fSamplingFreq, set->iLfoBufLen);
    for (int t = 0; t < 8; ++t)
        if (uLfoTables & (1u << t)) m_pLfoTable[t] = set->pLfoTable[t];
    return ok;
}

void CDspContext::Release() {
    for (const float*& table : m_pLfoTable) table = nullptr;
    m_pNoteFreq = nullptr;
    if (!m_pShared) return;
    const std::lock_guard<std::mutex> lock(s_Lock);
    if (--m_pShared->iUsers == 0) FreeShared(m_pShared);
    m_pShared = nullptr;
}

int CDspContext::RoundUpToBlocks(float x) const {
    if (x == 0.0f) return 0;
    // With a block of 1200, x = 1199.9 gives 1200 and x = 1200 gives 2400.
    return m_iBlockSize * (static_cast<int>(x) / m_iBlockSize + 1);
}

void CDspContext::FoldLfoPhases(float* pPos, int count) const {
    for (int i = 0; i < count; ++i) {
        pPos[i] = std::fmod(pPos[i], m_fSamplingFreq);
        // fmod keeps the sign of the phase: at 48000 Hz, 50000 folds to 2000, while -100 stays
        // negative and becomes 47900 here.
        if (pPos[i] < 0.0f) pPos[i] += m_fSamplingFreq;
    }
}

int CDspContext::NearestNote(float f) const {
    if (!m_pNoteFreq) return 0;
    int best = 0;
    float bestDistance = 10000.0f;
    for (int i = 0; i < 100; ++i) {
        float d = std::fabs(f - m_pNoteFreq[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

const char* CDspContext::NoteName(float f) const {
    // The table starts on a C, so the remainder picks the name: 440 Hz is entry 57, and 57 % 12 =
    // 9 gives A.
    return g_szNoteName[NearestNote(f) % 12];
}

int SharedTableUsers(float fSamplingFreq) {
    const std::lock_guard<std::mutex> lock(s_Lock);
    const CSharedTables* set = FindShared(fSamplingFreq);
    return set ? set->iUsers : 0;
}
