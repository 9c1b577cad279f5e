/*
 * Records the audio chain's blocks into two 16-bit arrays, plays them back, and moves the take to
 * and from WAV files. RecordBlock and PlayBlock do the copying block by block, steered by atomic
 * flags and positions that the transport methods set. Save and LoadInBlocks choose and check a
 * file, then hand the transfer to a worker thread, which reports progress and ends by starting a
 * one-shot timer. That timer's callback clears the busy flag, so the recorder counts as busy until
 * then. Init has to supply the arrays before anything can be recorded.
 */
#include "recorder/Recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "diag/Log.h"
#include "dsp/Memory.h"
#include "effects/Level.h"
#include "measure/Analyser.h"
#include "platform/FileChooser.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/System.h"
#include "platform/Timer.h"
#include "recorder/SampleConvert.h"
#include "surface/Redraw.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Marks the audio thread inside a block stage for Clear; raised before the stage reads the transport.
class InBlock {
public:
    // Sequentially consistent, like the transport load that follows it in the stage and the store
    // and load in Stop and WaitOutBlock. So either the stage sees the transport down or the waiter
    // sees this flag; with a weaker order both could miss each other.
    explicit InBlock(std::atomic<int>& flag) : m_Flag(flag) { m_Flag.store(1); }
    // The release makes the block's samples and its new position visible to a waiter that reads
    // the 0.
    ~InBlock() { m_Flag.store(0, std::memory_order_release); }
    InBlock(const InBlock&) = delete;
    InBlock& operator=(const InBlock&) = delete;

private:
    std::atomic<int>& m_Flag;
};
constexpr int kPlayButton = 1;

}  // namespace

// These three pointers may be null, and nothing here sets them, so each use tests them first.
CLevel* g_pParkedLevel = nullptr;
CAnalyser* g_pParkedAnalyser = nullptr;
int* g_pPlayLamp = nullptr;

// Only a frame count, 360 seconds at the default context's rate; the arrays come with Init.
CRecorder::CRecorder() : m_iCapacity(static_cast<int>(360.0f * g_NoDspContext.m_fSamplingFreq)) {}

CRecorder::~CRecorder() {
    Release();
}

// Takes over the other recorder's arrays and state. Both file threads must have ended first,
// because they work on the arrays and buffers that change hands here. The thread object and the
// open wave file are not moved.
CRecorder& CRecorder::operator=(CRecorder&& other) noexcept {
    if (this == &other) return *this;
    Release();
    other.WaitForFileThread();
    if (m_WaveFile.m_hmmio) m_WaveFile.Close();
    // Atomics cannot be copied, so each value is loaded and stored on its own; the move as a whole
    // is not atomic.
    for (auto flag :
         {&CRecorder::m_bReady, &CRecorder::m_bRecording, &CRecorder::m_bPlaying, &CRecorder::m_bPaused,
          &CRecorder::m_bLoading, &CRecorder::m_bSaving, &CRecorder::m_bFx, &CRecorder::m_iEnd,
          &CRecorder::m_iPos, &CRecorder::m_iLength, &CRecorder::m_bMetersParked})
        (this->*flag).store((other.*flag).load());
    for (auto counter :
         {&CRecorder::m_dwBytesDone, &CRecorder::m_dwPercentageLoaded, &CRecorder::m_dwNumBlocksLoaded})
        (this->*counter).store((other.*counter).load());
    m_iCapacity = other.m_iCapacity;
    m_dwFileBlockSize = other.m_dwFileBlockSize;
    m_iBarWidth = other.m_iBarWidth;
    m_pDrawProgress = other.m_pDrawProgress;
    m_fOutput = other.m_fOutput;
    other.m_fOutput.Clear();
    for (int ch = 0; ch < 2; ++ch) {
        m_pnSamples[ch] = other.m_pnSamples[ch];
        // Leaves one owner, so the other's destructor does not free the arrays now held here.
        other.m_pnSamples[ch] = nullptr;
    }
    m_iAllocated = other.m_iAllocated;
    other.m_iAllocated = 0;
    m_pFileBuffer = other.m_pFileBuffer;
    m_dwFileBufferWords = other.m_dwFileBufferWords;
    other.m_pFileBuffer = nullptr;
    other.m_dwFileBufferWords = 0;
    return *this;
}

