/*
 * Drives CWavFile through real files in temporary folders. Files it writes are read back raw and
 * compared at fixed byte offsets, then opened again with the class itself. Images built in memory
 * with the RiffImage.h helpers stand for files from elsewhere: unusual chunk orders, wrong sizes,
 * and files cut short. The last test pins the order of calls: nothing works before Open, a file is
 * open either for reading or for writing, and Close or another Open finishes it.
 */
#include <gtest/gtest.h>

#include <string>

#include "RiffImage.h"
#include "recorder/WavFile.h"
#include "support/TestSupport.h"

namespace {

// Zero-initialising leaves cbSize at 0, so no extra format bytes are announced. The block align
// suits whole-byte sample sizes: 2 channels of 24 bits give 2 * 24 / 8 = 6.
WAVEFORMATEX Format(WORD tag, WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Writes `data` in pieces of `piece` bytes and closes the file.
void WriteWav(const std::string& path, const WAVEFORMATEX& f, const Bytes& data, size_t piece = 1000) {
    // The ASSERT macros return from this helper only, which is why it is void; a calling test goes
    // on after a failure here.
    CWavFile wav;
    ASSERT_EQ(wav.Open(path.c_str(), &f, WAVEFILE_WRITE), S_OK) << wav.LastError();
    for (size_t at = 0; at < data.size(); at += piece) {
        // The last piece may be shorter: 7 bytes in pieces of 5 go out as 5 and 2. Empty data
        // makes no Write call at all.
        DWORD n = static_cast<DWORD>(std::min(piece, data.size() - at)), wrote = 0;
        ASSERT_EQ(wav.Write(n, data.data() + at, &wrote), S_OK);
        ASSERT_EQ(wrote, n);
    }
    // Closing is part of what is tested: the header's "fact" value changes from -1 to 0 only then.
    ASSERT_EQ(wav.Close(), S_OK) << wav.LastError();
}

}  // namespace

// The recorder's file: "fmt " of 16, "fact" 0 once closed, "data" of 4 bytes a frame; 56 + 4N bytes.
TEST(WavFile, SixteenBitStereoFileLayout) {
    std::string dir = MakeTempDir("wav_layout");
    // Zero frames covers a file that is opened and closed with no Write between, which must still
    // have a full 56-byte header.
    for (uint32_t frames : {0u, 1u, 3000u, 48000u}) {
        SCOPED_TRACE(frames);
        std::string path = dir + "/take.wav";
        Bytes data = Ramp(4 * frames);
        WriteWav(path, Format(WAVE_FORMAT_PCM, 2, 48000, 16), data);
        Bytes b = ReadFile(path);
        ASSERT_EQ(b.size(), 56 + 4 * frames);
        EXPECT_EQ(FourCCAt(b, 0), "RIFF");
        // The RIFF size leaves out its own 8-byte header: one frame makes a 60-byte file that
        // stores 52 here.
        EXPECT_EQ(Le32At(b, 4), 48 + 4 * frames);
        EXPECT_EQ(FourCCAt(b, 8), "WAVE");
        EXPECT_EQ(FourCCAt(b, 12), "fmt ");
        EXPECT_EQ(Le32At(b, 16), 16u);
        EXPECT_EQ(Le16At(b, 20), 1);        // PCM
        EXPECT_EQ(Le16At(b, 22), 2);        // channels
        EXPECT_EQ(Le32At(b, 24), 48000u);   // samples per second
        EXPECT_EQ(Le32At(b, 28), 192000u);  // bytes per second
        EXPECT_EQ(Le16At(b, 32), 4);        // block align
        EXPECT_EQ(Le16At(b, 34), 16);       // bits
        EXPECT_EQ(FourCCAt(b, 36), "fact");
        EXPECT_EQ(Le32At(b, 40), 4u);
        EXPECT_EQ(Le32At(b, 44), 0u);
        EXPECT_EQ(FourCCAt(b, 48), "data");
        EXPECT_EQ(Le32At(b, 52), 4 * frames);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), b.begin() + 56));
    }
}

