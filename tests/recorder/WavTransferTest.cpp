// Saving and loading takes through the recorder's worker threads. sox writes the files we load and
// reads the files we save; the main window's timers 1 and 2 end the transfers.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "RecorderFixture.h"
#include "dsp/Dsp.h"
#include "dsp/Memory.h"
#include "platform/FileChooser.h"
#include "platform/MessageBox.h"
#include "presets/TimerWindow.h"

namespace {

using Bytes = std::vector<uint8_t>;

// FAIL() returns from the function it stands in, so the macro belongs directly in a test body or
// another void function. A missing sox fails the test instead of skipping it.
#define REQUIRE_SOX()        \
    if (!HaveProgram("sox")) \
    FAIL() << "sox is not installed (apt-get install sox): it is the independent WAV reader and writer"

// A file that cannot be opened gives an empty vector. Callers that index into the result therefore
// assert its size first.
Bytes ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The stream is a temporary, so it is flushed and closed before the function returns and the
// recorder can open the file at once. An existing file is replaced, and a failed write is not
// reported.
void WriteBytes(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The caller makes sure that four bytes exist at `at`. The top byte is widened to unsigned before
// the shift, because a byte of 0x80 or more shifted by 24 would not fit a signed int. The bytes 00
// EE 02 00 give 0x0002EE00, which is 192000.
uint32_t Le32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t Le16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// Appends the low n bytes of v, lowest first, and drops the rest, so a negative sample cast to
// unsigned keeps its two's complement form: -257 in three bytes becomes FF FE FF. n must not
// exceed 4, the width of v.
void AddLe(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 16-bit PCM file of our own making, with a data chunk that may claim more than it holds.
Bytes Pcm16(int channels, int rate, const std::vector<int16_t>& samples, uint32_t claimedData = 0) {
    uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    Bytes b{'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for the
    // data chunk's header make 36. The whole header is 44 bytes, with the block align at offset 32
    // and the data chunk's name at 36, which the tests for unusable files overwrite.
    AddLe(b, 36 + data, 4);
    for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
    AddLe(b, 16, 4);
    AddLe(b, 1, 2);
    AddLe(b, static_cast<uint32_t>(channels), 2);
    AddLe(b, static_cast<uint32_t>(rate), 4);
    AddLe(b, static_cast<uint32_t>(rate * channels * 2), 4);
    AddLe(b, static_cast<uint32_t>(channels * 2), 2);
    AddLe(b, 16, 2);
    for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
    // A claimedData of 0 means the true size. A claim changes this field alone; the RIFF size
    // above still counts the bytes really present.
    AddLe(b, claimedData ? claimedData : data, 4);
    for (int16_t s : samples) AddLe(b, static_cast<uint16_t>(s), 2);
    return b;
}

// Adds scripted dialogs, a record of the progress values and a timer window to the recorder
// fixture, so a transfer can run from its start to its ending without a user. A test scripts the
// chooser, calls Save or LoadInBlocks, then pumps m_Window until the busy flag drops. The scripted
// answers have to be in place before the call that asks for them.
class WavTransfer : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        ScriptFileChooser({});
        ScriptMessageBoxes();
        // The lambda captures nothing, so the percentages go to a static list instead of a member
        // of the fixture. That list outlives a test and is emptied before each one.
        m_Rec.m_pDrawProgress = [](CRecorder* r) { Progress().push_back(r->m_dwPercentageLoaded); };
        Progress().clear();
        // The Load and Save buttons park the meters; every ending must bring them back.
        g_Dsp.m_Level.m_bShow = 1;
        g_Dsp.m_Analyser.m_bOn = 1;
        // Both meters are set to 1 first, so 1 is the state an ending has to bring back. The tests
        // call Save and LoadInBlocks directly, without the buttons, so a test that checks several
        // endings parks the meters again before each further transfer.
        m_Rec.ParkMeters();
    }
    void TearDown() override {
        // The worker has to be finished before the scripted dialogs are taken away and before the
        // base class releases the sample arrays, since a transfer still under way uses both.
        m_Rec.WaitForFileThread();
        SetFileChooserBackend(nullptr);
        SetMessageBoxHandler(nullptr);
        // g_Dsp is global and outlives the fixture, so the analyser that SetUp switched on is
        // switched off for the tests that follow.
        g_Dsp.m_Analyser.m_bOn = 0;
        RecorderTest::TearDown();
    }

    static std::vector<DWORD>& Progress() {
        static std::vector<DWORD> p;
        return p;
    }

    // Says something only after ParkMeters; without it both values would still be the 1 that SetUp
    // gave them.
    void ExpectMetersBack() {
        EXPECT_EQ(g_Dsp.m_Level.m_bShow, 1) << "the level meters are back";
        EXPECT_EQ(g_Dsp.m_Analyser.m_bOn, 1) << "the analyser is back";
    }

    // A take of `frames` frames: left a ramp over the whole range, right its negation minus one.
    void MakeTake(int frames) {
        // Writes straight into the arrays, so they must be allocated and `frames` must not exceed
        // what they hold.
        for (int i = 0; i < frames; ++i) {
            // The cast to 16 bits wraps the ramp instead of overflowing: frame 886 gives 32787,
            // stored as -32749. Neighbouring frames differ, so a shift by one frame shows up in a
            // comparison.
            m_Rec.m_pnSamples[0][i] = static_cast<short>(static_cast<uint16_t>(i * 37 + 5));
            // Minus one keeps the result in range at the bottom end: -32768 becomes 32767, while
            // its plain negation would not fit a short. Frame 886 holds 32748 here. The two
            // channels are never equal, so swapped channels are noticed.
            m_Rec.m_pnSamples[1][i] = static_cast<short>(-1 - m_Rec.m_pnSamples[0][i]);
        }
        // Record and Stop are bypassed, so both counts are set by hand to the equal values that a
        // finished take has.
        m_Rec.m_iEnd = frames;
        m_Rec.m_iLength = frames;
    }

    // Saves through the chooser and waits for timer 2.
    void SaveAs(const std::string& path, int expect = 1) {
        // `expect` is the result wanted from Save: 1 when a worker was started, 0 when the save
        // was refused. Either way the flag must end at 0 and the meters must be back. A failed
        // ASSERT leaves this helper only, and the calling test goes on.
        ScriptFileChooser({path});
        ASSERT_EQ(m_Rec.Save(), expect);
        if (expect) {
            // This does not race with a quick worker: the flag stays at 1 until the timer has run,
            // and that waits for PumpUntil below.
            EXPECT_EQ(m_Rec.m_bSaving, 1);
            ASSERT_TRUE(m_Window.PumpUntil([&] { return m_Rec.m_bSaving == 0; })) << "the save never ended";
        }
        EXPECT_EQ(m_Rec.m_bSaving, 0);
        ExpectMetersBack();
    }

    void Load(const std::string& path, int expect = 1) {
        // Works as SaveAs does, with m_bLoading as the busy flag. A refused load is held to the
        // same ending: flag at 0, meters back.
        ScriptFileChooser({path});
        ASSERT_EQ(m_Rec.LoadInBlocks(), expect);
        if (expect) {
            EXPECT_EQ(m_Rec.m_bLoading, 1);
            ASSERT_TRUE(m_Window.PumpUntil([&] { return m_Rec.m_bLoading == 0; })) << "the load never ended";
        }
        EXPECT_EQ(m_Rec.m_bLoading, 0);
        ExpectMetersBack();
    }

    // Writes `raw` (little-endian samples) as a WAV file with sox.
    std::string SoxWav(const std::string& name, const Bytes& raw, int rate, const char* encoding, int bits,
                       int channels) {
        std::string rawPath = m_Dir + "/" + name + ".raw", wav = m_Dir + "/" + name + ".wav";
        WriteBytes(rawPath, raw);
        // The paths stand unquoted in the command, so `name` must contain no spaces. The raw file
        // has no header, so rate, encoding, width, channel count and byte order (-L,
        // little-endian) all have to be spelled out for sox.
        std::string cmd = "sox -t raw -r " + std::to_string(rate) + " -e " + encoding + " -b " +
                          std::to_string(bits) + " -c " + std::to_string(channels) + " -L " + rawPath + " " +
                          wav;
        EXPECT_EQ(RunCommand(cmd), 0) << cmd;
        return wav;
    }

    // A transfer ends through this window's timers, so a busy flag stays set until a test pumps.
    // WithoutAWindowTheTransferEndsByItself covers the other way of ending.
    CTimerWindow m_Window;
};

TEST_F(WavTransfer, ASavedTakeHasTheStandardLayoutAndSoxReadsTheSameSamples) {
    REQUIRE_SOX();
    MakeTake(48000);
    SaveAs(m_Dir + "/take1");  // no extension: the chooser adds it
    EXPECT_NE(std::string(LastChooserTitle()).find(" - take1.wav"), std::string::npos) << LastChooserTitle();

    Bytes f = ReadBytes(m_Dir + "/take1.wav");
    // 48000 frames of 4 bytes are 192000, after a 56-byte header: 12 for RIFF and WAVE, 24 for
    // fmt, 12 for fact and 8 for the data chunk's header. The RIFF size below is 8 less than the
    // file. This is an ASSERT because the reads that follow index into the bytes.
    ASSERT_EQ(f.size(), 192056u);
    EXPECT_EQ(Le32(f, 4), 192048u);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(f, 16), 16u);
    EXPECT_EQ(Le16(f, 20), 1);       // PCM
    EXPECT_EQ(Le16(f, 22), 2);       // stereo
    EXPECT_EQ(Le32(f, 24), 48000u);  // rate
    EXPECT_EQ(Le32(f, 28), 192000u);
    EXPECT_EQ(Le16(f, 32), 4);
    EXPECT_EQ(Le16(f, 34), 16);
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "fact");
    EXPECT_EQ(Le32(f, 44), 0u) << "fact is 0 once the file is closed";
    EXPECT_EQ(std::string(f.begin() + 48, f.begin() + 52), "data");
    EXPECT_EQ(Le32(f, 52), 192000u);