// Gives frames per channel. A machine with 8388608 KB at 48000 Hz gets 600 seconds, 28800000
// frames; one with 300000 KB gets 300 seconds, 14400000 frames; a small one keeps the current
// value.
int CRecorder::CapacityFor(uint64_t totalKB, float fs, int current) {
    if (totalKB > 500000) return static_cast<int>(600.0 * fs);
    if (totalKB > 250000 && totalKB < 500000) return static_cast<int>(300.0 * fs);
    return current;
}

// Returns 0 when any buffer is refused. The array pointers are overwritten, so arrays of an
// earlier Init must have gone back through Release first.
int CRecorder::Init(const CDspContext& ctx) {
    m_pCtx = &ctx;
    if (!m_fOutput.Alloc("Record", "m_fOutput", ctx.m_iBufMonoLen, ctx.m_iBlockSize)) return 0;

    // Ten minutes where the machine has the memory for it, five on a smaller one.
    MemoryStatus memory;
    if (GetMemoryStatus(&memory))
        m_iCapacity = CapacityFor(memory.totalPhys / 1024, ctx.m_fSamplingFreq, m_iCapacity);
    m_iCapacity = std::max(m_iCapacity, 0);

    m_pnSamples[0] = AllocShorts(static_cast<size_t>(m_iCapacity));
    m_pnSamples[1] = AllocShorts(static_cast<size_t>(m_iCapacity));
    if (!m_pnSamples[0] || !m_pnSamples[1]) {
        // One of the two may have been granted, so both go back. The size is m_iCapacity here
        // because m_iAllocated is not set until both exist.
        for (short*& p : m_pnSamples) p = FreeShorts(p, static_cast<size_t>(m_iCapacity));
        m_iCapacity = 0;
        m_iAllocated = 0;
        m_bReady = 0;
        m_iEnd = 0;
        m_iLength = 0;
        m_iPos = 0;
        g_Log.Print("CRecorder::Init() FAILED out of memory");
        return 0;
    }
    m_iAllocated = m_iCapacity;

    // The earlier recording is gone: what may still be played or saved plays as silence, and the
    // positions stay inside the arrays of the new size.
    m_iEnd = std::min(m_iEnd.load(), m_iCapacity);
    m_iLength = std::min(m_iLength.load(), m_iCapacity);
    m_iPos = std::min(m_iPos.load(), m_iCapacity);
    // Nothing beyond the larger of end and length can be played or saved from the earlier state,
    // so only that much is zeroed.
    size_t used = static_cast<size_t>(std::max(m_iEnd.load(), m_iLength.load()));
    for (short* p : m_pnSamples) std::memset(p, 0, used * sizeof(short));

    m_bReady = m_iCapacity > 0;
    // Four bytes a frame: two channels of two bytes.
    g_Log.Print("CRecorder::Init() Record buffer size in bytes = ", static_cast<DWORD>(4u * m_iCapacity));
    return 1;
}

void CRecorder::Release() {
    // A file thread still moving data works on the arrays: let it finish first.
    WaitForFileThread();
    m_fOutput.Free("Record", "m_fOutput");
    // Freed with m_iAllocated, the size really granted, since m_iCapacity may have been changed
    // separately.
    for (short*& p : m_pnSamples) p = FreeShorts(p, static_cast<size_t>(m_iAllocated));
    m_iAllocated = 0;
}

