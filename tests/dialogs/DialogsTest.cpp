// The dialogs on their control model, with no display: a scripted runner plays the user.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Dialogs.h"
#include "app/Shell.h"
#include "audio/Asio.h"
#include "audio/AudioStartup.h"
#include "diag/Log.h"
#include "dsp/DspGlobals.h"
#include "platform/FileChooser.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#if VX_GUI
#include "render/D3D.h"
#endif
#include "support/TestSupport.h"

namespace {

std::vector<std::vector<std::string>> s_launched;

// Takes the place of the program launcher: it notes the arguments and answers 1 without starting
// anything, so a test can press Help or click a link and then compare what would have run.
int RecordLaunch(const std::vector<std::string>& argv) {
    s_launched.push_back(argv);
    return 1;
}

// What the current test's script does inside the dialog; the runner calls it.
std::function<void(DialogState*)> s_play;
// ScriptDialogs gets this one function in SetUp; going through s_play lets a test change its
// script between two dialogs. With s_play empty nothing is pressed, and the dialog ends as if
// cancelled.
void Play(DialogState* pDialog) {
    if (s_play) s_play(pDialog);
}

// Puts the process-wide audio and dialog settings into a known state before a test and takes the
// hooks out again after it. The dialogs read and write these globals directly, so a test changes
// just the values it is about and then opens the dialog.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A directory named after the test keeps the logs of different tests apart.
        m_Dir = MakeTempDir(std::string("dialogs-") + info->name());
        m_LogPath = m_Dir + "/Logfile.txt";
        g_Log.Start(m_LogPath.c_str());
        s_launched.clear();
        // The launcher that was set before is kept, because TearDown has to put it back.
        m_pOldLauncher = SetProgramLauncher(RecordLaunch);
        ScriptDialogs(Play);
        s_play = nullptr;

        // Both interfaces, two direct-streaming devices, ASIO running at 48000 Hz and 1200 frames.
        InitSampleRateTables();
        g_iNumAudioInterfaces = 2;
        // These stored names are not what the dialog shows: the list built for these two
        // interfaces reads "ALSA (direct)" and "JACK".
        g_AudioInterfaces[0] = {0, "Direct KS"};
        g_AudioInterfaces[1] = {1, "Asio4All v2"};
        g_bAsioPresent = 1;
        std::snprintf(g_szCaptureDevices[0], 260, "%s", "hw:0 capture");
        std::snprintf(g_szCaptureDevices[1], 260, "%s", "hw:1 capture");
        std::snprintf(g_szRenderDevices[0], 260, "%s", "hw:0 playback");
        std::snprintf(g_szRenderDevices[1], 260, "%s", "hw:1 playback");
        g_iNumCaptureDevices = g_iNumRenderDevices = 2;
        g_iCaptureDevice = g_iRenderDevice = 0;
        g_iAudioInterface = g_iLastAudioInterface = 0;  // OK only signals the audio thread
        // Running, requested and last rate start equal; a test that needs to know which of them OK
        // took sets one apart first.
        g_fSamplingFreq = g_fRequestedSamplingFreq = g_fLastSamplingFreq = 48000.0f;
        g_iMaxSamplingFreq = 192000;
        // The setting is what the user chose and may be 0 for the first stop of the track bar; the
        // requested size is a number of frames to start with.
        g_iRequestedBlockSize = g_iBlockSizeSetting = 1200;
        g_iPriorityClass = 32;
        // New events for each test, closed again in TearDown, so an abort signalled by one test is
        // not seen by the next.
        CreateAudioEvents();
        // A window of this process, so the priority classes are really applied.
        g_hWnd = CreateMessageWindow("dialogs-test", DefWindowProcA, nullptr);
    }
    // Undoes what SetUp installed. g_bAsioDriverBlock is cleared here because an OK at the track
    // bar's first stop sets it and SetUp does not touch it.
    void TearDown() override {
        CloseAudioEvents();
        DestroyWindow(g_hWnd);
        // The handle is dead once the window is destroyed, so the global must not keep it.
        g_hWnd = nullptr;
        SetDialogRunner(nullptr);
        SetProgramLauncher(m_pOldLauncher);
        s_play = nullptr;
        g_bAsioDriverBlock = 0;
        g_Log.Stop();
    }

    // Reads the whole log file afresh on each call, so lines written since the last call are
    // included. A file that cannot be opened gives an empty string.
    std::string Log() const {
        std::ifstream in(m_LogPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The number of the last "g_iRequestedBlockSize = " line of the log (-1 when there is none).
    int LoggedBlockSize() const {
        const std::string log = Log();
        // Searching from the end finds the newest line, which matters when one test presses OK
        // several times into the same log.
        const size_t at = log.rfind("g_iRequestedBlockSize = ");
        // 24 is the length of the searched text, 21 characters of name and 3 of " = ", so atoi
        // starts at the first digit and stops at the end of the number.
        return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 24);
    }
    // A timeout of 0 asks for the state of the event without waiting, so an event that was not
    // signalled gives false at once.
    static bool Signalled(int event) { return WaitForSingleObject(g_hAudioEvent[event], 0) == WAIT_OBJECT_0; }

    std::string m_Dir, m_LogPath;
    ProgramLauncher m_pOldLauncher = nullptr;
};

// Looks up a control for a script. An unknown id is recorded as a test failure and answered with a
// blank control, so the script goes on to its closing step instead of following a null pointer.
const DialogControl& Control(DialogState* d, int id) {
    // Static because the function returns a reference, which must outlive the call.
    static DialogControl none;
    DialogControl* c = d->Find(id);
    EXPECT_NE(c, nullptr) << "no control " << id;
    return c ? *c : none;
}