// While the file is being written, its "fact" value is -1 (an unfinished file).
TEST(WavFile, FactIsMinusOneUntilClosed) {
    std::string path = MakeTempDir("wav_fact") + "/open.wav";
    WAVEFORMATEX f = Format(WAVE_FORMAT_PCM, 2, 44100, 16);
    CWavFile wav;
    ASSERT_EQ(wav.Open(path.c_str(), &f, WAVEFILE_WRITE), S_OK);
    Bytes data = Ramp(40000);  // more than the mmio buffer, so the header reaches the disk
    DWORD wrote = 0;
    ASSERT_EQ(wav.Write(static_cast<DWORD>(data.size()), data.data(), &wrote), S_OK);
    // Reads the file through a second stream while the writer still has it open, so this sees just
    // what has reached the disk.
    Bytes b = ReadFile(path);
    // The "fact" value takes bytes 44 to 47, so 48 bytes must be there before it can be looked at.
    ASSERT_GE(b.size(), 48u);
    EXPECT_EQ(FourCCAt(b, 36), "fact");
    EXPECT_EQ(Le32At(b, 44), 0xFFFFFFFFu);
    ASSERT_EQ(wav.Close(), S_OK);
    EXPECT_EQ(Le32At(ReadFile(path), 44), 0u);
}

// Other formats: float has an 18-byte "fmt " with its extra size; an odd data size gets a pad byte.
TEST(WavFile, OtherFormatsAndOddSizes) {
    struct Case {
        WORD tag, channels, bits;
        uint32_t dataBytes, fmtSize;
    };
    const Case cases[] = {
        {WAVE_FORMAT_IEEE_FLOAT, 2, 32, 800, 18},
        {WAVE_FORMAT_PCM, 2, 24, 600, 16},
        {WAVE_FORMAT_PCM, 1, 24, 9, 16},  // three frames: odd data size
        {WAVE_FORMAT_PCM, 1, 8, 7, 16},
    };
    std::string dir = MakeTempDir("wav_formats");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << "/" << c.channels << "/" << c.bits);
        // The cases share one name and their files shrink from 858 to 656, 66 and 64 bytes, so the
        // size check also shows that opening for writing drops the old contents.
        std::string path = dir + "/f.wav";
        WAVEFORMATEX f = Format(c.tag, c.channels, 96000, c.bits);
        Bytes data = Ramp(c.dataBytes);
        // Pieces of 5 bytes do not match the frame sizes of 8, 6 and 3 bytes, so writes must work
        // when they split a frame.
        WriteWav(path, f, data, 5);
        Bytes b = ReadFile(path);
        uint32_t pad = c.dataBytes & 1;
        // RIFF header 12, "fmt " header 8 and body, whole "fact" chunk 12, "data" header 8: the
        // samples start at 56, or at 58 for float.
        uint32_t dataAt = 12 + 8 + c.fmtSize + 12 + 8;
        ASSERT_EQ(b.size(), dataAt + c.dataBytes + pad);
        // The RIFF size counts the pad byte but the data size does not: with 9 data bytes the file
        // is 66 long, the RIFF size 58 and the data size 9.
        EXPECT_EQ(Le32At(b, 4), b.size() - 8);
        EXPECT_EQ(Le32At(b, 16), c.fmtSize);
        if (c.fmtSize == 18) {
            EXPECT_EQ(Le16At(b, 36), 0);  // extra size
        }
        EXPECT_EQ(Le32At(b, dataAt - 4), c.dataBytes);
        if (pad) {
            EXPECT_EQ(b.back(), 0);
        }

        CWavFile wav;
        ASSERT_EQ(wav.Open(path.c_str(), nullptr, WAVEFILE_READ), S_OK) << wav.LastError();
        EXPECT_EQ(wav.m_pwfx->wFormatTag, c.tag);
        EXPECT_EQ(wav.m_pwfx->nChannels, c.channels);
        EXPECT_EQ(wav.m_pwfx->wBitsPerSample, c.bits);
        EXPECT_EQ(wav.m_pwfx->nSamplesPerSec, 96000u);
        EXPECT_EQ(wav.DataBytes(), c.dataBytes);
        Bytes got;
        // Reading ends at the data size, so a pad byte must not turn up in the result: 7 bytes
        // arrive as 3, 3, 1 and then 0.
        EXPECT_EQ(ReadAll(wav, &got, 3), S_OK);
        EXPECT_EQ(got, data);
    }
}