// Passes the input through when idle or paused. While recording, the chain gets m_fOutput in its
// place.
CSampleBuffer* CRecorder::RecordBlock(CSampleBuffer* pIn, int index) {
    const InBlock inBlock(m_bInBlock);
    // The recording flag is read first and with full ordering: seeing it set also makes visible
    // the cleared arrays and the end that Record wrote before it.
    if (!m_bRecording.load() || !m_bReady.load(kRelaxed) || m_bPaused.load(kRelaxed)) return pIn;
    const int B = m_pCtx->m_iBlockSize;
    // With blocks of 64 and an end of 1000, the block at 896 is stored (it ends at 960), while the
    // one at 960 would end at 1024 and stops the recording.
    const int pos = m_iPos.load(kRelaxed);

    // The limit: only whole blocks that end before it are recorded.
    if (pos < 0 || pos + B >= m_iEnd.load(kRelaxed) || pos + B > m_iAllocated) {
        // Released: a Clear that sees the transport down also sees this block in the arrays.
        m_bRecording.store(0, std::memory_order_release);
        return &m_fOutput;
    }

    // Store both channels as 16-bit values, truncated toward zero and held to the 16-bit range.
    for (int ch = 0; ch < 2; ++ch) {
        const float* src = pIn->pfChannel[ch] + index;
        short* dst = m_pnSamples[ch] + pos;
        for (int k = 0; k < B; ++k) dst[k] = RecorderSample(src[k]);
    }

    // Moved only after both channels are stored, so the length covers finished blocks only.
    m_iPos.store(pos + B, kRelaxed);
    m_iLength.store(pos + B, kRelaxed);
    // Widened to 64 bits because the product outgrows an int: 28800000 frames times 100 is
    // 2880000000.
    m_dwPercentageLoaded.store(
        static_cast<DWORD>(static_cast<int64_t>(pos + B) * 100 / std::max(m_iCapacity, 1)), kRelaxed);
    return &m_fOutput;
}

// Replaces the input with the recording while playing. The stage ends playback itself when the
// frames run out.
CSampleBuffer* CRecorder::PlayBlock(CSampleBuffer* pIn, int index) {
    const InBlock inBlock(m_bInBlock);
    if (!m_bPlaying.load() || m_bPaused.load(kRelaxed)) return pIn;
    const int B = m_pCtx->m_iBlockSize;
    // Held to the allocation as well, so that an end set for larger arrays cannot lead the copy
    // past them.
    const int end = std::min(m_iEnd.load(kRelaxed), m_iAllocated);
    const int pos = std::max(m_iPos.load(kRelaxed), 0);
    m_dwPercentageLoaded.store(end > 0 ? static_cast<DWORD>(static_cast<double>(pos) / end * 100.0 + 0.5) : 0,
                               kRelaxed);

    // Copy the recording into the block; frames past its end play as silence.
    bool reachedEnd = false;
    int i = pos;
    for (int ch = 0; ch < 2; ++ch) {
        const short* src = m_pnSamples[ch];
        float* dst = m_fOutput.pfChannel[ch] + index;
        // Each channel starts from the same frame; after the loop i is the position for the next
        // block.
        i = pos;
        for (int k = 0; k < B; ++k) {
            if (i < end) {
                // No scaling: the chain's floats are in units of 16-bit samples, as RecordBlock
                // stored them.
                dst[k] = static_cast<float>(src[i++]);
            } else {
                dst[k] = 0.0f;
                // Set only when a frame past the end is wanted. With an end of 128 and blocks of
                // 64, the second block plays in full and the third, all silence, stops playback.
                reachedEnd = true;
            }
        }
    }

    if (reachedEnd) {
        if (g_pPlayLamp) *g_pPlayLamp = 0;
        RequestRedraw(kRedrawRecorderButton, kPlayButton);
        m_bPlaying.store(0, kRelaxed);
        m_dwPercentageLoaded.store(0, kRelaxed);
    }
    m_iPos.store(i, kRelaxed);
    return &m_fOutput;
}

// Returns 0 and changes nothing while the recorder is in use.
int CRecorder::Record() {
    // A file transfer works on the arrays: a recording now would destroy the take being saved.
    if (m_bRecording || m_bPlaying || m_bLoading || m_bSaving) return 0;
    Clear();
    m_iLength = 0;
    m_iEnd = m_iCapacity;
    // Set last: from this store on the audio thread may write into the arrays.
    m_bRecording = 1;
    return 1;
}

// Allowed during a save, since both only read the arrays, but not during a load, which rewrites
// them. Calling it while playing starts again from the first frame.
int CRecorder::Play() {
    if (m_bRecording || m_bLoading) return 0;
    m_iPos = 0;
    m_dwPercentageLoaded = 0;
    m_bPlaying = 1;
    return 1;
}

void CRecorder::Pause() {
    m_bPaused = !m_bPaused;
}

