#pragma once
// "Cabinet": the guitar speaker cabinet, a convolution of the signal with an impulse response read
// from a WAV, FLAC or AIFF file, at the end of the amp section. No latency is added at any block
// size: the head of the response is convolved in the block itself, in partitions of the block's size,
// and the tail in partitions four times larger level by level, each due a whole partition after its
// input is complete (so a worker could compute it; here it is computed in line, and the output never
// depends on timing). A new response is prepared off the audio thread and handed over at a block
// start, where the audio thread crossfades from the old one.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "dsp/DspContext.h"
#include "dsp/SampleBuffer.h"

// An impulse response as its file holds it: samples at full scale 1.0, not normalised.
struct CImpulseResponse {
    std::string path;
    int rate = 48000;               // Hz
    std::vector<float> channel[2];  // a mono file fills channel[0] only
    bool Stereo() const { return !channel[1].empty(); }
};

constexpr double kMaxImpulseSeconds = 10.0;

// Reads an impulse response (any thread but the audio thread). False with the reason, which does not
// repeat the path: unreadable, not mono or stereo, empty, longer than kMaxImpulseSeconds, or holding a
// sample that is not a finite number.
bool LoadImpulseResponse(const std::string& path, CImpulseResponse* pIr, std::string* pReason);

class CCabinetIr;  // a response prepared for one rate and block size: its spectra and its state

class CCabinet {
public:
    // The audio thread's own once the chain runs: other threads post them (CDsp::PostCabinetPower,
    // PostCabinetLevel).
    int m_bOn = 0;          // the cabinet's switch; off, the signal passes dry
    float m_fLevel = 0.0f;  // dB, the response's gain
    // The response the stage plays, kept off the audio thread so that each Init prepares it again
    // for the chain's rate and block size.
    std::shared_ptr<const CImpulseResponse> m_pSource;

    CCabinet() = default;
    ~CCabinet();
    // A chain put back to its defaults takes the parameters; the state is released first.
    CCabinet& operator=(const CCabinet& other);

    // Owner thread, audio stopped: prepares m_pSource, heard from the first block without a fade.
    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();
    // Owner thread: makes source the response; once the chain runs, prepares it and hands it over for
    // the next block start. False when there is no memory for it (the stage keeps what it had).
    bool Load(std::shared_ptr<const CImpulseResponse> source);
    // Owner thread (the user-interface thread's service): frees the response the audio thread has
    // finished with.
    void Collect();
    // Whether Process has anything to do: switched on, still fading out, or not yet started (its first
    // block marks the start, after which a change fades).
    bool InUse() const { return m_bOn || m_pPlaying || m_pFrom || !m_bStarted; }
    CSampleBuffer* Process(CSampleBuffer* pIn, int index);

private:
    // The share of the new response grows over this long when a response or the switch changes.
    static constexpr float kFadeSeconds = 0.03f;

    // Mixes `a` fading out and `b` fading in (null: the dry input) into the output block.
    void Mix(CSampleBuffer* pIn, int index, const CCabinetIr* a, const CCabinetIr* b, float g0, float g1);
    void Retire(CCabinetIr* ir);

    // Audio thread: the response in place, the one heard (m_pIr while on, null off), and the one
    // fading out.
    CCabinetIr* m_pIr = nullptr;
    CCabinetIr* m_pPlaying = nullptr;
    CCabinetIr* m_pFrom = nullptr;
    int m_iFadePos = 0;
    int m_iFadeLen = 0;
    float m_fGain = 1.0f;     // the level's gain at the end of the last block
    bool m_bStarted = false;  // a block has run since Init
    // The hand-over: the owner posts into m_pPending; the audio thread takes it only between fades
    // while m_pRetired is empty, so the response it displaces always has a place to go.
    std::atomic<CCabinetIr*> m_pPending{nullptr};
    std::atomic<CCabinetIr*> m_pRetired{nullptr};
    CSampleBuffer m_fWet[2];  // each response's block
    CSampleBuffer m_fOutput;
};