// Files we did not write: chunks in any order, odd-sized and unknown chunks, extensible formats.
TEST(WavFile, ReadsAnyChunkOrder) {
    Bytes data = Ramp(12);
    // The 22 extra bytes hold the valid bits at 0, the channel mask at 2 and the sub-format at 6,
    // whose first two bytes carry the real sample tag.
    Bytes extensible(22, 0);
    extensible[0] = 24;                                             // valid bits
    extensible[6] = 1;                                              // sub-format tag: PCM
    Bytes nonPcm16 = FmtBody(WAVE_FORMAT_IEEE_FLOAT, 1, 8000, 32);  // no extra-size field at all
    struct Case {
        const char* name;
        Bytes file;
        // The first tag is the one stored in the file, the second what WavFormatTag makes of it.
        // They differ for the extensible case, where the sub-format says PCM.
        WORD tag, sampleTag, cbSize;
    };
    const Case cases[] = {
        {"data before fmt", Riff("WAVE", Join({Chunk("data", data), Chunk("fmt ", FmtBody(1, 2, 8000, 16))})),
         1, 1, 0},
        {"odd junk and LIST between",
         Riff("WAVE", Join({Chunk("junk", Ramp(3)), Chunk("fmt ", FmtBody(1, 2, 8000, 16)),
                            Chunk("LIST", Join({Bytes{'I', 'N', 'F', 'O'}, Chunk("ICMT", Ramp(5))})),
                            Chunk("data", data)})),
         1, 1, 0},
        {"PCM with an 18-byte fmt",
         Riff("WAVE",
              Join({Chunk("fmt ", Join({FmtBody(1, 2, 8000, 16), Bytes{0, 0}})), Chunk("data", data)})),
         1, 1, 0},
        {"extensible 24-bit",
         Riff("WAVE", Join({Chunk("fmt ", FmtBody(WAVE_FORMAT_EXTENSIBLE, 2, 8000, 24, &extensible)),
                            Chunk("data", data)})),
         WAVE_FORMAT_EXTENSIBLE, 1, 22},
        {"float with a 16-byte fmt", Riff("WAVE", Join({Chunk("fmt ", nonPcm16), Chunk("data", data)})), 3, 3,
         0},
    };
    std::string dir = MakeTempDir("wav_order");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/f.wav";
        WriteFile(path, c.file);
        CWavFile wav;
        ASSERT_EQ(wav.Open(path.c_str(), nullptr, WAVEFILE_READ), S_OK) << wav.LastError();
        EXPECT_EQ(wav.m_pwfx->wFormatTag, c.tag);
        EXPECT_EQ(WavFormatTag(wav.m_pwfx), c.sampleTag);
        EXPECT_EQ(wav.m_pwfx->cbSize, c.cbSize);
        if (c.cbSize) {
            // The extra bytes must be kept with the format: the first is the valid-bits value set
            // above.
            EXPECT_EQ(WaveFormatExtra(wav.m_pwfx)[0], 24);
        }
        Bytes got;
        // With the data chunk ahead of "fmt ", reading must still start at the data and not where
        // the format ended.
        EXPECT_EQ(ReadAll(wav, &got, 5), S_OK);
        EXPECT_EQ(got, data);
        EXPECT_EQ(wav.Close(), S_OK);
    }
}

