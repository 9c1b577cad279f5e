#pragma once
// What a program of its own needs from the system: ending on the quit signals, and a lock that marks
// a folder as in use by a running instance.

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts afterwards; call it
// first thing in main. A thread of its own then waits for them and calls pOnSignal with the number
// of quit signals received so far (1 for the first; signals less than a second after the one before
// count with it).
void StartQuitSignalThread(void (*pOnSignal)(int count));

// An advisory lock on a file, held until released or the process ends (a crash frees it too). The
// file holds the owner's process id. Returns a handle >= 0; -1 when another process holds it
// (*pOwner is its process id, or 0 when unknown); -2 when the file cannot be made or locked.
int AcquireFileLock(const char* szPath, long* pOwner);
void ReleaseFileLock(int handle);
