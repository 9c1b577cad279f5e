/*
 * Gives each audio test its own copy of the process-wide state that the audio code works on. SetUp
 * points the log, the ASIO driver, the kernel-streaming backend and the message boxes at scripted
 * doubles, then sets the globals and creates the audio events. TearDown ends the streaming thread
 * first, because that thread uses the events and the backend that are taken away next. The log
 * helpers read the file again at each call, and Switch plays one buffer through the ASIO host.
 */
#include "AudioFixture.h"

#include <fstream>
#include <sstream>

#include "DirectKS2/CaptureThread.h"
#include "audio/Asio.h"
#include "audio/AudioStartup.h"
#include "diag/Log.h"
#include "dsp/Dsp.h"
#include "dsp/DspGlobals.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "support/ChainHelpers.h"
#include "support/TestSupport.h"

int AudioTest::s_iBoxes = 0;
std::string AudioTest::s_LastBoxText;
std::string AudioTest::s_LastBoxCaption;

namespace {
int CountBox(HWND, const char* text, const char* caption, UINT) {
    ++AudioTest::s_iBoxes;
    AudioTest::s_LastBoxText = text ? text : "";
    AudioTest::s_LastBoxCaption = caption ? caption : "";
    return IDOK;
}
}  // namespace

void AudioTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("audio-") + info->test_suite_name() + "-" + info->name();
    // Parameterised and typed tests have slashes or angle brackets in their names, which would not
    // fit into one directory name.
    for (char& c : name)
        if (c == '/' || c == '<' || c == '>' || c == ' ') c = '_';
    m_Dir = MakeTempDir(name);
    m_LogPath = m_Dir + "/Logfile.txt";
    g_Log.Start(m_LogPath.c_str());

    RegistryClear();
    InstallScriptedAsio(&m_Script);
    s_iBoxes = 0;
    s_LastBoxText.clear();
    s_LastBoxCaption.clear();
    SetMessageBoxHandler(CountBox);

    m_Ks.devices.push_back(CKsScript::Duplex("hw:0", "Scripted Card"));
    m_pOldKs = SetKsBackend(&m_Ks);
    g_iPinFailure = 0;
    g_iCaptureDevice = g_iRenderDevice = 0;
    g_hWnd = nullptr;

    ResetChain();
    g_iWinMajorVersion = 5;
    g_iAudioInterface = g_iLastAudioInterface = 1;
    g_bAsioPresent = 0;
    g_iNumAudioInterfaces = 0;
    g_fSamplingFreq = g_fRequestedSamplingFreq = g_fLastSamplingFreq = 48000.0f;
    g_iMaxSamplingFreq = 0;
    g_iRequestedBlockSize = 1200;
    SetBlockGlobals(48000.0f, 1200);
    g_iPriorityClass = 32;
    g_hCaptureThread = nullptr;
    g_bClosing = 0;
    CreateAudioEvents();
}

void AudioTest::TearDown() {
    EXPECT_TRUE(EndKsThread());
    // Null goes in when the earlier backend was this fixture's own, so that no pointer to m_Ks
    // outlives it.
    SetKsBackend(m_pOldKs == &m_Ks ? nullptr : m_pOldKs);
    Asio.Release();
    g_AsioInput.Free("Input", "Input");
    ResetChain();
    CloseAudioEvents();
    UninstallScriptedAsio();
    SetMessageBoxHandler(nullptr);
    g_Log.Stop();
}

bool AudioTest::EndKsThread() {
    if (!g_hCaptureThread) return true;
    // Both waits give up after about 500 x 10 ms, five seconds each, so a stuck thread fails the
    // test instead of hanging it.
    for (int i = 0; i < 500 && g_iKsThreadState.load() == 0; ++i) Sleep(10);
    SetEvent(g_hAudioEvent[eAbort]);
    // The thread's CM_EXIT_THREAD waits for this thread's window, if it has one.
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        ended = WaitForSingleObject(g_hCaptureThread, 10) == WAIT_OBJECT_0;
    }
    CloseHandle(g_hCaptureThread);
    g_hCaptureThread = nullptr;
    // A thread that failed in its set-up never takes the abort signal; left set, it would end the
    // next thread at once.
    ResetEvent(g_hAudioEvent[eAbort]);
    return ended;
}

std::vector<std::string> AudioTest::LogLines() const {
    std::ifstream f(m_LogPath);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(f, line)) lines.push_back(line);
    return lines;
}

int AudioTest::Logged(const std::string& line) const {
    int n = 0;
    for (const std::string& l : LogLines()) n += l == line;
    return n;
}

bool AudioTest::LoggedInOrder(const std::vector<std::string>& lines) const {
    // The first expected line not found yet. For {A, B}, a log of B, A, B matches at the second B.
    size_t next = 0;
    for (const std::string& l : LogLines())
        if (next < lines.size() && l == lines[next]) ++next;
    return next == lines.size();
}

void AudioTest::ClearLog() const {
    std::ofstream(m_LogPath, std::ios::trunc);
}

void AudioTest::RemoveDriver() {
    RegistryDeleteValue(HKEY_LOCAL_MACHINE, "Software\\ASIO\\ASIO4ALL v2", "CLSID");
}

int AudioTest::InitHost(int block) {
    g_iRequestedBlockSize = block;
    const int ok = Asio.Init();
    g_Dsp.m_Mixer.m_fVolOut = 1.0f;
    return ok;
}

void AudioTest::Switch(long index, const std::vector<int32_t>& in, std::vector<int32_t>* pLeft,
                       std::vector<int32_t>* pRight) {
    const size_t n = static_cast<size_t>(m_Script.bufferSize);
    int32_t* input = m_Script.Buffer(0, index);
    // Short input is padded with silence: 100 samples in a buffer of 256 leave frames 100 to 255
    // at zero.
    for (size_t k = 0; k < n; ++k) input[k] = k < in.size() ? in[k] : 0;
    // A failed assertion leaves only this function, so the caller's vectors then keep their old
    // contents.
    ASSERT_TRUE(m_Script.Switch(index));
    pLeft->assign(m_Script.Buffer(2, index), m_Script.Buffer(2, index) + n);
    pRight->assign(m_Script.Buffer(3, index), m_Script.Buffer(3, index) + n);
}