// Sets three globals away from the fixture's values and checks that the controls open on them. 250
// frames is the sixth size of the table, and 6 * 5 gives bar position 30.
TEST_F(DialogsTest, OptionsOpensWithTheRunningSettings) {
    g_iCaptureDevice = 1;
    g_iBlockSizeSetting = 250;
    // 128 is the class of the second entry, "High", hence selection 1 below.
    g_iPriorityClass = 128;
    s_play = [](DialogState* d) {
        EXPECT_EQ(Control(d, 1048).text, "Audio interface");
        EXPECT_EQ(Control(d, IDC_INTERFACE).items, (std::vector<std::string>{"ALSA (direct)", "JACK"}));
        EXPECT_EQ(Control(d, IDC_INTERFACE).selection, 0);
        EXPECT_EQ(Control(d, IDC_INPUTDEVICE).items.size(), 2u);
        EXPECT_EQ(Control(d, IDC_INPUTDEVICE).selection, 1);
        EXPECT_EQ(Control(d, IDC_OUTPUTDEVICE).selection, 0);
        // Direct streaming offers nine rates; the other interface offers five, as later tests
        // check.
        EXPECT_EQ(Control(d, IDC_SAMPLERATE).items.size(), 9u);
        EXPECT_EQ(Control(d, IDC_SAMPLERATE).items[Control(d, IDC_SAMPLERATE).selection], "48000");
        EXPECT_EQ(Control(d, IDC_SLIDER1).position, 30);
        EXPECT_EQ(Control(d, IDC_BUFFERSIZE).text, "250");
        EXPECT_EQ(Control(d, IDC_PRIORITY).items,
                  (std::vector<std::string>{"Real time", "High", "Above Normal", "Normal"}));
        EXPECT_EQ(Control(d, IDC_PRIORITY).selection, 1);
        EXPECT_EQ(d->pTemplate->cx, 241);
        EXPECT_EQ(d->pTemplate->cy, 302);
    };
    // The script presses nothing, so the dialog ends with 2, the same result as Cancel.
    EXPECT_EQ(OpenOptionsDialog(nullptr), 2);
    EXPECT_EQ(ScriptedDialogResources(), std::vector<int>{IDD_OPTIONS});
}

// The first stop is "JACK's period": OK stores no size (0), and the next start follows the server
// (1200 frames through ALSA); from position 5 on, each size of the table has five positions.
TEST_F(DialogsTest, TrackBarFirstStopIsJacksPeriodThenEntryPerFivePositions) {
    struct Case {
        int position;
        const char* label;
        // What OK must store and what the next start must ask for. They differ at the first stop
        // alone, where 0 is stored and 1200 frames are requested.
        int setting, frames;
    };
    // clang-format off
    const Case kCases[] = {
        {0,   "JACK's period", 0,    1200}, {4,   "JACK's period", 0,    1200}, {-7, "JACK's period", 0, 1200},
        {5,   "25",            25,   25},   {9,   "25",            25,   25},   {10, "50",            50,   50},
        {21,  "150",           150,  150},  {85,  "1200",          1200, 1200}, {104, "1800",         1800, 1800},
        {105, "2000",          2000, 2000}, {250, "2000",          2000, 2000},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.position);
        // The script captures nothing, so it reaches the current row through this static pointer,
        // which is set before the dialog opens.
        static const Case* s_case;
        s_case = &c;
        // 300 is the result of no row, so a matching setting afterwards must have been written by
        // OK.
        g_iBlockSizeSetting = 300;
        s_play = [](DialogState* d) {
            // 21 sizes of five positions each put the start of the last one at 105, the end of the
            // bar.
            EXPECT_EQ(Control(d, IDC_SLIDER1).rangeMax, 105);
            DialogMoveTrackBar(d, IDC_SLIDER1, s_case->position);
            EXPECT_EQ(Control(d, IDC_BUFFERSIZE).text, s_case->label);
            DialogClickButton(d, IDOK);
        };
        EXPECT_EQ(OpenOptionsDialog(nullptr), 1);
        EXPECT_EQ(g_iBlockSizeSetting, c.setting);
        EXPECT_EQ(g_iRequestedBlockSize, c.frames);
        // The flag is 1 just when the size is left to the server, and must fall back to 0 when a
        // later row picks a size.
        EXPECT_EQ(g_bAsioDriverBlock, c.setting == 0 ? 1 : 0);
        // The log grows over all the rows; the last logged size is the one of this round.
        EXPECT_EQ(LoggedBlockSize(), c.frames) << Log();
    }
    // A setting of none opens at the first stop.
    g_iBlockSizeSetting = 0;
    s_play = [](DialogState* d) {
        EXPECT_EQ(Control(d, IDC_SLIDER1).position, 0);
        EXPECT_EQ(Control(d, IDC_BUFFERSIZE).text, "JACK's period");
        DialogClickButton(d, IDOK);
    };
    EXPECT_EQ(OpenOptionsDialog(nullptr), 1);
    EXPECT_EQ(g_iBlockSizeSetting, 0);
}