void CRecorder::Stop() {
    // Read before the flag is cleared, because only a recording may move the end; stopping
    // playback must leave the take's length alone.
    const bool wasRecording = m_bRecording;
    m_bRecording = 0;
    m_bPlaying = 0;
    // The block under way still moves the position: the recording ends where it leaves it.
    WaitOutBlock();
    if (wasRecording) m_iEnd = m_iPos.load();
    m_bPaused = 0;
    m_dwPercentageLoaded = 0;
    // After the wait, or the last block would store its own position over this 0.
    m_iPos = 0;
}

void CRecorder::Rewind() {
    // One second back in frames: at 44100 Hz, position 100000 becomes 55900 and position 30000
    // becomes 0.
    m_iPos = std::max(m_iPos - static_cast<int>(m_pCtx->m_fSamplingFreq), 0);
}

void CRecorder::Forward() {
    m_iPos = std::min(m_iPos + static_cast<int>(m_pCtx->m_fSamplingFreq), m_iEnd.load());
}

void CRecorder::WaitOutBlock() const {
    // The transport is down: only a block that read it before can still be in the arrays, and it
    // ends within a block's copy. The audio thread itself is never inside one here.
    while (m_bInBlock.load()) std::this_thread::yield();
}

void CRecorder::Clear() {
    WaitOutBlock();
    // Wipes the whole allocation, not just the used part, so no old sample remains beyond a
    // shorter new take.
    for (short* p : m_pnSamples)
        if (p) std::memset(p, 0, static_cast<size_t>(m_iAllocated) * sizeof(short));
}

RecorderBar CRecorder::Bar() const {
    RecorderBar b;
    b.panelX1 = 434;
    b.panelY1 = 121;
    b.panelX2 = 434 + m_iBarWidth;
    b.panelY2 = 131;
    b.grooveX1 = 436;
    b.grooveY1 = 123;
    b.grooveX2 = 433 + m_iBarWidth;
    b.grooveY2 = 128;
    b.fillX1 = 436;
    b.fillY1 = 123;
    b.fillX2 = 436 + BarFillLength();
    b.fillY2 = 128;
    return b;
}

int CRecorder::BarFillLength() const {
    // A transfer of fewer than 100 frames per percent counts past 100: the fill stops at the end.
    DWORD percent = std::min<DWORD>(m_dwPercentageLoaded.load(), 100);
    // Since 0.01f lies slightly below one hundredth and the cast truncates, a bar width of 105
    // gives 99 pixels at 100 percent, not 100.
    return static_cast<int>(static_cast<double>(percent) * static_cast<double>(0.01f) * (m_iBarWidth - 5));
}

std::string CRecorder::StartFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) return "";
    // With an error code the directory test reports failure as false instead of throwing, and the
    // home folder is used.
    std::error_code ec;
    std::string music = std::string(home) + "/Music";
    return std::filesystem::is_directory(music, ec) ? music : home;
}

void CRecorder::ParkMeters() {
    // The exchange lets only the first call save the states; a second would save the zeros just
    // written and lose what was shown.
    if (m_bMetersParked.exchange(1)) return;
    if (CLevel* level = g_pParkedLevel) {
        level->m_bShowSaved = level->m_bShow;
        level->m_bShow = 0;
    }
    if (CAnalyser* analyser = g_pParkedAnalyser) {
        analyser->m_bSavedOn = analyser->m_bOn;
        analyser->m_bOn = 0;
    }
}

void CRecorder::RestoreMeters() {
    // Does nothing unless the meters are parked, so every exit path of a transfer can call it.
    if (!m_bMetersParked.exchange(0)) return;
    if (CLevel* level = g_pParkedLevel) level->m_bShow = level->m_bShowSaved;
    if (CAnalyser* analyser = g_pParkedAnalyser) analyser->m_bOn = analyser->m_bSavedOn;
}

void CRecorder::WaitForFileThread() {
    // A finished thread stays joinable until joined, and assigning a new thread over it would end
    // the program, so this runs before each start. The identity test keeps the file thread from
    // joining itself.
    if (m_Worker.joinable() && m_Worker.get_id() != std::this_thread::get_id()) m_Worker.join();
}

void CRecorder::DrawProgress() {
    // Both transfer loops call this on the file thread, so the callback has to cope with running
    // there.
    if (m_pDrawProgress) m_pDrawProgress(this);
}

