/*
 * Starts the global log g_Log on a Logfile.txt in the test's own temporary directory and stops it
 * again when the test ends. Lines reads the whole file back, checks that it opens with Header and
 * returns only what follows, so a test compares just what it printed itself.
 */
#pragma once
// A log started on a fresh file of its own and detached again afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diag/Log.h"
#include "support/TestSupport.h"

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = MakeTempDir(std::string("log-") + info->test_suite_name() + "-" + info->name());
        m_Path = m_Dir + "/Logfile.txt";
        g_Log.Start(m_Path.c_str());
        ASSERT_TRUE(g_Log.IsOpen());
    }
    void TearDown() override { g_Log.Stop(); }

    std::string Contents() const {
        std::ifstream in(m_Path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Header() const {
        return "Marvolund Logfile\n\nCLog::CLog() FileNameNPath : " + m_Path + "\n\n";
    }
    // The lines written after the header.
    std::vector<std::string> Lines() const {
        std::string all = Contents();
        std::string header = Header();
        EXPECT_EQ(all.compare(0, header.size(), header), 0) << "the log does not start with its header";
        std::vector<std::string> lines;
        // A log shorter than its header gives an empty body here, because substr throws when its
        // start lies past the end.
        std::istringstream body(all.size() >= header.size() ? all.substr(header.size()) : "");
        for (std::string line; std::getline(body, line);) lines.push_back(line);
        return lines;
    }

    std::string m_Dir, m_Path;
};