    // Progress went up one percent per block to 100.
    ASSERT_EQ(Progress().size(), 100u);
    // A block is 48000 / 100 = 480 frames, or 1920 bytes, so the take needs exactly 100 blocks and
    // the block count is also the percentage.
    for (DWORD i = 0; i < 100; ++i) EXPECT_EQ(Progress()[i], i + 1);
    EXPECT_EQ(m_Rec.m_dwNumBlocksLoaded, 100u);
    EXPECT_EQ(m_Rec.m_dwPercentageLoaded, 100u);

    // Reading back with sox instead of the recorder's own loader keeps a mistake shared by saving
    // and loading from cancelling itself out.
    ASSERT_EQ(
        RunCommand("sox " + m_Dir + "/take1.wav -t raw -e signed-integer -b 16 -L " + m_Dir + "/back.raw"),
        0);
    Bytes raw = ReadBytes(m_Dir + "/back.raw");
    ASSERT_EQ(raw.size(), 192000u);
    for (int i = 0; i < 48000; ++i) {
        ASSERT_EQ(static_cast<int16_t>(Le16(raw, 4 * i)), m_Rec.m_pnSamples[0][i]) << "left " << i;
        ASSERT_EQ(static_cast<int16_t>(Le16(raw, 4 * i + 2)), m_Rec.m_pnSamples[1][i]) << "right " << i;
    }
    std::string log = LogText();
    EXPECT_NE(log.find("CRecorder::WriteInBlocks() dwSize            =  192000"), std::string::npos);
    EXPECT_NE(log.find("CRecorder::WriteInBlocks() m_dwFileBlockSize =  1920"), std::string::npos);
    EXPECT_NE(log.find("CRecorder::WriteInBlocks() done, bytes saved =  192000"), std::string::npos);
}