// Opens the dialog on a block size and a rate that its lists do not hold, then presses Enter. The
// two are treated differently: the size is replaced by what the bar stands on, the rate is kept.
TEST_F(DialogsTest, StoredValuesNotInTheTables) {
    // 1300 frames is no entry: the bar opens at 21 (150 frames) while the label keeps 1300.
    g_iBlockSizeSetting = 1300;
    // 36000 Hz is not an ASIO rate: no frequency is selected, and OK leaves the request alone.
    g_iAudioInterface = 1;
    g_fSamplingFreq = g_fRequestedSamplingFreq = 36000.0f;
    s_play = [](DialogState* d) {
        EXPECT_EQ(Control(d, IDC_SLIDER1).position, 21);
        EXPECT_EQ(Control(d, IDC_BUFFERSIZE).text, "1300");
        // Interface 1 is the one chosen, so its five rates and its single device line are shown,
        // although the running audio is still interface 0.
        EXPECT_EQ(Control(d, IDC_SAMPLERATE).items.size(), 5u);
        EXPECT_EQ(Control(d, IDC_SAMPLERATE).selection, -1);
        EXPECT_EQ(Control(d, IDC_INPUTDEVICE).items, std::vector<std::string>{"Chosen in the JACK server"});
        DialogPressEnter(d);
    };
    // The running audio is direct streaming (g_iLastAudioInterface 0): OK only signals its thread.
    EXPECT_EQ(OpenOptionsDialog(nullptr), 1);
    EXPECT_TRUE(Signalled(eAbort));
    // OK goes by the bar and not by the label: 21 / 5 is 4, the fourth size, 150, so the 1300 on
    // the label is lost.
    EXPECT_EQ(g_iRequestedBlockSize, 150);
    EXPECT_EQ(g_iBlockSizeSetting, 150);
    // With selection -1 there is no rate to take.
    EXPECT_EQ(g_fRequestedSamplingFreq, 36000.0f);
}

// OK without any change still signals the audio thread, so it also serves to restart the audio;
// the requested values stay as they were.
TEST_F(DialogsTest, OkRestartsTheAudioEvenUnchanged) {
    s_play = [](DialogState* d) { DialogClickButton(d, IDOK); };
    EXPECT_EQ(OpenOptionsDialog(nullptr), 1);
    EXPECT_TRUE(Signalled(eAbort)) << "the direct-streaming thread was not told to restart";
    EXPECT_EQ(g_iRequestedBlockSize, 1200);
    EXPECT_EQ(g_fRequestedSamplingFreq, 48000.0f);
}

TEST_F(DialogsTest, OkTakesDevicesRateAndTheRateLimit) {
    // Lies below the top of the rate list, so the last entry must be turned down while the first
    // is accepted.
    g_iMaxSamplingFreq = 96000;
    // Differs from the running 48000 Hz, which shows that the value fallen back on is the last
    // rate and not the one running or requested.
    g_fLastSamplingFreq = 44100.0f;
    static int s_item;
    // First and last of the nine rates. Item 8 runs second, when the request holds the rate of
    // item 0, so 44100 must be written anew.
    for (int item : {0, 8}) {
        s_item = item;
        s_play = [](DialogState* d) {
            DialogChooseItem(d, IDC_INPUTDEVICE, 1);
            DialogChooseItem(d, IDC_OUTPUTDEVICE, 1);
            DialogChooseItem(d, IDC_SAMPLERATE, s_item);
            DialogClickButton(d, IDOK);
        };
        EXPECT_EQ(OpenOptionsDialog(nullptr), 1);
        EXPECT_EQ(g_iCaptureDevice, 1);
        EXPECT_EQ(g_iRenderDevice, 1);
        // The highest direct-streaming rate is above what the interface takes: the last one is kept.
        const float expected = item == 0 ? static_cast<float>(g_iSampleRateTable[0][0]) : 44100.0f;
        EXPECT_EQ(g_fRequestedSamplingFreq, expected) << "item " << item;
    }
}

// Choosing an interface takes effect on the global at once, because the device and rate lists are
// refilled from it. Cancel therefore has to put the running interface back, while the block size
// was not yet stored and simply stays.
TEST_F(DialogsTest, CancelRestoresTheRunningInterface) {
    s_play = [](DialogState* d) {
        DialogChooseItem(d, IDC_INTERFACE, 1);
        EXPECT_EQ(g_iAudioInterface, 1);
        EXPECT_EQ(Control(d, IDC_OUTPUTDEVICE).items, std::vector<std::string>{"Chosen in the JACK server"});
        EXPECT_EQ(Control(d, IDC_SAMPLERATE).items.size(), 5u);
        // Moves the bar away from the stored size, so the checks on 1200 below would notice if
        // Cancel took it.
        DialogMoveTrackBar(d, IDC_SLIDER1, 0);
        DialogPressEscape(d);
    };
    EXPECT_EQ(OpenOptionsDialog(nullptr), 2);
    EXPECT_EQ(g_iAudioInterface, 0);
    EXPECT_EQ(g_iLastAudioInterface, 0);
    EXPECT_EQ(g_iRequestedBlockSize, 1200);
    EXPECT_EQ(g_iBlockSizeSetting, 1200);
    // Unlike OK, Cancel leaves the running audio alone.
    EXPECT_FALSE(Signalled(eAbort));
}

// Goes through the four entries in list order and checks the class OK stores for each, then tries
// a class that the list lacks.
TEST_F(DialogsTest, EachPriorityEntrySetsItsClass) {
    static int s_entry;
    const int kClasses[] = {256, 128, 32768, 32};  // Normal last, so the test process ends as it began
    for (int entry = 0; entry < 4; ++entry) {
        SCOPED_TRACE(entry);
        s_entry = entry;
        s_play = [](DialogState* d) {
            DialogChooseItem(d, IDC_PRIORITY, s_entry);
            DialogClickButton(d, IDOK);
        };
        // 0 is none of the four classes, so the value checked below must come from the chosen
        // entry.
        g_iPriorityClass = 0;
        EXPECT_EQ(OpenOptionsDialog(nullptr), 1);
        EXPECT_EQ(g_iPriorityClass, kClasses[entry]);
    }
    // A class that is none of the four opens with no entry selected and is left as it was.
    g_iPriorityClass = 64;
    s_play = [](DialogState* d) {
        // With nothing selected, OK has no entry to translate and the 64 must survive.
        EXPECT_EQ(Control(d, IDC_PRIORITY).selection, -1);
        DialogClickButton(d, IDOK);
    };
    OpenOptionsDialog(nullptr);
    EXPECT_EQ(g_iPriorityClass, 64);
    // Back to the class that SetUp uses, as the fixture's TearDown does not reset it.
    g_iPriorityClass = 32;
}

