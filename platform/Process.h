#pragma once
// What a program of its own needs from the system: ending on the quit signals, and a lock that marks
// a folder as in use by a running instance.

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts afterwards; call it
// first thing in main. A thread of its own then waits for them and calls pOnSignal with the number
// of quit signals received so far (1 for the first; signals less than a second after the one before
// count with it).
void StartQuitSignalThread(void (*pOnSignal)(int count));

// While a file is being written under a temporary name: SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ
// (a file-size limit) remove it, then end the process as the signal would have (the shell sees the
// usual status). Null hands the signals back to their defaults. The path is copied; it may hold at
// most 4095 characters.
void RemoveFileOnQuitSignal(const char* szPath);

// An advisory lock on a file, held until released or the process ends (a crash frees it too). The
// file holds the owner's process id. Returns a handle >= 0; -1 when another process holds it
// (*pOwner is its process id, or 0 when unknown); -2 when the file cannot be made or locked, with
// errno saying why (ELOOP: it is a symbolic link, which is never followed).
int AcquireFileLock(const char* szPath, long* pOwner);
void ReleaseFileLock(int handle);