TEST_F(WavTransfer, EveryLengthSavesInWholeFramesAndFinishes) {
    struct Case {
        int frames;
        DWORD blockBytes, blocks;
    };
    // One hundredth of the frames a block; a take under 100 frames goes a frame at a time.
    for (const Case& c :
         {Case{200, 8, 100}, Case{150, 4, 150}, Case{250, 8, 125}, Case{99, 4, 99}, Case{1, 4, 1}}) {
        // The frames per block are rounded down, so the number of blocks is not always 100: 250
        // frames go 2 at a time in 125 blocks, and 150 frames go singly in 150.
        SCOPED_TRACE(c.frames);
        MakeTake(c.frames);
        Progress().clear();
        m_Rec.ParkMeters();
        std::string path = m_Dir + "/len" + std::to_string(c.frames) + ".wav";
        SaveAs(path);
        EXPECT_EQ(ReadBytes(path).size(), 56u + 4u * static_cast<unsigned>(c.frames));
        EXPECT_EQ(m_Rec.m_dwNumBlocksLoaded, c.blocks);
        // The percentage counts blocks, so it passes 100 for the take of 150 frames and stops at 1
        // for the take of one frame. BarFillLength does the limiting: 150 gives 233 pixels, 99
        // gives 231 and 1 gives 2.
        EXPECT_EQ(m_Rec.m_dwPercentageLoaded, c.blocks);
        EXPECT_EQ(Progress().size(), c.blocks);
        EXPECT_NE(LogText().find("m_dwFileBlockSize =  " + std::to_string(c.blockBytes) + "\n"),
                  std::string::npos);
        EXPECT_EQ(m_Rec.BarFillLength(),
                  c.blocks >= 100 ? 233 : static_cast<int>(c.blocks * 0.0099999998 * 234));
    }
}