// With no interface each of the four lists holds one selected placeholder line. OK must still
// close the dialog without reading that line as a real choice.
TEST_F(DialogsTest, NoInterfaceOffersNoneAvailable) {
    g_iNumAudioInterfaces = 0;
    g_bAsioPresent = 0;
    g_iAudioInterface = 2;
    s_play = [](DialogState* d) {
        for (int id : {IDC_INTERFACE, IDC_INPUTDEVICE, IDC_OUTPUTDEVICE, IDC_SAMPLERATE}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(Control(d, id).items, std::vector<std::string>{"None available"});
            EXPECT_EQ(Control(d, id).selection, 0);
        }
        DialogClickButton(d, IDOK);
    };
    EXPECT_EQ(OpenOptionsDialog(nullptr), 1);
    EXPECT_EQ(g_iAudioInterface, 2) << "\"None available\" is no interface to take";
    EXPECT_EQ(g_fRequestedSamplingFreq, 48000.0f);
    EXPECT_EQ(g_iRequestedBlockSize, 1200);
}

// What the dialogs show speaks of JACK, ALSA and folders: no word of the Windows drivers and services.
TEST_F(DialogsTest, NoWindowsWordsInWhatTheDialogsShow) {
    // Gathers the titles, control texts and list items of all the dialogs opened below; they are
    // searched together at the end.
    static std::vector<std::string> s_texts;
    s_texts.clear();
    s_play = [](DialogState* d) {
        // Copies the texts as they stand at the moment of the call, so it has to run again after a
        // choice that refills the lists.
        auto collect = [d] {
            s_texts.push_back(d->pTemplate->szTitle);
            for (const DialogControl& c : d->controls) {
                s_texts.push_back(c.text);
                s_texts.insert(s_texts.end(), c.items.begin(), c.items.end());
            }
        };
        collect();
        // The size check leaves out the second Options dialog, whose list has just the "None
        // available" line and no entry 1 to choose.
        if (d->pTemplate->iResource == IDD_OPTIONS && Control(d, IDC_INTERFACE).items.size() == 2) {
            DialogChooseItem(d, IDC_INTERFACE, 1);  // the lines of the other interface
            collect();
        }
        DialogPressEscape(d);
    };
    OpenOptionsDialog(nullptr);
    g_iNumAudioInterfaces = 0;
    g_bAsioPresent = 0;
    g_iAudioInterface = 2;
    OpenOptionsDialog(nullptr);
    OpenAboutBox(nullptr);
    // The error box takes its text from g_iPinFailure, so it is opened once for each of the two
    // failures that have a text of their own.
    for (int failure : {1, 2}) {
        g_iPinFailure = failure;
        OpenAudioErrorBox(nullptr);
    }
    g_iPinFailure = 0;
    OpenFirstRunScreens(nullptr);
    // Two Options dialogs, one About box, two error boxes and the first-run screens. The count
    // shows that all of them reached the script; otherwise the search could pass on missing texts.
    EXPECT_EQ(ScriptedDialogResources().size(), 6u);
    for (std::string text : s_texts) {
        // Lower case makes the search blind to spelling such as "ASIO" or "Asio". The cast to
        // unsigned char is needed because tolower is undefined for negative values, which UTF-8
        // bytes can be in a plain char.
        for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (const char* word : {"asio", "direct ks", "directx", "registry", "hkey"})
            EXPECT_EQ(text.find(word), std::string::npos) << word << " in \"" << text << "\"";
    }
}

// Failures 1 and 2 have their own texts, for recording and playback; the other numbers tried, on
// both sides of them, give the plain "Error".
TEST_F(DialogsTest, ErrorTextsByPinFailure) {
    EXPECT_EQ(AudioErrorText(0), "Error");
    EXPECT_EQ(AudioErrorText(3), "Error");
    EXPECT_EQ(AudioErrorText(-1), "Error");
    // rfind with position 0 can match at the very start and nowhere else, so this is a test for a
    // prefix.
    EXPECT_EQ(AudioErrorText(1).rfind("Couldn't acquire the default recording device.\n\n", 0), 0u);
    EXPECT_NE(AudioErrorText(1).find("exclusive access to your line in / microphone socket"),
              std::string::npos);
    EXPECT_EQ(AudioErrorText(2).rfind("Couldn't acquire the default playback device.\n\n", 0), 0u);
    EXPECT_NE(AudioErrorText(2).find("the ALSA device can play 16-bit stereo while it records (full duplex)"),
              std::string::npos);

    // The box shows the text; Help opens the help page and stays open; OK closes it.
    g_iPinFailure = 2;
    s_play = [](DialogState* d) {
        EXPECT_EQ(Control(d, IDC_ERRORTEXT).text, AudioErrorText(2));
        DialogClickButton(d, IDC_HELP);
        EXPECT_FALSE(d->bEnded);
        DialogClickButton(d, IDOK);
    };
    // Puts the box into the audio code's hook; the test then calls the hook and not the dialog
    // function, so the connection is covered too.
    InstallAudioErrorBox();
    g_AudioShellHooks.pfnAudioErrorDialog();
    // The hook is global and TearDown does not clear it.
    g_AudioShellHooks.pfnAudioErrorDialog = nullptr;
    g_iPinFailure = 0;
    // ASSERT and not EXPECT, because the next lines index the vector.
    ASSERT_EQ(s_launched.size(), 1u);
    EXPECT_EQ(s_launched[0][0], "xdg-open");
    EXPECT_NE(s_launched[0][1].find("help/help.htm"), std::string::npos);
    EXPECT_EQ(ScriptedDialogResources(), std::vector<int>{IDD_AUDIOERROR});
}

