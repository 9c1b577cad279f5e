// WAV files exchanged with independent programs: sox writes files we read, and sox and libsndfile
// read the files we write.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "RiffImage.h"
#include "recorder/SampleConvert.h"
#include "recorder/WavFile.h"
#include "support/TestSupport.h"

#if VX_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

bool HaveSox() {
    return HaveProgram("sox");
}
#define REQUIRE_SOX() \
    if (!HaveSox())   \
    FAIL() << "sox is not installed (apt-get install sox): it is the independent WAV reader and writer"

// One sample format as sox names it, with the raw sample codes written and what we must read back.
struct Format {
    const char* encoding;
    int bits;
    bool isFloat;
};

constexpr Format kU8{"unsigned-integer", 8, false};
constexpr Format kS16{"signed-integer", 16, false};
constexpr Format kS24{"signed-integer", 24, false};
constexpr Format kS32{"signed-integer", 32, false};
constexpr Format kF32{"floating-point", 32, true};

// Sample codes covering both ends of each size, zero and odd values. Floats are multiples of 2^-20
// below full scale, which sox passes through its 32-bit integers unchanged.
std::vector<int64_t> Codes(const Format& f) {
    if (f.isFloat) return {-1048576, -524288, -1, 0, 1, 12345, 1048575};  // x 2^-20
    if (f.bits == 8) return {0, 1, 127, 128, 129, 200, 255};
    int64_t lo = -(int64_t(1) << (f.bits - 1)), hi = (int64_t(1) << (f.bits - 1)) - 1;
    return {lo, lo + 1, -98304 % (hi + 1), -1, 0, 1, 0x123456 % (hi + 1), 98304 % (hi + 1), hi};
}

float CodeToFloat(const Format& f, int64_t code) {
    if (f.isFloat) return static_cast<float>(std::ldexp(static_cast<double>(code), -20));
    return static_cast<float>(code);
}

Bytes CodeBytes(const Format& f, int64_t code) {
    Bytes b;
    if (f.isFloat) {
        float v = CodeToFloat(f, code);
        uint32_t u;
        std::memcpy(&u, &v, 4);
        AddLe(b, u, 4);
    } else {
        AddLe(b, static_cast<uint32_t>(code), f.bits / 8);
    }
    return b;
}

// The chain's value of a code, worked out independently of the converters.
float ExpectFloat(const Format& f, int64_t code) {
    if (f.isFloat) return CodeToFloat(f, code) * 32768.0f;
    switch (f.bits) {
        case 8:
            return static_cast<float>((code - 128) * 256);
        case 16:
            return static_cast<float>(code);
        case 24:
            return static_cast<float>(code) / 256.0f;
        default:
            return static_cast<float>(static_cast<double>(code) / 65536.0);
    }
}

short Expect16(const Format& f, int64_t code) {
    switch (f.bits) {
        case 8:
            return static_cast<short>((code - 128) * 256);
        case 16:
            return static_cast<short>(code);
        case 24:
            return static_cast<short>(code >> 8);  // the upper two bytes
        default:
            return static_cast<short>(code / 65536);
    }
}

}  // namespace

