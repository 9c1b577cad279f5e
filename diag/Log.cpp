/*
 * Keeps a plain-text log by opening the file, appending to it and closing it again for each line.
 * Start works out the path, writes the header and only then sets the status to 0, without which
 * WriteLine and WriteTrailer do nothing. The Print overloads take the lock, turn a null string
 * into an error line, have Compose build the text in the shared line buffer and pass it to
 * WriteLine. WriteLine also moves the file aside once it has grown to the limit.
 */
#include "diag/Log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Files.h"
#include "platform/System.h"

CLog g_Log;

namespace {

// Bounded copy of at most `limit` bytes, terminator included; false when no terminator was met.
bool CopyBounded(char* dst, const char* src, size_t limit) {
    // The limit is the size of the destination and also the furthest the source is read. A text of
    // exactly `limit` characters counts as unterminated: its first limit - 1 are kept and a
    // terminator is added.
    size_t n = strnlen(src, limit);
    if (n >= limit) {
        std::memcpy(dst, src, limit - 1);
        dst[limit - 1] = 0;
        return false;
    }
    std::memcpy(dst, src, n + 1);
    return true;
}

}  // namespace

FILE* CLog::Open(bool append, std::string* pWhy) {
    std::string why;
    return OpenFileForWriting(m_szFileNameNPath, append, pWhy ? pWhy : &why);
}

// The status goes to -1 first, so a failed restart also silences a log that was working. A name
// too long for its buffer is cut here and not refused; a null name falls back to the default.
bool CLog::Start(const char* fileName, std::string* pWhy) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_iStatus = -1;
    CopyBounded(m_szFileName, fileName ? fileName : "Logfile.txt", sizeof m_szFileName);
    if (m_szFileName[0] == '/') {
        // An absolute name is its own path.
        m_szDirectory[0] = 0;
        CopyBounded(m_szFileNameNPath, m_szFileName, sizeof m_szFileNameNPath);
    } else {
        GetCurrentDir(m_szDirectory, sizeof m_szDirectory);
        size_t dirLen = strnlen(m_szDirectory, sizeof m_szDirectory);
        size_t nameLen = strnlen(m_szFileName, sizeof m_szFileName);
        // Counts the directory, the slash and the name; the terminator needs one byte more, hence
        // >=. With a directory of 1000 characters, a name of 22 fits the 1024 bytes and one of 23
        // is refused.
        if (dirLen + 1 + nameLen >= sizeof m_szFileNameNPath) {
            if (pWhy) *pWhy = SystemError(ENAMETOOLONG);
            return false;
        }
        std::memcpy(m_szFileNameNPath, m_szDirectory, dirLen);
        m_szFileNameNPath[dirLen] = '/';
        std::memcpy(m_szFileNameNPath + dirLen + 1, m_szFileName, nameLen + 1);
    }
    FILE* f = Open(false, pWhy);
    if (!f) return false;
    std::fprintf(f, "Marvolund Logfile\n\n");
    std::fprintf(f, "CLog::CLog() FileNameNPath : %s\n\n", m_szFileNameNPath);
    // A full disk or device shows when the buffer goes out.
    const bool failed = std::ferror(f) != 0;
    // fclose stands first so that the file is closed even when a write had already failed. ferror
    // had to be asked before, as f is gone afterwards.
    if (std::fclose(f) != 0 || failed) {
        // EIO stands in when the failure left no errno, so that the reason is not "success".
        if (pWhy) *pWhy = SystemError(errno ? errno : EIO);
        return false;
    }
    m_iStatus = 0;
    return true;
}

void CLog::Stop() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_iStatus = -1;
}

// Leaves the status at 0, so lines printed after the trailer are still appended.
void CLog::WriteTrailer() {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_iStatus != 0) return;
    if (FILE* f = Open(true, nullptr)) {
        std::fprintf(f, "End of Marvolund Logfile\n\n");
        std::fclose(f);
    }
}