// The audio thread reports a failure from its own thread: the box runs on the window's thread, and
// the audio thread waits until it is closed.
LRESULT ErrorBoxWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (OnDialogMessage(hWnd, uMsg, wParam, lParam)) return 0;
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

TEST_F(DialogsTest, ErrorBoxFromTheAudioThreadRunsOnTheWindowsThread) {
    // The window from SetUp has the default procedure, which knows nothing of dialog requests. The
    // new one is made on the test's thread, takes its place in g_hWnd and is destroyed by
    // TearDown.
    DestroyWindow(g_hWnd);
    g_hWnd = CreateMessageWindow("dialogs-test", ErrorBoxWindowProc, nullptr);
    g_iPinFailure = 1;
    // Written while the box runs and read after the join.
    static std::thread::id s_boxThread;
    // Atomic because the box sets it on this thread and the audio thread reads it as soon as its
    // call returns.
    static std::atomic<int> s_bClosed{0};
    s_bClosed = 0;
    s_play = [](DialogState* d) {
        s_boxThread = std::this_thread::get_id();
        EXPECT_EQ(Control(d, IDC_ERRORTEXT).text, AudioErrorText(1));
        DialogPressEscape(d);
        s_bClosed = 1;
    };
    InstallAudioErrorBox();
    // Tells the message loop below that the audio thread has come back from the hook.
    std::atomic<int> returned{0};
    std::thread audio([&] {
        g_AudioShellHooks.pfnAudioErrorDialog();
        EXPECT_EQ(s_bClosed.load(), 1) << "the audio thread went on before the box was closed";
        returned = 1;
    });
    MSG msg;
    // Stands in for the program's message loop. The box can open only while messages are
    // dispatched here, so joining the thread first would leave both waiting. The rounds are
    // limited to 5000, about 1 ms each when idle.
    for (int i = 0; i < 5000 && !returned; ++i) {
        // PeekMessageA returns at once on an empty queue, which lets the loop look at the flag
        // again.
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    audio.join();
    g_AudioShellHooks.pfnAudioErrorDialog = nullptr;
    g_iPinFailure = 0;
    // The hook was called on the audio thread, yet the script ran on this one.
    EXPECT_EQ(s_boxThread, std::this_thread::get_id());
    EXPECT_EQ(ScriptedDialogResources(), std::vector<int>{IDD_AUDIOERROR});
}

// Checks the texts of the About box, then its Help button, which opens the web site and leaves the
// box open until Esc.
TEST_F(DialogsTest, AboutShowsVersionAndDevices) {
    // No audio runs: the first capture device of the enumeration.
    g_iAudioInterface = 2;
    std::snprintf(g_szSoundDevice, sizeof g_szSoundDevice, "%s", "HDA Intel PCH");
#if VX_GUI
    std::snprintf(g_szVideoDevice, sizeof g_szVideoDevice, "%s", "SDL software");
#endif
    s_play = [](DialogState* d) {
        // Just the fixed beginning is compared, so a new version number does not break the test.
        EXPECT_EQ(Control(d, IDC_VERSION).text.rfind("Vexaphon - version ", 0), 0u);
        EXPECT_EQ(Control(d, IDC_SOUNDDEVICE).text, "Sound device: HDA Intel PCH");
#if VX_GUI
        EXPECT_EQ(Control(d, IDC_VIDEODEVICE).text, "Video device:  SDL software");
#else
        EXPECT_EQ(Control(d, IDC_VIDEODEVICE).text.rfind("Video device:  ", 0), 0u);
#endif
        for (const char* name : {"JACK", "ALSA", "SDL"})
            EXPECT_NE(Control(d, IDC_CREDITS).text.find(name), std::string::npos) << name;
        DialogClickButton(d, IDC_HELP);
        EXPECT_FALSE(d->bEnded);
        DialogPressEscape(d);
    };
    EXPECT_EQ(OpenAboutBox(nullptr), IDCANCEL);
    ASSERT_EQ(s_launched.size(), 1u);
    EXPECT_EQ(s_launched[0], (std::vector<std::string>{"xdg-open", g_szWebsiteAddress}));
}

// Walks the three pages: Back does nothing on page 0, Next goes to 1 and 2, Back returns to 1,
// Next goes to 2 again, and Next on that last page ends the dialog with IDC_NEXT. The launches
// made on the first page are compared afterwards in the order of the clicks.
TEST_F(DialogsTest, FirstRunPagesAndButtons) {
    s_play = [](DialogState* d) {
        EXPECT_EQ(g_iFirstRunPage, 0);
        DialogClickButton(d, IDC_BACK);  // nothing on the first page
        EXPECT_EQ(g_iFirstRunPage, 0);
        DialogClickButton(d, IDC_MIXERIN);
        DialogClickButton(d, IDC_MIXEROUT);
        DialogClickButton(d, IDC_HELP);
        DialogClick(d, 30, 295);  // the driver's download line of the first page
        // Same height but to the right of the download line, so it must start nothing; the count
        // of four launches below proves it.
        DialogClick(d, 200, 295);
        DialogClickButton(d, IDC_NEXT);
        DialogClickButton(d, IDC_NEXT);
        EXPECT_EQ(g_iFirstRunPage, 2);
        DialogClickButton(d, IDC_BACK);
        EXPECT_EQ(g_iFirstRunPage, 1);
        DialogClickButton(d, IDC_NEXT);
        EXPECT_FALSE(d->bEnded);
        DialogClickButton(d, IDC_NEXT);
        EXPECT_TRUE(d->bEnded);
    };
    // Names the mixer program for this dialog, so the result does not depend on what the machine
    // has installed.
    setenv("VEXAPHON_MIXER", "mixer-of-test", 1);
    EXPECT_EQ(OpenFirstRunScreens(nullptr), IDC_NEXT);
    unsetenv("VEXAPHON_MIXER");
    // The two mixer buttons, Help and the download line, in that order. The recording mixer
    // differs from the playback one by its "-r".
    ASSERT_EQ(s_launched.size(), 4u);
    EXPECT_EQ(s_launched[0], (std::vector<std::string>{"mixer-of-test", "-r"}));
    EXPECT_EQ(s_launched[1], std::vector<std::string>{"mixer-of-test"});
    EXPECT_EQ(s_launched[2][0], "xdg-open");
    EXPECT_EQ(s_launched[3], (std::vector<std::string>{"xdg-open", g_szDriverDownloadAddress}));

    s_play = nullptr;  // left open: Esc closes it
    EXPECT_EQ(OpenFirstRunScreens(nullptr), IDCANCEL);
}

TEST_F(DialogsTest, FirstRunDrawsThePageFile) {
    // The pages beside the test programs, as the build installs them.
    s_play = [](DialogState* d) {
        ASSERT_FALSE(d->paint.empty());
        // The first item painted is the background, so the page's own texts begin at index 1.
        EXPECT_EQ(d->paint[0].kind, eDlgPaintFill);
        int texts = 0;
        // The comparison counts as 1 or 0, so this adds up the text items.
        for (const DialogPaintItem& item : d->paint) texts += item.kind == eDlgPaintText;
        EXPECT_GT(texts, 3) << "the first page was not read from " << HelpPath(g_szFirstRunPages[0]);
        EXPECT_EQ(d->paint[1].x, 20);
        EXPECT_EQ(d->paint[1].y, 30);
        EXPECT_EQ(d->paint[1].height, 16);
    };
    OpenFirstRunScreens(nullptr);
}

// With no runner to show it the call returns -1 at once, a value that cannot be taken for the id
// of a pressed button.
TEST_F(DialogsTest, WithoutARunnerADialogFails) {
    SetDialogRunner(nullptr);
    EXPECT_EQ(OpenAboutBox(nullptr), -1);
}

// Passes the length along with the pointer, so a page with a zero byte in it is parsed to its real
// end.
std::vector<PageLine> Parse(const std::string& text) {
    return ParsePage(text.data(), text.size());
}

// "</b>" is removed but does not end the bold run, so " in" joins "your guitar". The line feed
// ends it: the next line begins plain.
TEST(PageMarkup, BoldToTheEndOfItsLine) {
    auto lines = Parse("Plug <b>your guitar</b> in\nnext line\n");
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].size(), 2u);
    EXPECT_EQ(lines[0][0].text, "Plug ");
    EXPECT_EQ(lines[0][0].bBold, 0);
    EXPECT_EQ(lines[0][1].text, "your guitar in");
    EXPECT_EQ(lines[0][1].bBold, 1);
    ASSERT_EQ(lines[1].size(), 1u);
    EXPECT_EQ(lines[1][0].bBold, 0);
}