// Files sox writes in every format we accept load with the right values.
TEST(WavPeers, SoxFilesLoadWithTheRightValues) {
    REQUIRE_SOX();
    struct Case {
        Format f;
        int channels;
        WORD fileTag;  // sox writes the extensible header for more than 16 bits or 2 channels
        WORD sampleTag;
    };
    const Case cases[] = {
        {kU8, 1, WAVE_FORMAT_PCM, 1},         {kU8, 2, WAVE_FORMAT_PCM, 1},
        {kS16, 1, WAVE_FORMAT_PCM, 1},        {kS16, 2, WAVE_FORMAT_PCM, 1},
        {kS24, 1, WAVE_FORMAT_EXTENSIBLE, 1}, {kS24, 2, WAVE_FORMAT_EXTENSIBLE, 1},
        {kS32, 1, WAVE_FORMAT_EXTENSIBLE, 1}, {kS32, 2, WAVE_FORMAT_EXTENSIBLE, 1},
        {kF32, 1, WAVE_FORMAT_IEEE_FLOAT, 3}, {kF32, 2, WAVE_FORMAT_IEEE_FLOAT, 3},
        {kS16, 4, WAVE_FORMAT_EXTENSIBLE, 1},
    };
    std::string dir = MakeTempDir("wav_sox_in");
    const int frames = 101;  // odd: the 8-bit and 24-bit mono data chunks get a pad byte
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.f.encoding << " " << c.f.bits << " bits, " << c.channels << " ch");
        std::vector<int64_t> codes = Codes(c.f), samples;
        Bytes raw;
        for (int i = 0; i < frames * c.channels; i++) {
            samples.push_back(codes[static_cast<size_t>(i * 5 + i / 7) % codes.size()]);
            Bytes b = CodeBytes(c.f, samples.back());
            raw.insert(raw.end(), b.begin(), b.end());
        }
        WriteFile(dir + "/in.raw", raw);
        std::string wavPath = dir + "/sox.wav";
        ASSERT_EQ(RunCommand("sox -D -t raw -r 22050 -e " + std::string(c.f.encoding) + " -b " +
                             std::to_string(c.f.bits) + " -c " + std::to_string(c.channels) + " -L " + dir +
                             "/in.raw " + wavPath + " 2>/dev/null"),
                  0);
        Bytes file = ReadFile(wavPath);
        ASSERT_GE(file.size(), 22u);
        EXPECT_EQ(Le16At(file, 20), c.fileTag) << "sox wrote another header than expected";

        CWavFile wav;
        ASSERT_EQ(wav.Open(wavPath.c_str(), nullptr, WAVEFILE_READ), S_OK) << wav.LastError();
        const WAVEFORMATEX* pwfx = wav.m_pwfx;
        EXPECT_EQ(pwfx->wFormatTag, c.fileTag);
        EXPECT_EQ(WavFormatTag(pwfx), c.sampleTag);
        EXPECT_EQ(pwfx->nChannels, c.channels);
        EXPECT_EQ(pwfx->nSamplesPerSec, 22050u);
        EXPECT_EQ(pwfx->wBitsPerSample, c.f.bits);
        EXPECT_EQ(pwfx->nBlockAlign, c.channels * c.f.bits / 8);
        EXPECT_EQ(wav.DataBytes(), raw.size());
        Bytes data;
        ASSERT_EQ(ReadAll(wav, &data, 1000), S_OK);
        ASSERT_EQ(data, raw);
        EXPECT_EQ(wav.Close(), S_OK);

        bool isFloat = WavFormatTag(pwfx) == WAVE_FORMAT_IEEE_FLOAT;
        int bytes = c.f.bits / 8, wrong = 0;
        for (size_t i = 0; i < samples.size(); i++) {
            const BYTE* p = data.data() + i * static_cast<size_t>(bytes);
            if (WavSampleToFloat(p, c.f.bits, isFloat) != ExpectFloat(c.f, samples[i])) wrong++;
            if (!isFloat && WavSampleTo16(p, c.f.bits) != Expect16(c.f, samples[i])) wrong++;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// sox writing into a pipe cannot go back to fix the sizes: the data size it leaves runs past the
// end of the file. Such a file opens, reads all its samples and then reports why it stopped.
TEST(WavPeers, SoxPipedFileReadsToItsEnd) {
    REQUIRE_SOX();
    std::string dir = MakeTempDir("wav_sox_pipe");
    std::string path = dir + "/piped.wav";
    ASSERT_EQ(
        RunCommand("sox -D -n -r 8000 -b 16 -c 2 -t wav - synth 0.1 sine 440 2>/dev/null | cat > " + path),
        0);
    Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 44u + 800u * 4);
    CWavFile wav;
    ASSERT_EQ(wav.Open(path.c_str(), nullptr, WAVEFILE_READ), S_OK) << wav.LastError();
    EXPECT_GT(wav.DataBytes(), file.size());
    Bytes data;
    EXPECT_EQ(ReadAll(wav, &data), E_FAIL);
    EXPECT_STREQ(wav.LastError(), "data chunk runs past the end of the file");
    EXPECT_EQ(data, Bytes(file.begin() + 44, file.end()));
}