int CRecorder::AllocFileBuffer(DWORD bytes) {
    FreeFileBuffer();
    // Rounded up to whole shorts: 5 bytes take 3. The count is kept because freeing needs it.
    short* p = AllocShorts((static_cast<size_t>(bytes) + 1) / 2);
    m_pFileBuffer = reinterpret_cast<BYTE*>(p);
    m_dwFileBufferWords = p ? (static_cast<size_t>(bytes) + 1) / 2 : 0;
    return p != nullptr;
}

void CRecorder::FreeFileBuffer() {
    FreeShorts(reinterpret_cast<short*>(m_pFileBuffer), m_dwFileBufferWords);
    m_pFileBuffer = nullptr;
    m_dwFileBufferWords = 0;
}

void CRecorder::EndLoad() {
    m_bLoading = 0;
    RestoreMeters();
}

// Every way out of a save comes through here, so a stored error is shown once, after the recorder
// is free again.
void CRecorder::EndSave() {
    m_bSaving = 0;
    RestoreMeters();
    if (m_SaveError.empty()) return;
    // Copied and cleared before the box opens, so whatever runs while it is up finds no pending
    // error.
    const std::string text = m_SaveError;
    m_SaveError.clear();
    MessageBoxA(GetTimerWindow(), text.c_str(), "Error", MB_OK | MB_ICONERROR);
}

// Only stores the text, because it may run on the file thread; EndSave shows it.
void CRecorder::SaveFailed(const std::string& file, const std::string& why) {
    g_Log.Print("CRecorder::Save() FAILED", why.c_str());
    m_SaveError = "The recording could not be saved as " + file + ": " + why + ". It is still in memory.";
}

std::string CRecorder::WaveFileError() const {
    // The system's error says more when there is one; otherwise the wave file's own message is
    // used.
    const int err = m_WaveFile.SystemErrorNumber();
    return err ? SystemError(err) : m_WaveFile.LastError();
}

// Prepares the output and opens it. An ordinary file is written under a temporary name, so the
// existing one stays until the take is complete; a seekable stream is written directly, which an
// empty m_SaveTemp tells FinishTake.
bool CRecorder::OpenTake(const std::string& file, const WAVEFORMATEX* pwfx, std::string* pWhy) {
    const WriteTarget target = ResolveWriteTarget(file);
    if (!target.refused.empty()) {
        *pWhy = target.refused;
        return false;
    }
    if (target.stream && !target.seekable) {
        *pWhy = "it is not a regular file";
        return false;
    }
    m_SavePath = file;
    m_SaveTarget = target.path;
    m_SaveTemp.clear();
    if (!target.stream) {
        const int fd = CreateReplacement(m_SaveTarget, &m_SaveTemp, pWhy);
        if (fd < 0) return false;
        // Only the name is needed, as the wave file opens it by path.
        close(fd);
    }
    if (SUCCEEDED(m_WaveFile.Open(m_SaveTemp.empty() ? m_SaveTarget.c_str() : m_SaveTemp.c_str(), pwfx,
                                  WAVEFILE_WRITE)))
        return true;
    *pWhy = WaveFileError();
    // Leaves no temporary file behind after a failed open.
    if (!m_SaveTemp.empty()) unlink(m_SaveTemp.c_str());
    return false;
}

bool CRecorder::FinishTake(bool written, std::string* pWhy) {
    // Closing can fail too, which turns a good write into a failed one. The reason is replaced
    // only then, so an earlier write error keeps its own message.
    if (FAILED(m_WaveFile.Close())) {
        g_Log.Print("CRecorder::Save() Close() FAILED");
        if (written) *pWhy = WaveFileError();
        written = false;
    }
    if (m_SaveTemp.empty()) return written;
    if (written) return FinishReplacement(m_SaveTemp, m_SaveTarget, pWhy);
    unlink(m_SaveTemp.c_str());
    return false;
}

void CRecorder::LoadTimerExpired(void* pContext) {
    static_cast<CRecorder*>(pContext)->EndLoad();
}

void CRecorder::SaveTimerExpired(void* pContext) {
    static_cast<CRecorder*>(pContext)->EndSave();
}