TEST_F(WavTransfer, ASaveThatDoesNotStartLeavesEverythingAsItWas) {
    MakeTake(1000);
    ScriptFileChooser({""});  // cancelled
    EXPECT_EQ(m_Rec.Save(), 0);
    EXPECT_EQ(m_Rec.m_bSaving, 0);
    ExpectMetersBack();

    m_Rec.ParkMeters();
    // Save goes by m_iEnd: m_iLength is still 1000 here, and the save is refused all the same.
    m_Rec.m_iEnd = 0;  // nothing recorded
    SaveAs(m_Dir + "/empty.wav", 0);
    EXPECT_FALSE(std::filesystem::exists(m_Dir + "/empty.wav"));
    m_Rec.m_iEnd = 1000;

    WriteBytes(m_Dir + "/old.wav", Bytes{'o', 'l', 'd'});
    m_Rec.ParkMeters();
    ScriptMessageBoxes({IDNO});
    SaveAs(m_Dir + "/old.wav", 0);
    EXPECT_EQ(ReadBytes(m_Dir + "/old.wav"), (Bytes{'o', 'l', 'd'}));
    auto boxes = ScriptedMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The file already exists, do you want to overwrite it?");
    EXPECT_EQ(boxes[0].caption, "Error");

    m_Rec.ParkMeters();
    ScriptMessageBoxes({IDYES});
    SaveAs(m_Dir + "/old.wav");
    // After the Yes the file is replaced whole: 56 header bytes and 1000 frames of 4 bytes, with
    // nothing left of the old content.
    EXPECT_EQ(ReadBytes(m_Dir + "/old.wav").size(), 4056u);

    m_Rec.ParkMeters();
    SaveAs(m_Dir + "/no/such/folder/x.wav", 0);
    EXPECT_NE(LogText().find("CRecorder::Save() FAILED"), std::string::npos);
}

TEST_F(WavTransfer, AWorkerWithoutItsBufferEndsTheSaveCleanly) {
    MakeTake(1000);
    DWORD before = g_dwMemCount;
    SetAllocFailAfter(0);  // the worker's file buffer
    ScriptFileChooser({m_Dir + "/nomem.wav"});
    ASSERT_EQ(m_Rec.Save(), 1);
    // The worker must have met the failing allocation before the next line lifts it; lifting it
    // earlier would be a race that the worker could win. The busy flag still waits for the timer
    // after this.
    m_Rec.WaitForFileThread();
    SetAllocFailAfter(-1);
    ASSERT_TRUE(m_Window.PumpUntil([&] { return m_Rec.m_bSaving == 0; }));
    ExpectMetersBack();
    EXPECT_EQ(g_dwMemCount, before);
    EXPECT_NE(LogText().find("CRecorder::WriteInBlocks() FAILED out of memory"), std::string::npos);
    // No file is left, and the user is told.
    EXPECT_FALSE(std::filesystem::exists(m_Dir + "/nomem.wav"));
    const auto boxes = ScriptedMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The recording could not be saved as " + m_Dir +
                                 "/nomem.wav: out of memory. It is still in memory.");
}

// A small file system of the test's own, mounted on `dir` (as root), unmounted when it goes.
class SmallMount {
public:
    // `options` goes to mount's -o, for example "size=64k". When the mount fails, the directory
    // stays behind as an ordinary one, so a test must check Mounted() before relying on the
    // limits.
    SmallMount(const std::string& dir, const char* options) : m_Dir(dir) {
        std::filesystem::create_directories(dir);
        m_bMounted = RunCommand("mount -t tmpfs -o " + std::string(options) + " vx-test " + dir) == 0;
    }
    ~SmallMount() {
        // Runs when the test body ends, before TearDown. A mount that never succeeded is not
        // unmounted.
        if (m_bMounted) RunCommand("umount " + m_Dir);
    }
    bool Mounted() const { return m_bMounted; }

private:
    std::string m_Dir;
    bool m_bMounted = false;
};

