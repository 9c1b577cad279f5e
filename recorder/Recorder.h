#pragma once
// The in-memory recorder: up to ten minutes of 16-bit stereo, recorded from the chain and played
// back into it, moved about with the transport, and loaded from and saved to WAV files by worker
// threads that move the data in hundredths.
//
// The flags and positions are shared between the user-interface thread, the audio thread and the
// file threads without locks; each is a word written whole (a relaxed atomic). The sample arrays
// belong to the audio thread while it records or plays; a user-interface thread that clears them
// first takes the transport down and then waits out the one block that may still be in them.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "dsp/DspContext.h"
#include "dsp/SampleBuffer.h"
#include "platform/WinTypes.h"
#include "recorder/WavFile.h"

class CAnalyser;
class CLevel;
class CRecorder;

// What the Load and Save buttons park while a file moves: the chain points these at its level
// meters and its analyser. Null: there is nothing to park.
extern CLevel* g_pParkedLevel;
extern CAnalyser* g_pParkedAnalyser;
// The Play button's lamp, which playback puts out when the recording ends: the panel model points
// it at the button when it is built. Null: there is no lamp to put out.
extern int* g_pPlayLamp;

// Where the file threads draw their progress after every block (BeginScene, DrawBarFill, EndScene,
// PresentFrame once the drawing layer exists).
typedef void (*RecorderProgressProc)(CRecorder* pRecorder);

// The position bar, relative to the recorder panel: a framed panel, the groove inside it and the
// fill of the groove.
struct RecorderBar {
    int panelX1, panelY1, panelX2, panelY2;
    int grooveX1, grooveY1, grooveX2, grooveY2;
    int fillX1, fillY1, fillX2, fillY2;
};

class CRecorder {
public:
    std::atomic<int> m_bReady{1};  // 0 after a failed Init: the record stage does nothing
    std::atomic<int> m_bRecording{0};
    std::atomic<int> m_bPlaying{0};
    std::atomic<int> m_bPaused{0};   // both stages do nothing
    std::atomic<int> m_bLoading{0};  // a WAV load is in progress
    std::atomic<int> m_bSaving{0};   // a WAV save is in progress
    std::atomic<int> m_bFx{0};       // 1: record the output, play into the effects; 0: record before
                                     // the effects, play in place of their output
    std::atomic<int> m_iEnd{0};      // frames: the limit while recording, else the recording's end
    std::atomic<int> m_iPos{0};      // frames
    std::atomic<int> m_iLength{0};   // frames recorded; what a save writes
    int m_iCapacity;                 // frames each channel array holds
    CWavFile m_WaveFile;
    short* m_pnSamples[2] = {nullptr, nullptr};
    CSampleBuffer m_fOutput;
    BYTE* m_pFileBuffer = nullptr;
    std::atomic<DWORD> m_dwBytesDone{0};
    DWORD m_dwFileBlockSize = 100000;            // bytes per file block
    std::atomic<DWORD> m_dwPercentageLoaded{0};  // file progress, or the position while running
    std::atomic<DWORD> m_dwNumBlocksLoaded{0};
    int m_iBarWidth = 239;  // pixels

    RecorderProgressProc m_pDrawProgress = nullptr;

    CRecorder();
    ~CRecorder();
    CRecorder(const CRecorder&) = delete;
    CRecorder& operator=(const CRecorder&) = delete;
    // Takes over another recorder's state and buffers (a chain reset to its defaults); the other one
    // is left without buffers.
    CRecorder& operator=(CRecorder&& other) noexcept;

    const CDspContext* m_pCtx = &g_NoDspContext;  // the chain's stream, from Init
    int Init(const CDspContext& ctx);
    void Release();

    // The record tap and the playback stage of the chain.
    CSampleBuffer* RecordBlock(CSampleBuffer* pIn, int index);
    CSampleBuffer* PlayBlock(CSampleBuffer* pIn, int index);

    int Record();
    int Play();
    void Pause();
    void Stop();
    void Rewind();
    void Forward();
    void Clear();

    // Files: each asks for a file name and starts a worker thread; 1 when it started.
    int Save();
    int LoadInBlocks();
    void WriteInBlocks();
    void ReadInBlocks();
    // Waits until the worker thread of the last transfer has ended (shutdown, tests).
    void WaitForFileThread();

    // The Load and Save buttons park the analyser's "on" and the level meters' display while a
    // file moves; they come back when the transfer ends or fails to start.
    void ParkMeters();
    void RestoreMeters();

    RecorderBar Bar() const;
    // The framed position bar and its fill, drawn under the recorder's buttons.
    void DrawBar();
    void DrawBarFill();
    int BarFillLength() const;

    // Frames a channel holds for a machine with `totalKB` of physical memory at `fs`; `current`
    // where the memory says nothing.
    static int CapacityFor(uint64_t totalKB, float fs, int current);
    // The folder the WAV choosers start in: the user's music folder.
    static std::string StartFolder();

private:
    int m_iAllocated = 0;  // frames allocated per array, for freeing
    size_t m_dwFileBufferWords = 0;
    std::atomic<int> m_bMetersParked{0};
    // 1 while the audio thread is inside RecordBlock or PlayBlock: it raises this before it reads the
    // transport, and Clear lowers the transport before it reads this (both sequentially consistent),
    // so a block either sees the transport down or is waited out.
    std::atomic<int> m_bInBlock{0};
    // Called with the transport down (Stop, Clear): returns once no block stage is running.
    void WaitOutBlock() const;
    std::thread m_Worker;

    // A save writes its take beside the chosen file and renames it into place once complete, so that
    // a failed save leaves the old file (or none); a device (/dev/full) is written in place.
    std::string m_SavePath;    // the file the user chose
    std::string m_SaveTarget;  // the file the take replaces (a link's target)
    std::string m_SaveTemp;    // the take being written beside it; "" when written in place
    std::string m_SaveError;   // why the save failed, shown when it ends; "" when it did not

    void EndLoad();
    // On the user-interface thread: ends the save and tells the user why it failed, if it did.
    void EndSave();
    bool OpenTake(const std::string& file, const WAVEFORMATEX* pwfx, std::string* pWhy);
    // Closes the file and puts the take in place; false with the reason.
    bool FinishTake(bool written, std::string* pWhy);
    std::string WaveFileError() const;
    void SaveFailed(const std::string& file, const std::string& why);
    int AllocFileBuffer(DWORD bytes);
    void FreeFileBuffer();
    int ConvertBlock(DWORD bytes, int i);
    void DrawProgress();
    static void LoadTimerExpired(void* pContext);
    static void SaveTimerExpired(void* pContext);
};

// A float sample on the 16-bit scale as the recorder stores it: truncated toward zero, held to
// -32768 ... 32767; NaN gives 0.
inline short RecorderSample(float v) {
    if (v >= 32767.0f) return 32767;
    if (v > -32768.0f) return static_cast<short>(static_cast<int>(v));
    return v <= -32768.0f ? -32768 : 0;
}
