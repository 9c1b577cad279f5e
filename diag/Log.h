#pragma once
// The process-wide plain-text log. Every call opens the file, writes at most one line and closes it,
// so everything logged before a crash is on disk. Calls from several threads are serialised. A file
// that reaches kLogRotateBytes is renamed to the same name with ".1" added (replacing an older one)
// and the log goes on in a new file.

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/WinTypes.h"

constexpr long kLogRotateBytes = 1024 * 1024;

class CLog {
public:
    CLog() = default;

    // Creates (truncates) the log in the current directory and writes its header; until this runs,
    // and when the file cannot be written, every call writes nothing. False with the reason then (a
    // full disk, a link of another user's, which is not followed).
    bool Start(const char* fileName = "Logfile.txt", std::string* pWhy = nullptr);
    // Writes the trailer "End of Marvolund Logfile".
    void WriteTrailer();
    // Detaches the log from its file (tests).
    void Stop();

    void Print(const char* String);
    void Print(const char* String, const char* String2);
    void Print(const char* String, int i);
    void Print(const char* String, DWORD d);
    void Print(const char* String, float f);

    // System-information probes, logged at start-up.
    int PrintOwner();
    int PrintWinVersion();
    int PrintCpuName();
    int PrintDxVersion();
    int PrintMemory();

    const char* Path() const { return m_szFileNameNPath; }
    bool IsOpen() const { return m_iStatus == 0; }

private:
    bool Compose(const char* first, const char* second, const char* third);
    void WriteLine(const char* text);
    // The log opened for appending, by the rule for links; null when it cannot be.
    FILE* Open(bool append, std::string* pWhy);
    int PrintRegistryValue(const char* key, const char* value, const char* label);

    char m_szFileName[1024] = {};
    char m_szDirectory[1024] = {};
    char m_szFileNameNPath[1024] = {};
    char m_szLine[1024] = {};
    int m_iStatus = -1;  // 0 once the file was created
    std::mutex m_Lock;
};

extern CLog g_Log;

// Whole-number part of the Windows version found by PrintWinVersion (5 for "5.1").
extern int g_iWinMajorVersion;