// A save that cannot complete (a full disk, a full device, a read-only folder) keeps the old file or
// leaves none, keeps the take in memory and says why in a box, in the system's words.
TEST_F(WavTransfer, ASaveThatFailsKeepsTheOldFileAndTheTakeAndSaysWhy) {
    const std::string full = m_Dir + "/full", readOnly = m_Dir + "/read-only";
    // 64 KB cannot hold the 192056 bytes of the take saved in the loop, but it has room for the
    // old file and for the 4056-byte save at the end.
    SmallMount fullMount(full, "size=64k");
    ASSERT_TRUE(fullMount.Mounted()) << "needs root to mount a small tmpfs on " << full;
    WriteBytes(full + "/take.wav", Bytes{'o', 'l', 'd'});
    SmallMount readOnlyMount(readOnly, "ro,size=64k");
    ASSERT_TRUE(readOnlyMount.Mounted()) << "needs root to mount a read-only tmpfs on " << readOnly;
    struct Case {
        std::string path;
        int started;                     // whether the worker thread starts
        const char* reason;              // the system's words
        std::vector<std::string> files;  // the folder's files afterwards
    };
    const Case kCases[] = {
        {full + "/take.wav", 1, "No space left on device", {"take.wav"}},
        {full + "/new.wav", 1, "No space left on device", {"take.wav"}},
        {m_Dir + "/device.wav", 1, "No space left on device", {}},  // a link to /dev/full
        {readOnly + "/take.wav", 0, "Read-only file system", {}},
    };
    ASSERT_EQ(symlink("/dev/full", (m_Dir + "/device.wav").c_str()), 0);
    MakeTake(48000);  // 192 KB
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        m_Rec.ParkMeters();
        ScriptMessageBoxes({IDYES});
        SaveAs(c.path, c.started);
        // The overwrite question may come first, answered by the scripted Yes, so the failure
        // message is looked for in the last box.
        const auto boxes = ScriptedMessageBoxCalls();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().caption, "Error");
        EXPECT_NE(boxes.back().text.find("could not be saved as " + c.path + ": "), std::string::npos)
            << boxes.back().text;
        EXPECT_NE(boxes.back().text.find(c.reason), std::string::npos) << boxes.back().text;
        // device.wav lies directly in the test's own folder, next to the log and the mount points,
        // so a full listing would say nothing about the save there.
        if (c.path != m_Dir + "/device.wav") {
            std::vector<std::string> files;
            const std::string folder = c.path.substr(0, c.path.rfind('/'));
            // The order of a directory listing is unspecified. The comparison needs no sorting
            // because the expected lists hold at most one name.
            for (const auto& e : std::filesystem::directory_iterator(folder))
                files.push_back(e.path().filename());
            EXPECT_EQ(files, c.files) << "nothing of the failed take is left";
        }
        EXPECT_EQ(ReadBytes(full + "/take.wav"), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(m_Rec.m_iLength, 48000);
        EXPECT_EQ(m_Rec.m_pnSamples[0][47999], static_cast<short>(static_cast<uint16_t>(47999 * 37 + 5)));
    }
    EXPECT_NE(LogText().find("CRecorder::Save() FAILED"), std::string::npos);

    // Room again: the same save replaces the old file whole.
    m_Rec.ParkMeters();
    ScriptMessageBoxes({IDYES});
    MakeTake(1000);
    SaveAs(full + "/take.wav");
    EXPECT_EQ(ReadBytes(full + "/take.wav").size(), 4056u);
}

// One format that sox is asked to write. `what` labels failures and names the file, while
// `encoding` is sox's own word and also decides between float and integer arithmetic in Expected16
// and CodeBytes. The codes repeat through the interleaved samples of the file.
struct FormatCase {
    const char* what;
    const char* encoding;
    int bits;
    int channels;
    std::vector<int64_t> codes;  // sample codes in the file; floats are codes x 2^-20
};

// The conversion rules restated for the test, so the loader is checked against arithmetic of its
// own.
int16_t Expected16(const FormatCase& c, int64_t code) {
    if (std::strcmp(c.encoding, "floating-point") == 0) {
        // A code of 524288 is 0.5 and becomes 16384. Fractions are cut towards zero, so code -1
        // becomes 0 and 1048575, just under full scale, becomes 32767.
        double v = std::ldexp(static_cast<double>(code), -20) * 32768.0;
        return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
    }
    switch (c.bits) {
        case 8:
            // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0
            // and 255 becomes 32512.
            return static_cast<int16_t>((code - 128) * 256);
        case 16:
            return static_cast<int16_t>(code);
        case 24:
            // The shift rounds down, so -257 becomes -2 and -1 stays -1.
            return static_cast<int16_t>(code >> 8);
        default:
            // Division cuts towards zero, unlike the shift for 24 bits: -98304 becomes -1 and
            // -65535 becomes 0. The two must not be interchanged.
            return static_cast<int16_t>(code / 65536);
    }
}

Bytes CodeBytes(const FormatCase& c, int64_t code) {
    Bytes b;
    if (std::strcmp(c.encoding, "floating-point") == 0) {
        // The codes need at most 21 bits, so a float holds each exactly and the file carries no
        // rounding of its own.
        float v = static_cast<float>(std::ldexp(static_cast<double>(code), -20));
        uint32_t u;
        std::memcpy(&u, &v, 4);
        AddLe(b, u, 4);
    } else {
        AddLe(b, static_cast<uint32_t>(code), c.bits / 8);
    }
    return b;
}