// Malformed files fail to open with a reason, and never crash or hang.
TEST(WavFile, BadFilesAreRefusedWithAReason) {
    Bytes fmt = Chunk("fmt ", FmtBody(1, 2, 8000, 16));
    Bytes data = Chunk("data", Ramp(8));
    Bytes bigExtra(4, 0);
    Bytes fmtBigExtra = FmtBody(3, 1, 8000, 32, &bigExtra);
    fmtBigExtra[16] = 200;  // says 200 extra bytes, holds 4
    Bytes zeroAlign = FmtBody(1, 2, 8000, 16);
    // Byte 12 is the low byte of the block align. It was 4, as two 16-bit channels need, so
    // clearing it makes the whole field 0.
    zeroAlign[12] = 0;
    Bytes zeroRate = FmtBody(1, 2, 0, 16);
    Bytes listFile = Riff("WAVE", Join({fmt, data}));
    // Only the first four bytes change, so the outer chunk id is the one thing wrong with this
    // image.
    std::copy_n("LIST", 4, listFile.begin());
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    };
    // The two huge "fmt " cases differ in the limit they hit first. The body starts at 20, so its
    // end is 20 + 0xFFFFFFF0 = 0x100000004. With a true RIFF size that is past the RIFF chunk;
    // with 0xFFFFFFFF the RIFF chunk ends at 0x100000007, so only the file's end stops it. Sums
    // kept to 32 bits would wrap to small offsets here.
    const Case cases[] = {
        {"zero-length file", {}, "not a RIFF WAVE file"},
        {"text file", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'},
         "not a RIFF WAVE file"},
        {"RIFF of another form", Riff("AVI ", Join({fmt, data})), "not a RIFF WAVE file"},
        {"LIST instead of RIFF", listFile, "not a RIFF WAVE file"},
        {"no fmt", Riff("WAVE", data), "no fmt chunk"},
        {"fmt outside the RIFF chunk", Join({Riff("WAVE", data), fmt}), "no fmt chunk"},
        {"fmt of 14 bytes", Riff("WAVE", Join({Chunk("fmt ", Ramp(14)), data})),
         "fmt chunk shorter than 16 bytes"},
        {"huge fmt size", Riff("WAVE", Join({Chunk("fmt ", FmtBody(1, 2, 8000, 16), 0xFFFFFFF0), data})),
         "fmt chunk runs past the RIFF chunk"},
        {"huge fmt size in a huge RIFF",
         Riff("WAVE", Join({Chunk("fmt ", FmtBody(1, 2, 8000, 16), 0xFFFFFFF0), data}), 0xFFFFFFFF),
         "fmt chunk runs past the end of the file"},
        {"fmt extra size past its chunk", Riff("WAVE", Join({Chunk("fmt ", fmtBigExtra), data})),
         "fmt extra bytes run past the fmt chunk"},
        {"block align 0", Riff("WAVE", Join({Chunk("fmt ", zeroAlign), data})),
         "fmt block align too small for its channels"},
        {"rate 0", Riff("WAVE", Join({Chunk("fmt ", zeroRate), data})),
         "fmt chunk has no channels, rate or sample size"},
        {"no data", Riff("WAVE", fmt), "no data chunk"},
        {"data outside the RIFF chunk", Join({Riff("WAVE", fmt), data}), "no data chunk"},
        // 36 + 8 + size wraps back to the "fmt " chunk at 12 in 32 bits.
        {"chunk size wrapping round",
         Riff("WAVE", Join({fmt, Chunk("loop", {}, 0xFFFFFFF8 - 24), data}), 0xFFFFFFFF), "no data chunk"},
        {"largest chunk size", Riff("WAVE", Join({fmt, Chunk("big ", {}, 0xFFFFFFFF), data}), 0xFFFFFFFF),
         "no data chunk"},
    };
    std::string dir = MakeTempDir("wav_bad");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/bad.wav";
        WriteFile(path, c.file);
        CWavFile wav;
        EXPECT_EQ(wav.Open(path.c_str(), nullptr, WAVEFILE_READ), E_FAIL);
        EXPECT_STREQ(wav.LastError(), c.reason);
        // A failed Open must leave no format behind, so a null m_pwfx goes with the failure.
        EXPECT_EQ(wav.m_pwfx, nullptr);
        DWORD got = 1;
        BYTE buf[4];
        EXPECT_EQ(wav.Read(buf, 4, &got), CO_E_NOTINITIALIZED);  // nothing is left open
    }
}

