#include "platform/SoundFile.h"

#include <sndfile.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

SNDFILE* File(void* p) {
    return static_cast<SNDFILE*>(p);
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so a char above 127 has to pass
    // through unsigned char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

SoundSamples SamplesOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
            return SoundSamples::kU8;
        case SF_FORMAT_PCM_S8:
            return SoundSamples::kS8;
        case SF_FORMAT_PCM_16:
            return SoundSamples::kS16;
        case SF_FORMAT_PCM_24:
            return SoundSamples::kS24;
        case SF_FORMAT_PCM_32:
            return SoundSamples::kS32;
        case SF_FORMAT_FLOAT:
            return SoundSamples::kF32;
        case SF_FORMAT_DOUBLE:
            return SoundSamples::kF64;
        case SF_FORMAT_VORBIS:
            return SoundSamples::kVorbis;
        default:
            return SoundSamples::kOther;
    }
}

int MajorOf(SoundContainer c) {
    switch (c) {
        case SoundContainer::kFlac:
            return SF_FORMAT_FLAC;
        case SoundContainer::kAiff:
            return SF_FORMAT_AIFF;
        case SoundContainer::kOgg:
            return SF_FORMAT_OGG;
        case SoundContainer::kWav:
            break;
    }
    return SF_FORMAT_WAV;
}

// kS16 and kOther both end as 16-bit PCM. Whether the container can take the result is not decided
// here: OpenWrite asks sf_format_check.
int SubtypeOf(SoundContainer c, SoundSamples s) {
    switch (s) {
        case SoundSamples::kU8:
        case SoundSamples::kS8:
            // WAV keeps 8-bit samples unsigned, the others signed.
            return c == SoundContainer::kWav ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
        case SoundSamples::kS24:
            return SF_FORMAT_PCM_24;
        case SoundSamples::kS32:
            return SF_FORMAT_PCM_32;
        case SoundSamples::kF32:
            return SF_FORMAT_FLOAT;
        case SoundSamples::kF64:
            return SF_FORMAT_DOUBLE;
        case SoundSamples::kVorbis:
            return SF_FORMAT_VORBIS;
        default:
            return SF_FORMAT_PCM_16;
    }
}

// Used to estimate a file's size in OpenWrite. kVorbis and kOther have no fixed size here and
// count as 2 bytes, like kS16.
int BytesOf(SoundSamples s) {
    switch (s) {
        case SoundSamples::kU8:
        case SoundSamples::kS8:
            return 1;
        case SoundSamples::kS24:
            return 3;
        case SoundSamples::kS32:
        case SoundSamples::kF32:
            return 4;
        case SoundSamples::kF64:
            return 8;
        default:
            return 2;
    }
}

// A major type not named here, RF64 and WAVE_FORMAT_EXTENSIBLE among them, is reported as kWav.
SoundFormat FormatOf(const SF_INFO& info) {
    SoundFormat f;
    f.samples = SamplesOf(info.format);
    f.channels = info.channels;
    f.rate = info.samplerate;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    f.container = major == SF_FORMAT_FLAC   ? SoundContainer::kFlac
                  : major == SF_FORMAT_AIFF ? SoundContainer::kAiff
                  : major == SF_FORMAT_OGG  ? SoundContainer::kOgg
                                            : SoundContainer::kWav;
    return f;
}

// The library reads and writes through a stdio stream with a buffer of 64 KB: 16 system calls a MB
// instead of one for every block, and small enough to stay in the core's cache, so that the copies
// through it cost less than a larger buffer's fewer calls save (a 60 s stereo copy: 72 ms with 1 MB,
// 58 ms with 64 KB).
constexpr size_t kStreamBuffer = 1 << 16;

// More frames than any file holds (a year at 384 kHz is 2^43.5): a stated length beyond it is none.
constexpr long long kMaxFrames = 1ll << 44;
constexpr sf_count_t kCountBlock = 4096;

FILE* Stream(void* p) {
    return static_cast<FILE*>(p);
}