TEST_F(WavTransfer, EveryAcceptedFormatLoadsWithItsConversion) {
    REQUIRE_SOX();
    const std::vector<FormatCase> cases = {
        {"8-bit", "unsigned-integer", 8, 1, {0, 1, 127, 128, 129, 255}},
        {"8-bit", "unsigned-integer", 8, 2, {0, 128, 200, 255}},
        {"16-bit", "signed-integer", 16, 1, {-32768, -1, 0, 1, 32767}},
        {"16-bit", "signed-integer", 16, 2, {-32768, -12345, 0, 32767}},
        {"24-bit", "signed-integer", 24, 1, {-8388608, -257, -1, 0, 0x123456, 8388607}},
        {"24-bit", "signed-integer", 24, 2, {-8388608, 0x123456, -1, 8388607}},
        {"32-bit", "signed-integer", 32, 1, {INT32_MIN, -98304, -65537, -65535, 0, 98304, INT32_MAX}},
        {"32-bit", "signed-integer", 32, 2, {-98304, 98304, 65535, INT32_MAX}},
        // IEEE floats are full scale at 1.0: 0.5 becomes 16384, not a 32-bit integer's 16256.
        {"float", "floating-point", 32, 1, {-1048576, -524288, -1, 0, 1, 524288, 1048575}},
        {"float", "floating-point", 32, 2, {524288, -1048576, 12345, 1048575}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " x " << c.channels);
        const int frames = 1000;
        Bytes raw;
        std::vector<int16_t> want[2];
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch) {
                // In stereo the codes alternate between the channels: with four codes the left
                // channel gets the first and third, the right the second and fourth, so a mix-up
                // of channels is seen.
                int64_t code = c.codes[static_cast<size_t>(i * c.channels + ch) % c.codes.size()];
                Bytes b = CodeBytes(c, code);
                raw.insert(raw.end(), b.begin(), b.end());
                want[ch].push_back(Expected16(c, code));
            }
        if (c.channels == 1) want[1] = want[0];  // mono feeds both channels
        std::string wav = SoxWav(std::string(c.what) + std::to_string(c.channels), raw, 48000, c.encoding,
                                 c.bits, c.channels);
        m_Rec.ParkMeters();
        Progress().clear();
        Load(wav);
        ASSERT_EQ(m_Rec.m_iEnd, frames);
        EXPECT_EQ(m_Rec.m_iLength, frames);
        for (int i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(m_Rec.m_pnSamples[ch][i], want[ch][static_cast<size_t>(i)])
                    << "channel " << ch << " frame " << i;
        ASSERT_EQ(Progress().size(), 100u);
        EXPECT_EQ(Progress().back(), 100u);
        EXPECT_EQ(m_Rec.m_dwPercentageLoaded, 0u) << "the bar empties once the load is done";
        // Counts bytes as they lie in the file, before conversion: 1000 stereo frames of 24 bits
        // are 6000.
        EXPECT_EQ(m_Rec.m_dwBytesDone, static_cast<DWORD>(frames * c.channels * c.bits / 8));
    }
    EXPECT_NE(LogText().find("CRecorder::LoadInBlocks() sampling info : 48000 Hz, 24 bit, 2 channel"),
              std::string::npos);
}

TEST_F(WavTransfer, OtherRatesAreConvertedBlockByBlock) {
    REQUIRE_SOX();
    struct Case {
        int rate;
        int frames;
    };
    // 96 kHz keeps every second frame, 24 kHz repeats each twice, 44.1 kHz takes frame t x 0.91875
    // counted from the start of each block.
    for (const Case& c : {Case{96000, 4000}, Case{24000, 1000}, Case{44100, 4410}}) {
        SCOPED_TRACE(c.rate);
        Bytes raw;
        for (int i = 0; i < c.frames; ++i) {
            // The left value is the frame's own number and the right its negative, so a stored
            // sample tells which source frame it came from. This holds while the frame count stays
            // below 32768.
            AddLe(raw, static_cast<uint16_t>(i), 2);
            AddLe(raw, static_cast<uint16_t>(-i), 2);
        }
        std::string wav = SoxWav("rate" + std::to_string(c.rate), raw, c.rate, "signed-integer", 16, 2);
        m_Rec.ParkMeters();
        Load(wav);

        const float step = static_cast<float>(c.rate) / 48000.0f;
        const int blockFrames = c.frames / 100;
        std::vector<int> source;
        for (int first = 0; first < c.frames; first += blockFrames) {
            const int inBlock = std::min(blockFrames, c.frames - first);
            // At 44.1 kHz a block is 44 frames, and 44 / 0.91875 = 47.89 gives 47 stored frames.
            // The 10 frames left after 100 blocks give 10 more, 4710 in all. The count is cut down
            // per block, so converting the file in one piece would give a different length.
            const int n = static_cast<int>(static_cast<float>(inBlock) * (1.0f / step));
            for (int t = 0; t < n; ++t)
                source.push_back(first +
                                 std::min(static_cast<int>(static_cast<float>(t) * step), inBlock - 1));
        }
        ASSERT_EQ(m_Rec.m_iEnd, static_cast<int>(source.size()));
        for (size_t i = 0; i < source.size(); ++i) {
            ASSERT_EQ(m_Rec.m_pnSamples[0][i], static_cast<int16_t>(source[i])) << "frame " << i;
            ASSERT_EQ(m_Rec.m_pnSamples[1][i], static_cast<int16_t>(-source[i])) << "frame " << i;
        }
        // These fixed values check the stepping without the model above: frame 7 comes from 7 x 2
        // = 14 here, and from 7 x 0.5 = 3.5, cut to 3, at 24 kHz.
        if (c.rate == 96000) {
            EXPECT_EQ(m_Rec.m_pnSamples[0][7], 14);
        }
        if (c.rate == 24000) {
            EXPECT_EQ(m_Rec.m_pnSamples[0][7], 3);
        }
    }
}