// A "data" chunk longer than the file opens; reading delivers what is there, then fails saying why.
TEST(WavFile, DataChunkLongerThanTheFile) {
    Bytes data = Ramp(100);
    // Only the data chunk's size is wrong; the RIFF size still matches the real file, so the data
    // chunk also runs past the RIFF chunk and Open must accept that.
    Bytes file = Riff("WAVE", Join({Chunk("fmt ", FmtBody(1, 2, 8000, 16)), Chunk("data", data, 4000)}));
    std::string path = MakeTempDir("wav_long") + "/long.wav";
    WriteFile(path, file);
    CWavFile wav;
    ASSERT_EQ(wav.Open(path.c_str(), nullptr, WAVEFILE_READ), S_OK);
    // This is the size from the chunk header, not the 100 bytes that exist.
    EXPECT_EQ(wav.DataBytes(), 4000u);
    Bytes got;
    // ReadAll adds the bytes of a read before it tests the result, so the last 20 bytes count even
    // if they come with the failure.
    EXPECT_EQ(ReadAll(wav, &got, 40), E_FAIL);
    EXPECT_STREQ(wav.LastError(), "data chunk runs past the end of the file");
    EXPECT_EQ(got, data);
    EXPECT_EQ(wav.Close(), S_OK);
}

// A file cut at every length: opening fails with a reason, or reading gives a correct shorter read
// and fails saying the data runs past the file's end. Never a crash.
TEST(WavFile, TruncatedAtEveryLength) {
    Bytes extensible(22, 0);
    extensible[0] = 16;
    extensible[6] = 1;
    Bytes data = Ramp(24);
    const Bytes files[] = {
        Pcm16File(data),
        Riff("WAVE", Join({Chunk("fmt ", FmtBody(WAVE_FORMAT_EXTENSIBLE, 2, 8000, 16, &extensible)),
                           Chunk("fact", Ramp(4)), Chunk("data", data)})),
    };
    std::string path = MakeTempDir("wav_cut") + "/cut.wav";
    for (const Bytes& whole : files) {
        // The data chunk is last and its 24 bytes need no pad, so this is where the samples begin:
        // 44 in the plain file, 80 in the extensible one.
        size_t dataAt = whole.size() - data.size();
        // The full length is left out, since an uncut file reads to its end without failing.
        for (size_t len = 0; len < whole.size(); len++) {
            SCOPED_TRACE(len);
            WriteFile(path, Bytes(whole.begin(), whole.begin() + static_cast<long>(len)));
            CWavFile wav;
            HRESULT hr = wav.Open(path.c_str(), nullptr, WAVEFILE_READ);
            if (FAILED(hr)) {
                EXPECT_EQ(hr, E_FAIL);
                EXPECT_STRNE(wav.LastError(), "");
                // Opening may fail only while some of the headers are missing; once the data
                // chunk's header is complete, even with no samples after it, it must succeed.
                EXPECT_LT(len, dataAt);
                continue;
            }
            EXPECT_GE(len, dataAt);
            Bytes got;
            EXPECT_EQ(ReadAll(wav, &got, 7), E_FAIL);
            EXPECT_STREQ(wav.LastError(), "data chunk runs past the end of the file");
            // A cut at 60 in the plain file leaves 60 - 44 = 16 samples bytes, read as 7, 7 and 2.
            EXPECT_EQ(got, Bytes(data.begin(), data.begin() + static_cast<long>(len - dataAt)));
        }
    }
}

