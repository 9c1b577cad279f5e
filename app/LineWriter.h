#pragma once
// Lines to a stream (the live program's standard output) by a thread of their own, so that a reader
// who stops reading holds up nobody: Post never waits, and when kMaxQueuedBytes wait already the
// line is dropped and counted.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class CLineWriter {
public:
    static constexpr size_t kMaxQueuedBytes = 64 * 1024;

    CLineWriter() = default;
    ~CLineWriter() { Stop(); }
    CLineWriter(const CLineWriter&) = delete;
    CLineWriter& operator=(const CLineWriter&) = delete;

    // Writes to the descriptor `fd` (left open); false with the reason when no thread starts.
    bool Start(int fd, std::string* pWhy);
    // Writes what waits, for at most a second when the stream takes nothing, and ends the thread.
    void Stop();
    // On any thread: queues one line (its newline included); false when it was dropped.
    bool Post(const std::string& line);
    long Dropped() const;

private:
    // The writer's thread: writes the queued lines in order, waiting only on the stream.
    void Loop();
    // False when the stream is gone or Stop gave up on it.
    bool Write(const std::string& line);

    int m_iFd = -1;
    int m_iWake[2] = {-1, -1};
    std::thread m_Thread;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Ready, m_Drained;
    std::deque<std::string> m_Queue;
    size_t m_Bytes = 0;
    long m_lDropped = 0;
    bool m_bStopping = false;
    bool m_bBroken = false;  // the stream is gone: every line is dropped
    bool m_bFinished = false;
};
