#pragma once
// The fixture of the live program's tests: a folder of the test's own, and the server, probe and
// program of the JACK rig, all stopped at the end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "JackRig.h"
#include "support/TestSupport.h"

class LiveRigTest : public ::testing::Test {
protected:
    // `prefix` names the folder, with the test's name.
    void SetUpRig(const std::string& prefix) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = MakeTempDir(prefix + info->name());
        ASSERT_EQ(access((std::string(VX_BINARY_DIR) + "/vexaphon-live").c_str(), X_OK), 0)
            << "vexaphon-live is not built: build the whole tree first";
    }
    void TearDown() override {
        m_Live.Kill();
        m_Server.Resume();  // the probe's clients close on a server that answers
        m_Probe.Close();
        m_Server.Stop();
    }

    std::string m_Dir;
    JackServer m_Server;
    JackProbe m_Probe;
    LiveProcess m_Live;
};
