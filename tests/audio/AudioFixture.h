#pragma once
// A fixture for the audio start-up and the ASIO host: a log of its own, an empty registry with the
// scripted driver listed as "ASIO4ALL v2", the audio globals at their initial values, and message
// boxes counted instead of shown.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/AsioScripted.h"
#include "platform/KsScripted.h"

class AudioTest : public ::testing::Test {
public:
    static int s_iBoxes;
    static std::string s_LastBoxText, s_LastBoxCaption;

protected:
    void SetUp() override;
    void TearDown() override;

    std::vector<std::string> LogLines() const;
    // Lines of the log that are exactly `line`.
    int Logged(const std::string& line) const;
    // True when `lines` appear in the log in this order (other lines may come between).
    bool LoggedInOrder(const std::vector<std::string>& lines) const;
    void ClearLog() const;

    // Takes the scripted driver off the list: no driver of the name is registered.
    void RemoveDriver();

    // Brings the host up on the scripted driver at `block` frames, with every panel off and the
    // mixer at unity; returns CAsio::Init's result.
    int InitHost(int block);
    // One buffer switch on half `index` with `in` as input channel 0; returns both outputs.
    void Switch(long index, const std::vector<int32_t>& in, std::vector<int32_t>* pLeft,
                std::vector<int32_t>* pRight);

    // Ends a kernel-streaming thread that InitAudio started: waits for its set-up, aborts it and
    // waits for its end. False when it did not end in time.
    bool EndKsThread();

    CAsioScript m_Script;
    CKsScript m_Ks;  // one duplex device, "hw:0"
    IKsBackend* m_pOldKs = nullptr;
    std::string m_Dir, m_LogPath;
};