// One object is used throughout, so each step also checks that refused calls and failed opens
// leave it usable for the next Open.
TEST(WavFile, CallsOutOfOrderAndMissingArguments) {
    std::string dir = MakeTempDir("wav_calls");
    CWavFile wav;
    BYTE buf[8] = {};
    DWORD n = 0;
    EXPECT_EQ(wav.Read(buf, 8, &n), CO_E_NOTINITIALIZED);
    EXPECT_EQ(wav.Write(8, buf, &n), CO_E_NOTINITIALIZED);
    EXPECT_EQ(wav.Close(), CO_E_NOTINITIALIZED);
    EXPECT_EQ(wav.Open(nullptr, nullptr, WAVEFILE_READ), E_INVALIDARG);
    EXPECT_EQ(wav.Open((dir + "/w.wav").c_str(), nullptr, WAVEFILE_WRITE), E_INVALIDARG);
    // Mode 3 is neither reading nor writing.
    EXPECT_EQ(wav.Open((dir + "/w.wav").c_str(), nullptr, 3), E_INVALIDARG);

    EXPECT_EQ(wav.Open((dir + "/missing.wav").c_str(), nullptr, WAVEFILE_READ), E_FAIL);
    EXPECT_STREQ(wav.LastError(), "cannot open file");
    WAVEFORMATEX f = Format(WAVE_FORMAT_PCM, 2, 48000, 16);
    // The parent folder does not exist, and creating the file must not make it.
    EXPECT_EQ(wav.Open((dir + "/no/such/folder.wav").c_str(), &f, WAVEFILE_WRITE), E_FAIL);
    EXPECT_STREQ(wav.LastError(), "cannot create file");

    // Writing: no reading, missing arguments refused; opening another file finishes this one.
    std::string first = dir + "/first.wav";
    ASSERT_EQ(wav.Open(first.c_str(), &f, WAVEFILE_WRITE), S_OK);
    EXPECT_EQ(wav.Write(8, nullptr, &n), E_INVALIDARG);
    EXPECT_EQ(wav.Write(8, buf, nullptr), E_INVALIDARG);
    EXPECT_EQ(wav.Read(buf, 8, &n), E_FAIL);
    // The refused calls above must not end the writing or add bytes: this write still works, and
    // the file later holds exactly these 8.
    ASSERT_EQ(wav.Write(8, buf, &n), S_OK);
    // There is no Close before this. A data size of 8 shows that Open finished the header of the
    // file being written, and the empty LastError that a successful Open clears earlier messages.
    ASSERT_EQ(wav.Open(first.c_str(), nullptr, WAVEFILE_READ), S_OK);
    EXPECT_EQ(wav.DataBytes(), 8u);
    EXPECT_STREQ(wav.LastError(), "");

    // Reading: no writing, missing arguments refused, reads stop at the data's end.
    EXPECT_EQ(wav.Read(nullptr, 8, &n), E_INVALIDARG);
    EXPECT_EQ(wav.Read(buf, 8, nullptr), E_INVALIDARG);
    EXPECT_EQ(wav.Write(8, buf, &n), E_FAIL);
    // The refused calls must not move the read position: 8 bytes come as 5, then 3, then 0.
    EXPECT_EQ(wav.Read(buf, 5, &n), S_OK);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(wav.Read(buf, 5, &n), S_OK);
    EXPECT_EQ(n, 3u);
    // The end of the data is S_OK with 0 bytes, the sign on which ReadAll stops; a file cut short
    // gives E_FAIL instead.
    EXPECT_EQ(wav.Read(buf, 5, &n), S_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(wav.DataBytes(), 8u);  // the data's size, not what is left
    EXPECT_EQ(wav.Close(), S_OK);
    // Closing puts the object back in its unopened state, so a second Close answers as one before
    // the first Open did.
    EXPECT_EQ(wav.Close(), CO_E_NOTINITIALIZED);
}