// Returns 1 once the file thread runs, not when the take is on disk; a later failure reaches the
// user through EndSave.
int CRecorder::Save() {
    if (m_bLoading || m_bSaving) {
        g_Log.Print("CRecorder::Save() FAILED a file transfer is running");
        return 0;
    }
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = static_cast<DWORD>(m_pCtx->m_fSamplingFreq);
    wfx.nBlockAlign = 4;
    // Each frame is 4 bytes, so 48000 Hz gives 192000 bytes a second.
    wfx.nAvgBytesPerSec = 4 * wfx.nSamplesPerSec;
    wfx.wBitsPerSample = 16;
    wfx.cbSize = 0;
    // Raised before the dialogs, so no recording or second transfer can start while they are open.
    m_bSaving = 1;

    std::string file = SaveFileChooser(GetTimerWindow(), "wav", StartFolder().c_str());
    // Nothing recorded, or no arrays (audio is being restarted or failed to start): nothing to save.
    if (file.empty() || m_iEnd == 0 || !m_pnSamples[0] || !m_pnSamples[1]) {
        EndSave();
        return 0;
    }
    // Only a regular file is asked about: a FIFO would block this open, and a device is not replaced.
    std::string why;
    if (FILE* existing = OpenRegularFile(file.c_str(), &why)) {
        std::fclose(existing);
        if (MessageBoxA(GetTimerWindow(), "The file already exists, do you want to overwrite it?", "Error",
                        MB_YESNO) != IDYES) {
            EndSave();
            return 0;
        }
    }
    // The previous transfer's thread must be gone before m_WaveFile and m_Worker are used again.
    WaitForFileThread();
    if (!OpenTake(file, &wfx, &why)) {
        SaveFailed(file, why);
        EndSave();
        return 0;
    }
    try {
        m_Worker = std::thread(&CRecorder::WriteInBlocks, this);
    } catch (const std::system_error&) {
        // Closes the file and removes the temporary one.
        FinishTake(false, &why);
        SaveFailed(file, "cannot start the file thread");
        EndSave();
        return 0;
    }
    return 1;
}

void CRecorder::WriteInBlocks() {
    // One hundredth of the frames per block, and at least one frame so that short takes finish.
    const DWORD dwSize = 4u * static_cast<DWORD>(std::clamp(m_iLength.load(), 0, m_iAllocated));
    // For 44150 frames, 176600 bytes, a block is 1764 bytes: 100 blocks and a last one of 200
    // bytes. For 50 frames the quotient is 0, so blocks of 4 bytes are used, 50 in all.
    m_dwFileBlockSize = std::max<DWORD>(4u * (dwSize / 4u / 100u), 4u);
    g_Log.Print("CRecorder::WriteInBlocks() dwSize            = ", dwSize);
    g_Log.Print("CRecorder::WriteInBlocks() m_dwFileBlockSize = ", m_dwFileBlockSize);

    m_dwBytesDone = 0;
    m_dwPercentageLoaded = 0;
    m_dwNumBlocksLoaded = 0;
    // Stands if the buffer is refused; a failed write replaces it.
    std::string why = "out of memory";
    if (!AllocFileBuffer(m_dwFileBlockSize)) {
        g_Log.Print("CRecorder::WriteInBlocks() FAILED out of memory");
    } else {
        int f = 0;
        while (m_dwBytesDone < dwSize) {
            m_dwFileBlockSize = std::min(m_dwFileBlockSize, dwSize - m_dwBytesDone);
            // Frames as left then right sample, 16-bit little-endian.
            BYTE* p = m_pFileBuffer;
            for (DWORD n = m_dwFileBlockSize / 4; n > 0; --n, ++f) {
                const uint16_t l = static_cast<uint16_t>(m_pnSamples[0][f]);
                const uint16_t r = static_cast<uint16_t>(m_pnSamples[1][f]);
                *p++ = static_cast<BYTE>(l);
                *p++ = static_cast<BYTE>(l >> 8);
                *p++ = static_cast<BYTE>(r);
                *p++ = static_cast<BYTE>(r >> 8);
            }
            DWORD written = 0;
            if (FAILED(m_WaveFile.Write(m_dwFileBlockSize, m_pFileBuffer, &written))) {
                g_Log.Print("CRecorder::WriteInBlocks() Write() FAILED m_dwNumBlocksLoaded = ",
                            m_dwNumBlocksLoaded.load());
                why = WaveFileError();
                break;
            }
            m_dwBytesDone += m_dwFileBlockSize;
            m_dwPercentageLoaded += 1;
            m_dwNumBlocksLoaded += 1;
            g_Log.Print("CRecorder::WriteInBlocks() m_dwPercentageLoaded = ", m_dwPercentageLoaded.load());
            DrawProgress();
        }
        g_Log.Print("CRecorder::WriteInBlocks() done, bytes saved = ", m_dwBytesDone.load());
    }

    // Worked out before the buffer is freed, as its pointer tells whether allocation succeeded. An
    // empty take counts as written.
    const bool written = m_pFileBuffer && m_dwBytesDone >= dwSize;
    FreeFileBuffer();
    if (!FinishTake(written, &why)) SaveFailed(m_SavePath, why);
    StartOneShotTimer(kTimerWavSaved, 100, SaveTimerExpired, this);
}

