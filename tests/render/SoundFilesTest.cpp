// The renderer as a re-amping tool: every input type libsndfile writes (an independent peer here),
// standard input and output, panels by name, and batches with a bad file among them.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kRendererFile = std::string(VX_BINARY_DIR) + "/vexaphon-render";
const std::string kRenderer = VX_PROGRAM_RUNNER + kRendererFile;  // the command that starts it
constexpr int kFrames = 12000;

// A plucked tone whose every value is a multiple of 256, so that 8-bit files hold it exactly too.
std::vector<int> Tone() {
    std::vector<int> v(kFrames);
    for (int n = 0; n < kFrames; ++n)
        v[static_cast<size_t>(n)] =
            static_cast<int>(std::lround(90.0 * std::sin(n * 0.0144) * std::exp(-n / 6000.0))) * 256 * 65536;
    return v;
}

// Writes the tone with libsndfile in a type; false when the library refuses the type.
bool WriteTone(const std::string& path, int format, int channels = 1) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    // Integers for integer files, floats for float files: the library scales each way exactly.
    std::vector<int> ints;
    std::vector<float> floats;
    for (int v : Tone()) {
        for (int c = 0; c < channels; ++c) {
            ints.push_back(v);
            floats.push_back(static_cast<float>(v) / 2147483648.0f);
        }
    }
    const int sub = format & SF_FORMAT_SUBMASK;
    const bool ok = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE
                        ? sf_writef_float(f, floats.data(), kFrames) == kFrames
                        : sf_writef_int(f, ints.data(), kFrames) == kFrames;
    return sf_close(f) == 0 && ok;
}

struct Read {
    int format = 0, channels = 0;
    std::vector<float> samples;
};

Read ReadSound(const std::string& path) {
    Read r;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return r;
    r.format = info.format;
    r.channels = info.channels;
    r.samples.resize(static_cast<size_t>(info.frames * info.channels));
    r.samples.resize(static_cast<size_t>(sf_readf_float(f, r.samples.data(), info.frames) * info.channels));
    sf_close(f);
    return r;
}

class SoundFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kRendererFile)) << "the renderer was not built: " << kRendererFile;
        m_Dir = MakeTempDir(std::string("sound-files-") +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    int Run(const std::string& args, std::string* pStderr = nullptr) {
        const std::string err = Path("stderr.txt");
        const int rc = RunCommand("cd " + m_Dir + " && " + kRenderer + " " + args + " 2>" + err);
        if (pStderr) *pStderr = ReadBytes(err);
        return rc;
    }
    std::string Path(const std::string& name) { return m_Dir + "/" + name; }
    std::string m_Dir;
};

struct InputCase {
    const char* name;
    int format;
    int channels;
    int keptSubtype;  // the output's samples without --format
};

TEST_F(SoundFiles, EveryLosslessInputTypeSoundsTheSameAndKeepsItsResolution) {
    // clang-format off
    const InputCase cases[] = {
        {"u8.wav",     SF_FORMAT_WAV | SF_FORMAT_PCM_U8,    1, SF_FORMAT_PCM_U8},
        {"s16.wav",    SF_FORMAT_WAV | SF_FORMAT_PCM_16,    1, SF_FORMAT_PCM_16},
        {"s24.wav",    SF_FORMAT_WAV | SF_FORMAT_PCM_24,    1, SF_FORMAT_PCM_24},
        {"s32.wav",    SF_FORMAT_WAV | SF_FORMAT_PCM_32,    1, SF_FORMAT_PCM_32},
        {"f32.wav",    SF_FORMAT_WAV | SF_FORMAT_FLOAT,     2, SF_FORMAT_FLOAT},
        {"f64.wav",    SF_FORMAT_WAV | SF_FORMAT_DOUBLE,    1, SF_FORMAT_DOUBLE},
        {"ext24.wav",  SF_FORMAT_WAVEX | SF_FORMAT_PCM_24,  2, SF_FORMAT_PCM_24},
        {"rf64.wav",   SF_FORMAT_RF64 | SF_FORMAT_PCM_16,   1, SF_FORMAT_PCM_16},
        {"s16.flac",   SF_FORMAT_FLAC | SF_FORMAT_PCM_16,   1, SF_FORMAT_PCM_16},
        {"s24.flac",   SF_FORMAT_FLAC | SF_FORMAT_PCM_24,   2, SF_FORMAT_PCM_24},
        {"s16.aiff",   SF_FORMAT_AIFF | SF_FORMAT_PCM_16,   1, SF_FORMAT_PCM_16},
    };
    // clang-format on
    std::vector<float> first;
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteTone(Path(c.name), c.format, c.channels));
        // The same effect on every type, as floats: the chain heard the same input each time.
        std::string err;
        ASSERT_EQ(Run("--set Echo:0.5,0.05,0.4 --format f32 " + std::string(c.name) + " f32-out.wav", &err),
                  0)
            << err;
        const Read f = ReadSound(Path("f32-out.wav"));
        ASSERT_EQ(f.samples.size(), 2u * kFrames);
        if (first.empty()) first = f.samples;
        EXPECT_EQ(f.samples, first);
        // Without --format the output keeps the input's resolution, in a WAV file here.
        ASSERT_EQ(Run(std::string(c.name) + " kept.wav", &err), 0) << err;
        const Read kept = ReadSound(Path("kept.wav"));
        EXPECT_EQ(kept.format, SF_FORMAT_WAV | c.keptSubtype);
        EXPECT_EQ(kept.channels, 2);
    }
}

