#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "RiffImage.h"
#include "platform/Mmio.h"
#include "support/TestSupport.h"

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kOdd = mmioFOURCC('o', 'd', 'd', ' ');
constexpr FOURCC kTail = mmioFOURCC('t', 'a', 'i', 'l');

HMMIO OpenWithBuffer(const std::string& path, DWORD flags, long bufferSize) {
    MMIOINFO info;
    info.cchBuffer = bufferSize;
    return mmioOpenA(path.c_str(), &info, flags | MMIO_ALLOCBUF);
}

// Buffer sizes that put the window's edges inside headers and sizes, and the default.
const long kBufferSizes[] = {1, 2, 3, 5, 7, 13, 0};

}  // namespace

TEST(Mmio, WrittenChunksGetTheirSizesAndPadByte) {
    std::string dir = MakeTempDir("mmio_write");
    for (long bufferSize : kBufferSizes) {
        SCOPED_TRACE(bufferSize);
        std::string path = dir + "/chunks.bin";
        HMMIO h = OpenWithBuffer(path, MMIO_CREATE | MMIO_READWRITE, bufferSize);
        ASSERT_NE(h, nullptr);
        MMCKINFO riff, odd, tail;
        riff.fccType = kWave;
        ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
        odd.ckid = kOdd;
        ASSERT_EQ(mmioCreateChunk(h, &odd, 0), MMSYSERR_NOERROR);
        ASSERT_EQ(mmioWrite(h, "abc", 3), 3);
        ASSERT_EQ(mmioAscend(h, &odd, 0), MMSYSERR_NOERROR);
        tail.ckid = kTail;
        tail.cksize = 99;  // a wrong size given up front is corrected on ascending
        ASSERT_EQ(mmioCreateChunk(h, &tail, 0), MMSYSERR_NOERROR);
        ASSERT_EQ(mmioWrite(h, "0123456789", 10), 10);
        ASSERT_EQ(mmioAscend(h, &tail, 0), MMSYSERR_NOERROR);
        ASSERT_EQ(mmioAscend(h, &riff, 0), MMSYSERR_NOERROR);
        ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);

        Bytes expect =
            Riff("WAVE", Join({Chunk("odd ", Bytes{'a', 'b', 'c'}),
                               Chunk("tail", Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'})}));
        EXPECT_EQ(ReadFile(path), expect);
        EXPECT_EQ(odd.cksize, 3u);
        EXPECT_EQ(tail.cksize, 10u);
        EXPECT_EQ(riff.cksize, 4u + 12u + 18u);  // form type, odd chunk with pad, tail chunk

        // Reading it back: descend finds each chunk past the pad byte, at every buffer size.
        h = OpenWithBuffer(path, MMIO_READ, bufferSize);
        ASSERT_NE(h, nullptr);
        MMCKINFO r, c;
        r.fccType = kWave;
        ASSERT_EQ(mmioDescend(h, &r, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
        EXPECT_EQ(r.dwDataOffset, 8u);
        c.ckid = kTail;
        ASSERT_EQ(mmioDescend(h, &c, &r, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
        EXPECT_EQ(c.cksize, 10u);
        EXPECT_EQ(c.dwDataOffset, 32u);
        char text[11] = {};
        EXPECT_EQ(mmioRead(h, text, 20), 10);  // only the file's end stops a plain read
        EXPECT_STREQ(text, "0123456789");
        mmioClose(h, 0);
    }
}

// A search stops at the end of the parent chunk or the file, and never runs backwards or forever,
// whatever sizes the headers claim.
TEST(Mmio, DescendSearchStopsAtParentAndFileEnd) {
    struct Case {
        const char* name;
        Bytes file;
        bool found;
        uint32_t dataOffset;
    };
    Bytes body = Ramp(6);
    Bytes target = Chunk("want", body);
    const Case cases[] = {
        {"after two chunks", Riff("WAVE", Join({Chunk("a   ", Ramp(5)), Chunk("b   ", Ramp(2)), target})),
         true, 44},
        {"outside the parent", Join({Riff("WAVE", Chunk("a   ", Ramp(4))), target}), false, 0},
        {"missing", Riff("WAVE", Chunk("a   ", Ramp(4))), false, 0},
        // 12 + 8 + 0xFFFFFFF8 wraps to 12 in 32 bits: a naive search would read this header forever.
        {"size wrapping back to itself",
         Riff("WAVE", Join({Chunk("loop", {}, 0xFFFFFFF8), target}), 0xFFFFFFFF), false, 0},
        // 0xFFFFFFFF is odd: with its header and pad byte the chunk ends past the 32-bit range.
        {"largest odd size", Riff("WAVE", Join({Chunk("big ", {}, 0xFFFFFFFF), target}), 0xFFFFFFFF), false,
         0},
        {"size past the file", Riff("WAVE", Join({Chunk("a   ", {}, 1000), target})), false, 0},
        {"header cut short", Bytes{'R', 'I', 'F', 'F', 20, 0, 0, 0, 'W', 'A', 'V', 'E', 'w', 'a', 'n'}, false,
         0},
    };
    std::string dir = MakeTempDir("mmio_descend");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/f.bin";
        WriteFile(path, c.file);
        HMMIO h = mmioOpenA(path.c_str(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
        ASSERT_NE(h, nullptr);
        MMCKINFO riff, ck;
        ASSERT_EQ(mmioDescend(h, &riff, nullptr, 0), MMSYSERR_NOERROR);
        EXPECT_EQ(riff.ckid, FOURCC_RIFF);
        EXPECT_EQ(riff.fccType, kWave);
        ck.ckid = mmioFOURCC('w', 'a', 'n', 't');
        MMRESULT r = mmioDescend(h, &ck, &riff, MMIO_FINDCHUNK);
        if (c.found) {
            ASSERT_EQ(r, MMSYSERR_NOERROR);
            EXPECT_EQ(ck.dwDataOffset, c.dataOffset);
            Bytes got(6);
            EXPECT_EQ(mmioRead(h, reinterpret_cast<char*>(got.data()), 6), 6);
            EXPECT_EQ(got, body);
        } else {
            EXPECT_EQ(r, MMIOERR_CHUNKNOTFOUND);
        }
        mmioClose(h, 0);
    }
}

// Reading and writing straight in the buffer, moving it on with mmioAdvance, at tiny buffer sizes.
TEST(Mmio, DirectBufferAccessWithAdvance) {
    std::string dir = MakeTempDir("mmio_buffer");
    Bytes data = Ramp(50);
    for (long bufferSize : kBufferSizes) {
        SCOPED_TRACE(bufferSize);
        std::string path = dir + "/direct.bin";
        HMMIO h = OpenWithBuffer(path, MMIO_CREATE | MMIO_READWRITE, bufferSize);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(mmioWrite(h, "head", 4), 4);
        MMIOINFO info;
        ASSERT_EQ(mmioGetInfo(h, &info, 0), MMSYSERR_NOERROR);
        for (uint8_t byte : data) {
            if (info.pchNext == info.pchEndWrite) {
                info.dwFlags |= MMIO_DIRTY;
                ASSERT_EQ(mmioAdvance(h, &info, MMIO_WRITE), MMSYSERR_NOERROR);
            }
            *info.pchNext++ = static_cast<char>(byte);
        }
        info.dwFlags |= MMIO_DIRTY;
        ASSERT_EQ(mmioSetInfo(h, &info, 0), MMSYSERR_NOERROR);
        EXPECT_EQ(mmioSeek(h, 0, SEEK_END), 54);  // counts bytes still in the buffer
        ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
        Bytes expect = Join({Bytes{'h', 'e', 'a', 'd'}, data});
        ASSERT_EQ(ReadFile(path), expect);

        h = OpenWithBuffer(path, MMIO_READ, bufferSize);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(mmioSeek(h, 4, SEEK_SET), 4);
        ASSERT_EQ(mmioGetInfo(h, &info, 0), MMSYSERR_NOERROR);
        Bytes got;
        for (;;) {
            if (info.pchNext == info.pchEndRead) {
                ASSERT_EQ(mmioAdvance(h, &info, MMIO_READ), MMSYSERR_NOERROR);
                if (info.pchNext == info.pchEndRead) break;  // the end of the file brings no bytes
            }
            got.push_back(static_cast<uint8_t>(*info.pchNext++));
        }
        ASSERT_EQ(mmioSetInfo(h, &info, 0), MMSYSERR_NOERROR);
        EXPECT_EQ(got, data);
        char c;
        EXPECT_EQ(mmioRead(h, &c, 1), 0);
        mmioClose(h, 0);
    }
}

// Overwriting bytes in the middle of a file keeps the rest, at every buffer size.
TEST(Mmio, SeekAndOverwriteInPlace) {
    std::string dir = MakeTempDir("mmio_seek");
    for (long bufferSize : kBufferSizes) {
        SCOPED_TRACE(bufferSize);
        std::string path = dir + "/seek.bin";
        WriteFile(path, Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
        HMMIO h = OpenWithBuffer(path, MMIO_READWRITE, bufferSize);
        ASSERT_NE(h, nullptr);
        char two[2];
        ASSERT_EQ(mmioRead(h, two, 2), 2);
        EXPECT_EQ(mmioSeek(h, 3, SEEK_CUR), 5);
        ASSERT_EQ(mmioWrite(h, "XY", 2), 2);
        EXPECT_EQ(mmioSeek(h, -6, SEEK_CUR), 1);
        ASSERT_EQ(mmioRead(h, two, 2), 2);
        EXPECT_EQ(std::string(two, 2), "bc");
        EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
        EXPECT_EQ(mmioSeek(h, 0, 99), -1);
        EXPECT_EQ(mmioSeek(h, 100, SEEK_END), 108);  // past the end is allowed, reads there give nothing
        EXPECT_EQ(mmioRead(h, two, 2), 0);
        ASSERT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
        EXPECT_EQ(ReadFile(path), (Bytes{'a', 'b', 'c', 'd', 'e', 'X', 'Y', 'h'}));
    }
}

TEST(Mmio, FailuresAreReportedNotRisked) {
    std::string dir = MakeTempDir("mmio_fail");
    MMIOINFO info;
    EXPECT_EQ(mmioOpenA((dir + "/missing.bin").c_str(), &info, MMIO_READ), nullptr);
    EXPECT_EQ(info.wErrorRet, MMIOERR_CANNOTOPEN);
    EXPECT_EQ(mmioOpenA((dir + "/no/such/dir.bin").c_str(), &info, MMIO_CREATE | MMIO_READWRITE), nullptr);
    EXPECT_EQ(mmioOpenA(nullptr, &info, MMIO_READ), nullptr);
    // A FIFO or a folder chosen as a WAV file is refused at once, not waited on.
    const std::string fifo = dir + "/pipe.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(FinishesWithoutAFifoWriter(
        fifo, [&] { EXPECT_EQ(mmioOpenA(fifo.c_str(), &info, MMIO_READ), nullptr); }));
    EXPECT_EQ(mmioOpenA(dir.c_str(), &info, MMIO_READ), nullptr);
    EXPECT_EQ(mmioClose(nullptr, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mmioRead(nullptr, nullptr, 0), -1);

    // A zero-length file: no chunk to descend into.
    std::string empty = dir + "/empty.bin";
    WriteFile(empty, {});
    HMMIO h = mmioOpenA(empty.c_str(), nullptr, MMIO_READ | MMIO_ALLOCBUF);
    ASSERT_NE(h, nullptr);
    MMCKINFO ck;
    EXPECT_EQ(mmioDescend(h, &ck, nullptr, 0), MMIOERR_CHUNKNOTFOUND);

    // A file opened for reading refuses every kind of write.
    EXPECT_EQ(mmioWrite(h, "x", 1), -1);
    EXPECT_EQ(mmioCreateChunk(h, &ck, 0), MMIOERR_CANNOTWRITE);
    ASSERT_EQ(mmioGetInfo(h, &info, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(info.pchEndWrite, info.pchBuffer);
    EXPECT_EQ(mmioAdvance(h, &info, MMIO_WRITE), MMIOERR_CANNOTWRITE);
    info.dwFlags |= MMIO_DIRTY;
    EXPECT_EQ(mmioSetInfo(h, &info, 0), MMIOERR_CANNOTWRITE);

    // Buffer pointers handed back must lie in the buffer.
    ASSERT_EQ(mmioGetInfo(h, &info, 0), MMSYSERR_NOERROR);
    info.pchNext = info.pchBuffer + info.cchBuffer + 1;
    EXPECT_EQ(mmioSetInfo(h, &info, 0), MMSYSERR_INVALPARAM);
    mmioClose(h, 0);

    // Without a buffer of its own a file reads and writes, but has no buffer to advance.
    h = mmioOpenA((dir + "/plain.bin").c_str(), nullptr, MMIO_CREATE | MMIO_READWRITE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mmioWrite(h, "plain", 5), 5);
    EXPECT_EQ(mmioSeek(h, 1, SEEK_SET), 1);
    char three[3];
    EXPECT_EQ(mmioRead(h, three, 3), 3);
    EXPECT_EQ(std::string(three, 3), "lai");
    EXPECT_EQ(mmioAdvance(h, nullptr, MMIO_READ), MMIOERR_UNBUFFERED);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
}