// The link colour, unlike bold, carries over line feeds, and the closing tag does not switch it
// off.
TEST(PageMarkup, LinkColourToTheEndOfThePage) {
    auto lines = Parse("before <l>after\nstill blue\n</l>closing tag\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0][0].colour, kPageText);
    EXPECT_EQ(lines[0][0].text, "before ");
    EXPECT_EQ(lines[0][1].colour, kPageLink);
    EXPECT_EQ(lines[1][0].colour, kPageLink);
    EXPECT_EQ(lines[2][0].colour, kPageLink);
    EXPECT_EQ(lines[2][0].text, "closing tag");
    // "</l>" alone also turns the text blue.
    EXPECT_EQ(Parse("a</l>b\n")[0][1].colour, kPageLink);
}

TEST(PageMarkup, EdgeCases) {
    // Flattens the parsed lines for comparison: the runs of a line are joined and each line ends
    // in a bar, so "a|b|" stands for two lines and an empty string for none.
    auto Text = [](const std::vector<PageLine>& lines) {
        std::string all;
        for (const PageLine& line : lines) {
            for (const PageRun& run : line) all += run.text;
            all += '|';
        }
        return all;
    };
    struct Case {
        const char* name;
        // A std::string because one page contains a zero byte and must be built with its length,
        // 8. Unknown tags lose their beginning and not all of their text: "<x>" leaves ">" and
        // "<bold>" leaves "ld>". A last line without a line feed is not kept, so "one\ntwo" gives
        // "one|".
        std::string page, text;
    };
    // clang-format off
    const Case kCases[] = {
        {"unknown tags are dropped",    "a<x>b<bold>c<\n",       "a>bld>c|"},
        {"a tag cut by the line feed",  "a</\nb\n",              "a|b|"},
        {"no final line feed",          "one\ntwo",              "one|"},
        {"empty",                       "",                      ""},
        {"CRLF lines",                  "one\r\ntwo\r\n",        "one|two|"},
        {"control bytes and junk",      std::string("a\0b\x01\xff\xc3\xa9\n", 8), "a?b??\xc3\xa9|"},
        {"a cut UTF-8 character",       "\xe2\x82\n",            "??|"},
        {"tabs become blanks",          "a\tb\n",                "a b|"},
        {"a byte-order mark is skipped", "\xef\xbb\xbfone\n",    "one|"},
        {"only at the start",           "a\xef\xbb\xbf\n",        "a\xef\xbb\xbf|"},
    };
    // clang-format on
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(Parse(c.page)), c.text);
    }
    // An over-long line keeps its first 259 characters; the next line is whole.
    auto lines = Parse(std::string(5000, 'x') + "\nnext\n");
    ASSERT_EQ(lines.size(), 2u);
    // The rest of the 5000 characters is skipped up to the line feed; it does not turn into
    // further lines.
    EXPECT_EQ(lines[0][0].text.size(), static_cast<size_t>(kMaxPageLine));
    EXPECT_EQ(lines[1][0].text, "next");
    // A page of many lines keeps as many as fit the limit.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "line\n";
    // The lines beyond the limit are dropped.
    EXPECT_EQ(Parse(many).size(), static_cast<size_t>(kMaxPageLines));
    // A missing page is refused, and so is a FIFO of a page's name, at once.
    std::vector<PageLine> none;
    EXPECT_FALSE(ReadPage("/nonexistent/page.txt", &none));
    const std::string fifo = MakeTempDir("page-fifo") + "/FirstTimeRunScreen1.txt";
    // Opening a FIFO for reading normally blocks until a writer appears, which would hang the
    // program; the helper checks that ReadPage comes back with no writer there.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(FinishesWithoutAFifoWriter(fifo, [&] { EXPECT_FALSE(ReadPage(fifo, &none)); }));
}