// The position is put back after the look at the end, because the library goes on reading or
// writing from where it was.
sf_count_t StreamLength(void* p) {
    FILE* f = Stream(p);
    const off_t at = ftello(f);
    if (at < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
    const off_t end = ftello(f);
    fseeko(f, at, SEEK_SET);
    return end;
}

sf_count_t StreamSeek(sf_count_t offset, int whence, void* p) {
    // The library often seeks to where it already is; a real seek would drop the buffer each time.
    const off_t at = ftello(Stream(p));
    // Example: at position 44, a SEEK_SET to 44 returns 44 and the buffered data stays in use.
    // SEEK_END takes the real seek below.
    if ((whence == SEEK_CUR && offset == 0) || (whence == SEEK_SET && offset == at)) return at;
    return fseeko(Stream(p), static_cast<off_t>(offset), whence) == 0 ? ftello(Stream(p)) : -1;
}

sf_count_t StreamRead(void* data, sf_count_t bytes, void* p) {
    return static_cast<sf_count_t>(std::fread(data, 1, static_cast<size_t>(bytes), Stream(p)));
}

sf_count_t StreamWrite(const void* data, sf_count_t bytes, void* p) {
    return static_cast<sf_count_t>(std::fwrite(data, 1, static_cast<size_t>(bytes), Stream(p)));
}

sf_count_t StreamTell(void* p) {
    return ftello(Stream(p));
}

SF_VIRTUAL_IO g_StreamIo = {StreamLength, StreamSeek, StreamRead, StreamWrite, StreamTell};

}  // namespace

// On false *pContainer keeps its value. The last dot must follow the last slash: "/a.b/take" has
// its dot at 2 and its slash at 4, so the dot belongs to a folder and there is no extension.
bool ContainerForName(const std::string& path, SoundContainer* pContainer) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const std::string ext = Lower(path.substr(dot + 1));
    if (ext == "wav" || ext == "wave") {
        *pContainer = SoundContainer::kWav;
    } else if (ext == "flac") {
        *pContainer = SoundContainer::kFlac;
    } else if (ext == "aif" || ext == "aiff") {
        *pContainer = SoundContainer::kAiff;
    } else if (ext == "ogg" || ext == "oga") {
        *pContainer = SoundContainer::kOgg;
    } else {
        return false;
    }
    return true;
}

const char* ContainerName(SoundContainer c) {
    switch (c) {
        case SoundContainer::kFlac:
            return "FLAC";
        case SoundContainer::kAiff:
            return "AIFF";
        case SoundContainer::kOgg:
            return "Ogg Vorbis";
        case SoundContainer::kWav:
            break;
    }
    return "WAV";
}

// The order matters: once Ogg has been answered, Vorbis can be refused for the other containers,
// and after FLAC's list what remains is WAV and AIFF, which take the PCM and float kinds.
bool ContainerHolds(SoundContainer c, SoundSamples s) {
    if (s == SoundSamples::kOther) return false;
    if (c == SoundContainer::kOgg) return s == SoundSamples::kVorbis;
    if (s == SoundSamples::kVorbis) return false;
    if (c == SoundContainer::kFlac)
        return s == SoundSamples::kU8 || s == SoundSamples::kS8 || s == SoundSamples::kS16 ||
               s == SoundSamples::kS24;
    return true;
}

// kOther counts as integer because such codings are read as 16-bit values.
bool IsIntegerSamples(SoundSamples s) {
    return s != SoundSamples::kF32 && s != SoundSamples::kF64 && s != SoundSamples::kVorbis;
}

CSoundFile::~CSoundFile() {
    Close(nullptr);
}

// Takes over the stream: on success Close ends it, on failure it is closed here and m_pStream is
// null again, so that the destructor does not close it twice. A null stream stands for a failed
// fopen or fdopen and is reported from errno.
bool CSoundFile::OpenStream(FILE* stream, int mode, void* pInfo, std::string* pReason) {
    if (!stream) {
        *pReason = std::strerror(errno);
        return false;
    }
    m_pStream = stream;
    m_Error.clear();
    // Given no buffer, stdio takes the block size, 4 KB. This one is left unfilled until used.
    m_Buffer.reset(new char[kStreamBuffer]);
    // setvbuf has to come before the first operation on the stream. The buffer must outlive the
    // stream, which is why it is a member: the destructor's Close runs before m_Buffer is
    // released.
    setvbuf(stream, m_Buffer.get(), _IOFBF, kStreamBuffer);
    m_pFile = sf_open_virtual(&g_StreamIo, mode, static_cast<SF_INFO*>(pInfo), stream);
    if (Opened(pReason)) return true;
    std::fclose(stream);
    m_pStream = nullptr;
    return false;
}