// Returns 1 once reading has started. Until the new take is about to be read in, a refusal leaves
// the earlier recording as it was.
int CRecorder::LoadInBlocks() {
    if (m_bLoading || m_bSaving) {
        g_Log.Print("CRecorder::LoadInBlocks() FAILED a file transfer is running");
        return 0;
    }
    m_bLoading = 1;
    m_dwBytesDone = 0;
    m_dwPercentageLoaded = 0;
    m_dwNumBlocksLoaded = 0;

    std::string file = OpenFileChooser(GetTimerWindow(), "wav", StartFolder().c_str());
    if (file.empty()) {
        EndLoad();
        return 0;
    }
    if (!m_pnSamples[0] || !m_pnSamples[1]) {
        g_Log.Print("\nCRecorder::LoadInBlocks() FAILED", "no record buffer");
        EndLoad();
        return 0;
    }
    WaitForFileThread();
    if (FAILED(m_WaveFile.Open(file.c_str(), nullptr, WAVEFILE_READ))) {
        g_Log.Print("\nCRecorder::LoadInBlocks() FAILED", m_WaveFile.LastError());
        EndLoad();
        return 0;
    }

    const WAVEFORMATEX& f = *m_WaveFile.m_pwfx;
    const DWORD align = f.nBlockAlign;
    const DWORD size = m_WaveFile.DataBytes();
    g_Log.Print("\nCRecorder::LoadInBlocks() Filename = ", file.c_str());
    // One hundredth of the data in whole frames, and at least one frame so that short files finish.
    m_dwFileBlockSize = std::max<DWORD>(align * (size / 100 / align), align);
    char line[256];
    std::snprintf(line, sizeof line, "CRecorder::LoadInBlocks() sampling info : %d Hz, %d bit, %d channel",
                  static_cast<int>(f.nSamplesPerSec), f.wBitsPerSample, f.nChannels);
    g_Log.Print(line);

    // The data after rate conversion must fit below the capacity.
    const float step = static_cast<float>(f.nSamplesPerSec) / m_pCtx->m_fSamplingFreq;
    // The size is in bytes of the file's own frames. At 96000 Hz into 48000, step is 2 and 400000
    // bytes count as 200000, or 50000 frames of 4 bytes.
    const double converted = std::floor(static_cast<double>(size) * static_cast<double>(1.0f / step));
    // Written as a negated "less than" so that a rate of 0, which makes the result infinite or not
    // a number, is turned down too.
    if (!(converted < static_cast<double>(align) * static_cast<double>(m_iCapacity))) {
        g_Log.Print("CRecorder::LoadInBlocks() FAILED File too big");
        MessageBoxA(GetTimerWindow(), "File too big", "Error", MB_OK);
        m_WaveFile.Close();
        EndLoad();
        return 0;
    }
    if (!AllocFileBuffer(m_dwFileBlockSize)) {
        g_Log.Print("CRecorder::LoadInBlocks() FAILED out of memory");
        m_WaveFile.Close();
        EndLoad();
        return 0;
    }

    // Comes after the checks and the allocation, since it destroys the earlier recording.
    Clear();
    try {
        m_Worker = std::thread(&CRecorder::ReadInBlocks, this);
    } catch (const std::system_error&) {
        g_Log.Print("CRecorder::LoadInBlocks() FAILED cannot start the file thread");
        FreeFileBuffer();
        m_WaveFile.Close();
        EndLoad();
        return 0;
    }
    return 1;
}

