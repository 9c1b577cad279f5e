#pragma once
// Sound files of the common types through libsndfile: WAV (WAVE_FORMAT_EXTENSIBLE and RF64 included),
// FLAC, AIFF and Ogg Vorbis. Samples cross this layer interleaved, integers left-justified in 32 bits
// and floats as stored (full scale 1.0), so that a caller's own scaling stays exact.

#include <cstdio>
#include <memory>
#include <string>

struct SF_INFO;

enum class SoundContainer { kWav, kFlac, kAiff, kOgg };
// The samples a file holds; kOther is any other coding (a-law, ADPCM, ...), read as 16-bit, and
// kVorbis has no resolution of its own.
enum class SoundSamples { kU8, kS8, kS16, kS24, kS32, kF32, kF64, kVorbis, kOther };

struct SoundFormat {
    SoundContainer container = SoundContainer::kWav;
    SoundSamples samples = SoundSamples::kS16;
    int channels = 2;
    int rate = 48000;
};

// The container a file name asks for by its extension (.wav, .flac, .aif/.aiff, .ogg/.oga, any case);
// false for any other name.
bool ContainerForName(const std::string& path, SoundContainer* pContainer);
const char* ContainerName(SoundContainer container);
// Whether a container can hold those samples (FLAC holds 8 to 24 bits, Ogg only Vorbis).
bool ContainerHolds(SoundContainer container, SoundSamples samples);
// True for samples read and written as integers.
bool IsIntegerSamples(SoundSamples samples);

class CSoundFile {
public:
    CSoundFile() = default;
    CSoundFile(const CSoundFile&) = delete;
    CSoundFile& operator=(const CSoundFile&) = delete;
    ~CSoundFile();

    // Opens a file for reading (the descriptor form takes ownership of fd); false with the reason.
    bool OpenRead(const std::string& path, std::string* pReason);
    bool OpenReadFd(int fd, std::string* pReason);
    // Creates a file; `frames` is how many will be written, so that a WAV file too large for its
    // 32-bit sizes becomes RF64. False with the reason.
    bool OpenWrite(const std::string& path, const SoundFormat& format, long long frames,
                   std::string* pReason);

    const SoundFormat& Format() const { return m_Format; }
    // True when the file states more audio data than it holds (a cut-off copy): the library reads
    // what is there, and a caller that must not lose the rest can refuse it. A streamed file's
    // placeholder size (2 GB or more, as arecord writes into a pipe) is no cut.
    bool Truncated() const;
    long long Frames() const { return m_llFrames; }

    // Interleaved frames; the number read (fewer at the end or on an error).
    long long ReadInts(int* pFrames, long long frames);
    // 16-bit values; 8-bit samples come widened, so the two read as the integer forms do.
    long long ReadShorts(short* pFrames, long long frames);
    long long ReadFloats(float* pFrames, long long frames);
    bool WriteInts(const int* pFrames, long long frames);
    bool WriteShorts(const short* pFrames, long long frames);
    bool WriteFloats(const float* pFrames, long long frames);

    // Writes out what the stream holds; false with the system's reason (a full disk or device).
    bool Flush(std::string* pReason);
    // Finishes the file (a written file's sizes go into its header); false with the reason.
    bool Close(std::string* pReason);
    // The library's text for the last failure.
    std::string LastError() const;

private:
    bool Opened(std::string* pReason);
    // Takes the format and length of a file opened for reading; an unknown length is counted.
    bool Measured(const SF_INFO& info, std::string* pReason);
    // Counts frames written; true when all of them were.
    bool Counted(long long written, long long frames);
    // Opens the library on a stdio stream (taken over, closed on failure) in a mode with an SF_INFO.
    bool OpenStream(FILE* stream, int mode, void* pInfo, std::string* pReason);

    void* m_pFile = nullptr;           // SNDFILE*
    void* m_pStream = nullptr;         // FILE*
    std::unique_ptr<char[]> m_Buffer;  // the stream's buffer
    SoundFormat m_Format;
    long long m_llFrames = 0;
    std::string m_Error;
};