// A failed open leaves no handle to ask, so the library is asked with null, which gives the error
// of the last open.
bool CSoundFile::Opened(std::string* pReason) {
    if (m_pFile) return true;
    if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT) {
        *pReason = "not a sound file of a type this program reads (WAV, RF64, FLAC, AIFF, Ogg Vorbis)";
        return false;
    }
    // The library's "System error : ..." says the same as the system's own text.
    *pReason = sf_strerror(nullptr);
    const size_t colon = pReason->find("System error : ");
    // 15 is the length of "System error : ". "System error : No such file or directory." becomes
    // "No such file or directory" once the full stop is dropped too.
    if (colon != std::string::npos) *pReason = pReason->substr(colon + 15);
    if (!pReason->empty() && pReason->back() == '.') pReason->pop_back();
    return false;
}

bool CSoundFile::OpenRead(const std::string& path, std::string* pReason) {
    SF_INFO info{};
    if (!OpenStream(std::fopen(path.c_str(), "rb"), SFM_READ, &info, pReason)) return false;
    return Measured(info, pReason);
}

bool CSoundFile::OpenReadFd(int fd, std::string* pReason) {
    SF_INFO info{};
    FILE* stream = fdopen(fd, "rb");
    if (!stream) close(fd);
    if (!OpenStream(stream, SFM_READ, &info, pReason)) return false;
    return Measured(info, pReason);
}

bool CSoundFile::Measured(const SF_INFO& info, std::string* pReason) {
    m_Format = FormatOf(info);
    m_llFrames = info.frames;
    if (info.frames >= 0 && info.frames <= kMaxFrames) return true;
    // The library does not know the length (it says the largest count there is for a cut-off Ogg
    // file): the frames are counted by decoding them all, and the file is read again from its start.
    std::vector<short> block(static_cast<size_t>(kCountBlock) *
                             static_cast<size_t>(std::max(info.channels, 1)));
    long long counted = 0;
    for (sf_count_t n;
         counted <= kMaxFrames && (n = sf_readf_short(File(m_pFile), block.data(), kCountBlock)) > 0;)
        counted += n;
    if (counted > kMaxFrames || sf_seek(File(m_pFile), 0, SEEK_SET) != 0) {
        *pReason = "its length cannot be found";
        Close(nullptr);
        return false;
    }
    m_llFrames = counted;
    return true;
}