// Converts the whole frames in the file buffer, writes them from frame i on and returns the next
// free frame. Formats it cannot read return i unchanged, so nothing is added.
int CRecorder::ConvertBlock(DWORD bytes, int i) {
    const WAVEFORMATEX& f = *m_WaveFile.m_pwfx;
    const int channels = f.nChannels, bits = f.wBitsPerSample, align = f.nBlockAlign;
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return i;
    // 32-bit IEEE floats are full scale at 1.0; every other tag is read as integers of its size.
    const bool isFloat = bits == 32 && WavFormatTag(&f) == WAVE_FORMAT_IEEE_FLOAT;
    const int sampleBytes = bits / 8;

    // Every output frame takes the file frame nearest below it in time, counted from this block's
    // first frame.
    const float step = static_cast<float>(f.nSamplesPerSec) / m_pCtx->m_fSamplingFreq;
    const int frames = static_cast<int>(bytes / static_cast<DWORD>(align));
    // At 24000 Hz into 48000, step is 0.5: 100 file frames give 200, and output frame 3 takes file
    // frame 1.
    const int n = static_cast<int>(static_cast<float>(frames) * (1.0f / step));
    for (int t = 0; t < n && i < m_iAllocated; ++t) {
        // Float rounding could reach one frame past the block, hence the upper bound.
        int source = std::min(static_cast<int>(static_cast<float>(t) * step), frames - 1);
        const BYTE* p = m_pFileBuffer + static_cast<size_t>(source) * static_cast<size_t>(align);
        short left = isFloat ? RecorderSample(WavSampleToFloat(p, 32, true)) : WavSampleTo16(p, bits);
        // A mono file fills both channels with the same sample.
        short right = left;
        if (channels == 2) {
            p += sampleBytes;
            right = isFloat ? RecorderSample(WavSampleToFloat(p, 32, true)) : WavSampleTo16(p, bits);
        }
        m_pnSamples[0][i] = left;
        m_pnSamples[1][i] = right;
        ++i;
    }
    return i;
}

// Runs on the file thread and converts each block as it arrives, with i carrying the output
// position from block to block.
void CRecorder::ReadInBlocks() {
    const DWORD size = m_WaveFile.DataBytes();
    int i = 0;
    while (m_dwBytesDone < size) {
        m_dwFileBlockSize = std::min(m_dwFileBlockSize, size - m_dwBytesDone);
        DWORD got = 0;
        HRESULT hr = m_WaveFile.Read(m_pFileBuffer, m_dwFileBlockSize, &got);
        if (FAILED(hr) || got == 0) {
            // A data chunk longer than the file: keep the whole frames that did arrive.
            g_Log.Print("CRecorder::ReadInBlocks() Read() FAILED m_dwNumBlocksLoaded = ",
                        m_dwNumBlocksLoaded.load());
            i = ConvertBlock(got, i);
            break;
        }
        // Counts what arrived rather than what was asked for, so a short read is followed by
        // another.
        m_dwBytesDone += got;
        m_dwPercentageLoaded += 1;
        m_dwNumBlocksLoaded += 1;
        DrawProgress();
        i = ConvertBlock(got, i);
    }

    g_Log.Print("CRecorder::ReadInBlocks() done, bytes loaded   = ", m_dwBytesDone.load());
    g_Log.Print("");
    // Set after the last sample is stored, to the frames converted, which differ from the file's
    // when the rates do.
    m_iEnd = i;
    m_iLength = i;
    if (FAILED(m_WaveFile.Close())) g_Log.Print("CRecorder::ReadInBlocks() Close() FAILED");
    FreeFileBuffer();
    m_dwPercentageLoaded = 0;
    // m_bLoading stays set until the timer fires, so Record and Play are refused while this thread
    // finishes.
    StartOneShotTimer(kTimerWavLoaded, 100, LoadTimerExpired, this);
}