// Checks the argument lists built for the two desktop choosers; nothing is started. Each path is
// one argument, so blanks and semicolons in it need no quoting.
TEST(DesktopChooser, ArgumentVectors) {
    char file[kChooserPathLen] = "";
    FileChooserRequest open;
    open.szFilterName = "wav File (*.wav)";
    open.szPattern = "*.wav";
    // Contains characters a shell would act on. It must come out unchanged but for the slash added
    // at the end, which makes zenity take it as a folder.
    open.szInitialDir = "/home/me/My Music; rm -rf ~";
    open.szFile = file;
    EXPECT_EQ(DesktopFileChooserCommand("zenity", open),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Open",
                                        "--filename=/home/me/My Music; rm -rf ~/",
                                        "--file-filter=wav File (*.wav) | *.wav"}));
    FileChooserRequest save = open;
    save.bSave = 1;
    // Both requests point at this buffer, so the name written here is seen by the copy made above.
    // A name that is set takes the place of the initial folder.
    std::snprintf(file, sizeof file, "%s", "/home/me/take 1.wav");
    // kdialog wants the pattern before the description, the other way round from zenity.
    EXPECT_EQ(DesktopFileChooserCommand("kdialog", save),
              (std::vector<std::string>{"kdialog", "--title", "Save As", "--getsavefilename",
                                        "/home/me/take 1.wav", "*.wav|wav File (*.wav)"}));
    auto zenitySave = DesktopFileChooserCommand("zenity", save);
    EXPECT_EQ(zenitySave[3], "--filename=/home/me/take 1.wav");
    EXPECT_EQ(zenitySave.back(), "--confirm-overwrite");
}

// Runs real programs to show that arguments reach them without a shell between: the blank, the
// semicolon, "$HOME" and "*" come back as they were given.
TEST(Shell, ProgramsGetTheirArgumentsAsTheyAre) {
    // A real program, an argument that a shell would have split and expanded.
    std::string output;
    EXPECT_EQ(RunProgramForOutput({"printf", "%s|", "a b; echo $HOME", "*"}, &output), 0);
    EXPECT_EQ(output, "a b; echo $HOME|*|");
    // The program's own exit status is passed on, while a program that could not be started gives
    // -1.
    EXPECT_EQ(RunProgramForOutput({"false"}, &output), 1);
    EXPECT_EQ(RunProgramForOutput({"/nonexistent/program"}, &output), -1);
    EXPECT_FALSE(ProgramOnPath("/nonexistent/program"));
    EXPECT_TRUE(ProgramOnPath("printf"));
    // An empty target and a verb other than "open" are both refused. By the ShellExecute
    // convention results up to 32 mean failure.
    EXPECT_EQ(ShellExecuteA(nullptr, "open", "", nullptr, nullptr, SW_SHOWNORMAL), 2);
    EXPECT_EQ(ShellExecuteA(nullptr, "print", "x", nullptr, nullptr, SW_SHOWNORMAL), 2);
}

}  // namespace

namespace {

// Runs the file choosers on the program's own dialog instead of a desktop one, so a script can
// play the user. The directory holds two matching files and one that does not match.
class OwnChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Dir = MakeTempDir(std::string("own-chooser-") + CurrentTestName());
        // Written out of alphabetical order, so the list checked in the first test shows that the
        // chooser sorts.
        for (const char* name : {"b.wav", "a.wav", "notes.txt"}) WriteBytes(m_Dir + "/" + name, "x");
        // Without this the choosers would not go through the scripted dialogs.
        SetFileChooserBackend(OwnFileChooser);
        ScriptDialogs(Play);
    }
    void TearDown() override {
        SetFileChooserBackend(nullptr);
        SetDialogRunner(nullptr);
        // The saving test scripts message boxes; clearing the handler here keeps its answers from
        // reaching later tests.
        SetMessageBoxHandler(nullptr);
        s_play = nullptr;
    }
    std::string m_Dir;
};