bool CSoundFile::OpenWrite(const std::string& path, const SoundFormat& format, long long frames,
                           std::string* pReason) {
    m_Format = format;
    int major = MajorOf(format.container);
    // A RIFF file's sizes are 32-bit: beyond them the file is RF64.
    const long long frameBytes =
        static_cast<long long>(std::max(format.channels, 1)) * BytesOf(format.samples);
    if (major == SF_FORMAT_WAV && frames > 0xFFFF0000ll / frameBytes) major = SF_FORMAT_RF64;
    SF_INFO info{};
    info.samplerate = format.rate;
    info.channels = format.channels;
    info.format = major | SubtypeOf(format.container, format.samples);
    if (!sf_format_check(&info)) {
        *pReason = std::string(ContainerName(format.container)) + " cannot hold these samples";
        return false;
    }
    if (!OpenStream(std::fopen(path.c_str(), "w+b"), SFM_WRITE, &info, pReason)) return false;
    // No peak chunk: it costs a pass over every sample and no reader needs it.
    sf_command(File(m_pFile), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (format.container == SoundContainer::kOgg) {
        double quality = 0.6;  // Vorbis quality 6 of 10
        sf_command(File(m_pFile), SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    m_llFrames = 0;
    return true;
}

// pFrames needs room for frames * channels values, as the library counts in frames. Without an
// open file the result is 0, the same as at the end.
long long CSoundFile::ReadInts(int* pFrames, long long frames) {
    return m_pFile ? sf_readf_int(File(m_pFile), pFrames, frames) : 0;
}

long long CSoundFile::ReadShorts(short* pFrames, long long frames) {
    return m_pFile ? sf_readf_short(File(m_pFile), pFrames, frames) : 0;
}

long long CSoundFile::ReadFloats(float* pFrames, long long frames) {
    return m_pFile ? sf_readf_float(File(m_pFile), pFrames, frames) : 0;
}

// The frames that were taken count even when the write fell short: with 1000 of 4096 written,
// m_llFrames grows by 1000 and the result is false.
bool CSoundFile::Counted(long long written, long long frames) {
    m_llFrames += written;
    if (written == frames) return true;
    // A stream that could not pass its buffer on (a full disk or device) says why; the library only
    // counts the bytes that did not go.
    if (m_pStream && std::ferror(Stream(m_pStream)) && errno != 0) m_Error = std::strerror(errno);
    return false;
}

bool CSoundFile::WriteInts(const int* pFrames, long long frames) {
    // Cleared first, so that Counted does not report an error number left by some earlier call.
    errno = 0;
    return m_pFile && Counted(sf_writef_int(File(m_pFile), pFrames, frames), frames);
}

bool CSoundFile::WriteShorts(const short* pFrames, long long frames) {
    errno = 0;
    return m_pFile && Counted(sf_writef_short(File(m_pFile), pFrames, frames), frames);
}

bool CSoundFile::WriteFloats(const float* pFrames, long long frames) {
    errno = 0;
    return m_pFile && Counted(sf_writef_float(File(m_pFile), pFrames, frames), frames);
}

// Only stdio's buffer is passed on; the header gets its final sizes in Close. Without an open
// stream there is nothing to write, which counts as success.
bool CSoundFile::Flush(std::string* pReason) {
    if (!m_pStream || std::fflush(Stream(m_pStream)) == 0) return true;
    *pReason = std::strerror(errno);
    return false;
}

// The library goes first, since sf_close still writes the header through the stream. Both pointers
// are set to null, so a second call, or the destructor after an explicit Close, does nothing and
// returns true.
bool CSoundFile::Close(std::string* pReason) {
    bool ok = true;
    if (m_pFile) {
        // Text and number are fetched now because sf_close frees the handle they come from.
        const std::string error = sf_strerror(File(m_pFile));
        const int err = sf_error(File(m_pFile));
        const int rc = sf_close(File(m_pFile));
        m_pFile = nullptr;
        if (err != SF_ERR_NO_ERROR || rc != 0) {
            if (pReason) *pReason = error;
            ok = false;
        }
    }
    // What is still buffered is written now; a full disk shows here.
    if (m_pStream) {
        // Read before fclose, after which the stream no longer exists. It keeps an earlier failed
        // write from passing as success when the last flush works.
        const bool failed = std::ferror(Stream(m_pStream)) != 0;
        const bool written = std::fclose(Stream(m_pStream)) == 0 && !failed;
        // A reason already given by the library is kept. EIO stands in when the stream failed but
        // errno is 0.
        if (ok && !written && pReason) *pReason = std::strerror(errno ? errno : EIO);
        ok = ok && written;
        m_pStream = nullptr;
    }
    return ok;
}

// Works from the log the library wrote while opening, so it needs the file still open and returns
// false after Close.
bool CSoundFile::Truncated() const {
    if (!m_pFile) return false;
    std::string log(8192, '\0');
    sf_command(File(m_pFile), SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    // The library notes a short data chunk as "data : 2000 (should be 978)" ("SSND" in AIFF).
    for (const char* chunk : {"\ndata : ", "\nSSND : "}) {
        for (size_t at = log.find(chunk); at != std::string::npos; at = log.find(chunk, at + 1)) {
            // Both search texts are 8 characters long, so at + 8 is the first digit. "2000 (should
            // be 978)" yields both numbers and 2000 > 978, a cut; a plain "978" yields one number
            // and is passed over. A stated size from 2147418112 up is taken as a placeholder.
            long long stated = 0, real = 0;
            // A writer that streams (arecord to a pipe) states the largest size it can instead.
            if (std::sscanf(log.c_str() + at + 8, "%lld (should be %lld)", &stated, &real) == 2 &&
                stated > real && stated < 0x7FFF0000ll)
                return true;
        }
    }
    return false;
}

// The system's reason kept by Counted goes first, being more exact than the library's. Without an
// open file the text is that of the last failed open.
std::string CSoundFile::LastError() const {
    if (!m_Error.empty()) return m_Error;
    return sf_strerror(m_pFile ? File(m_pFile) : nullptr);
}