TEST_F(WavTransfer, AFileWithFourChannelsIsReadButStoresNothing) {
    REQUIRE_SOX();
    // 500 frames of four 16-bit samples. The fill is not zero, so a sample stored by mistake would
    // show.
    Bytes raw(static_cast<size_t>(500 * 4 * 2), 0x11);
    std::string wav = SoxWav("quad", raw, 48000, "signed-integer", 16, 4);
    // Leaves a take behind (its first left sample is 5), so the zeros and empty counts below prove
    // that the load cleared it.
    MakeTake(100);
    Load(wav);
    EXPECT_EQ(m_Rec.m_dwNumBlocksLoaded, 100u);
    EXPECT_EQ(m_Rec.m_iEnd, 0);
    EXPECT_EQ(m_Rec.m_iLength, 0);
    EXPECT_EQ(m_Rec.m_pnSamples[0][0], 0) << "the arrays were cleared for the load";
}

TEST_F(WavTransfer, AFileOfFewerThan100FramesLoadsAFrameAtATime) {
    std::vector<int16_t> s;
    for (int i = 0; i < 37; ++i) s.push_back(static_cast<int16_t>(100 + i));
    WriteBytes(m_Dir + "/short.wav", Pcm16(1, 48000, s));
    Load(m_Dir + "/short.wav");
    EXPECT_EQ(m_Rec.m_iEnd, 37);
    // 37 / 100 is 0 in whole numbers, so the block size falls back to one frame and there are as
    // many blocks as frames.
    EXPECT_EQ(m_Rec.m_dwNumBlocksLoaded, 37u);
    EXPECT_EQ(m_Rec.m_pnSamples[1][36], 136);
}

TEST_F(WavTransfer, AFileThatWouldFillTheCapacityIsRefused) {
    m_Rec.m_iCapacity = 1000;  // a smaller limit inside the allocated arrays
    struct Case {
        int rate, frames;
        bool fits;
    };
    // The length at 48 kHz must stay below the capacity, not just reach it: 1000 frames are
    // refused and 999 fit. At 96 kHz 2000 frames become 1000 and are refused; at 24 kHz 500 frames
    // are enough to reach the limit.
    for (const Case& c : {Case{48000, 1000, false}, Case{48000, 999, true}, Case{96000, 2000, false},
                          Case{96000, 1998, true}, Case{24000, 500, false}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames at " << c.rate);
        std::string path = m_Dir + "/big.wav";
        WriteBytes(path, Pcm16(2, c.rate, std::vector<int16_t>(static_cast<size_t>(c.frames) * 2, 9)));
        ScriptMessageBoxes();
        m_Rec.ParkMeters();
        Load(path, c.fits ? 1 : 0);
        if (!c.fits) {
            auto boxes = ScriptedMessageBoxCalls();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "File too big");
            EXPECT_EQ(boxes[0].caption, "Error");
            EXPECT_EQ(boxes[0].type, MB_OK);
        } else {
            // A bound instead of an exact count, because conversion cuts each block down: 1998
            // frames at 96 kHz go in blocks of 19 that give 9 each, so fewer than 999 are stored.
            EXPECT_LT(m_Rec.m_iEnd, 1000);
        }
    }
    EXPECT_NE(LogText().find("CRecorder::LoadInBlocks() FAILED File too big"), std::string::npos);
}

TEST_F(WavTransfer, AFileThatEndsEarlyKeepsWhatArrived) {
    std::vector<int16_t> s;
    for (int i = 0; i < 2 * 1000; ++i) s.push_back(static_cast<int16_t>(i));
    WriteBytes(m_Dir + "/cut.wav", Pcm16(2, 48000, s, 8000));  // claims 2000 frames, holds 1000
    Load(m_Dir + "/cut.wav");
    // The claimed 2000 frames make blocks of 20, so the 1000 frames present fill 50 blocks and the
    // next read fails. The load has already started by then, so it still counts as started and
    // ends in the normal way.
    EXPECT_NE(LogText().find("CRecorder::ReadInBlocks() Read() FAILED m_dwNumBlocksLoaded =  50"),
              std::string::npos);
    EXPECT_EQ(m_Rec.m_iEnd, 1000);
    EXPECT_EQ(m_Rec.m_pnSamples[1][999], 1999);
    EXPECT_EQ(m_Rec.m_dwPercentageLoaded, 0u);
}