// Typing a name that does not exist leaves the dialog open with a message in control 104. Choosing
// from the list then copies the name into the text field 103, and Enter accepts it.
TEST_F(OwnChooserTest, OpenListsTheMatchingFilesAndTakesOnlyOneThatExists) {
    s_play = [](DialogState* d) {
        EXPECT_EQ(d->Find(102)->items, (std::vector<std::string>{"a.wav", "b.wav"}));
        DialogTypeText(d, 103, "missing.wav");
        DialogClickButton(d, IDOK);
        EXPECT_FALSE(d->bEnded);
        EXPECT_FALSE(d->Find(104)->text.empty()) << "no word about the missing file";
        DialogChooseItem(d, 102, 1);
        EXPECT_EQ(d->Find(103)->text, "b.wav");
        DialogPressEnter(d);
    };
    EXPECT_EQ(std::string(OpenFileChooser(nullptr, "wav", m_Dir.c_str())), m_Dir + "/b.wav");
    EXPECT_STREQ(LastChooserTitle(), "Vexaphon - b.wav");
    s_play = nullptr;  // left open: cancelled
    // A cancelled chooser returns an empty string, not the file chosen before.
    EXPECT_STREQ(OpenFileChooser(nullptr, "wav", m_Dir.c_str()), "");
}

TEST_F(OwnChooserTest, SaveAsksBeforeReplacingAndAddsTheExtension) {
    // The answers are used up in order: No for the first OK, which must leave the chooser open,
    // and Yes for the second.
    ScriptMessageBoxes({IDNO, IDYES});
    s_play = [](DialogState* d) {
        DialogTypeText(d, 103, "a.wav");
        DialogClickButton(d, IDOK);
        EXPECT_FALSE(d->bEnded) << "No to replacing closed the chooser";
        DialogClickButton(d, IDOK);
        EXPECT_TRUE(d->bEnded);
    };
    EXPECT_EQ(std::string(SaveFileChooser(nullptr, "wav", m_Dir.c_str())), m_Dir + "/a.wav");
    ASSERT_EQ(ScriptedMessageBoxCalls().size(), 2u);
    EXPECT_EQ(ScriptedMessageBoxCalls()[0].type, MB_YESNO);

    s_play = [](DialogState* d) {
        EXPECT_EQ(d->Find(103)->text, "a.wav") << "the previous choice is not offered again";
        // No file "take 2.wav" exists, so there is no question this time, and the missing
        // extension is added from the type "wav".
        DialogTypeText(d, 103, "take 2");
        DialogClickButton(d, IDOK);
    };
    EXPECT_EQ(std::string(SaveFileChooser(nullptr, "wav", m_Dir.c_str())), m_Dir + "/take 2.wav");
}

}  // namespace

namespace {

// A failed opener is noticed on another thread, which tells the window by message; the box is then
// shown from here, on the window's own thread.
LRESULT OpenerWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == CM_OPEN_FAILED) {
        ShellShowOpenFailures(hWnd);
        return 0;
    }
    return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

}  // namespace

// Help and the web site with the real opener: none on PATH, or a stand-in that fails or works. A
// failure is said on the terminal and in a box, whether the opener is missing or fails after it
// started (found on another thread, shown on the window's).
TEST_F(DialogsTest, HelpAndWebsiteSayWhyTheyCannotOpen) {
    struct Case {
        const char* what;
        const char* opener;  // the stand-in's script; null: no xdg-open on PATH
        bool help;
        const char* said;  // "" when nothing is to be said
    };
    const Case cases[] = {
        {"missing", nullptr, true,
         "Could not open the help page: xdg-open is not installed (sudo apt install xdg-utils)"},
        {"failing", "exit 4", false, "Could not open the web site: xdg-open failed (exit status 4)"},
        {"no browser", "exit 3", true,
         "Could not open the help page: xdg-open found no program to show it (install a web browser)"},
        {"working", "exit 0", true, ""},
    };
    DestroyWindow(g_hWnd);
    g_hWnd = CreateMessageWindow("dialogs-test", OpenerWindowProc, nullptr);
    // Removes the recording launcher of the fixture, so that a process is really started.
    SetProgramLauncher(nullptr);
    const char* path = std::getenv("PATH");
    // Copied to a string, since the pointer from getenv may go stale once setenv changes the
    // variable.
    const std::string oldPath = path ? path : "/usr/bin:/bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bin = m_Dir + "/bin-" + std::to_string(&c - cases);
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        if (c.opener) {
            // The script names its interpreter by full path, so it runs even though PATH holds
            // nothing but this directory.
            WriteBytes(bin + "/xdg-open", std::string("#!/bin/sh\n") + c.opener + "\n");
            chmod((bin + "/xdg-open").c_str(), 0755);
        }
        // Replaces PATH as a whole; adding to it would let an installed xdg-open be found in the
        // "missing" row.
        setenv("PATH", bin.c_str(), 1);
        // Starts a new list of recorded boxes, so the waiting loop and the count see this row
        // alone.
        ScriptMessageBoxes();
        testing::internal::CaptureStderr();
        c.help ? OpenHelp(nullptr) : OpenWebsite(nullptr);
        // A stand-in's end is reported through the window: served until it has been (or for a while).
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(c.said[0] ? 5000 : 500);
        MSG msg;
        // Ends at the first box or at the time limit. The row that expects silence has no event to
        // wait for and uses its full 500 ms, which gives an unwanted report time to show up.
        while (ScriptedMessageBoxCalls().empty() && std::chrono::steady_clock::now() < until) {
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const std::string terminal = testing::internal::GetCapturedStderr();
        // Put back before the checks, because a failing ASSERT leaves the test at once.
        setenv("PATH", oldPath.c_str(), 1);
        const std::vector<MessageBoxCall> boxes = ScriptedMessageBoxCalls();
        if (!c.said[0]) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(terminal, "");
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.said);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(terminal, std::string("vexaphon: ") + c.said + "\n");
    }
    // The fixture's TearDown does not remove the message box handler.
    SetMessageBoxHandler(nullptr);
}
