/*
 * Drives the shared g_Log and reads back the file it writes, checking formats, length limits,
 * restarts, rotation and use from several threads. The log is already open at m_Path when a test
 * body begins, and some tests then call Start to move it to another file. Contents() gives the raw
 * text with the header, while Lines() gives the printed lines without it. g_Log is one global
 * object, so the order of Start, Print, WriteTrailer and Stop within a test decides what each
 * check sees.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "LogFixture.h"

// Nothing is printed first, so the header has to come from starting the log and not from the first
// line.
TEST_F(LogTest, StartWritesTheHeader) {
    EXPECT_EQ(Contents(), Header());
    EXPECT_STREQ(g_Log.Path(), m_Path.c_str());
}

TEST_F(LogTest, EachFormWritesOneLine) {
    g_Log.Print("plain");
    g_Log.Print("two", "texts");
    g_Log.Print("int", -42);
    // The cast selects the DWORD form. Its value is shown as signed 32-bit, so 3000000000 comes
    // out as 3000000000 - 4294967296 = -1294967296.
    g_Log.Print("dword", static_cast<DWORD>(0xFFFFFFFFu));
    g_Log.Print("dword", static_cast<DWORD>(3000000000u));
    g_Log.Print("float", 0.5f);
    g_Log.Print("float", 1.0e10f);
    // Six decimals cannot hold this value, so it is written as 0.000000.
    g_Log.Print("float", 1.0e-7f);
    g_Log.Print("float", -2.25f);
    g_Log.Print("Driver name    = ", "ASIO4ALL v2");
    g_Log.Print("CPU name : ", 3);
    const std::vector<std::string> expect = {
        "plain",
        "two texts",
        "int -42",
        "dword -1",  // converted as a signed 32-bit number
        "dword -1294967296",
        "float 0.500000",
        "float 10000000000.000000",  // six decimals, never an exponent
        "float 0.000000",
        "float -2.250000",
        "Driver name    =  ASIO4ALL v2",  // a label's own blank plus the separating one
        "CPU name :  3",
    };
    EXPECT_EQ(Lines(), expect);
}

// Each call puts a null in another form or position, and the expected line names that form and
// which text was null. The valid half, such as "x" or 5, must not be written.
TEST_F(LogTest, NullTextWritesTheFormsErrorLineOnly) {
    g_Log.Print(static_cast<const char*>(nullptr));
    g_Log.Print(nullptr, "x");
    g_Log.Print("x", static_cast<const char*>(nullptr));
    g_Log.Print(nullptr, 5);
    g_Log.Print(nullptr, static_cast<DWORD>(5));
    g_Log.Print(nullptr, 1.5f);
    const std::vector<std::string> expect = {
        "ERROR CLog::Print(char *String) String = NULL",
        "ERROR CLog::Print(char *String, char *String2) String = NULL",
        "ERROR CLog::Print(char *String, char *String2) String2 = NULL",
        "ERROR CLog::Print(char *String, int i) String = NULL",
        "ERROR CLog::Print(char *String, DWORD d) String = NULL",
        "ERROR CLog::Print(char *String, float f) String = NULL",
    };
    EXPECT_EQ(Lines(), expect);
}

TEST_F(LogTest, LinesReachingTheBufferAreDropped) {
    // The two-text form also counts the blank between the texts: 1000 + 1 + 22 = 1023 is written,
    // 1000 + 1 + 23 = 1024 is dropped. The blank counts even after an empty first text, so 0 + 1 +
    // 1023 is dropped too.
    struct Case {
        size_t first, second;  // second 0: the one-text form
        bool written;
    };
    // A line holds at most 1023 characters before its terminator.
    const Case cases[] = {
        {1023, 0, true},   {1024, 0, false}, {5000, 0, false}, {1000, 22, true},
        {1000, 23, false}, {1, 1021, true},  {1, 1022, false}, {0, 1023, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.second));
        // Contents() returns everything logged so far, so the earlier length is used to cut out
        // what this case added.
        std::string before = Contents();
        std::string a(c.first, 'a'), b(c.second, 'b');
        if (c.second)
            g_Log.Print(a.c_str(), b.c_str());
        else
            g_Log.Print(a.c_str());
        std::string added = Contents().substr(before.size());
        // A line that is too long is dropped whole: no shortened text and no lone newline may
        // appear.
        EXPECT_EQ(added, c.written ? (c.second ? a + " " + b : a) + "\n" : "");
    }
    // The numeric forms count the number's text the same way.
    std::string label(1020, 'n');
    g_Log.Print(label.c_str(), 12);    // 1020 + 1 + 2
    g_Log.Print(label.c_str(), 123);   // reaches 1024
    g_Log.Print(label.c_str(), 0.5f);  // "0.500000" is too long
    std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    // The 1020 + 1 + 2 line is still the last one, which shows that both longer calls after it
    // wrote nothing.
    EXPECT_EQ(lines.back(), label + " 12");
    // A dropped line does not leave its text in the buffer for the next call.
    g_Log.Print("after");
    EXPECT_EQ(Lines().back(), "after");
}

TEST_F(LogTest, StartingTwiceKeepsOnlyTheSecondRun) {
    g_Log.Print("first run");
    // Starting again on the same path, without a Stop, empties the file, so "first run" is gone.
    g_Log.Start(m_Path.c_str());
    g_Log.Print("second run");
    EXPECT_EQ(Lines(), std::vector<std::string>{"second run"});
}

TEST_F(LogTest, StopDetachesAndTrailerEnds) {
    // The trailer does not close the log; Stop does. After Stop both Print and WriteTrailer do
    // nothing, so the contents stay the same as before it.
    g_Log.WriteTrailer();
    EXPECT_EQ(Contents(), Header() + "End of Marvolund Logfile\n\n");
    g_Log.Stop();
    EXPECT_FALSE(g_Log.IsOpen());
    g_Log.Print("lost");
    g_Log.WriteTrailer();
    EXPECT_EQ(Contents(), Header() + "End of Marvolund Logfile\n\n");
}

TEST_F(LogTest, RelativeNameIsFixedToTheStartDirectory) {
    char here[1024];
    // The working directory belongs to the whole process, so it is saved here and restored further
    // down; otherwise later tests would run from a temporary folder.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(m_Dir.c_str()), 0);
    g_Log.Start("Other.txt");
    std::string other = m_Dir + "/Other.txt";
    EXPECT_STREQ(g_Log.Path(), other.c_str());
    // Moving to another directory does not move the log.
    std::string elsewhere = MakeTempDir("log-elsewhere");
    ASSERT_EQ(chdir(elsewhere.c_str()), 0);
    g_Log.Print("still here");
    ASSERT_EQ(chdir(here), 0);
    // Opened by its full path, so the read does not depend on the current directory.
    std::ifstream in(other);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "Marvolund Logfile\n\nCLog::CLog() FileNameNPath : " + other + "\n\nstill here\n");
    // A log that resolved its name again at each write would have created a second file here.
    EXPECT_FALSE(std::ifstream(elsewhere + "/Other.txt").good());
}

// A stream of lines (35,000 control commands) keeps at most two files of kLogRotateBytes each.
TEST_F(LogTest, ALongRunRotatesTheFile) {
    const std::string line = "Control channel:  status -> ok preset 0 \"Clean\" panels none mixer 1.00";
    // The line has 70 characters and its newline makes 71, so 35,000 of them come to 2,485,000
    // bytes.
    const long perLine = static_cast<long>(line.size()) + 1;
    const long lines = 35000;
    for (long i = 0; i < lines; ++i) g_Log.Print(line.c_str());
    const std::string older = m_Path + ".1";
    const long size = static_cast<long>(Contents().size());
    const long olderSize = static_cast<long>(ReadBytes(older).size());
    EXPECT_LT(size, kLogRotateBytes);
    // The older file must have reached the limit before it was moved aside, and may pass it by
    // less than two lines.
    EXPECT_GE(olderSize, kLogRotateBytes);
    EXPECT_LT(olderSize, kLogRotateBytes + perLine * 2);
    // The new file says where the earlier lines went, and the latest line is the last one.
    const std::string head =
        "Marvolund Logfile\n\nCLog::WriteLine() the earlier lines are in " + older + "\n\n";
    EXPECT_EQ(Contents().compare(0, head.size(), head), 0) << Contents().substr(0, 200);
    g_Log.Print("last");
    const std::string all = Contents();
    EXPECT_EQ(all.substr(all.size() - 5), "last\n");
}

TEST_F(LogTest, ALogOnADeviceNeverRotates) {
    // Through a link to /dev/null, as --log /dev/stderr or a redirect would give: rotating would rename
    // the link (or, as root, the device itself).
    const std::string link = m_Dir + "/to-null.txt";
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    ASSERT_TRUE(g_Log.Start(link.c_str()));
    const std::string line(200, 'x');
    // Each call writes 201 bytes, so more than kLogRotateBytes / 200 calls are sure to pass the
    // limit at which a regular file would rotate.
    for (long i = 0; i <= kLogRotateBytes / 200 + 10; ++i) g_Log.Print(line.c_str());
    struct stat st;
    // lstat looks at the link itself. stat would follow it to the device, and the S_ISLNK check
    // could not succeed.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A rotated file could turn up beside the link or beside the device it points to, so both
    // names are checked.
    EXPECT_NE(access((link + ".1").c_str(), F_OK), 0);
    EXPECT_NE(access("/dev/null.1", F_OK), 0);
}

TEST_F(LogTest, UnwritableFileIsIgnored) {
    g_Log.Start((m_Dir + "/no/such/folder/Logfile.txt").c_str());
    // The failed Start also leaves the log at m_Path closed, so later prints do not fall back to
    // the earlier file.
    EXPECT_FALSE(g_Log.IsOpen());
    g_Log.Print("nowhere");  // writes nothing and does not fail
    g_Log.Print("nowhere", 1.0f);
}

TEST_F(LogTest, ConcurrentPrintsLeaveWholeLines) {
    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread repeats its own letter 200 times, 'a' for 0 up to 'h' for 7, so text
            // from two threads mixed in one line shows up in the comparison below.
            std::string text =
                "thread " + std::to_string(t) + " " + std::string(200, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                // The three forms take turns, so lines of different lengths and formats compete
                // for the log.
                switch (i % 3) {
                    case 0:
                        g_Log.Print(text.c_str());
                        break;
                    case 1:
                        g_Log.Print(text.c_str(), i);
                        break;
                    default:
                        g_Log.Print(text.c_str(), static_cast<float>(i));
                        break;
                }
            }
        });
    }
    // All writers must have finished before the file is read, or the count of 8 * 300 = 2400 lines
    // could come up short.
    for (std::thread& th : threads) th.join();

    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::vector<int> perThread(kThreads, 0);
    for (const std::string& line : lines) {
        int t = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d ", &t), 1) << line;
        // Checked before t is used as an index into perThread.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        std::string text = "thread " + std::to_string(t) + " " + std::string(200, static_cast<char>('a' + t));
        ASSERT_EQ(line.compare(0, text.size(), text), 0) << line;
        std::string rest = line.substr(text.size());
        // What follows the text is either nothing, from the one-text form, or a blank and a number
        // such as " 1" or " 2.000000". The search starts at 1 to skip that blank.
        bool whole =
            rest.empty() || (rest[0] == ' ' && rest.find_first_not_of("0123456789.", 1) == std::string::npos);
        ASSERT_TRUE(whole) << line;
        ++perThread[t];
    }
    // The total alone could hide a line lost by one thread and doubled by another.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(perThread[t], kLines);
}