TEST_F(WavTransfer, FilesThatAreNoUsableWavAreRefusedAtOnce) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes noData = Pcm16(2, 48000, {1, 2});
    noData[36] = 'x';  // "data" becomes "xata"
    Bytes zeroAlign = Pcm16(2, 48000, {1, 2});
    // The block align is 4, so clearing its low byte makes the whole field 0 and leaves no frame
    // size to count frames with.
    zeroAlign[32] = 0;
    const Case cases[] = {
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"no data chunk", noData},
        {"a block align of 0", zeroAlign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(m_Dir + "/bad.wav", c.bytes);
        m_Rec.ParkMeters();
        Load(m_Dir + "/bad.wav", 0);
    }
    m_Rec.ParkMeters();
    Load(m_Dir + "/missing.wav", 0);
    ScriptFileChooser({""});
    m_Rec.ParkMeters();
    EXPECT_EQ(m_Rec.LoadInBlocks(), 0);
    ExpectMetersBack();
    EXPECT_NE(LogText().find("\nCRecorder::LoadInBlocks() FAILED"), std::string::npos);
}

TEST_F(WavTransfer, OneTransferAtATime) {
    MakeTake(48000);
    // The path is scripted twice so that a second call would find one if it got as far as the
    // chooser. The refusals below then come from the running transfer, not from a cancelled
    // dialog.
    ScriptFileChooser({m_Dir + "/first.wav", m_Dir + "/first.wav"});
    ASSERT_EQ(m_Rec.Save(), 1);
    // Until timer 2 has run the save counts as running: a load would share the file and the arrays.
    EXPECT_EQ(m_Rec.LoadInBlocks(), 0);
    EXPECT_EQ(m_Rec.Save(), 0);
    // Record clears the arrays, which the worker may still be writing to the file.
    EXPECT_EQ(m_Rec.Record(), 0);
    EXPECT_EQ(m_Rec.m_bSaving, 1);
    EXPECT_NE(LogText().find("CRecorder::LoadInBlocks() FAILED a file transfer is running"),
              std::string::npos);
    ASSERT_TRUE(m_Window.PumpUntil([&] { return m_Rec.m_bSaving == 0; }));
    // The saved take loads back as it was.
    short first = m_Rec.m_pnSamples[0][4321];
    // Overwrites a sample that was 28810, so the comparison at the end can pass only if the load
    // really stored it again.
    m_Rec.m_pnSamples[0][4321] = 0;
    ScriptFileChooser({m_Dir + "/first.wav"});
    ASSERT_EQ(m_Rec.LoadInBlocks(), 1);
    ASSERT_TRUE(m_Window.PumpUntil([&] { return m_Rec.m_bLoading == 0; }));
    EXPECT_EQ(m_Rec.m_iEnd, 48000);
    EXPECT_EQ(m_Rec.m_pnSamples[0][4321], first);
}

TEST_F(WavTransfer, WithoutAWindowTheTransferEndsByItself) {
    SetTimerWindow(nullptr);  // a program without a message loop
    std::vector<int16_t> s(200, 5);
    WriteBytes(m_Dir + "/w.wav", Pcm16(2, 48000, s));
    ScriptFileChooser({m_Dir + "/w.wav"});
    ASSERT_EQ(m_Rec.LoadInBlocks(), 1);
    m_Rec.WaitForFileThread();
    // Nothing is pumped here: by the time the worker has been waited for, the flag must be down
    // and the meters back.
    EXPECT_EQ(m_Rec.m_bLoading, 0);
    ExpectMetersBack();
    EXPECT_EQ(m_Rec.m_iEnd, 100);
}

TEST_F(WavTransfer, StoppingAudioWaitsForARunningSave) {
    // Two million frames make a file of about 8 MB, so that the worker is likely to be still
    // writing when Release is called.
    MakeTake(2000000);
    ScriptFileChooser({m_Dir + "/long.wav"});
    ASSERT_EQ(m_Rec.Save(), 1);
    m_Rec.Release();  // what a restart of audio does first: the arrays outlive the worker
    EXPECT_EQ(m_Rec.m_pnSamples[0], nullptr);
    // Release waits for the worker but not for the timer, so the busy flag still has to be pumped
    // down. The full file size then shows that the arrays lasted to the end of the save.
    ASSERT_TRUE(m_Window.PumpUntil([&] { return m_Rec.m_bSaving == 0; }));
    EXPECT_EQ(ReadBytes(m_Dir + "/long.wav").size(), 56u + 8000000u);
    // Until audio is up again there are no arrays: nothing can be saved or loaded.
    m_Rec.ParkMeters();
    SaveAs(m_Dir + "/none.wav", 0);
    EXPECT_FALSE(std::filesystem::exists(m_Dir + "/none.wav"));
    m_Rec.ParkMeters();
    Load(m_Dir + "/long.wav", 0);
    ASSERT_EQ(m_Rec.Init(TestStream()), 1);
}

}  // namespace
