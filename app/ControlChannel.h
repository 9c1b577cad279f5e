#pragma once
// The live program's control channel: one command a line, on standard input and on a local Unix
// socket, each answered with one line ("ok ..." or "error: ..."). A bad command changes nothing.
//   preset NAME|NUMBER        apply a preset of the list, as a click in the list does
//   set P:V1,V2,... [...]     switch panels on with their values, as --set does
//   power P on|off            a panel's Power switch
//   mixer VI,BI,VO,BO         the mixer's four knobs, 0 to 1
//   record | play | stop      the recorder's transport
//   status                    the preset, the panels on, the mixer, the recorder and the audio
//   quit                      stop the program
// Commands run on the user-interface thread, one at a time, whichever client sent them, and reach the
// chain as any surface change does (README "How it runs"); the reading
// and answering is done on a thread of the channel's own. Answers to the input stream go out through
// a bounded queue (dropped, and counted, when nobody reads them); a socket client that does not read
// its answers is closed. Up to kMaxControlClients clients are served; a newcomer beyond them takes the
// place of the one idle longest.

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/LineWriter.h"
#include "platform/Messages.h"

class CPresetList;

// The message the channel posts to the window when a command waits; the window procedure calls
// CControlChannel::RunPending.
constexpr UINT CM_CONTROL_COMMAND = WM_USER + 20;

constexpr const char* kControlSocketName = "Vexaphon.sock";
constexpr size_t kMaxControlLine = 4096;
constexpr int kMaxControlClients = 256;

struct ControlContext {
    CPresetList* pList = nullptr;
    std::function<void()> quit;                // asked for by "quit"
    std::function<std::string()> audioStatus;  // the audio's part of the status line
};

// Runs one command line and gives its answer, without the newline. A line holding a NUL byte is
// refused as a whole; control bytes are never echoed raw (they read as \xNN).
std::string RunControlCommand(const std::string& line, const ControlContext& context);

class CControlChannel {
public:
    CControlChannel() = default;
    ~CControlChannel() { Stop(); }
    CControlChannel(const CControlChannel&) = delete;
    CControlChannel& operator=(const CControlChannel&) = delete;

    // Listens on `socketPath` ("" for no socket) and reads commands from `inputFd` (standard input;
    // -1 for none), answering those on `answers`; commands are posted to hWnd. False with the reason
    // when the socket cannot be made (the input is then still read).
    bool Start(HWND hWnd, const std::string& socketPath, int inputFd, FILE* answers,
               const ControlContext& context, std::string* pWhy);
    // Ends the thread and removes the socket; a command waiting for the window is answered with an
    // error.
    void Stop();
    // On the window's thread, for CM_CONTROL_COMMAND.
    void RunPending();
    // Answers to the input stream dropped so far because nobody read them.
    long DroppedAnswers() const { return m_Answers.Dropped(); }

private:
    void Loop();
    // Hands a line to the window's thread and waits for its answer.
    std::string Execute(const std::string& line);

    HWND m_hWnd = nullptr;
    ControlContext m_Context;
    std::string m_SocketPath;
    int m_iListen = -1;
    int m_iWake[2] = {-1, -1};
    int m_iInput = -1;
    CLineWriter m_Answers;
    std::thread m_Thread;

    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_bStopping = false;
    bool m_bPending = false;
    bool m_bAnswered = false;
    std::string m_Line, m_Answer;
};
