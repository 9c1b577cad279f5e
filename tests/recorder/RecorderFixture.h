#pragma once
// A recorder initialised at 48 kHz with 64-frame blocks, fed block by block as the chain feeds it,
// and a log of the test's own.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diag/Log.h"
#include "dsp/DspGlobals.h"
#include "dsp/SampleBuffer.h"
#include "recorder/Recorder.h"
#include "support/ChainHelpers.h"
#include "support/TestSupport.h"

class RecorderTest : public ::testing::Test {
protected:
    static constexpr int B = 64;

    void SetUp() override {
        StartTestStream(48000.0f, B);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_Dir = MakeTempDir(std::string("recorder-") + info->test_suite_name() + "-" + info->name());
        m_Log = m_Dir + "/Logfile.txt";
        g_Log.Start(m_Log.c_str());
        ASSERT_EQ(m_Rec.Init(TestStream()), 1);
        ASSERT_EQ(m_In.Alloc("Input", "m_fInput", g_iBufMonoLen, g_iBlockSize), 1);
    }

    void TearDown() override {
        m_Rec.WaitForFileThread();
        m_In.Free("Input", "m_fInput");
        m_Rec.Release();
        StopTestStream();
        g_Log.Stop();
    }

    // One block of the given left and right values (the same value for every frame when the vectors
    // hold one entry), at the ring half the chain would use next.
    CSampleBuffer* Block(const std::vector<float>& left, const std::vector<float>& right) {
        m_iIndex = m_iIndex == 0 ? B : 0;
        for (int k = 0; k < B; ++k) {
            m_In.pfChannel[0][m_iIndex + k] = left.size() == 1 ? left[0] : left[static_cast<size_t>(k)];
            m_In.pfChannel[1][m_iIndex + k] = right.size() == 1 ? right[0] : right[static_cast<size_t>(k)];
        }
        return &m_In;
    }

    void RecordBlocks(int n, float first = 1.0f) {
        for (int b = 0; b < n; ++b) {
            std::vector<float> l(B), r(B);
            for (int k = 0; k < B; ++k) {
                l[static_cast<size_t>(k)] = first + static_cast<float>(b * B + k);
                r[static_cast<size_t>(k)] = -l[static_cast<size_t>(k)];
            }
            CSampleBuffer* block = Block(l, r);
            m_Rec.RecordBlock(block, m_iIndex);
        }
    }

    // Plays one block over a live input of 7777 and returns the left channel of what came out.
    std::vector<float> PlayOne(CSampleBuffer** pOut = nullptr) {
        CSampleBuffer* in = Block({7777.0f}, {7777.0f});
        CSampleBuffer* out = m_Rec.PlayBlock(in, m_iIndex);
        if (pOut) *pOut = out;
        return std::vector<float>(out->pfChannel[0] + m_iIndex, out->pfChannel[0] + m_iIndex + B);
    }

    std::string LogText() const {
        std::ifstream in(m_Log, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    CRecorder m_Rec;
    CSampleBuffer m_In;
    int m_iIndex = B;
    std::string m_Dir, m_Log;
};