namespace {

struct WrittenCase {
    const char* name;
    WORD tag;
    int bits;
    Format f;
    int sndfileSubtype;
};

// A stereo signal on the chain's scale with both ends of full scale and values between codes.
std::vector<float> TestSignal(int frames) {
    std::vector<float> v;
    for (int i = 0; i < frames; i++) {
        v.push_back(20000.0f * std::sin(0.05f * static_cast<float>(i)) + 0.37f);
        v.push_back(i % 50 == 0   ? -32768.0f
                    : i % 50 == 1 ? 32767.0f
                                  : static_cast<float>(i) * 3.25f - 600.0f);
    }
    return v;
}

std::string WriteOurs(const std::string& path, const WrittenCase& c, const std::vector<float>& signal,
                      Bytes* pData) {
    WAVEFORMATEX f{};
    f.wFormatTag = c.tag;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = static_cast<WORD>(c.bits);
    f.nBlockAlign = static_cast<WORD>(2 * c.bits / 8);
    f.nAvgBytesPerSec = 44100 * f.nBlockAlign;
    pData->assign(signal.size() * static_cast<size_t>(c.bits / 8), 0);
    for (size_t i = 0; i < signal.size(); i++)
        FloatToWavSample(signal[i], pData->data() + i * static_cast<size_t>(c.bits / 8), c.bits, c.f.isFloat);
    CWavFile wav;
    if (FAILED(wav.Open(path.c_str(), &f, WAVEFILE_WRITE))) return wav.LastError();
    DWORD wrote = 0;
    if (FAILED(wav.Write(static_cast<DWORD>(pData->size()), pData->data(), &wrote))) return wav.LastError();
    if (FAILED(wav.Close())) return wav.LastError();
    return "";
}

#if VX_HAVE_SNDFILE
constexpr int kSfPcm16 = SF_FORMAT_PCM_16, kSfPcm24 = SF_FORMAT_PCM_24, kSfFloat = SF_FORMAT_FLOAT;
#else
constexpr int kSfPcm16 = 0, kSfPcm24 = 0, kSfFloat = 0;
#endif

const WrittenCase kWritten[] = {
    {"16-bit", WAVE_FORMAT_PCM, 16, kS16, kSfPcm16},
    {"24-bit", WAVE_FORMAT_PCM, 24, kS24, kSfPcm24},
    {"float", WAVE_FORMAT_IEEE_FLOAT, 32, kF32, kSfFloat},
};
const int kWrittenFrames = 1001;

}  // namespace

// sox reads the files we write with the same samples, rate and channels.
TEST(WavPeers, SoxReadsOurFiles) {
    REQUIRE_SOX();
    std::string dir = MakeTempDir("wav_sox_out");
    std::vector<float> signal = TestSignal(kWrittenFrames);
    for (const WrittenCase& c : kWritten) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/ours.wav";
        Bytes data;
        ASSERT_EQ(WriteOurs(path, c, signal, &data), "");
        ASSERT_EQ(RunCommand("sox --i " + path + " > " + dir + "/info.txt"), 0);
        Bytes infoBytes = ReadFile(dir + "/info.txt");
        std::string info(infoBytes.begin(), infoBytes.end());
        EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
        EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
        EXPECT_NE(info.find("= " + std::to_string(kWrittenFrames) + " samples"), std::string::npos) << info;
        ASSERT_EQ(RunCommand("sox -D " + path + " -t raw -e " + c.f.encoding + " -b " +
                             std::to_string(c.bits) + " -L " + dir + "/out.raw 2>/dev/null"),
                  0);
        Bytes soxData = ReadFile(dir + "/out.raw");
        ASSERT_EQ(soxData.size(), data.size());
        if (!c.f.isFloat) {
            EXPECT_EQ(soxData, data);
            continue;
        }
        // sox carries float samples at 24-bit precision: they come back within 2^-24 of full scale.
        int wrong = 0;
        for (size_t i = 0; i < data.size(); i += 4) {
            float ours, theirs;
            std::memcpy(&ours, &data[i], 4);
            std::memcpy(&theirs, &soxData[i], 4);
            if (std::fabs(ours - theirs) > std::ldexp(1.0, -24)) wrong++;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// libsndfile reads the files we write with the same samples, rate and channels.
TEST(WavPeers, LibsndfileReadsOurFiles) {
#if VX_HAVE_SNDFILE
    std::string dir = MakeTempDir("wav_sndfile");
    std::vector<float> signal = TestSignal(kWrittenFrames);
    for (const WrittenCase& c : kWritten) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/ours.wav";
        Bytes data;
        ASSERT_EQ(WriteOurs(path, c, signal, &data), "");
        SF_INFO info{};
        SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.frames, kWrittenFrames);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.sndfileSubtype);
        int wrong = 0;
        if (c.f.isFloat) {
            std::vector<float> got(signal.size());
            EXPECT_EQ(sf_readf_float(sf, got.data(), kWrittenFrames), kWrittenFrames);
            for (size_t i = 0; i < got.size(); i++)
                if (got[i] != signal[i] / 32768.0f) wrong++;
        } else {
            // libsndfile gives integers left-aligned in 32 bits.
            std::vector<int> got(signal.size());
            EXPECT_EQ(sf_readf_int(sf, got.data(), kWrittenFrames), kWrittenFrames);
            for (size_t i = 0; i < got.size(); i++) {
                double scaled = std::round(static_cast<double>(signal[i]) * (c.bits == 24 ? 256.0 : 1.0));
                if (got[i] != static_cast<int>(scaled) * (1 << (32 - c.bits))) wrong++;
            }
        }
        EXPECT_EQ(wrong, 0);
        sf_close(sf);
    }
#else
    FAIL() << "libsndfile is not installed (apt-get install libsndfile1-dev, then re-run cmake): it is the "
              "independent WAV reader";
#endif
}
