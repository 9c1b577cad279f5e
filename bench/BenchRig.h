#pragma once
// Shared by the benchmarks: the audible setting of every panel, the test signals, the stages that
// can run alone, and a driver that feeds blocks at 48 kHz the way the audio drivers do.

#include <cstddef>
#include <string>
#include <vector>

#include "dsp/SampleBuffer.h"

// What a benchmark runs: the whole chain, one of the 22 panels' stages (by panel number), or one of
// the stages that are always in the chain.
enum EBenchStage {
    kBenchChain = -1,
    kBenchMixerIn = 22,
    kBenchMeterIn,
    kBenchCopy,
    kBenchAnalyser,
    kBenchMixerOut,
    kBenchLimiter,
    kBenchMeterOut,
    kNumBenchStages
};

// "Chorus", "MTEcho", "MixerIn", ... ("Chain" for kBenchChain): names without spaces, for filters.
const char* BenchStageName(int stage);
// The stage of a name (case-insensitive), kNumBenchStages when there is none.
int FindBenchStage(const char* name);

// Brings g_Dsp and the surface up at 48 kHz for the block size, every panel off. 0 on failure.
int StartChain(int block);
void StopChain();
// Writes the benchmark's setting into panel p and switches it on, as a preset does.
void ApplyBenchSetting(int panel);
// The setting as the renderer's --set takes it: "P:V1,V2,...".
std::string BenchSettingText(int panel);
// All 22 panels on with their benchmark settings.
void ApplyAllBenchSettings();

// Flush-to-zero and denormals-are-zero on (as every audio thread runs) or off (to expose denormals).
void SetFlushToZero(bool on);

// Test signals as whole blocks, both channels alike.
class CBenchSignal {
public:
    enum EKind { kPluck, kSilence, kNote };
    // kPluck: a plucked 220 Hz tone, 12000 peak, decaying and struck again every second.
    // kNote: one second of it, struck once, then silence.
    explicit CBenchSignal(EKind kind);
    // The next `frames` frames; valid until the next call.
    const float* Next(int frames);

private:
    EKind m_Kind;
    std::vector<float> m_Data;  // one second, a whole number of blocks for 64 and 1200 frames
    std::vector<float> m_Zero;
    std::size_t m_Pos = 0;
};

// Feeds blocks and alternates the index between 0 and the block size. Running the whole chain, the
// next block's input goes into the other half of the buffer Process returned, as the drivers do.
// A stage alone reads a ring of the driver's own instead: fed its own output it would work in
// place, which no stage of the chain ever does (the equaliser clears its output before reading).
class CBlockDriver {
public:
    int Start();  // after StartChain; 0 when out of memory
    void Stop();
    // Writes the block's input and runs it through the stage; returns what the stage returned.
    CSampleBuffer* Step(int stage, const float* input);
    int LastIndex() const { return m_iLastIndex; }  // where the block just run lies

private:
    CSampleBuffer m_Ring;
    CSampleBuffer* m_pIn = nullptr;
    int m_iIndex = 0;
    int m_iLastIndex = 0;
};

// Share of subnormal numbers in both channels of the block at `index`.
double SubnormalShare(const CSampleBuffer* p, int index);

// Where a stage's tail holds subnormal numbers: one note, then silence, without flush-to-zero.
struct SubnormalSpan {
    double first = -1;  // seconds after the impulse of the first block with subnormal output; -1: none
    double last = -1;   // seconds of the last such block
    double peak = 0;    // largest share of subnormal samples in one block
};
// Probes `seconds` of the tail; with firstOnly it stops at the first block with subnormal output.
SubnormalSpan ProbeSubnormals(int stage, int block, int seconds, bool firstOnly = false);