TEST_F(SoundFiles, TheOutputTypeFollowsItsExtension) {
    ASSERT_TRUE(WriteTone(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    const struct {
        const char* name;
        int format;
    } cases[] = {{"o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                 {"o.AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
                 {"o.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                 {"o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                 {"o.raw", SF_FORMAT_WAV | SF_FORMAT_PCM_24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        ASSERT_EQ(Run("in.wav " + std::string(c.name), &err), 0) << err;
        const Read r = ReadSound(Path(c.name));
        EXPECT_EQ(r.format, c.format);
        EXPECT_GE(r.samples.size(), 2u * kFrames - 2000u);  // Vorbis may trim its edges
    }
    // A float FLAC does not exist; Ogg Vorbis has no sample format to choose.
    std::string err;
    EXPECT_EQ(Run("--format f32 in.wav x.flac", &err), 2);
    EXPECT_NE(err.find("FLAC holds 8 to 24-bit samples"), std::string::npos) << err;
    EXPECT_EQ(Run("--format f32 none.wav x.flac", &err), 2);
    EXPECT_NE(err.find("FLAC holds 8 to 24-bit samples"), std::string::npos) << "before the input: " << err;
    EXPECT_EQ(Run("--format s16 in.wav x.ogg", &err), 2);
    EXPECT_NE(err.find("--format"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(Path("x.flac")));
    // A device that takes nothing fails the render, however short.
    EXPECT_EQ(Run("in.wav /dev/full", &err), 1);
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    // An Ogg Vorbis take is heard as well.
    ASSERT_EQ(Run("--format f32 o.ogg from-ogg.wav", &err), 0) << err;
    float peak = 0;
    for (float v : ReadSound(Path("from-ogg.wav")).samples) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.1f);
}

// A cut-off Ogg file has no length the library knows: it is read to where its data ends, the tail
// follows, and a cut that leaves nothing to decode is refused.
TEST_F(SoundFiles, ACutOffOggIsReadToWhereItsDataEnds) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* f = sf_open(Path("whole.ogg").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // A tone with noise, so that half the file holds a good part of it.
    std::vector<float> tone(3 * 48000);
    uint32_t noise = 1;
    for (size_t n = 0; n < tone.size(); ++n) {
        noise = noise * 1664525u + 1013904223u;
        tone[n] = 0.4f * static_cast<float>(std::sin(n * 0.0576)) + static_cast<float>(noise >> 8) / 8e7f;
    }
    ASSERT_EQ(sf_writef_float(f, tone.data(), static_cast<sf_count_t>(tone.size())),
              static_cast<sf_count_t>(tone.size()));
    sf_close(f);
    const std::string ogg = ReadBytes(Path("whole.ogg"));
    ASSERT_GT(ogg.size(), 8000u);
    WriteBytes(Path("headers.ogg"), ogg.substr(0, 4000));  // the headers and no whole audio page
    WriteBytes(Path("half.ogg"), ogg.substr(0, ogg.size() / 2 + 1000));

    std::string err;
    ASSERT_EQ(Run("--tail 0.5 --format f32 half.ogg half.wav", &err), 0) << err;
    const Read r = ReadSound(Path("half.wav"));
    const size_t frames = r.samples.size() / 2;
    ASSERT_GT(frames, 24000u + 24000u) << "some of the tone and the tail";
    EXPECT_LT(frames, 24000u + tone.size()) << "no more than the whole tone and the tail";
    float peak = 0;
    for (size_t i = 0; i < 2 * (frames - 24000); ++i) peak = std::max(peak, std::fabs(r.samples[i]));
    EXPECT_GT(peak, 0.1f) << "the tone is heard";

    EXPECT_EQ(Run("--tail 1 headers.ogg none.wav", &err), 2);
    EXPECT_NE(err.find("headers.ogg: holds no audio"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(Path("none.wav")));
}

TEST_F(SoundFiles, StandardInputAndOutput) {
    ASSERT_TRUE(WriteTone(Path("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
    std::string err;
    ASSERT_EQ(Run("--set Chorus:0.5 in.flac file.wav", &err), 0) << err;
    // From a pipe into a pipe, with the levels report kept off the sound.
    ASSERT_EQ(RunCommand("cd " + m_Dir + " && cat in.flac | " + kRenderer +
                         " --report levels --set chorus:0.5 - - 2>report.txt | cat > piped.wav"),
              0);
    EXPECT_EQ(ReadSound(Path("piped.wav")).samples, ReadSound(Path("file.wav")).samples);
    EXPECT_EQ(ReadSound(Path("piped.wav")).format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_NE(ReadBytes(Path("report.txt")).find(" s  in "), std::string::npos);
    // Standard input redirected from a file, and from nothing at all.
    ASSERT_EQ(RunCommand("cd " + m_Dir + " && " + kRenderer + " --set chorus:0.5 - redirected.wav < in.flac"),
              0);
    EXPECT_EQ(ReadSound(Path("redirected.wav")).samples, ReadSound(Path("file.wav")).samples);
    // A WAV stream whose header states the largest size, as arecord writes into a pipe.
    std::vector<int16_t> tone(4800, 1000);
    std::string streamed = WavImage(1, 1, 48000, 16, Mono16(tone));
    for (size_t at : {size_t{4}, streamed.find("data") + 4}) streamed.replace(at, 4, "\xff\xff\xff\x7f");
    WriteBytes(Path("streamed.wav"), streamed);
    ASSERT_EQ(RunCommand("cd " + m_Dir + " && cat streamed.wav | " + kRenderer + " - from-stream.wav"), 0);
    EXPECT_EQ(ReadSound(Path("from-stream.wav")).samples.size(), 2u * 4800u);
    EXPECT_EQ(Run("- none.wav </dev/null", &err), 2);
    EXPECT_NE(err.find("-: "), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(Path("none.wav")));
}

TEST_F(SoundFiles, PanelsByNameAreTheirNumbers) {
    ASSERT_TRUE(WriteTone(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const char* const pairs[][2] = {{"Echo:0.7,0.25,0.4", "3:0.7,0.25,0.4"},
                                    {"\"mt echo:0.5,0.3\"", "4:0.5,0.3"},
                                    {"MTECHO:0.5,0.3", "4:0.5,0.3"},
                                    {"phaser:1,2", "2:1,2"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p[0]);
        ASSERT_EQ(Run(std::string("--set ") + p[0] + " in.wav byname.wav"), 0);
        ASSERT_EQ(Run(std::string("--set ") + p[1] + " in.wav bynumber.wav"), 0);
        EXPECT_EQ(ReadBytes(Path("byname.wav")), ReadBytes(Path("bynumber.wav")));
    }
    std::string err;
    EXPECT_EQ(Run("--set Echoes:0.5 in.wav out.wav", &err), 2);
    EXPECT_NE(err.find("panel name"), std::string::npos) << err;
    EXPECT_EQ(Run("--set ECHO:0.5,0.6 in.wav out.wav", &err), 2);
    EXPECT_NE(err.find("\"Delay\" takes 0.001 to 0.5 s, not 0.6"), std::string::npos) << err;
    EXPECT_EQ(Run("--set echo:0.5,0.06,0.1,1 in.wav out.wav", &err), 2);
    EXPECT_NE(err.find("takes at most 3 values"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(Path("out.wav")));
}

TEST_F(SoundFiles, ABatchRendersEveryGoodFileAndReportsTheBadOne) {
    for (const char* name : {"a.wav", "b.flac", "c.aiff"})
        ASSERT_TRUE(WriteTone(Path(name), name[2] == 'w'   ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                                          : name[2] == 'f' ? SF_FORMAT_FLAC | SF_FORMAT_PCM_24
                                                           : SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
    WriteBytes(Path("bad.wav"), "RIFF this is no sound");
    std::string err;
    ASSERT_EQ(Run("--set echo:0.5 --out-dir done -j 2 a.wav bad.wav b.flac c.aiff", &err), 2);
    for (const char* name : {"a.wav", "b.flac", "c.aiff"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadSound(Path(std::string("done/") + name)).samples.size(), 2u * kFrames);
        EXPECT_NE(err.find(std::string(name) + ": rendered into done/" + name), std::string::npos) << err;
    }
    EXPECT_EQ(ReadSound(Path("done/b.flac")).format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_NE(err.find("vexaphon-render: bad.wav: "), std::string::npos) << err;
    EXPECT_NE(err.find("bad.wav: failed"), std::string::npos) << err;
    EXPECT_NE(err.find("3 of 4 files rendered into done, 1 failed"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(Path("done/bad.wav")));
    for (const auto& entry : fs::directory_iterator(Path("done")))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos);
    // All good: status 0. Two inputs of one name would overwrite each other and are refused.
    EXPECT_EQ(Run("--out-dir done2 a.wav c.aiff", &err), 0) << err;
    fs::create_directories(Path("sub"));
    fs::copy_file(Path("a.wav"), Path("sub/a.wav"));
    EXPECT_EQ(Run("--out-dir done3 a.wav sub/a.wav", &err), 2);
    EXPECT_NE(err.find("would both be rendered into"), std::string::npos) << err;
    EXPECT_EQ(Run("a.wav c.aiff b.flac", &err), 2);
    EXPECT_NE(err.find("--out-dir"), std::string::npos) << err;
}

}  // namespace