// Composes first [blank second [third]] into the line buffer; nothing is composed when any piece is
// unterminated within 1024 bytes or the line would reach 1024 characters.
bool CLog::Compose(const char* first, const char* second, const char* third) {
    // A false return can leave part of the line in the buffer, so callers write it only on true.
    if (!CopyBounded(m_szLine, first, sizeof m_szLine)) return false;
    const char* pieces[2] = {second, third};
    for (const char* piece : pieces) {
        if (!piece) continue;
        size_t have = strnlen(m_szLine, sizeof m_szLine);
        size_t add = strnlen(piece, sizeof m_szLine);
        // Both lengths together must leave room for the terminator: after 1000 characters a piece
        // of 23 fits and one of 24 drops the whole line.
        if (add >= sizeof m_szLine || have + add >= sizeof m_szLine) return false;
        std::memcpy(m_szLine + have, piece, add + 1);
    }
    return true;
}

// Called with the lock held: the text is normally m_szLine, and m_Lock cannot be taken twice by
// one thread.
void CLog::WriteLine(const char* text) {
    if (m_iStatus != 0) return;
    FILE* f = Open(true, nullptr);
    if (!f) return;
    std::fprintf(f, "%s\n", text);
    // Only a regular file rotates: a log on a device (--log /dev/stderr) is never renamed.
    struct stat st;
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    // Taken after the write, so the new line counts even while it is still in the buffer. A failed
    // ftell gives -1, which stays below the limit and rotates nothing.
    const long size = std::ftell(f);
    std::fclose(f);
    if (!regular || size < kLogRotateBytes) return;
    // A long run (a script's stream of control commands) keeps at most two files' worth on disk.
    const std::string older = std::string(m_szFileNameNPath) + ".1";
    // If the rename fails, the log simply goes on growing in the same file, and the next line
    // tries again.
    if (std::rename(m_szFileNameNPath, older.c_str()) != 0) return;
    if (FILE* fresh = Open(false, nullptr)) {
        std::fprintf(fresh, "Marvolund Logfile\n\nCLog::WriteLine() the earlier lines are in %s\n\n",
                     older.c_str());
        std::fclose(fresh);
    }
}

void CLog::Print(const char* String) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!String) String = "ERROR CLog::Print(char *String) String = NULL";
    if (Compose(String, nullptr, nullptr)) WriteLine(m_szLine);
}

void CLog::Print(const char* String, const char* String2) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!String) {
        if (Compose("ERROR CLog::Print(char *String, char *String2) String = NULL", nullptr, nullptr))
            WriteLine(m_szLine);
        return;
    }
    // A missing second string replaces the whole line with the error text; the first string is not
    // logged.
    if (!String2) {
        if (Compose("ERROR CLog::Print(char *String, char *String2) String2 = NULL", nullptr, nullptr))
            WriteLine(m_szLine);
        return;
    }
    if (Compose(String, " ", String2)) WriteLine(m_szLine);
}

void CLog::Print(const char* String, int i) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!String) {
        if (Compose("ERROR CLog::Print(char *String, int i) String = NULL", nullptr, nullptr))
            WriteLine(m_szLine);
        return;
    }
    char number[64];
    std::snprintf(number, sizeof number, "%d", i);
    if (Compose(String, " ", number)) WriteLine(m_szLine);
}

void CLog::Print(const char* String, DWORD d) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!String) {
        if (Compose("ERROR CLog::Print(char *String, DWORD d) String = NULL", nullptr, nullptr))
            WriteLine(m_szLine);
        return;
    }
    // Converted as a signed 32-bit number, as the original's signed long was.
    char number[64];
    // For example, 4294967295 is logged as -1, while values up to 2147483647 print unchanged.
    std::snprintf(number, sizeof number, "%ld", static_cast<long>(static_cast<int32_t>(d)));
    if (Compose(String, " ", number)) WriteLine(m_szLine);
}

void CLog::Print(const char* String, float f) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!String) {
        if (Compose("ERROR CLog::Print(char *String, float f) String = NULL", nullptr, nullptr))
            WriteLine(m_szLine);
        return;
    }
    // Ample for %f: the largest float has 39 digits before the point, so with sign, point and six
    // decimals it takes 47 characters.
    char number[512];
    std::snprintf(number, sizeof number, "%f", static_cast<double>(f));
    if (Compose(String, " ", number)) WriteLine(m_szLine);
}
